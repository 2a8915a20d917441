/*
 * Reads chosen ZMWs from a pair of BAM files through their read indexes. The constructor queues
 * the listed hole numbers that at least one index holds, then has both files checked for listed
 * numbers their index lacks. NextZmw takes the front of the queue and gathers its records from the
 * primary file and then the scraps file; Next stitches them under the POLYMERASE header. A hole
 * number found in neither index is left out of the queue without an error, unless the check of the
 * files fails.
 */
#include "bam/stitch/WhitelistedZmwReadStitcher.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "bam/file/BamFile.h"
#include "bam/file/Compare.h"
#include "bam/index/ZviColumnFilters.h"
#include "bam/index/ZviFilter.h"
#include "bam/index/ZviIndexedBamReader.h"
#include "bam/record/RecordFault.h"
#include "bam/stitch/HoleNumberRows.h"
#include "bam/stitch/VirtualZmwReader.h"

namespace Zelvor::BAM {

namespace {

// One input file, read through its index, with its rows by hole number.
class IndexedInput
{
public:
    IndexedInput(const std::string& path, const size_t numThreads)
        : path_{path}, reader_{path, numThreads}, rows_{reader_.Index()}
    {
        // The movie name only serves error texts, as in "m1/42"; it stays empty for a file without
        // read groups.
        const auto readGroups = reader_.Header().ReadGroups();
        if (!readGroups.empty()) movie_ = readGroups.front().MovieName();
    }

    bool Contains(const int32_t holeNumber) const { return rows_.Contains(holeNumber); }
    std::vector<int32_t> HoleNumbers() const { return rows_.HoleNumbers(); }

    // Selects exactly the rows a filter on the hole number would accept, and
    // appends their records.
    void ReadZmw(const int32_t holeNumber, std::vector<BamRecord>& records)
    {
        const std::vector<size_t> rows = rows_.Rows(holeNumber);
        // The group may already hold the primary file's records, so only the growth is compared
        // with the index. With 3 primary records and 2 scraps rows, the size must go from 3 to 5.
        const size_t before = records.size();
        // The filter is set anew for each ZMW, so hole numbers can be asked for in any order and
        // more than once.
        reader_.Filter(ZviFilter{ZviZmwFilter{holeNumber, Compare::EQUAL}}, rows);
        // Each record is read into one of its own and moved into the group.
        for (BamRecord record; reader_.GetNext(record); record = BamRecord{})
            records.push_back(std::move(record));
        // Every record of a listed ZMW is converted, or none.
        if (records.size() - before != rows.size()) {
            throw std::runtime_error{
                ZmwFault(path_, movie_ + "/" + std::to_string(holeNumber),
                         std::to_string(rows.size()) + " records, as its read index lists",
                         std::to_string(records.size() - before))};
        }
    }

    // A listed hole number that the index does not hold may still be in the
    // file, behind rows that name other hole numbers. Where a listed ZMW is
    // read next to where it would be, reading proves it absent; elsewhere the
    // records around that place are read. An index out of hole-number order
    // gives no such place: the whole file is read against it then.
    void CheckListedHolesAbsent(const HoleNumberRanges& listed)
    {
        const std::vector<int32_t> holes = rows_.HoleNumbers();
        for (const auto& [firstListed, lastListed] : listed.Ranges()) {
            // The span from first to end holds the indexed numbers inside the listed range. With
            // 10, 20 and 30 in the index, a listed 15 gives an empty span in front of 20, and 20
            // to 25 gives just 20.
            const auto first = std::lower_bound(holes.begin(), holes.end(), firstListed);
            const auto end = std::upper_bound(first, holes.end(), lastListed);
            // As many indexed numbers as listed ones means none is missing. The count is taken in
            // 64 bits because 0 to 2147483647 is 2147483648 numbers, one more than an int32_t
            // holds.
            if (end - first == int64_t{lastListed} - firstListed + 1) continue;
            if (!rows_.InHoleNumberOrder()) {
                // One pass over all rows answers for every range, so the remaining ones need no
                // look.
                reader_.CheckEveryRow();
                return;
            }
            // The records of a listed ZMW that is read are proven to be
            // preceded and followed by the rows around its own.
            if (first != end) continue;
            // With 10, 20 and 30 in the index, listing 10 and 15 skips the check, since reading 10
            // covers the gap behind it; listing 15 alone does not.
            if (first != holes.begin() && listed.Contains(*(first - 1))) continue;
            if (end != holes.end() && listed.Contains(*end)) continue;
            // For a listed 15 this is the first row of hole number 20. Above the highest indexed
            // number there is no such row, and the row count stands for the end of the file.
            reader_.CheckNothingBefore(end == holes.end() ? reader_.Index().numReads_
                                                          : rows_.Rows(*end).front());
        }
    }

    const std::string& Path() const { return path_; }

    const BamHeader& Header() const { return reader_.Header(); }

private:
    std::string path_;
    std::string movie_;
    // Declared before rows_, which is built from this reader's index.
    ZviIndexedBamReader reader_;
    HoleNumberRows rows_;
};

}  // namespace

class WhitelistedZmwReadStitcher::WhitelistedZmwReadStitcherPrivate
{
public:
    WhitelistedZmwReadStitcherPrivate(const std::string& primaryPath, const std::string& scrapsPath,
                                      const size_t numThreads)
        : primary_{primaryPath, numThreads},
          scraps_{scrapsPath, numThreads},
          polymeraseHeader_{MakeStitchedHeader(primary_.Header())},
          files_{std::make_shared<const ZmwSourceFiles>(ZmwSourceFiles{
              SourceFile{primaryPath, primary_.Header()}, SourceFile{scrapsPath, scraps_.Header()}})}
    {
    }

    // Keeps the caller's order and repeats: a hole number listed twice is queued and handed out
    // twice. One file is enough to queue it; the other then adds no records.
    void Queue(const std::vector<int32_t>& holeNumbers)
    {
        HoleNumberRanges listed;
        for (const int32_t holeNumber : holeNumbers) {
            listed.Add(holeNumber);
            if (primary_.Contains(holeNumber) || scraps_.Contains(holeNumber)) queue_.push_back(holeNumber);
        }
        CheckListedHolesAbsent(listed);
    }

    // Walks the hole numbers of the files, not those of the ranges, so a range as wide as 0 to
    // 2147483647 costs no more than the files hold. The queue comes out in ascending order,
    // whatever order the ranges were given in.
    void Queue(const HoleNumberRanges& holeNumbers)
    {
        const auto inEither = InEither();
        std::copy_if(inEither.begin(), inEither.end(), std::back_inserter(queue_),
                     [&holeNumbers](const int32_t holeNumber) { return holeNumbers.Contains(holeNumber); });
        CheckListedHolesAbsent(holeNumbers);
    }

    void CheckListedHolesAbsent(const HoleNumberRanges& listed)
    {
        primary_.CheckListedHolesAbsent(listed);
        scraps_.CheckListedHolesAbsent(listed);
    }

    // Merges the two ascending lists and keeps a number found in both once: 1, 3 and 3, 4 give 1,
    // 3, 4. The reserved size is the upper bound, reached when the files share no ZMW.
    std::vector<int32_t> InEither() const
    {
        const auto inPrimary = primary_.HoleNumbers();
        const auto inScraps = scraps_.HoleNumbers();
        std::vector<int32_t> inEither;
        inEither.reserve(inPrimary.size() + inScraps.size());
        std::set_union(inPrimary.begin(), inPrimary.end(), inScraps.begin(), inScraps.end(),
                       std::back_inserter(inEither));
        return inEither;
    }

    // Both inputs come before the header and the file list, which are initialized from them.
    IndexedInput primary_;
    IndexedInput scraps_;
    BamHeader polymeraseHeader_;
    std::shared_ptr<const ZmwSourceFiles> files_;
    std::deque<int32_t> queue_;
    uint64_t primaryRecords_ = 0;
    uint64_t scrapsRecords_ = 0;
};

WhitelistedZmwReadStitcher::WhitelistedZmwReadStitcher(const std::vector<int32_t>& holeNumbers,
                                                       const std::string& primaryPath,
                                                       const std::string& scrapsPath,
                                                       const size_t numThreads)
    : d_{std::make_unique<WhitelistedZmwReadStitcherPrivate>(primaryPath, scrapsPath, numThreads)}
{
    // Runs during construction, so a failed check for absent hole numbers throws before any ZMW is
    // handed out.
    d_->Queue(holeNumbers);
}

WhitelistedZmwReadStitcher::WhitelistedZmwReadStitcher(const HoleNumberRanges& holeNumbers,
                                                       const std::string& primaryPath,
                                                       const std::string& scrapsPath,
                                                       const size_t numThreads)
    : d_{std::make_unique<WhitelistedZmwReadStitcherPrivate>(primaryPath, scrapsPath, numThreads)}
{
    d_->Queue(holeNumbers);
}

WhitelistedZmwReadStitcher::~WhitelistedZmwReadStitcher() = default;

// Tells what the two indexes hold, whatever was listed or already read; the list is merged again
// on each call.
std::vector<int32_t> WhitelistedZmwReadStitcher::InputHoleNumbers() const
{
    return d_->InEither();
}

bool WhitelistedZmwReadStitcher::HasNext() const
{
    return !d_->queue_.empty();
}

std::vector<BamRecord> WhitelistedZmwReadStitcher::NextRaw()
{
    return NextZmw().records;
}

ZmwRecords WhitelistedZmwReadStitcher::NextZmw()
{
    ZmwRecords zmw;
    zmw.files = d_->files_;
    // An empty queue gives a group without records instead of an exception, so callers of NextRaw
    // and NextZmw can also stop at an empty result.
    if (d_->queue_.empty()) return zmw;
    const int32_t holeNumber = d_->queue_.front();
    d_->primary_.ReadZmw(holeNumber, zmw.records);
    zmw.numPrimary = zmw.records.size();
    d_->scraps_.ReadZmw(holeNumber, zmw.records);
    // Removed only after both files were read: if either read throws, the hole number stays in
    // front, the counts stay as they were, and the next call tries the same ZMW again.
    d_->queue_.pop_front();
    d_->primaryRecords_ += zmw.numPrimary;
    d_->scrapsRecords_ += zmw.records.size() - zmw.numPrimary;
    return zmw;
}

VirtualZmwBamRecord WhitelistedZmwReadStitcher::Next()
{
    // Checked here because NextRaw would return an empty list, which the stitched record refuses
    // with an error that does not mention the white list.
    if (!HasNext()) {
        throw std::runtime_error{
            "no ZMW left in the white list, make sure you use WhitelistedZmwReadStitcher::HasNext before "
            "requesting next record"};
    }
    return VirtualZmwBamRecord{NextRaw(), d_->polymeraseHeader_};
}

int32_t WhitelistedZmwReadStitcher::NextHoleNumber() const
{
    if (!HasNext()) {
        throw std::runtime_error{
            "no ZMW left in the white list, make sure you use WhitelistedZmwReadStitcher::HasNext before "
            "asking for the next hole number"};
    }
    return d_->queue_.front();
}

BamHeader WhitelistedZmwReadStitcher::StitchedHeader() const
{
    return d_->polymeraseHeader_;
}

// The counts cover records handed out, not those read while checking for absent hole numbers.
// Complete means that the queue is used up, not that the files were read to their end; it is true
// from the start when no listed hole number was found.
std::vector<FileRead> WhitelistedZmwReadStitcher::FileReads() const
{
    const bool complete = d_->queue_.empty();
    return {FileRead{d_->primary_.Path(), d_->primaryRecords_, complete},
            FileRead{d_->scraps_.Path(), d_->scrapsRecords_, complete}};
}

BamHeader WhitelistedZmwReadStitcher::PrimaryHeader() const
{
    return d_->primary_.Header();
}

BamHeader WhitelistedZmwReadStitcher::ScrapsHeader() const
{
    return d_->scraps_.Header();
}

}  // namespace Zelvor::BAM
