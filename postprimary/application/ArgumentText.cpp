/*
 * Tests argument text byte by byte and renders bytes in visible form. The two renderings cover
 * separate ranges, control characters and bytes from 0x80 up, and each passes the other's through
 * unchanged. Backslashes are not escaped, so the result is for display and cannot be turned back
 * reliably.
 */
#include "postprimary/application/ArgumentText.h"

#include <algorithm>
#include <cstdint>

namespace Zelvor::Primary::Postprimary {

namespace {

bool IsControl(const unsigned char byte)
{
    // The unsigned type matters: as a signed char, 0x80 would be negative and pass for a control
    // character.
    return byte < 0x20 || byte == 0x7f;
}

void AppendHex(std::string& out, const unsigned char byte)
{
    static const char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0xf];
}

}  // namespace

bool HoldsControlCharacter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](const char c) { return IsControl(static_cast<unsigned char>(c)); });
}

std::string WithControlsShown(const std::string& text)
{
    std::string shown;
    for (const char c : text) {
        if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (IsControl(static_cast<unsigned char>(c))) {
            AppendHex(shown, static_cast<unsigned char>(c));
        } else {
            shown += c;
        }
    }
    return shown;
}

size_t FirstByteXmlCannotHold(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // 0xC0, 0xC1 and 0xF5 and above only begin forms UTF-8 forbids.
        size_t more = 0;
        uint32_t code = 0;
        // The lead byte fixes how many continuation bytes follow and supplies the top bits of the
        // code point.
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            code = lead & 0x1fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            code = lead & 0x0fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            code = lead & 0x07u;
        } else {
            return i;
        }
        for (size_t k = 1; k <= more; ++k) {
            // A character cut short or broken is reported at its lead byte, not at the byte that
            // failed.
            if (i + k >= text.size()) return i;
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0u) != 0x80u) return i;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code = code << 6 | (next & 0x3fu);
        }
        // E0 80 80 decodes to 0, below 0x800, so it is overlong. Two-byte forms need no test,
        // since leads start at 0xC2.
        const bool overlong = (more == 2 && code < 0x800) || (more == 3 && code < 0x10000);
        const bool surrogate = code >= 0xd800 && code <= 0xdfff;
        if (overlong || surrogate || code > 0x10ffff || code == 0xfffe || code == 0xffff) return i;
        i += more + 1;
    }
    return std::string::npos;
}

std::string WithBytesShown(const std::string& text)
{
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            shown += c;
        } else {
            AppendHex(shown, byte);
        }
    }
    return shown;
}

}  // namespace Zelvor::Primary::Postprimary
