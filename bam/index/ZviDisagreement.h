#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Zelvor::BAM {

class ZviRawData;

// What a user can do about an input read index that cannot be used: the tool
// builds no index for its inputs, but a run that reads the whole files needs
// none, and its outputs carry one. Appended, in parentheses, to every
// refusal of an input index.
std::string ZviIndexAdvice();

// Loads the read index of an input BAM file. One that exists but cannot be
// used (cut short, a record count its columns do not back) is refused as the
// loader words it, with the advice; a missing one as the loader words it.
ZviRawData LoadInputIndex(const std::string& indexFilename);

// The refusal of a read index that does not describe its BAM file: "index and
// BAM file disagree: " followed by `what` (which names the index and the file,
// and where they part) and the advice. Whichever of the two is wrong, the
// index is what changes: the BAM file may well be healthy.
std::runtime_error ZviDisagreement(const std::string& what);

// Whether a record read at virtual offset `read` is the one an index places
// at `listed`. A record that starts a BGZF block can be named as the end of
// the block before (its offset within that block being the block's length)
// or as the start of its own, which is how reading reports it.
bool SameRecordPlace(int64_t read, int64_t listed);

}  // namespace Zelvor::BAM
