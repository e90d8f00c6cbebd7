/*
 * Turns strings and doubles into JSON text that stays valid whatever bytes or values come in.
 * JsonString copies a multi-byte sequence only once Utf8Length has accepted it. JsonNumber writes
 * up to 17 significant digits and JsonShortestNumber the fewest that read back as the same value;
 * both give null for infinities and NaN, which JSON cannot express.
 */
#include "cli/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// The length of the well-formed UTF-8 sequence at text[at] (no overlong forms, no surrogates,
// nothing past U+10FFFF), or 0 when the byte there begins none.
std::size_t Utf8Length(const std::string& text, std::size_t at)
{
    // Reads as 0 past the end, which is no continuation byte, so a sequence cut off by the end of
    // the text is refused without reading beyond it.
    const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned c = byte(at);
    const auto continuation = [&](std::size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
    if (c >= 0xC2 && c <= 0xDF)
        return continuation(at + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned c1 = byte(at + 1);
        // For example, ED A0 80 would be the surrogate U+D800, and E0 80 80 a three-byte form of
        // U+0000.
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F))
            return 0;
        return continuation(at + 1) && continuation(at + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned c1 = byte(at + 1);
        if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F))
            return 0;
        return continuation(at + 1) && continuation(at + 2) && continuation(at + 3) ? 4 : 0;
    }
    return 0;
}

} // namespace

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else if (c < 0x80) {
                out += char(c);
            } else if (const std::size_t n = Utf8Length(text, i)) {
                out.append(text, i, n);
                // The loop's own ++i takes the last step: for a three-byte character i moves by 2
                // here and 1 there.
                i += n - 1;
            } else {
                out += "\xEF\xBF\xBD"; // U+FFFD for each byte that is not part of valid UTF-8
            }
        }
    }
    out += '"';
    return out;
}

std::string JsonNumber(double value)
{
    if (!std::isfinite(value))
        return "null";
    char buffer[32];
    // 17 significant digits are enough to read back the same double, at the price of 0.1 coming
    // out as 0.10000000000000001.
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

std::string JsonShortestNumber(double value)
{
    if (!std::isfinite(value))
        return "null";
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : JsonNumber(value);
}
