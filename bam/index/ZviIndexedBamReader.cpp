#include "bam/index/ZviIndexedBamReader.h"

#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

#include <htslib/sam.h>

#include "bam/index/IndexResultBlock.h"
#include "bam/index/ZviDisagreement.h"

namespace Zelvor::BAM {

class ZviIndexedBamReader::ZviIndexedBamReaderPrivate
{
public:
    explicit ZviIndexedBamReaderPrivate(const BamFile& file)
        : indexFilename_{file.ZelvorIndexFilename()},
          index_{LoadInputIndex(indexFilename_)},
          ahead_{bam_init1(), bam_destroy1},
          scratch_{bam_init1(), bam_destroy1}
    {
        if (!ahead_ || !scratch_) throw std::bad_alloc{};
    }

    // An index made before records were appended to its file describes the
    // file's first records faithfully, so no read through it ever notices:
    // whatever the filter, the records after its last row would silently not
    // exist. Its last row must be the file's last record. This costs one seek
    // and a block or two of reading, whatever the size of the file.
    void CheckCoversTheWholeFile(ZviIndexedBamReader& reader)
    {
        const std::string& bamFilename = reader.Filename();
        const uint32_t numRows = index_.numReads_;
        // With no rows, the stream already stands at the file's first record.
        if (numRows > 0) {
            SeekTo(reader, numRows - 1);
            ReadAs(reader, scratch_.get(), numRows - 1);
        }
        Forget();
        if (reader.ReadNextInFile(scratch_.get()) != -1) {
            throw Disagreement(indexFilename_ + " lists " + std::to_string(numRows) + " records, but " +
                               bamFilename + " holds more");
        }
    }

    // Reads every record of the file against its row, and the file's end
    // after the last: for callers that cannot otherwise prove that no record
    // hides behind a row that names another record.
    void CheckEveryRow(ZviIndexedBamReader& reader)
    {
        const uint32_t numRows = index_.numReads_;
        if (numRows > 0) StartRunAt(reader, 0);
        for (uint32_t row = 0; row < numRows; ++row) ReadAs(reader, scratch_.get(), row);
        Forget();
        if (reader.ReadNextInFile(scratch_.get()) != -1) {
            throw Disagreement(indexFilename_ + " lists " + std::to_string(numRows) + " records, but " +
                               reader.Filename() + " holds more");
        }
    }

    // The record of `row` follows that of the row before it in the file (or
    // is the file's first record); the file ends after the last row's record,
    // as the check at opening proved.
    void CheckFollows(ZviIndexedBamReader& reader, const size_t row)
    {
        if (row >= index_.numReads_) return;
        StartRunAt(reader, row);
        ReadAs(reader, scratch_.get(), row);
    }

    void ApplyFilter(ZviFilter filter)
    {
        Reset(std::move(filter));
        const uint32_t numRows = index_.numReads_;
        if (numRows == 0) return;

        IndexResultBlocks blocks;
        uint32_t matching = 0;
        if (filter_.IsEmpty()) {
            blocks.emplace_back(0, numRows);
            matching = numRows;
        } else {
            // Rows are tested in ascending order, so runs are built as they are found.
            for (size_t row = 0; row < numRows; ++row) {
                if (!filter_.Accepts(index_, row)) continue;
                ++matching;
                AddRow(blocks, row);
            }
        }
        Start(std::move(blocks), matching);
    }

    void ApplyFilter(ZviFilter filter, const std::vector<size_t>& acceptedRows)
    {
        Reset(std::move(filter));
        IndexResultBlocks blocks;
        for (size_t i = 0; i < acceptedRows.size(); ++i) {
            const size_t row = acceptedRows[i];
            if (row >= index_.numReads_) {
                throw std::out_of_range{"row " + std::to_string(row) + " is outside the read index of " +
                                        std::to_string(index_.numReads_) + " rows"};
            }
            if (i > 0 && row <= acceptedRows[i - 1]) {
                throw std::invalid_argument{"accepted rows must be ascending and distinct"};
            }
            AddRow(blocks, row);
        }
        Start(std::move(blocks), static_cast<uint32_t>(acceptedRows.size()));
    }

    // A run of rows is trusted only as far as the file confirms it: each
    // record read must be the one its row describes, at the row's offset; the
    // record before the run must be the one of the row before it, and the
    // record after the run the one of the row after it. A row removed, added,
    // moved, renumbered or pointing elsewhere then cannot leave out a record
    // of the selected ZMWs unnoticed. In a walk from one ZMW to the next the
    // record after a run is the first of the next run: it is kept and handed
    // out, so the checks cost no reading of their own.
    int ReadRawData(ZviIndexedBamReader& reader, bam1_t* record)
    {
        if (blocks_.empty()) return -1;

        const IndexResultBlock block = blocks_.front();
        const uint64_t row = block.firstIndex + currentBlockReadCount_;
        int result = 0;
        if (currentBlockReadCount_ == 0 && aheadRow_ == row && reader.VirtualTell() == streamTell_) {
            std::swap(*record, *ahead_);
            result = aheadResult_;
            aheadRow_ = None;
        } else {
            aheadRow_ = None;
            if (currentBlockReadCount_ == 0) StartRunAt(reader, row);
            result = ReadAs(reader, record, row);
        }
        if (++currentBlockReadCount_ == block.numReads) {
            blocks_.pop_front();
            currentBlockReadCount_ = 0;
            if (row + 1 < index_.numReads_) {
                aheadResult_ = ReadAs(reader, ahead_.get(), row + 1);
                aheadRow_ = row + 1;
            }
        }
        return result;
    }

    std::string indexFilename_;
    ZviFilter filter_;
    ZviRawData index_;
    IndexResultBlocks blocks_;
    uint64_t currentBlockReadCount_ = 0;
    uint32_t numMatchingReads_ = 0;

private:
    static constexpr uint64_t None = std::numeric_limits<uint64_t>::max();
    using RawRecord = std::unique_ptr<bam1_t, void (*)(bam1_t*)>;

    // Cleared first, so that a filter failing on some row leaves nothing to read.
    void Reset(ZviFilter filter)
    {
        filter_ = std::move(filter);
        blocks_.clear();
        currentBlockReadCount_ = 0;
        numMatchingReads_ = 0;
    }

    static void AddRow(IndexResultBlocks& blocks, const size_t row)
    {
        if (!blocks.empty() && blocks.back().firstIndex + blocks.back().numReads == row) {
            ++blocks.back().numReads;
        } else {
            blocks.emplace_back(row, 1);
        }
    }

    void Start(IndexResultBlocks blocks, const uint32_t matching)
    {
        for (auto& block : blocks) block.virtualOffset = index_.basicData_.fileOffset_.at(block.firstIndex);
        blocks_ = std::move(blocks);
        numMatchingReads_ = matching;
    }

    // The stream position is no longer one the rows account for.
    void Forget()
    {
        streamRow_ = None;
        aheadRow_ = None;
    }

    // Leaves the stream where the record of `row` starts, with the record
    // before it proven to be the one of the row before: no seek when the
    // stream stands right after that record already; the records in between
    // read (and checked) when the stream stands a little before it; else one
    // seek to it and one record read.
    void StartRunAt(ZviIndexedBamReader& reader, const uint64_t row)
    {
        if (row > 0 && streamRow_ != None && streamRow_ < row && reader.VirtualTell() == streamTell_) {
            if (streamRow_ == row - 1) return;
            if (CloseAhead(row - 1)) {
                for (uint64_t between = streamRow_ + 1; between < row; ++between)
                    ReadAs(reader, scratch_.get(), between);
                return;
            }
        }
        Forget();
        if (row == 0) {
            if (!reader.MoveTo(reader.File().FirstAlignmentOffset())) {
                throw std::runtime_error{"could not seek in BAM file " + reader.Filename()};
            }
            return;
        }
        SeekTo(reader, row - 1);
        ReadAs(reader, scratch_.get(), row - 1);
    }

    // Whether the record of `row` is close enough after the stream's place to
    // be read to rather than sought: a seek throws away what the decompression
    // threads have read ahead, and the records skipped between two runs of a
    // selection mostly share blocks with the records wanted.
    bool CloseAhead(const uint64_t row) const
    {
        constexpr uint64_t maxRows = 4096;
        constexpr int64_t maxCompressedBytes = int64_t{1} << 20;
        const int64_t distance = (index_.basicData_.fileOffset_.at(row) >> 16) - (streamTell_ >> 16);
        return row - streamRow_ <= maxRows && distance <= maxCompressedBytes;
    }

    void SeekTo(ZviIndexedBamReader& reader, const uint64_t row)
    {
        Forget();
        if (!reader.MoveTo(index_.basicData_.fileOffset_.at(row))) {
            throw NoRecordWhereTheIndexSays(row, reader.Filename());
        }
    }

    // Reads the next record of the file as the record of `row`.
    int ReadAs(ZviIndexedBamReader& reader, bam1_t* record, const uint64_t row)
    {
        const std::string& bamFilename = reader.Filename();
        const int64_t at = reader.VirtualTell();
        const int64_t offset = index_.basicData_.fileOffset_.at(row);
        streamRow_ = None;
        const int result = reader.ReadNextInFile(record);
        if (result == -1) {
            throw Disagreement(bamFilename + " ends before record " + std::to_string(row) + " of " +
                               indexFilename_);
        }
        // The index says a record starts here. Whichever of the two is wrong
        // (most often an index left from another file), it is the pair that
        // disagrees: blaming the BAM file alone sends users to a healthy file.
        if (result < -1) {
            if (SamePlace(at, offset)) throw NoRecordWhereTheIndexSays(row, bamFilename);
            throw Disagreement(indexFilename_ + " places record " + std::to_string(row) + " at offset " +
                               std::to_string(offset) + ", but " + bamFilename +
                               " holds no readable record after the one before it");
        }
        CheckRecord(record, row, at, bamFilename);
        streamRow_ = row;
        streamTell_ = reader.VirtualTell();
        return result;
    }

    static bool SamePlace(const int64_t read, const int64_t listed) { return SameRecordPlace(read, listed); }

    // Rows of records without a hole number hold 0. The query range is
    // compared where the record carries it as tags; whole-read records (CCS)
    // are listed with 0 and their length whatever tags they carry.
    void CheckRecord(const bam1_t* record, const uint64_t row, const int64_t at,
                     const std::string& bamFilename) const
    {
        const auto& basic = index_.basicData_;
        const int64_t offset = basic.fileOffset_.at(row);
        const int32_t listedHole = basic.holeNumber_.at(row);
        const int32_t listedStart = basic.qStart_.at(row);
        const int32_t listedEnd = basic.qEnd_.at(row);

        const uint8_t* zm = bam_aux_get(record, "zm");
        const int64_t hole = zm == nullptr ? 0 : bam_aux2i(zm);
        const uint8_t* qs = bam_aux_get(record, "qs");
        const uint8_t* qe = bam_aux_get(record, "qe");
        const bool hasQuery = qs != nullptr && qe != nullptr;
        const int64_t start = hasQuery ? bam_aux2i(qs) : 0;
        const int64_t end = hasQuery ? bam_aux2i(qe) : 0;
        const bool wholeRead = listedStart == 0 && listedEnd == record->core.l_qseq;
        const bool queryFits = !hasQuery || wholeRead || (start == listedStart && end == listedEnd);
        if (SamePlace(at, offset) && hole == listedHole && queryFits) return;

        const std::string query =
            hasQuery ? ", query " + std::to_string(start) + "-" + std::to_string(end) : "";
        throw Disagreement(indexFilename_ + " lists record " + std::to_string(row) + " as hole " +
                           std::to_string(listedHole) + ", query " + std::to_string(listedStart) + "-" +
                           std::to_string(listedEnd) + ", at offset " + std::to_string(offset) +
                           "; the record of " + bamFilename + " in its place is " + bam_get_qname(record) +
                           " (hole " + std::to_string(hole) + query + ") at offset " + std::to_string(at));
    }

    std::runtime_error NoRecordWhereTheIndexSays(const uint64_t row, const std::string& bamFilename) const
    {
        return Disagreement(indexFilename_ + " places record " + std::to_string(row) + " at offset " +
                            std::to_string(index_.basicData_.fileOffset_.at(row)) + ", where " + bamFilename +
                            " holds no readable record");
    }

    static std::runtime_error Disagreement(const std::string& what) { return ZviDisagreement(what); }

    // The record read ahead after a run, for the row after it; None when
    // there is none.
    RawRecord ahead_;
    int aheadResult_ = 0;
    uint64_t aheadRow_ = None;
    // The row whose record the stream has just read, proven, and the
    // position after it; None when the stream stands elsewhere.
    uint64_t streamRow_ = None;
    int64_t streamTell_ = -1;
    RawRecord scratch_;
};

ZviIndexedBamReader::ZviIndexedBamReader(BamFile file, const size_t numThreads)
    : BamReader{std::move(file), numThreads}, d_{std::make_unique<ZviIndexedBamReaderPrivate>(File())}
{
    d_->CheckCoversTheWholeFile(*this);
}

ZviIndexedBamReader::ZviIndexedBamReader(const std::string& bamFilename, const size_t numThreads)
    : ZviIndexedBamReader{BamFile{bamFilename}, numThreads}
{
}

ZviIndexedBamReader::ZviIndexedBamReader(ZviFilter filter, BamFile file)
    : ZviIndexedBamReader{std::move(file)}
{
    Filter(std::move(filter));
}

ZviIndexedBamReader::ZviIndexedBamReader(ZviFilter filter, const std::string& bamFilename)
    : ZviIndexedBamReader{BamFile{bamFilename}}
{
    Filter(std::move(filter));
}

ZviIndexedBamReader::~ZviIndexedBamReader() = default;

ZviIndexedBamReader& ZviIndexedBamReader::Filter(ZviFilter filter)
{
    d_->ApplyFilter(std::move(filter));
    return *this;
}

ZviIndexedBamReader& ZviIndexedBamReader::Filter(ZviFilter filter, const std::vector<size_t>& acceptedRows)
{
    d_->ApplyFilter(std::move(filter), acceptedRows);
    return *this;
}

const ZviFilter& ZviIndexedBamReader::Filter() const
{
    return d_->filter_;
}

uint32_t ZviIndexedBamReader::NumReads() const
{
    return d_->numMatchingReads_;
}

void ZviIndexedBamReader::CheckNothingBefore(const size_t row)
{
    d_->CheckFollows(*this, row);
}

void ZviIndexedBamReader::CheckEveryRow()
{
    d_->CheckEveryRow(*this);
}

const ZviRawData& ZviIndexedBamReader::Index() const
{
    return d_->index_;
}

int ZviIndexedBamReader::ReadRawData(bam1_t* record)
{
    return d_->ReadRawData(*this, record);
}

}  // namespace Zelvor::BAM
