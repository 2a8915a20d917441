#pragma once

#include <string>
#include <vector>

namespace Zelvor::Test {

// Every record of a BAM file as raw bytes (core and data), in file order,
// read with htslib alone.
std::vector<std::string> RawRecords(const std::string& path);

// Checks the .zvi beside a BAM file against the records themselves, read
// straight from the file with htslib: one row per record, in file order, with
// the record's virtual offset, its read group number and the columns its tags
// imply. Reports the first row that disagrees.
void ExpectIndexAgreesWithRecords(const std::string& path);

}  // namespace Zelvor::Test
