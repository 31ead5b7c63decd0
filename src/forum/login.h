#pragma once

#include "program/service_config.h"

#include <string>

namespace dovrane {

// Logs in without a captcha answer. Gives a captcha identifier (beginning
// with "captchaservice") when the service wants one, the BDUSS cookie text
// ("BDUSS=" and the token) on success, and empty text otherwise.
std::string loginWithoutCaptcha(const ServiceEndpoints& endpoints, const std::string& userName,
                                const std::string& password);

// Logs in with the answer to the captcha captchaId names. Gives the BDUSS
// cookie text on success and empty text otherwise.
std::string loginWithCaptcha(const ServiceEndpoints& endpoints, const std::string& userName,
                             const std::string& password, const std::string& answer,
                             const std::string& captchaId);

// The captcha picture's bytes; empty when the request fails or runs out of time.
std::string fetchCaptchaImage(const ServiceEndpoints& endpoints, const std::string& captchaId);

} // namespace dovrane
