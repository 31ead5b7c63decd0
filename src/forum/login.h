#pragma once

#include "program/service_config.h"

#include <string>
#include <string_view>

namespace dovrane {

// Logs in without a captcha answer. Gives a captcha identifier (beginning
// with "captchaservice") when the service wants one, the BDUSS cookie text
// ("BDUSS=" and the token) on success, and empty text otherwise.
// When the login fails and the reply gives the service's own reason (its
// error_msg), `failureReason` (when given) receives it as GBK text.
std::string loginWithoutCaptcha(const ServiceEndpoints& endpoints, const std::string& userName,
                                const std::string& password, std::string* failureReason = nullptr);

// Logs in with the answer to the captcha captchaId names. Gives the BDUSS
// cookie text on success and empty text otherwise. When the service refuses
// the answer and asks again, `nextCaptchaId` (when given) receives the new
// captcha's identifier.
std::string loginWithCaptcha(const ServiceEndpoints& endpoints, const std::string& userName,
                             const std::string& password, const std::string& answer,
                             const std::string& captchaId, std::string* failureReason = nullptr,
                             std::string* nextCaptchaId = nullptr);

// The error_msg of a JSON reply with its escapes read, as GBK text; empty
// when the reply carries none.
std::string replyErrorMessage(const std::string& reply);

// The first string field of that name in a JSON reply, its escapes read, as
// GBK text; empty when the reply has none.
std::string replyStringField(const std::string& reply, std::string_view name);

// The captcha picture's bytes; empty when the request fails or runs out of time.
std::string fetchCaptchaImage(const ServiceEndpoints& endpoints, const std::string& captchaId);

} // namespace dovrane
