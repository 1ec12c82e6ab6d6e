/*
 * Escapes bytes as "%HH" and decodes them again, byte by byte with no regard to character
 * encoding; the two decoders differ in what they do with a malformed escape.
 */
#include "Platform/Foundation/PercentEncoding.h"

namespace vek {

void appendPercentEncoded(std::string& out, std::string_view text, const PercentEncodingAllowedSet& allowed)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    for (char c : text) {
        if (allowed.contains(c)) {
            out.push_back(c);
        } else {
            // Made unsigned so that both indexes stay within 0 to 15: byte 0xC3 gives "%C3".
            auto byte = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0xF]);
        }
    }
}

std::string percentEncode(std::string_view text, const PercentEncodingAllowedSet& allowed)
{
    std::string out;
    out.reserve(text.size());
    appendPercentEncoded(out, text, allowed);
    return out;
}

std::string percentEncodePath(std::string_view path)
{
    return percentEncode(path, urlPathAllowed);
}

std::string percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // The text between escapes is copied a run at a time.
    std::size_t start = 0;
    for (auto percent = text.find('%'); percent != std::string_view::npos; percent = text.find('%', percent + 1)) {
        // No later "%" could have two characters after it either, so the search ends and the final
        // append copies the rest.
        if (percent + 2 >= text.size()) {
            break;
        }
        const int high = hexDigitValue(text[percent + 1]);
        const int low = hexDigitValue(text[percent + 2]);
        if (high >= 0 && low >= 0) {
            out.append(text.substr(start, percent - start));
            out.push_back(static_cast<char>(high * 16 + low));
            // In "a%20b" the escape is at 1, so start becomes 4 and the search resumes there. A
            // malformed "%" moves neither: "%%41" gives "%A".
            start = percent + 3;
            percent += 2;
        }
    }
    out.append(text.substr(start));
    return out;
}

std::optional<std::string> percentDecodeStrictly(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Here a cut escape such as "%4" fails the whole text, as "%%41" does below. "+" is kept
        // as it is.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

}  // namespace vek
