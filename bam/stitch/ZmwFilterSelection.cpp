#include "bam/stitch/ZmwFilterSelection.h"

#include <algorithm>
#include <future>
#include <stdexcept>

#include "bam/file/BamFile.h"
#include "bam/index/ZviDisagreement.h"
#include "bam/index/ZviFilter.h"
#include "bam/index/ZviRawData.h"
#include "bam/index/ZviRecordCheck.h"
#include "bam/stitch/WhitelistedZmwReadStitcher.h"

namespace Zelvor::BAM {

namespace {

// The records of one ZMW, and how many of them the filter keeps.
struct ZmwRows
{
    int32_t holeNumber;
    size_t rows;
    size_t kept;
};

// Per ZMW of one file, ascending, from rows proven to be their records'.
std::vector<ZmwRows> CheckedRowsByZmw(const std::string& path, const ZviFilter& filter,
                                      const size_t numThreads)
{
    const BamFile file{path};
    const ZviRawData index = LoadInputIndex(file.ZelvorIndexFilename());
    const std::vector<int32_t>& holes = index.basicData_.holeNumber_;
    std::vector<ZmwRows> zmws;
    CheckEveryColumn(file, index, numThreads, [&](const size_t row) {
        if (zmws.empty() || zmws.back().holeNumber != holes[row]) zmws.push_back({holes[row], 0, 0});
        ++zmws.back().rows;
        if (filter.Accepts(index, row)) ++zmws.back().kept;
    });
    // A file out of hole-number order still has its pieces of one ZMW
    // counted together.
    std::stable_sort(zmws.begin(), zmws.end(),
                     [](const ZmwRows& a, const ZmwRows& b) { return a.holeNumber < b.holeNumber; });
    std::vector<ZmwRows> merged;
    for (const auto& zmw : zmws) {
        if (!merged.empty() && merged.back().holeNumber == zmw.holeNumber) {
            merged.back().rows += zmw.rows;
            merged.back().kept += zmw.kept;
        } else {
            merged.push_back(zmw);
        }
    }
    return merged;
}

void Hold(ZmwPairSelection& pair, const int32_t holeNumber)
{
    if (pair.heldZmws == 0 || holeNumber < pair.firstHoleNumber) pair.firstHoleNumber = holeNumber;
    if (pair.heldZmws == 0 || holeNumber > pair.lastHoleNumber) pair.lastHoleNumber = holeNumber;
    ++pair.heldZmws;
}

// Every record of both files read and checked; the rows then decide.
void SelectByRecords(ZmwPairSelection& pair, const ZviFilter& filter, const size_t numThreads)
{
    // The two files side by side, before any worker runs: the cores are
    // free, and the reading is most of the wait. The scraps file has a copy
    // of the filter, which is not to be tested from two threads at once.
    auto scrapsRows = std::async(std::launch::async, [&pair, copy = filter, numThreads] {
        return CheckedRowsByZmw(pair.scraps, copy, numThreads);
    });
    const auto primary = CheckedRowsByZmw(pair.primary, filter, numThreads);
    const auto scraps = scrapsRows.get();
    // Both lists ascend: walked together, each ZMW once with the rows of both files.
    auto p = primary.begin();
    auto s = scraps.begin();
    while (p != primary.end() || s != scraps.end()) {
        ZmwRows zmw{0, 0, 0};
        const bool takePrimary = s == scraps.end() || (p != primary.end() && p->holeNumber <= s->holeNumber);
        const bool takeScraps = p == primary.end() || (s != scraps.end() && s->holeNumber <= p->holeNumber);
        if (takePrimary) zmw = *p++;
        if (takeScraps) {
            zmw.holeNumber = s->holeNumber;
            zmw.rows += s->rows;
            zmw.kept += s->kept;
            ++s;
        }
        Hold(pair, zmw.holeNumber);
        if (zmw.kept == 0) continue;
        if (zmw.kept != zmw.rows) {
            if (!pair.partlyKept) pair.partlyKept = PartlyKeptZmw{zmw.holeNumber, zmw.kept, zmw.rows};
            continue;
        }
        pair.kept.Add(zmw.holeNumber);
        ++pair.keptZmws;
    }
}

// The white list's way: its reading checks every record it reads, and the
// records around every kept hole number the index lacks.
void SelectByHoleNumbers(ZmwPairSelection& pair, const HoleNumberRanges& accepted, const size_t numThreads)
{
    const WhitelistedZmwReadStitcher stitcher{accepted, pair.primary, pair.scraps, numThreads};
    for (const int32_t holeNumber : stitcher.InputHoleNumbers()) {
        Hold(pair, holeNumber);
        if (accepted.Contains(holeNumber)) ++pair.keptZmws;
    }
    pair.kept = accepted;
}

}  // namespace

ZmwFilterSelection::ZmwFilterSelection(std::vector<std::pair<std::string, std::string>> pairs)
{
    for (auto& [primary, scraps] : pairs) {
        ZmwPairSelection pair;
        pair.primary = std::move(primary);
        pair.scraps = std::move(scraps);
        pairs_.push_back(std::move(pair));
    }
}

ZmwFilterSelection::ZmwFilterSelection(std::vector<std::pair<std::string, std::string>> pairs,
                                       const ZviFilter& filter, const size_t numThreads)
    : ZmwFilterSelection{std::move(pairs)}
{
    if (filter.IsEmpty()) return;
    filtered_ = true;
    // Every missing index at once, before any file is read.
    std::string missing;
    for (const auto& pair : pairs_) {
        for (const auto* path : {&pair.primary, &pair.scraps}) {
            const BamFile file{*path};
            if (!file.ZelvorIndexExists())
                missing += (missing.empty() ? "" : ", ") + file.ZelvorIndexFilename();
        }
    }
    if (!missing.empty()) {
        throw std::runtime_error{"a filter reads through the read index beside each BAM file; there is no " +
                                 missing};
    }
    const auto accepted = filter.AcceptedHoleNumbers();
    for (auto& pair : pairs_) {
        if (accepted) {
            SelectByHoleNumbers(pair, *accepted, numThreads);
        } else {
            SelectByRecords(pair, filter, numThreads);
        }
    }
}

size_t ZmwFilterSelection::HeldZmws() const
{
    size_t held = 0;
    for (const auto& pair : pairs_) held += pair.heldZmws;
    return held;
}

size_t ZmwFilterSelection::KeptZmws() const
{
    size_t kept = 0;
    for (const auto& pair : pairs_) kept += pair.keptZmws;
    return kept;
}

}  // namespace Zelvor::BAM
