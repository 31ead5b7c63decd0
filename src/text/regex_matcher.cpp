#include "text/regex_matcher.h"

#include "http/encoding.h"
#include "text/utf8_gbk_offsets.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

namespace dovrane {
namespace {

struct CodeFree {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct CompileContextFree {
    void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
struct MatchContextFree {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct JitStackFree {
    void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};

std::string_view untilZero(std::string_view text)
{
    const auto zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

size_t utf8CharLength(unsigned char lead)
{
    if (lead < 0xC0)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return 4;
}

// ECMAScript habits that PCRE2 offers as options: \uhhhh escapes, "[]" and
// "[^]" as classes, and a reference to a group that did not match matching
// the empty string. \C (one byte, even inside a character) is refused, so
// every match starts and ends on a character boundary.
constexpr uint32_t scriptSyntax = PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS
                                  | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;

constexpr PCRE2_SIZE jitStackStart = 32 * 1024;
constexpr PCRE2_SIZE jitStackMax = 4 * 1024 * 1024;

} // namespace

bool RegexMatcher::execute(std::string_view pattern, std::string_view subject, bool caseSensitive,
                           bool multiLine, bool global)
{
    pattern_ = std::string(untilZero(pattern));
    subject_ = std::string(untilZero(subject));
    compiled_ = false;
    matches_.clear();

    std::unique_ptr<pcre2_compile_context, CompileContextFree> compileContext(
        pcre2_compile_context_create(nullptr));
    if (!compileContext)
        return false;
    // Only the line feed ends a line: the dot matches "\r", and "$" stops before "\n".
    pcre2_set_newline(compileContext.get(), PCRE2_NEWLINE_LF);

    uint32_t options = PCRE2_UTF | scriptSyntax;
    if (!caseSensitive)
        options |= PCRE2_CASELESS;
    if (multiLine)
        options |= PCRE2_MULTILINE;

    const std::string utf8Pattern = gbkToUtf8(pattern_);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    std::unique_ptr<pcre2_code, CodeFree> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8Pattern.data()), utf8Pattern.size(),
                      options, &errorCode, &errorOffset, compileContext.get()));
    if (!code)
        return false;
    compiled_ = true;

    const bool jit = pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0;
    std::unique_ptr<pcre2_match_context, MatchContextFree> matchContext(
        pcre2_match_context_create(nullptr));
    std::unique_ptr<pcre2_jit_stack, JitStackFree> jitStack;
    if (jit && matchContext) {
        jitStack.reset(pcre2_jit_stack_create(jitStackStart, jitStackMax, nullptr));
        if (jitStack)
            pcre2_jit_stack_assign(matchContext.get(), nullptr, jitStack.get());
    }
    std::unique_ptr<pcre2_match_data, MatchDataFree> matchData(
        pcre2_match_data_create_from_pattern(code.get(), nullptr));
    if (!matchData)
        return true;

    uint32_t groupCount = 0;
    pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &groupCount);

    const std::string utf8 = gbkToUtf8(subject_);
    const std::vector<std::uint32_t> offsets = mapUtf8ToGbkOffsets(subject_, utf8);
    const auto* text = reinterpret_cast<PCRE2_SPTR>(utf8.data());
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData.get());

    // The converter always writes valid UTF-8; checking it again on every call
    // would cost a pass over the whole subject per match.
    const uint32_t matchOptions = PCRE2_NO_UTF_CHECK;
    PCRE2_SIZE start = 0;
    while (start <= utf8.size()) {
        const int rc = pcre2_match(code.get(), text, utf8.size(), start, matchOptions,
                                   matchData.get(), matchContext.get());
        if (rc < 0)
            break; // no further match, or a resource limit hit: keep what was found
        const PCRE2_SIZE begin = ovector[0];
        const PCRE2_SIZE end = ovector[1];
        Match match;
        match.whole = {offsets[begin], offsets[end]};
        match.groups.resize(groupCount);
        for (uint32_t group = 1; group <= groupCount && static_cast<int>(group) < rc; ++group) {
            if (ovector[2 * group] == PCRE2_UNSET)
                continue;
            match.groups[group - 1] = {offsets[ovector[2 * group]], offsets[ovector[2 * group + 1]]};
        }
        matches_.push_back(std::move(match));
        if (!global)
            break;
        if (end > begin) {
            start = end;
        } else {
            // An empty match: like a script engine, go on one character further.
            if (end >= utf8.size())
                break;
            start = end + utf8CharLength(static_cast<unsigned char>(utf8[end]));
        }
    }
    return true;
}

int RegexMatcher::matchCount() const
{
    return static_cast<int>(matches_.size());
}

const RegexMatcher::Match* RegexMatcher::matchAt(int matchIndex) const
{
    if (matchIndex < 1 || matchIndex > matchCount())
        return nullptr;
    return &matches_[static_cast<size_t>(matchIndex) - 1];
}

std::string RegexMatcher::textOf(Span span) const
{
    if (span.begin == Span::unset)
        return {};
    return subject_.substr(span.begin, span.end - span.begin);
}

int RegexMatcher::positionOf(const Match& match, std::string_view captured) const
{
    const size_t found = std::string_view(subject_).find(captured, match.whole.begin);
    return found == std::string_view::npos ? -2 : static_cast<int>(found);
}

std::string RegexMatcher::subMatch(int matchIndex, int groupIndex, int* position,
                                   bool wantPosition) const
{
    const Match* match = matchAt(matchIndex);
    const bool groupExists =
        match && groupIndex >= 1 && static_cast<size_t>(groupIndex) <= match->groups.size();
    if (!groupExists) {
        if (wantPosition && position)
            *position = -2;
        return {};
    }
    std::string captured = textOf(match->groups[static_cast<size_t>(groupIndex) - 1]);
    if (wantPosition && position)
        *position = positionOf(*match, captured);
    return captured;
}

std::string RegexMatcher::matchText(int matchIndex, int* position, bool wantPosition) const
{
    const Match* match = matchAt(matchIndex);
    if (!match) {
        if (wantPosition && position)
            *position = -2;
        return {};
    }
    std::string whole = textOf(match->whole);
    if (wantPosition && position)
        *position = positionOf(*match, whole);
    return whole;
}

std::string RegexMatcher::pattern() const
{
    return pattern_;
}

int RegexMatcher::firstMatchGroupCount() const
{
    return matches_.empty() ? 0 : static_cast<int>(matches_.front().groups.size());
}

std::string RegexMatcher::replace(std::string_view replacement) const
{
    if (!compiled_)
        return {};
    std::string result;
    result.reserve(subject_.size());
    size_t copied = 0;
    for (const Match& match : matches_) {
        result.append(subject_, copied, match.whole.begin - copied);
        copied = match.whole.end;
        // "$" is ASCII below 0x40, so it is never the second byte of a GBK character.
        for (size_t i = 0; i < replacement.size(); ++i) {
            const char c = replacement[i];
            const char next = i + 1 < replacement.size() ? replacement[i + 1] : '\0';
            if (c != '$') {
                result.push_back(c);
            } else if (next == '$') {
                result.push_back('$');
                ++i;
            } else if (next == '&') {
                result.append(textOf(match.whole));
                ++i;
            } else if (next >= '1' && next <= '9'
                       && static_cast<size_t>(next - '0') <= match.groups.size()) {
                result.append(textOf(match.groups[static_cast<size_t>(next - '1')]));
                ++i;
            } else {
                result.push_back('$');
            }
        }
    }
    result.append(subject_, copied);
    return result;
}

} // namespace dovrane
