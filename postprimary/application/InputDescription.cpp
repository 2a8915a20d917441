/*
 * Reads the header of a BAM file and sums up its read groups in one line of text.
 * DescribeInputFile gathers three lists through AddOnce, which drops repeats, and Joined turns
 * each list into its part of the line.
 */
#include "postprimary/application/InputDescription.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "bam/file/BamFile.h"
#include "bam/header/ReadGroupVocabulary.h"

namespace Zelvor::Primary::Postprimary {

namespace {

void AddOnce(std::vector<std::string>& values, const std::string& value)
{
    if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
}

std::string Joined(const std::vector<std::string>& values)
{
    std::string text;
    // An empty value is spelled out, so the text is empty only before the first value and the
    // separator test holds: "A" and "" give "A/(none)".
    for (const auto& value : values) text += (text.empty() ? "" : "/") + (value.empty() ? "(none)" : value);
    return text;
}

std::string UpperCase(std::string text)
{
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string DescribeInputFile(const std::string& path)
{
    const BAM::BamFile file{path};
    const auto readGroups = file.Header().ReadGroups();
    if (readGroups.empty()) return path + ": no read group";
    std::vector<std::string> movies;
    std::vector<std::string> platforms;
    std::vector<std::string> readTypes;
    for (const auto& readGroup : readGroups) {
        AddOnce(movies, readGroup.MovieName());
        AddOnce(platforms, BAM::PlatformModelName(readGroup.PlatformModel()));
        // Upper-cased before the comparison, so "subread" and "SUBREAD" count as one read type.
        AddOnce(readTypes, UpperCase(readGroup.ReadType()));
    }
    return path + ": movie " + Joined(movies) + ", platform " + Joined(platforms) + ", read type " +
           Joined(readTypes);
}

}  // namespace Zelvor::Primary::Postprimary
