#pragma once

#include <cstdint>
#include <string>

namespace Zelvor::BAM {

// A stretch [start, stop) of one reference sequence. Positions are kept as
// given: no shift between 0- and 1-based counting, no check of their order
// (start >= stop makes an empty interval).
class GenomicInterval
{
public:
    // What a region text naming only a reference stands for: all of it.
    static constexpr int32_t WHOLE_REFERENCE_STOP = 1 << 29;

    GenomicInterval(std::string name, int32_t start, int32_t stop);
    // "name" (the whole reference) or "name:start-stop". Throws
    // "malformed region string" for more or fewer pieces; the numbers go
    // through std::stoi and fail as it does (a missing stop: out_of_range).
    explicit GenomicInterval(const std::string& region);

    const std::string& Name() const { return name_; }
    int32_t Start() const { return start_; }
    int32_t Stop() const { return stop_; }
    bool IsEmpty() const { return start_ >= stop_; }

    // All three are false for intervals on different references. An empty
    // interval is covered by every interval and intersects none.
    bool CoveredBy(const GenomicInterval& other) const;
    bool Covers(const GenomicInterval& other) const;
    bool Intersects(const GenomicInterval& other) const;

private:
    std::string name_;
    int32_t start_;
    int32_t stop_;
};

}  // namespace Zelvor::BAM
