/*
 * Indexes a BAM file while it is being written, by counting the bytes of its uncompressed stream.
 * Add must see the records in file order, and Close may run only once the file is finished, when
 * stream positions can be turned into virtual offsets.
 */
#include "bam/index/ZviRowCollector.h"

#include <utility>
#include <vector>

#include "bam/index/BamStreamPositions.h"
#include "bam/index/GzIndex.h"
#include "bam/index/TrailingBlockReader.h"
#include "bam/record/BamRecord.h"
#include "bam/record/BamRecordImpl.h"

namespace Zelvor::BAM {

ZviRowCollector::ZviRowCollector(const std::string& zviFilename, const BamHeader& header,
                                 const ZviBuilder::CompressionLevel level, const size_t numThreads)
    : builder_{zviFilename, header.SequenceNames().size(), level, numThreads}, position_{EncodedHeaderSize(header)}
{
}

ZviRowCollector::~ZviRowCollector()
{
    Abandon();
}

void ZviRowCollector::Add(const BamRecord& record)
{
    // The position moves on only after the row was taken. With a header of 1000 bytes and records
    // of 300 and 250, the rows get 1000 and 1300, and Close expects a length of 1550.
    builder_.AddRecord(record, position_);
    position_ += EncodedRecordSize(*record.Impl().RawRecord());
}

bool ZviRowCollector::Close(const std::string& bamFilename)
{
    int64_t length = 0;
    std::vector<internal::GzIndexEntry> blocks;
    try {
        blocks = internal::TrailingBlockReader::BlockStarts(bamFilename, length);
    } catch (...) {
        Abandon();
        throw;
    }
    if (length != position_) {
        Abandon();
        return false;
    }
    internal::GzIndexTranslator translator{std::move(blocks), length, bamFilename};
    builder_.Close([&translator](int64_t* positions, size_t count) { translator.Translate(positions, count); });
    return true;
}

void ZviRowCollector::Abandon() noexcept
{
    builder_.Abandon();
}

}  // namespace Zelvor::BAM
