#include "bam/header/Version.h"

#include <stdexcept>

#include "bam/record/StringUtilities.h"

namespace Zelvor::BAM {

const Version Version::Minimum{3, 0, 1};
const Version Version::Current{3, 0, 7};

Version::Version(const std::string& text)
{
    const auto fields = Split(text, '.');
    try {
        if (fields.empty()) throw std::invalid_argument{"no fields"};
        // std::stoi takes leading blanks and a sign, stops at the first
        // non-digit and refuses values outside the int range.
        major_ = std::stoi(fields[0]);
        if (fields.size() > 1) minor_ = std::stoi(fields[1]);
        if (fields.size() > 2) revision_ = std::stoi(fields[2]);
    } catch (const std::exception&) {
        throw std::runtime_error{"invalid version number (" + text + "): failed to parse"};
    }
    if (major_ < 0 || minor_ < 0 || revision_ < 0)
        throw std::runtime_error{"version cannot contain negative numbers"};
}

std::string Version::ToString() const
{
    return std::to_string(major_) + '.' + std::to_string(minor_) + '.' + std::to_string(revision_);
}

}  // namespace Zelvor::BAM
