#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bam/index/ZviRawData.h"

namespace Zelvor::Test {

// Record names in file order, read with htslib alone.
std::vector<std::string> NamesOf(const std::string& path);

// The hole number of a name movie/zmw/qs_qe.
int32_t HoleOf(const std::string& name);

// The index made anew from the given rows of the old one, in that order:
// rows can be left out, repeated or moved.
BAM::ZviRawData WithRows(const BAM::ZviRawData& index, const std::vector<size_t>& rows);

// The rows of a hole number, ascending.
std::vector<size_t> RowsOf(const BAM::ZviRawData& index, int32_t hole);
std::vector<size_t> AllRows(const BAM::ZviRawData& index);

// The records (raw bytes) of a run's outputs, subreads then scraps; with
// `keep`, only those whose hole numbers it accepts.
std::vector<std::string> RecordsOf(const std::string& prefix, const std::function<bool(int32_t)>& keep);
std::vector<std::string> RecordsOf(const std::string& prefix);

}  // namespace Zelvor::Test
