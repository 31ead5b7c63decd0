#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dovrane {

// Runs one regular expression over one GBK subject and keeps every match.
//
// Syntax and rules are those of a VBScript/ECMAScript regular expression:
// lazy quantifiers, \d for ASCII digits, letter case ignored unless asked,
// "^" and "$" at line breaks unless asked otherwise, a dot that matches any
// character but the line feed. Matching works on characters: the GBK subject
// is decoded first, so a dot never takes half of a Chinese character. Results
// are GBK texts cut from the subject and positions are byte offsets in it.
//
// Match and group indexes start at 1. A copy holds its own results; the
// subject text, which never changes, may be shared.
class RegexMatcher {
public:
    // Returns true when the pattern compiled (whether or not anything matched);
    // false for an invalid pattern, which leaves no matches. With global false
    // only the first match is kept.
    bool execute(std::string_view pattern, std::string_view subject, bool caseSensitive = false,
                 bool multiLine = true, bool global = true);

    int matchCount() const;

    // The text group groupIndex captured in match matchIndex; empty when either
    // index is out of range or the group took no part in the match. With
    // wantPosition, *position receives the byte offset at which the captured
    // text is first found in the subject searching from the start of the match,
    // or -2 when it is not found there (and for indexes out of range).
    std::string subMatch(int matchIndex, int groupIndex, int* position = nullptr,
                         bool wantPosition = false) const;

    // The pattern of the last execute; empty before the first one.
    std::string pattern() const;

    // The subject with the kept matches replaced: "$1".."$9" stand for a group,
    // "$&" for the whole match and "$$" for one dollar sign; any other "$" is
    // itself. Empty when the last execute failed or there was none.
    std::string replace(std::string_view replacement) const;

    // The whole text of match matchIndex, with the position rule of subMatch.
    std::string matchText(int matchIndex, int* position = nullptr, bool wantPosition = false) const;

    // The number of capture groups of the first match; 0 when nothing matched.
    int firstMatchGroupCount() const;

private:
    // Byte range in the subject; begin == unset marks a group that did not take part.
    struct Span {
        static constexpr std::uint32_t unset = UINT32_MAX;
        std::uint32_t begin = unset;
        std::uint32_t end = unset;
    };

    // The whole match matchIndex (from 1) followed by its groups; null when out of range.
    const Span* matchAt(int matchIndex) const;
    std::string textOf(Span span) const;
    int positionOf(Span whole, std::string_view captured) const;

    std::string_view subject() const;

    std::string pattern_;
    // Matchers that run over the same text on one thread share one copy of it.
    std::shared_ptr<const std::string> subject_;
    bool compiled_ = false;
    int matchCount_ = 0;
    std::size_t groupCount_ = 0;
    // groupCount_ + 1 spans per match: the whole match, then each group.
    std::vector<Span> spans_;
};

} // namespace dovrane
