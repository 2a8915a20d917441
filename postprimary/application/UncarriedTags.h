#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bam/record/BamRecord.h"

namespace Zelvor::Primary::Postprimary {

// Tags of the input records that the outputs do not carry, counted over a
// run. The outputs carry the tags the tool reads (the per-base and per-pulse
// data, zm, qs, qe, RG, cx, sc, sz, sn, bc, bq, rq) and np, which it writes
// anew; any other tag of an input record is left out, and the run says so
// once, with how many records held each.
class UncarriedTags
{
public:
    // Tag name to the number of records that hold it.
    using Counts = std::map<std::string, uint64_t>;

    // Adds one for every record of `records` that holds a tag the outputs
    // do not carry, per such tag.
    static void Count(const std::vector<BAM::BamRecord>& records, Counts& counts);

    // Adds one worker's counts; safe from any number of threads.
    void Add(const Counts& counts);

    // The warning for the run: empty when every tag of the input is carried.
    // The tags in name order, so that it reads the same at any thread count.
    std::string Warning() const;

private:
    mutable std::mutex mutex_;
    Counts counts_;
};

}  // namespace Zelvor::Primary::Postprimary
