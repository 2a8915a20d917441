#pragma once

#include <map>
#include <string>

namespace Zelvor::BAM {

// One @SQ line: a reference sequence. The length is kept as the text read or
// given, so a header is written back exactly as it came in.
class SequenceInfo
{
public:
    SequenceInfo() = default;
    SequenceInfo(std::string name, std::string length);

    // Parses one whole @SQ line; tags other than SN, LN, AS, M5, SP and UR
    // become custom tags. Lines or fields too short throw std::out_of_range.
    static SequenceInfo FromSam(const std::string& line);

    // The @SQ line without a line end: SN always, then LN, AS, M5, SP, UR when
    // set, then the custom tags in tag order.
    std::string ToSam() const;

    // True for a named sequence whose length reads as a number in 0..2^31-1.
    bool IsValid() const;

    const std::string& Name() const { return name_; }
    const std::string& Length() const { return length_; }
    const std::string& AssemblyId() const { return assemblyId_; }
    const std::string& Checksum() const { return checksum_; }
    const std::string& Species() const { return species_; }
    const std::string& Uri() const { return uri_; }
    const std::map<std::string, std::string>& CustomTags() const { return custom_; }

    SequenceInfo& Name(std::string name);
    SequenceInfo& Length(std::string length);
    SequenceInfo& AssemblyId(std::string id);
    SequenceInfo& Checksum(std::string checksum);
    SequenceInfo& Species(std::string species);
    SequenceInfo& Uri(std::string uri);
    SequenceInfo& CustomTags(std::map<std::string, std::string> custom);

    friend bool operator==(const SequenceInfo&, const SequenceInfo&) = default;

private:
    std::string name_;
    std::string length_;
    std::string assemblyId_;
    std::string checksum_;
    std::string species_;
    std::string uri_;
    std::map<std::string, std::string> custom_;
};

}  // namespace Zelvor::BAM
