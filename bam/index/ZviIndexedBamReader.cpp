#include "bam/index/ZviIndexedBamReader.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include <htslib/sam.h>

#include "bam/index/IndexResultBlock.h"

namespace Zelvor::BAM {

class ZviIndexedBamReader::ZviIndexedBamReaderPrivate
{
public:
    explicit ZviIndexedBamReaderPrivate(const BamFile& file)
        : indexFilename_{file.ZelvorIndexFilename()}, index_{indexFilename_}
    {
    }

    // An index made before records were appended to its file describes the
    // file's first records faithfully, so no read through it ever notices:
    // whatever the filter, the records after its last row would silently not
    // exist. Its last row must be the file's last record. This costs one seek
    // and a block or two of reading, whatever the size of the file.
    void CheckCoversTheWholeFile(ZviIndexedBamReader& reader)
    {
        const std::string& bamFilename = reader.Filename();
        const std::unique_ptr<bam1_t, void (*)(bam1_t*)> record{bam_init1(), bam_destroy1};
        if (!record) throw std::bad_alloc{};
        const uint32_t numRows = index_.numReads_;
        // With no rows, the stream already stands at the file's first record.
        if (numRows > 0) {
            const uint32_t last = numRows - 1;
            if (!reader.MoveTo(index_.basicData_.fileOffset_.at(last))) {
                throw NoRecordWhereTheIndexSays(last, bamFilename);
            }
            const int result = reader.ReadNextInFile(record.get());
            if (result == -1) throw EndsBefore(last, bamFilename);
            if (result < -1) throw NoRecordWhereTheIndexSays(last, bamFilename);
            CheckHoleNumber(record.get(), last, bamFilename);
        }
        if (reader.ReadNextInFile(record.get()) != -1) {
            throw std::runtime_error{"index and BAM file disagree: " + indexFilename_ + " lists " +
                                     std::to_string(numRows) + " records, but " + bamFilename + " holds more"};
        }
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

    int ReadRawData(ZviIndexedBamReader& reader, bam1_t* record)
    {
        if (blocks_.empty()) return -1;

        const std::string& bamFilename = reader.Filename();
        const IndexResultBlock block = blocks_.front();
        const uint64_t row = block.firstIndex + currentBlockReadCount_;
        // A run that starts where the stream stands (the next ZMW of a
        // sequential walk) needs no seek: a seek drops the decompressed block
        // and, with a decompression thread, every record read ahead.
        if (currentBlockReadCount_ == 0 && reader.VirtualTell() != block.virtualOffset &&
            !reader.MoveTo(block.virtualOffset)) {
            throw NoRecordWhereTheIndexSays(row, bamFilename);
        }
        const int result = reader.ReadNextInFile(record);
        if (++currentBlockReadCount_ == block.numReads) {
            blocks_.pop_front();
            currentBlockReadCount_ = 0;
        }

        if (result == -1) throw EndsBefore(row, bamFilename);
        // The index says a record starts here. Whichever of the two is wrong
        // (most often an index left from another file), it is the pair that
        // disagrees: blaming the BAM file alone sends users to a healthy file.
        if (result < -1) throw NoRecordWhereTheIndexSays(row, bamFilename);
        CheckHoleNumber(record, row, bamFilename);
        return result;
    }

    std::string indexFilename_;
    ZviFilter filter_;
    ZviRawData index_;
    IndexResultBlocks blocks_;
    uint64_t currentBlockReadCount_ = 0;
    uint32_t numMatchingReads_ = 0;

private:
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

    static std::runtime_error EndsBefore(const uint64_t row, const std::string& bamFilename)
    {
        return std::runtime_error{"index and BAM file disagree: " + bamFilename + " ends before record " +
                                  std::to_string(row) + " of its read index"};
    }

    std::runtime_error NoRecordWhereTheIndexSays(const uint64_t row, const std::string& bamFilename) const
    {
        return std::runtime_error{"index and BAM file disagree: " + indexFilename_ + " places record " +
                                  std::to_string(row) + " at offset " +
                                  std::to_string(index_.basicData_.fileOffset_.at(row)) + ", where " +
                                  bamFilename + " holds no readable record"};
    }

    // Rows of records without a hole number hold 0.
    void CheckHoleNumber(const bam1_t* record, const uint64_t row, const std::string& bamFilename) const
    {
        const uint8_t* zm = bam_aux_get(record, "zm");
        const int64_t holeNumber = zm == nullptr ? 0 : bam_aux2i(zm);
        const int32_t expected = index_.basicData_.holeNumber_.at(row);
        if (holeNumber != expected) {
            throw std::runtime_error{"index and BAM file disagree: record " + std::to_string(row) + " of " +
                                     bamFilename + " has hole number " + std::to_string(holeNumber) +
                                     ", its read index says " + std::to_string(expected)};
        }
    }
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

const ZviRawData& ZviIndexedBamReader::Index() const
{
    return d_->index_;
}

int ZviIndexedBamReader::ReadRawData(bam1_t* record)
{
    return d_->ReadRawData(*this, record);
}

}  // namespace Zelvor::BAM
