/*
 * Converts one reference sequence between its header line and its members. FromSam sends each
 * field cut by SplitHeaderLine to its member or to the custom map, and ToSam writes them through
 * CheckedSamTag in a fixed order, whatever order they were read in. Neither calls IsValid, so a
 * caller that depends on a usable name and length has to ask for itself.
 */
#include "bam/header/SequenceInfo.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "bam/header/SamHeaderFields.h"
#include "bam/header/SamHeaderKeys.h"

namespace Zelvor::BAM {

namespace Keys = SamHeaderKeys;

SequenceInfo::SequenceInfo(std::string name, std::string length)
    : name_{std::move(name)}, length_{std::move(length)}
{
}

SequenceInfo SequenceInfo::FromSam(const std::string& line)
{
    SequenceInfo sequence;
    // The loop keeps the returned vector alive, so values can be moved out of it. A repeated tag
    // overwrites: after SN:a and SN:b the name is b.
    for (auto& [tag, value] : SplitHeaderLine(line)) {
        if (tag == Keys::SequenceName)
            sequence.name_ = std::move(value);
        else if (tag == Keys::SequenceLength)
            sequence.length_ = std::move(value);
        else if (tag == Keys::AssemblyId)
            sequence.assemblyId_ = std::move(value);
        else if (tag == Keys::Checksum)
            sequence.checksum_ = std::move(value);
        else if (tag == Keys::Species)
            sequence.species_ = std::move(value);
        else if (tag == Keys::Uri)
            sequence.uri_ = std::move(value);
        else
            sequence.custom_[tag] = std::move(value);
    }
    return sequence;
}

std::string SequenceInfo::ToSam() const
{
    const auto& line = Keys::SequenceLine;
    std::string out = line + CheckedSamTag(line, Keys::SequenceName, name_);
    // An empty member is left out, so a field read with no value, such as "AS:", is not written
    // again.
    const auto optional = [&](const std::string& tag, const std::string& value) {
        if (!value.empty()) out += CheckedSamTag(line, tag, value);
    };
    optional(Keys::SequenceLength, length_);
    optional(Keys::AssemblyId, assemblyId_);
    optional(Keys::Checksum, checksum_);
    optional(Keys::Species, species_);
    optional(Keys::Uri, uri_);
    // Unlike the members above, custom tags are written even when their value is empty.
    for (const auto& [tag, value] : custom_) out += CheckedSamTag(line, tag, value);
    return out;
}

bool SequenceInfo::IsValid() const
{
    if (name_.empty()) return false;
    // strtoll: leading blanks and a sign, stop at the first non-digit, no
    // digits read as 0, overflow saturates at the 64-bit limits.
    const long long length = std::strtoll(length_.c_str(), nullptr, 10);
    // "-5" fails the lower bound and "2147483648" the upper; a saturated overflow fails too. An
    // empty length counts as 0 and passes.
    return length >= 0 && length <= std::numeric_limits<int32_t>::max();
}

SequenceInfo& SequenceInfo::Name(std::string name)
{
    name_ = std::move(name);
    return *this;
}

SequenceInfo& SequenceInfo::Length(std::string length)
{
    length_ = std::move(length);
    return *this;
}

SequenceInfo& SequenceInfo::AssemblyId(std::string id)
{
    assemblyId_ = std::move(id);
    return *this;
}

SequenceInfo& SequenceInfo::Checksum(std::string checksum)
{
    checksum_ = std::move(checksum);
    return *this;
}

SequenceInfo& SequenceInfo::Species(std::string species)
{
    species_ = std::move(species);
    return *this;
}

SequenceInfo& SequenceInfo::Uri(std::string uri)
{
    uri_ = std::move(uri);
    return *this;
}

// Replaces the whole map, with no merging. Keys should not repeat a tag that has its own member:
// ToSam would write an "LN" entry here in addition to length_.
SequenceInfo& SequenceInfo::CustomTags(std::map<std::string, std::string> custom)
{
    custom_ = std::move(custom);
    return *this;
}

}  // namespace Zelvor::BAM
