/*
 * Matches text by upper-casing copies of both sides and comparing the results.
 */
#include "bam/dataset/TextMatching.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace Zelvor::BAM::internal {
namespace {

std::string Upper(std::string text)
{
    // std::toupper is undefined for negative values other than EOF, so bytes are taken as unsigned
    // char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](const unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix)
{
    // The size test comes first to keep the subtraction from wrapping.
    return text.size() >= suffix.size() && Upper(text.substr(text.size() - suffix.size())) == Upper(suffix);
}

bool ContainsIgnoringCase(const std::string& text, const std::string& word)
{
    return !word.empty() && Upper(text).find(Upper(word)) != std::string::npos;
}

}  // namespace Zelvor::BAM::internal
