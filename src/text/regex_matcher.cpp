#include "text/regex_matcher.h"

#include "text/encoding.h"
#include "text/decoded_gbk.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace dovrane {
namespace {

struct CodeFree {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct CompileContextFree {
    void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using Code = std::unique_ptr<pcre2_code, CodeFree>;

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
constexpr uint32_t scriptSyntax =
    PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;

Code compile(const std::string& utf8Pattern, uint32_t options)
{
    std::unique_ptr<pcre2_compile_context, CompileContextFree> context(pcre2_compile_context_create(nullptr));
    if (!context)
        return nullptr;
    // Only the line feed ends a line: the dot matches "\r", and "$" stops before "\n".
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8Pattern.data()), utf8Pattern.size(), options,
                            &errorCode, &errorOffset, context.get()));
    if (code)
        pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE); // the interpreter serves without it
    return code;
}

// The program runs the same few patterns page after page; compiling and
// JIT-compiling each once per thread saves more than the matching costs on a
// page. Compiled code is only read while matching.
const pcre2_code* compiledPattern(const std::string& utf8Pattern, uint32_t options)
{
    struct Entry {
        std::string pattern;
        uint32_t options;
        Code code;
    };
    constexpr size_t capacity = 8;
    thread_local std::vector<Entry> cache;
    for (const Entry& entry : cache)
        if (entry.options == options && entry.pattern == utf8Pattern)
            return entry.code.get();
    Code code = compile(utf8Pattern, options);
    if (!code)
        return nullptr;
    if (cache.size() == capacity)
        cache.erase(cache.begin());
    cache.push_back({utf8Pattern, options, std::move(code)});
    return cache.back().code.get();
}

// The program runs several patterns over one page in a row (the my-forums
// window runs three): the matchers of a thread share the copy of the last
// subject, decoded once.
struct LastSubject {
    std::weak_ptr<const std::string> text;
    DecodedGbk decoded;
    bool decodedHoldsText = false;
};

LastSubject& lastSubject()
{
    thread_local LastSubject last;
    return last;
}

} // namespace

bool RegexMatcher::execute(std::string_view pattern, std::string_view subject, bool caseSensitive,
                           bool multiLine, bool global)
{
    pattern_ = std::string(untilZero(pattern));
    LastSubject& last = lastSubject();
    std::shared_ptr<const std::string> text = last.text.lock();
    if (!text || *text != untilZero(subject)) {
        text = std::make_shared<const std::string>(untilZero(subject));
        last.text = text;
        last.decodedHoldsText = false;
    }
    subject_ = text;
    compiled_ = false;
    matchCount_ = 0;
    groupCount_ = 0;
    spans_.clear();

    uint32_t options = PCRE2_UTF | scriptSyntax;
    if (!caseSensitive)
        options |= PCRE2_CASELESS;
    if (multiLine)
        options |= PCRE2_MULTILINE;
    const pcre2_code* code = compiledPattern(gbkToUtf8(pattern_), options);
    if (!code)
        return false;
    compiled_ = true;

    std::unique_ptr<pcre2_match_data, MatchDataFree> matchData(
        pcre2_match_data_create_from_pattern(code, nullptr));
    if (!matchData)
        return true;

    uint32_t groupCount = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groupCount);
    groupCount_ = groupCount;

    if (!last.decodedHoldsText) {
        last.decoded.assign(*text);
        last.decodedHoldsText = true;
    }
    DecodedGbk& decoded = last.decoded;
    const std::string_view utf8 = decoded.utf8();
    const auto* units = reinterpret_cast<PCRE2_SPTR>(utf8.data());
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData.get());

    std::vector<std::pair<PCRE2_SIZE, uint32_t>> bounds; // offset, 2 * span (+ 1 for its end)
    PCRE2_SIZE start = 0;
    while (start <= utf8.size()) {
        // The decoder always writes valid UTF-8; checking it again on every
        // call would cost a pass over the whole subject per match.
        int rc = pcre2_match(code, units, utf8.size(), start, PCRE2_NO_UTF_CHECK, matchData.get(), nullptr);
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
            // The JIT code runs on a small fixed stack; the interpreter keeps
            // its backtracking on the heap.
            rc = pcre2_match(code, units, utf8.size(), start, PCRE2_NO_UTF_CHECK | PCRE2_NO_JIT,
                             matchData.get(), nullptr);
        }
        if (rc < 0)
            break; // no further match, or a resource limit hit: keep what was found
        const PCRE2_SIZE begin = ovector[0];
        const PCRE2_SIZE end = ovector[1];
        // Offsets are mapped in ascending order, so that each lookup walks on
        // from the one before.
        const size_t first = spans_.size();
        spans_.resize(first + groupCount + 1);
        bounds.clear();
        for (uint32_t span = 0; span <= groupCount && static_cast<int>(span) < rc; ++span) {
            if (ovector[2 * span] != PCRE2_UNSET) {
                bounds.push_back({ovector[2 * span], 2 * span});
                bounds.push_back({ovector[2 * span + 1], 2 * span + 1});
            }
        }
        std::sort(bounds.begin(), bounds.end());
        for (const auto& [offset, slot] : bounds) {
            Span& span = spans_[first + slot / 2];
            (slot % 2 == 0 ? span.begin : span.end) = decoded.gbkOffset(offset);
        }
        ++matchCount_;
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

std::string_view RegexMatcher::subject() const
{
    return subject_ ? std::string_view(*subject_) : std::string_view();
}

int RegexMatcher::matchCount() const
{
    return matchCount_;
}

const RegexMatcher::Span* RegexMatcher::matchAt(int matchIndex) const
{
    if (matchIndex < 1 || matchIndex > matchCount_)
        return nullptr;
    return &spans_[(static_cast<size_t>(matchIndex) - 1) * (groupCount_ + 1)];
}

std::string RegexMatcher::textOf(Span span) const
{
    if (span.begin == Span::unset)
        return {};
    return std::string(subject().substr(span.begin, span.end - span.begin));
}

int RegexMatcher::positionOf(Span whole, std::string_view captured) const
{
    const size_t found = subject().find(captured, whole.begin);
    return found == std::string_view::npos ? -2 : static_cast<int>(found);
}

std::string RegexMatcher::subMatch(int matchIndex, int groupIndex, int* position, bool wantPosition) const
{
    const Span* match = matchAt(matchIndex);
    if (!match || groupIndex < 1 || static_cast<size_t>(groupIndex) > groupCount_) {
        if (wantPosition && position)
            *position = -2;
        return {};
    }
    std::string captured = textOf(match[groupIndex]);
    if (wantPosition && position)
        *position = positionOf(match[0], captured);
    return captured;
}

std::string RegexMatcher::matchText(int matchIndex, int* position, bool wantPosition) const
{
    const Span* match = matchAt(matchIndex);
    if (!match) {
        if (wantPosition && position)
            *position = -2;
        return {};
    }
    std::string whole = textOf(match[0]);
    if (wantPosition && position)
        *position = positionOf(match[0], whole);
    return whole;
}

std::string RegexMatcher::pattern() const
{
    return pattern_;
}

int RegexMatcher::firstMatchGroupCount() const
{
    return matchCount_ == 0 ? 0 : static_cast<int>(groupCount_);
}

std::string RegexMatcher::replace(std::string_view replacement) const
{
    if (!compiled_)
        return {};
    std::string result;
    const std::string_view text = subject();
    result.reserve(text.size());
    size_t copied = 0;
    for (int index = 1; index <= matchCount_; ++index) {
        const Span* match = matchAt(index);
        result.append(text.substr(copied, match[0].begin - copied));
        copied = match[0].end;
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
                result.append(textOf(match[0]));
                ++i;
            } else if (next >= '1' && next <= '9' && static_cast<size_t>(next - '0') <= groupCount_) {
                result.append(textOf(match[next - '0']));
                ++i;
            } else {
                result.push_back('$');
            }
        }
    }
    result.append(text.substr(copied));
    return result;
}

} // namespace dovrane
