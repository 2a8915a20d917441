#pragma once

#include <optional>
#include <string>
#include <vector>

#include "postprimary/application/UserParameters.h"

namespace Zelvor::Primary::Postprimary {

// The files a run reads and the files it writes, compared before the run
// creates anything: an output prefix that makes an output land on an input
// would replace the user's data with the run's own results.
class RunFiles
{
public:
    // The BAM files given, or the dataset given and every file it names,
    // each BAM file with its read index. A dataset that cannot be read
    // counts as itself alone: the run refuses it later, with its own message.
    static std::vector<std::string> Inputs(const UserParameters& user);

    // The suffix of the main output file ("subreads", "hqregions"), as the
    // inputs decide it; none when they cannot be read.
    static std::optional<std::string> MainSuffix(const UserParameters& user);

    // Every name the run may write outside its staging folder (the run log
    // aside: it always takes a name that does not exist yet); the names of
    // both main output kinds when the inputs cannot tell which. What is made
    // in the new folder can be no one else's file.
    static std::vector<std::string> Outputs(const UserParameters& user);

    // Every name the run may make: the outputs, the log, and the staging
    // folder (its unique part written XXXXXX) with every name made in it.
    static std::vector<std::string> Made(const UserParameters& user);

    // Throws std::runtime_error naming the option, the longest name the run
    // may make, its length and the limit, when that name is longer than the
    // output folder's file system takes for a name, or the system for a
    // path: found otherwise only once the outputs are written. Needs the
    // output folder to exist.
    static void RefuseNamesTooLong(const UserParameters& user);

    // Throws std::runtime_error naming both files when an output is an
    // input: the same file (device and inode) where both exist, the same
    // canonical path where neither does.
    static void RefuseOutputOverInput(const UserParameters& user);

};

}  // namespace Zelvor::Primary::Postprimary
