#pragma once

#include <stdexcept>
#include <string>

namespace Zelvor::BAM {

// A record of a ZMW that cannot be taken as it stands, found where only the
// records are at hand (stitching, reading the events). The reader of the ZMW
// knows its files and names the record's one (InFile); what() reads the same
// without a file.
class RecordRefused : public std::runtime_error
{
public:
    // `lead`: the words a refusal of this kind starts with, or empty.
    // `scraps`: whether the record came from the scraps file.
    // `field`: as for RecordFault ("tag sc", "QUAL").
    RecordRefused(std::string lead, std::string record, bool scraps, std::string field, std::string expected,
                  std::string found);

    bool Scraps() const { return scraps_; }

    // The refusal in the form of RecordFault, the file named.
    std::string InFile(const std::string& file) const;

private:
    std::string lead_;
    std::string record_;
    bool scraps_;
    std::string field_;
    std::string expected_;
    std::string found_;
};

}  // namespace Zelvor::BAM
