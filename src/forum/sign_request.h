#pragma once

#include "program/service_config.h"

#include <string>

namespace dovrane {

// The account's anti-forgery token from the forum web pages; empty when the
// reply holds none or did not come whole with status 200.
std::string fetchTbs(const ServiceEndpoints& endpoints, const std::string& bduss);

// Whether a sign reply's code means the forum is signed: "0" (signed now)
// and "160002" (already signed today). Every other code, and no code at all,
// is a failure.
bool countsAsSigned(const std::string& code);

// Whether a sign reply's code is the service asking the client to slow
// down (serviceSlowDownCodes): nothing was signed, and the same request
// will be refused again until the account has waited.
bool asksToSlowDown(const std::string& code);

// Signs the account in to one forum and returns the reply's error code text
// ("0", "160002", another code), or empty text when the reply holds none.
// Only a reply with status 200 whose JSON came whole holds a code: a reply
// cut short or an error page reads as empty text (a failure), whatever it
// says. Fetches the account's tbs first.
std::string signForum(const ServiceEndpoints& endpoints, const std::string& bduss,
                      const std::string& forumName);

// The same request with a tbs the caller already holds: one round trip.
std::string signForumWithTbs(const ServiceEndpoints& endpoints, const std::string& bduss,
                             const std::string& forumName, const std::string& tbs);

} // namespace dovrane
