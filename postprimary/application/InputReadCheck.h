#pragma once

#include <string>
#include <vector>

#include "bam/stitch/VirtualZmwReader.h"
#include "postprimary/application/UserParameters.h"

namespace Zelvor::Primary::Postprimary {

// The BAM files the input names: the primary and the scraps file given, or
// every BAM file a dataset names (any resource or child resource whose file
// name ends in ".bam", whatever its kind), resolved as the stitcher resolves
// them.
std::vector<std::string> NamedBamFiles(const UserParameters& user);

// Once the input is through: every file the input names was read to its end
// (every record a dataset's filters accept). Throws std::runtime_error naming
// the first that was not, or never opened: its records would be missing from
// the outputs without a word.
void CheckEveryFileRead(const std::vector<std::string>& named, const std::vector<BAM::FileRead>& reads);

}  // namespace Zelvor::Primary::Postprimary
