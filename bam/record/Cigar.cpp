/*
 * Parses CIGAR text into operations, writes them back as text, and decides from an htslib version
 * text whether long CIGARs are supported. Parsing leaves the letter lookup and the checks to
 * CigarOperation, so an operation it refuses ends the construction with an exception.
 */
#include "bam/record/Cigar.h"

#include <stdexcept>

#include <htslib/hts.h>

#include "bam/record/StringUtilities.h"

namespace Zelvor::BAM {

namespace {

bool IsDigit(const char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

Cigar::Cigar(const std::string& cigarText)
{
    size_t start = 0;
    // For "10=2X", '=' at index 2 closes length 10 and moves start to 3; 'X' at index 4 then
    // closes length 2.
    for (size_t i = 0; i < cigarText.size(); ++i) {
        const char c = cigarText[i];
        if (IsDigit(c)) continue;
        const unsigned long length = std::stoul(cigarText.substr(start, i - start));
        // Checked before narrowing: a length that a BAM CIGAR word cannot hold
        // must fail, not wrap into a different alignment.
        CigarOperation::CheckLength(length);
        emplace_back(CigarOperation::CharToType(c), static_cast<uint32_t>(length));
        start = i + 1;
    }
}

std::string Cigar::ToStdString() const
{
    std::string text;
    for (const auto& op : *this) {
        text += std::to_string(op.Length());
        text += op.Char();
    }
    return text;
}

bool DoesHtslibVersionSupportLongCigar(const std::string& version)
{
    const auto pieces = Split(version, '-');
    if (pieces.empty()) throw std::runtime_error{"invalid htslib version format: " + version};
    const auto numbers = Split(pieces.front(), '.');
    if (numbers.size() < 2) throw std::runtime_error{"invalid htslib version format: " + version};
    const int major = std::stoi(numbers[0]);
    const int minor = std::stoi(numbers[1]);
    // Compared as numbers, not text, so 1.16 counts as newer than 1.7.
    return major >= 2 || (major == 1 && minor >= 7);
}

bool DoesHtslibSupportLongCigar()
{
    return DoesHtslibVersionSupportLongCigar(hts_version());
}

}  // namespace Zelvor::BAM
