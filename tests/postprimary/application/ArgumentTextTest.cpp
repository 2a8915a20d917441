#include <gtest/gtest.h>

#include <string>

#include "postprimary/application/ArgumentText.h"

using namespace Zelvor::Primary::Postprimary;

namespace {

// Where a text stops being one that an XML document declared UTF-8 can hold.
TEST(ArgumentText, TheFirstByteXmlCannotHoldIsFound)
{
    const size_t none = std::string::npos;
    const std::pair<std::string, size_t> cases[] = {
        {"", none},
        {"out/run-1", none},
        {"caf\xC3\xA9", none},
        {"\xE2\x88\x9E", none},      // U+221E
        {"\xEF\xBF\xBD", none},      // U+FFFD, the last one before the two refused
        {"\xF0\x9F\xA7\xAC", none},  // beyond the basic plane
        {"\xF4\x8F\xBF\xBF", none},  // U+10FFFF, the last of all
        {"caf\xE9", 3},              // Latin-1
        {"a\x80", 1},                // a continuation byte alone
        {"\xC3", 0},                 // cut short at the end
        {"\xC3"
         "a",
         0},  // cut short by an ASCII byte
        {"\xE2\x88", 0},
        {"x\xC0\xAF", 1},         // overlong '/'
        {"\xE0\x80\xAF", 0},      // overlong in three bytes
        {"\xF0\x80\x80\xAF", 0},  // and in four
        {"\xED\xA0\x80", 0},      // a surrogate
        {"\xED\x9F\xBF", none},   // U+D7FF, just below them
        {"a\xEF\xBF\xBE", 1},     // U+FFFE
        {"\xEF\xBF\xBF", 0},      // U+FFFF
        {"\xF4\x90\x80\x80", 0},  // beyond U+10FFFF
        {"\xF5\x80\x80\x80", 0},
        {"\xFF", 0},
    };
    for (const auto& [text, at] : cases) EXPECT_EQ(FirstByteXmlCannotHold(text), at) << WithBytesShown(text);
}

TEST(ArgumentText, ControlCharactersAreFoundAndShown)
{
    for (int byte = 1; byte < 256; ++byte) {
        const std::string text = "a" + std::string(1, static_cast<char>(byte)) + "b";
        EXPECT_EQ(HoldsControlCharacter(text), byte < 32 || byte == 127) << byte;
    }
    EXPECT_EQ(WithControlsShown("a\tb\r\nc\x01\x1B[1m\x7F"
                                "caf\xC3\xA9"),
              "a\\tb\\r\\nc\\x01\\x1B[1m\\x7Fcaf\xC3\xA9");
    EXPECT_EQ(WithBytesShown("caf\xC3\xA9 \x01"), "caf\\xC3\\xA9 \x01");
}

}  // namespace
