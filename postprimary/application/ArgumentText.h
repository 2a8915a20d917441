#pragma once

#include <cstddef>
#include <string>

namespace Zelvor::Primary::Postprimary {

// What an argument's text may hold, and how a refusal shows it. Every
// argument goes into the log's first record and the output headers' command
// line (@PG CL); the values of -o and --adapters also name files in the
// dataset XML.

// A byte below 32 (tab and line breaks included) or DEL.
bool HoldsControlCharacter(const std::string& text);

// The text with tab, CR and LF written as \t, \r and \n, and the other
// control characters as \xNN.
std::string WithControlsShown(const std::string& text);

// The position of the first byte that begins no UTF-8 character an XML
// document can hold (bytes of no UTF-8 at all, overlong forms, surrogates,
// U+FFFE and U+FFFF), or std::string::npos. Control characters are left to
// HoldsControlCharacter.
size_t FirstByteXmlCannotHold(const std::string& text);

// The text with every byte outside ASCII written as \xNN.
std::string WithBytesShown(const std::string& text);

}  // namespace Zelvor::Primary::Postprimary
