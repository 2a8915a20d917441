#pragma once

#include <string>

namespace Zelvor::BAM {

// MD5 digest of the text's bytes as 32 lower-case hexadecimal digits.
std::string MD5Hash(const std::string& text);

// The read-group id of one movie's data of one read type: the first eight hex
// digits of the MD5 of "movieName//readType". Every writer that is given the
// same movie and read type arrives at the same id.
std::string MakeReadGroupId(const std::string& movieName, const std::string& readType);

}  // namespace Zelvor::BAM
