#pragma once

#include <span>
#include <string>

namespace dovrane {

// What a sign reply's error code tells the run to do. The codes themselves,
// each with its meaning and where that meaning is written down, are in the
// table of sign_codes.cpp.
enum class SignAnswer {
    signedIn, // signed now, or signed before today: nothing more to do
    slowDown, // the account signs too fast: wait, then send the same request again
    forumFinal, // this account cannot sign this forum now (closed, barred): no retry today
    accountFinal, // this account cannot sign any forum now (logged out, a check to pass)
    busy, // the service is busy: the same request may go through after a pause
    plainFailure, // anything else, an unknown code and no code at all included
};

struct SignCodeEntry {
    const char* code;
    SignAnswer answer;
    const char* meaning;
    const char* source; // where the meaning is documented
};

// Every code the program knows, one entry each.
std::span<const SignCodeEntry> signCodeTable();

// The answer a reply's code stands for; a code the table does not hold is a
// plain failure.
SignAnswer classifySignCode(const std::string& code);

} // namespace dovrane
