#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Zelvor::BAM {

// One TAG:VALUE field of a SAM header line, as the line parsers see it.
struct SamHeaderField
{
    std::string tag;    // the field's first two characters
    std::string value;  // everything from its fourth character on
};

// Splits one header line (prefix included) into its fields: the first four
// characters (prefix and separator) are skipped unread, the rest is split at
// tabs. Lines and fields too short for those fixed positions throw
// std::out_of_range.
std::vector<SamHeaderField> SplitHeaderLine(const std::string& line);

// Formats one field of a header line for writing. A tab, carriage return or
// line feed in the tag or the value would end the field or the line early and
// let the rest of the value pose as fields or header lines of its own, so they
// are refused with std::runtime_error naming the line type and the tag.
std::string CheckedSamTag(const std::string& lineType, const std::string& tag, const std::string& value);

// Refuses a comment that holds a line break (a tab is ordinary comment text).
void CheckCommentText(const std::string& comment);

}  // namespace Zelvor::BAM
