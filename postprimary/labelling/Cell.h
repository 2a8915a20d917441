#pragma once

#include <cstdint>

namespace Zelvor::Primary::Postprimary {

// One candidate alignment end of an adapter in a searched read stretch.
// Positions are matrix columns, i.e. read positions relative to the stretch.
struct Cell
{
    Cell() = default;
    Cell(int32_t endColumn, int32_t endScore) : end{endColumn}, score{endScore} {}

    // One past the last aligned read base.
    int32_t end = 0;
    // First aligned read base, where the traceback stopped.
    int32_t begin = 0;
    // 0 when the whole adapter was aligned; more when the traceback ran into
    // the first column of the stretch before the adapter's first base.
    int32_t tracebackRow = 0;
    int32_t matches = 0;
    int32_t mismatches = 0;
    int32_t insertions = 0;
    int32_t deletions = 0;
    int32_t score = 0;
    int32_t flankScore = 0;
};

}  // namespace Zelvor::Primary::Postprimary
