/*
 * Cuts header lines into tag and value by fixed positions on reading, and on writing refuses text
 * that would break that layout.
 */
#include "bam/header/SamHeaderFields.h"

#include <stdexcept>

#include "bam/record/SamTagCodec.h"
#include "bam/record/StringUtilities.h"

namespace Zelvor::BAM {

std::vector<SamHeaderField> SplitHeaderLine(const std::string& line)
{
    std::vector<SamHeaderField> fields;
    // With "@SQ\tSN:chr1\tLN:500" the split sees "SN:chr1\tLN:500" and yields {SN, chr1} and {LN,
    // 500}.
    for (const auto& field : Split(line.substr(4), '\t')) {
        // Throws for fields under three characters; "SN:" gives an empty value. The third
        // character is skipped without a check.
        auto value = field.substr(3);
        fields.push_back({field.substr(0, 2), std::move(value)});
    }
    return fields;
}

std::string CheckedSamTag(const std::string& lineType, const std::string& tag, const std::string& value)
{
    constexpr const char* breaking = "\t\r\n";
    if (tag.find_first_of(breaking) != std::string::npos ||
        value.find_first_of(breaking) != std::string::npos)
        throw std::runtime_error{"SAM header value holds a tab or line break (" + lineType + ' ' + tag + ')'};
    return MakeSamTag(tag, value);
}

void CheckCommentText(const std::string& comment)
{
    if (comment.find_first_of("\r\n") != std::string::npos)
        throw std::runtime_error{"SAM header comment holds a line break (@CO)"};
}

}  // namespace Zelvor::BAM
