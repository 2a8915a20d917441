#pragma once

#include <stdexcept>
#include <string>

namespace Zelvor::BAM {

// A read group of a header that cannot be taken as it stands. A header is
// read before anything knows the file it came from, so the refusal keeps its
// parts and the opener of the file names it (InFile); what() reads the same
// without a file.
class ReadGroupRefused : public std::runtime_error
{
public:
    // `lead`: the words a refusal of this kind starts with, or empty.
    // `field`: the @RG field or description key ("ID", "PM", "DS FRAMERATEHZ").
    ReadGroupRefused(std::string lead, std::string id, std::string field, std::string expected,
                     std::string found);

    // The refusal in the form of ReadGroupFault, the file named.
    std::string InFile(const std::string& file) const;

private:
    std::string lead_;
    std::string id_;
    std::string field_;
    std::string expected_;
    std::string found_;
};

}  // namespace Zelvor::BAM
