#pragma once

namespace dovrane {

// What a check of an account's session found.
enum class SessionStatus {
    valid, // the page shows the account's user name
    expired, // the page came back without it
    unreachable, // no page: the request failed or timed out, or the body was empty
    locked, // not asked: the account's stored secrets could not be opened, it has no token
};

} // namespace dovrane
