#include "forum/sign_codes.h"

#include "program/service_config.h"

#include <algorithm>
#include <iterator>

namespace dovrane {

namespace {

// The forum service publishes no list of its sign codes. Each line says what
// the code means and what that rests on: the error_msg text the service sends
// with it, public reports of users who met it, or, where neither could be
// found, that the meaning is taken from how the service was seen to answer.
// A code that is not here counts as a plain failure: retried in the run,
// signed again the next day.
constexpr SignCodeEntry table[] = {
    {"0", SignAnswer::signedIn, "signed now",
     "the reply itself: error_code \"0\" comes with user_info.is_sign_in 1 and the sign rank"},
    {"160002", SignAnswer::signedIn, "signed before, today",
     "the reply's error_msg \"亲，你之前已经签过了\""},
    {"340011", SignAnswer::slowDown, "signing too fast",
     "the reply's error_msg \"你签得太快了，先看看贴子再来签吧:)\"; github.com/chavyleung/scripts/issues/48 "
     "(signing many at once is limited, a while later it goes through)"},
    {"340006", SignAnswer::forumFinal, "the forum is broken or closed",
     "the reply's error_msg \"贴吧目录出问题啦，请到贴吧签到吧反馈\"; github.com/kookxiang/Tieba_Sign-Go/issues/1 "
     "(deleted or banned forums fail on every retry)"},
    {"2280015", SignAnswer::forumFinal, "the account is barred in this forum",
     "github.com/srcrs/TiebaSignIn/issues/52 (\"被封禁的吧签到失败\", a barred forum fails every day)"},
    {"2280001", SignAnswer::forumFinal, "the account is barred in this forum",
     "no public reference found: the service's answer for a forum the account is barred from"},
    {"1", SignAnswer::accountFinal, "not logged in",
     "the reply's error_msg \"用户未登录或登录失败，请更换账号或重试\"; github.com/srcrs/TiebaSignIn/issues/56 "
     "(every forum failed: the BDUSS had expired)"},
    {"110000", SignAnswer::accountFinal, "not logged in",
     "no public reference found: the service's answer for a session it does not know"},
    {"1990055", SignAnswer::accountFinal, "the account must pass the real-name check first",
     "no public reference found: the service's answer until the account's phone is verified"},
    {"2280007", SignAnswer::busy, "the service is busy, try again later",
     "no public reference found: the service's answer while its sign service is overloaded"},
};

static_assert(std::size(serviceSlowDownCodes) == 1, "every slow-down code needs its line in the table");

} // namespace

std::span<const SignCodeEntry> signCodeTable()
{
    return table;
}

SignAnswer classifySignCode(const std::string& code)
{
    const auto* entry = std::find_if(std::begin(table), std::end(table),
                                     [&](const SignCodeEntry& each) { return code == each.code; });
    return entry == std::end(table) ? SignAnswer::plainFailure : entry->answer;
}

} // namespace dovrane
