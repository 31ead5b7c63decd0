#include "text/encoding.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace dovrane {
namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

const char* icuName(unsigned codePage)
{
    switch (codePage) {
    case codePageUtf8:
        return "UTF-8";
    case codePageBig5:
        return "windows-950-2000";
    case codePageSystem:
    case codePageGbk:
    default:
        return "windows-936-2000";
    }
}

// Windows puts "?" where a byte sequence is not valid in the source code page.
void substituteQuestionMark(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                            UConverterCallbackReason reason, UErrorCode* error)
{
    if (reason > UCNV_IRREGULAR)
        return;
    *error = U_ZERO_ERROR;
    const UChar question = u'?';
    ucnv_cbToUWriteUChars(args, &question, 1, 0, error);
}

Converter openConverter(unsigned codePage)
{
    UErrorCode error = U_ZERO_ERROR;
    Converter converter(ucnv_open(icuName(codePage), &error));
    if (U_FAILURE(error))
        return nullptr;
    ucnv_setToUCallBack(converter.get(), substituteQuestionMark, nullptr, nullptr, nullptr, &error);
    error = U_ZERO_ERROR;
    ucnv_setSubstChars(converter.get(), "?", 1, &error);
    return converter;
}

std::string cutAtZero(std::string text)
{
    text.resize(untilZero(std::string_view(text)).size());
    return text;
}

icu::UnicodeString decode(std::string_view bytes, unsigned codePage)
{
    icu::UnicodeString result;
    if (bytes.empty())
        return result;
    Converter converter = openConverter(codePage);
    if (!converter)
        return result;
    UErrorCode error = U_ZERO_ERROR;
    // Measure first, then convert into a buffer of that size.
    const int32_t length =
        ucnv_toUChars(converter.get(), nullptr, 0, bytes.data(), static_cast<int32_t>(bytes.size()), &error);
    if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error))
        return result;
    error = U_ZERO_ERROR;
    UChar* buffer = result.getBuffer(length + 1);
    ucnv_resetToUnicode(converter.get());
    const int32_t written = ucnv_toUChars(converter.get(), buffer, length + 1, bytes.data(),
                                          static_cast<int32_t>(bytes.size()), &error);
    result.releaseBuffer(U_SUCCESS(error) ? written : 0);
    return result;
}

std::string encode(const icu::UnicodeString& text, unsigned codePage)
{
    std::string result;
    if (text.isEmpty())
        return result;
    Converter converter = openConverter(codePage);
    if (!converter)
        return result;
    UErrorCode error = U_ZERO_ERROR;
    const int32_t length =
        ucnv_fromUChars(converter.get(), nullptr, 0, text.getBuffer(), text.length(), &error);
    if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error))
        return result;
    error = U_ZERO_ERROR;
    result.resize(static_cast<size_t>(length) + 1);
    ucnv_resetFromUnicode(converter.get());
    const int32_t written =
        ucnv_fromUChars(converter.get(), result.data(), length + 1, text.getBuffer(), text.length(), &error);
    result.resize(U_SUCCESS(error) ? static_cast<size_t>(written) : 0);
    return cutAtZero(std::move(result));
}

std::string convert(std::string_view text, unsigned from, unsigned to)
{
    return encode(decode(untilZero(text), from), to);
}

// GBK of the given text, stopping before the first character without a GBK form.
std::string encodeGbkUntilUnmappable(const icu::UnicodeString& text)
{
    std::string result;
    Converter converter = openConverter(codePageGbk);
    if (!converter || text.isEmpty())
        return result;
    UErrorCode error = U_ZERO_ERROR;
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    error = U_ZERO_ERROR;
    result.resize(static_cast<size_t>(text.length()) * 4 + 4);
    char* target = result.data();
    const UChar* source = text.getBuffer();
    ucnv_fromUnicode(converter.get(), &target, result.data() + result.size(), &source, source + text.length(),
                     nullptr, true, &error);
    result.resize(static_cast<size_t>(target - result.data()));
    return cutAtZero(std::move(result));
}

const icu::Transliterator* traditionalToSimplified()
{
    // One instance per thread: a transliterator is not meant to be shared.
    thread_local std::unique_ptr<icu::Transliterator> transliterator = [] {
        UErrorCode error = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(
            icu::Transliterator::createInstance("Traditional-Simplified", UTRANS_FORWARD, error));
        if (U_FAILURE(error))
            made.reset();
        return made;
    }();
    return transliterator.get();
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percentDecode(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0
            && hexValue(text[i + 2]) >= 0) {
            const char byte = static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            if (byte != '\0')
                bytes.push_back(byte);
            i += 2;
        } else {
            bytes.push_back(text[i]);
        }
    }
    return bytes;
}

} // namespace

std::string multiByteToWide(std::string_view text, unsigned codePage)
{
    const icu::UnicodeString wide = decode(untilZero(text), codePage);
    std::string bytes;
    bytes.reserve(static_cast<size_t>(wide.length()) * 2);
    for (int32_t i = 0; i < wide.length(); ++i) {
        const UChar unit = wide.charAt(i);
        if (unit == 0)
            break;
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

std::string wideToMultiByte(std::string_view wide, unsigned codePage)
{
    icu::UnicodeString text;
    for (size_t i = 0; i + 1 < wide.size(); i += 2) {
        const UChar unit = static_cast<UChar>(static_cast<unsigned char>(wide[i])
                                              | static_cast<unsigned char>(wide[i + 1]) << 8);
        if (unit == 0)
            break;
        text.append(unit);
    }
    return encode(text, codePage);
}

std::string utf8ToGbk(std::string_view text)
{
    return convert(text, codePageUtf8, codePageGbk);
}

std::string gbkToUtf8(std::string_view text)
{
    return convert(text, codePageGbk, codePageUtf8);
}

std::string big5ToGbk(std::string_view text)
{
    return encodeGbkUntilUnmappable(decode(untilZero(text), codePageBig5));
}

std::string toSimplifiedChinese(std::string_view text)
{
    text = untilZero(text);
    const icu::Transliterator* transliterator = traditionalToSimplified();
    if (!transliterator)
        return std::string(text);
    // The simplified form of every two-byte character met so far on this
    // thread, as its two GBK bytes; 0 where it has not been looked up yet.
    thread_local std::vector<std::uint16_t> simplifiedForms(0x10000, 0);
    std::string result;
    result.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // 0x80 (the euro sign) and 0xFF are characters of one byte in code page 936.
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x81 || lead == 0xFF || i + 1 >= text.size()) {
            result.push_back(text[i]);
            ++i;
            continue;
        }
        const std::string_view original = text.substr(i, 2);
        i += 2;
        const auto code = static_cast<std::uint16_t>(lead << 8 | static_cast<unsigned char>(original[1]));
        std::uint16_t& form = simplifiedForms[code];
        if (form == 0) {
            form = code;
            icu::UnicodeString character = decode(original, codePageGbk);
            if (character.length() != 0 && character.charAt(0) != u'?') {
                transliterator->transliterate(character);
                const std::string simplified = encode(character, codePageGbk);
                // Keep the byte length: only a two-byte replacement without "?" will do.
                if (simplified.size() == 2 && simplified.find('?') == std::string::npos)
                    form = static_cast<std::uint16_t>(static_cast<unsigned char>(simplified[0]) << 8
                                                      | static_cast<unsigned char>(simplified[1]));
            }
        }
        result.push_back(static_cast<char>(form >> 8));
        result.push_back(static_cast<char>(form & 0xFF));
    }
    return result;
}

std::string big5ToSimplifiedGbk(std::string_view text)
{
    return toSimplifiedChinese(big5ToGbk(text));
}

std::string utf8BytesToGbk(std::string_view bytes)
{
    const icu::UnicodeString text = decode(bytes, codePageUtf8);
    UErrorCode error = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(error);
    if (U_FAILURE(error))
        return encode(text, codePageGbk);
    // Only a base character followed by a combining mark is composed; other
    // characters (compatibility ideographs among them) stay as they are.
    icu::UnicodeString composed;
    int32_t i = 0;
    while (i < text.length()) {
        UChar32 base = text.char32At(i);
        i += U16_LENGTH(base);
        while (i < text.length()) {
            const UChar32 mark = text.char32At(i);
            if (u_getCombiningClass(mark) == 0)
                break;
            const UChar32 pair = nfc->composePair(base, mark);
            if (pair < 0)
                break;
            base = pair;
            i += U16_LENGTH(mark);
        }
        composed.append(base);
    }
    return encode(composed, codePageGbk);
}

std::string urlEncodeUtf8(std::string_view text, bool keepSafe)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const std::string utf8 = gbkToUtf8(text);
    std::string result;
    result.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        const bool safe =
            (byte >= ',' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
        if (keepSafe && safe) {
            result.push_back(c);
            continue;
        }
        result.push_back('%');
        result.push_back(digits[byte >> 4]);
        result.push_back(digits[byte & 0x0F]);
    }
    return result;
}

std::string urlDecodeGbk(std::string_view text)
{
    return percentDecode(untilZero(text));
}

std::string urlDecodeUtf8(std::string_view text)
{
    return utf8BytesToGbk(percentDecode(untilZero(text)));
}

} // namespace dovrane
