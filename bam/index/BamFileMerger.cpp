/*
 * Merges sorted BAM inputs into one ordered stream, written either to a new file or to a writer
 * the caller owns. Each Merge overload checks its inputs, opens one reader per file and ends in
 * Drain, which picks a sort order from the first reader's header and pulls records until the
 * collator runs dry. The readers travel along that path in one vector that is moved from step to
 * step, so whatever needs their headers must run before Drain takes it. The collator keeps its
 * inputs in a multiset sorted by their read-ahead records and repeatedly hands out the smallest.
 */
#include "bam/index/BamFileMerger.h"

#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

#include "bam/dataset/DataSet.h"
#include "bam/file/BamFile.h"
#include "bam/file/BamReader.h"
#include "bam/file/BamWriter.h"
#include "bam/header/BamHeader.h"
#include "bam/header/ProgramInfo.h"
#include "bam/index/IndexedBamWriter.h"
#include "bam/index/IndexedBamWriterConfig.h"
#include "bam/index/ZviFilter.h"
#include "bam/index/ZviIndexedBamReader.h"
#include "bam/record/BamRecord.h"
#include "bam/record/RecordType.h"

namespace Zelvor::BAM {
namespace {

// One input with the record read ahead from it.
struct MergeItem
{
    std::unique_ptr<BamReader> reader;
    BamRecord record;
};

struct PositionSorter
{
    // Testing a before b makes two unmapped records tie, since the answer is false both ways; the
    // multiset needs such a strict weak ordering. The start counts only within one reference: id 0
    // at 500 precedes id 1 at 10.
    bool operator()(const MergeItem& a, const MergeItem& b) const
    {
        const int32_t aId = a.record.ReferenceId();
        const int32_t bId = b.record.ReferenceId();
        // Unmapped records come after all others.
        if (aId == -1) return false;
        if (bId == -1) return true;
        if (aId == bId) return a.record.ReferenceStart() < b.record.ReferenceStart();
        return aId < bId;
    }
};

struct QNameSorter
{
    // Adds the input's file name to a failure, so that a merge of many files shows which one held
    // the bad record.
    static std::string MovieName(const MergeItem& item)
    {
        try {
            return item.record.MovieName();
        } catch (const std::exception& e) {
            throw std::runtime_error{item.reader->Filename() + ": Could not get MovieName for BamFile. " +
                                     e.what()};
        }
    }

    static bool WholeRead(const BamRecord& record)
    {
        const RecordType type = record.Type();
        return type == RecordType::CCS || type == RecordType::TRANSCRIPT;
    }

    // Within one movie, hole 7 with range 0 to 100 precedes hole 7 with range 150 to 300, then
    // come hole 7's CCS records, then hole 8. Two whole reads of the same hole tie, because the
    // test on a returns false whichever way round they are compared.
    bool operator()(const MergeItem& a, const MergeItem& b) const
    {
        // Byte-wise: a name that is a prefix of another comes first, digits are not numbers.
        const int movieOrder = MovieName(a).compare(MovieName(b));
        if (movieOrder != 0) return movieOrder < 0;
        const int32_t aHole = a.record.HoleNumber();
        const int32_t bHole = b.record.HoleNumber();
        if (aHole != bHole) return aHole < bHole;
        // A ZMW's whole reads follow its pieces; their query ranges are never asked for.
        if (WholeRead(a.record)) return false;
        if (WholeRead(b.record)) return true;
        const int32_t aStart = a.record.QueryStart();
        const int32_t bStart = b.record.QueryStart();
        if (aStart != bStart) return aStart < bStart;
        return a.record.QueryEnd() < b.record.QueryEnd();
    }
};

class ICollator
{
public:
    virtual bool GetNext(BamRecord& record) = 0;
    virtual ~ICollator() = default;
};

template <typename Sorter>
class CollatorImpl : public ICollator
{
public:
    // Reads the first record of each input, so an error in that read already surfaces here.
    // Inserting in file order is what makes tied first records come out in file order.
    explicit CollatorImpl(std::vector<std::unique_ptr<BamReader>> readers)
    {
        for (auto& reader : readers) {
            MergeItem item{std::move(reader), BamRecord{}};
            // An input without records is closed at once.
            if (item.reader->GetNext(item.record)) items_.insert(std::move(item));
        }
    }

    bool GetNext(BamRecord& record) override
    {
        // Elements inside a multiset are const, so a record may change only while its node is
        // extracted; putting the node back sorts it by its new record.
        if (items_.empty()) return false;
        // The node travels out and back in: no allocation per record.
        auto node = items_.extract(items_.begin());
        // The caller's previous record ends up in the node, where the next read overwrites it. If
        // that read finds nothing more, the node is not put back and its reader is destroyed with
        // it.
        std::swap(record, node.value().record);
        // A multiset puts an element after those it ties with.
        if (node.value().reader->GetNext(node.value().record)) items_.insert(std::move(node));
        return true;
    }

private:
    // A set would drop one of two records that tie, so this has to be a multiset.
    std::multiset<MergeItem, Sorter> items_;
};

std::vector<BamFile> FilesOf(const std::vector<std::string>& bamFilenames)
{
    std::vector<BamFile> files;
    files.reserve(bamFilenames.size());
    for (const auto& name : bamFilenames) files.emplace_back(name);
    return files;
}

// Has to come before OpenReaders: IsCoordinateSorted and MakeWriter call front() on the readers
// without looking whether there are any.
std::vector<BamFile> RequireInputs(std::vector<BamFile> files)
{
    if (files.empty()) throw std::runtime_error{"no input filenames provided to BamFileMerger"};
    return files;
}

// Keeps the readers in the order of the files, which decides whose header counts as the first. An
// empty filter takes the plain reader and so needs no read index.
std::vector<std::unique_ptr<BamReader>> OpenReaders(std::vector<BamFile> files, const ZviFilter& filter)
{
    std::vector<std::unique_ptr<BamReader>> readers;
    readers.reserve(files.size());
    for (auto& file : files) {
        if (filter.IsEmpty()) {
            readers.push_back(std::make_unique<BamReader>(std::move(file)));
        } else {
            readers.push_back(std::make_unique<ZviIndexedBamReader>(filter, std::move(file)));
        }
    }
    return readers;
}

bool IsCoordinateSorted(const std::vector<std::unique_ptr<BamReader>>& readers)
{
    return readers.front()->Header().SortOrder() == "coordinate";
}

std::unique_ptr<IRecordWriter> MakeWriter(const std::vector<std::unique_ptr<BamReader>>& readers,
                                          const std::string& outputFilename, bool createZvi,
                                          const ProgramInfo& program)
{
    if (outputFilename.empty()) throw std::runtime_error{"no output BAM filename provide to BamFileMerger"};

    // The first input's own header object collects the others.
    BamHeader merged = readers.front()->Header();
    // The sort orders must match as text, even where the collator would treat them alike:
    // "queryname" and "unknown" would both merge by name, yet together they abort the merge.
    for (size_t i = 1; i < readers.size(); ++i) {
        const BamHeader& header = readers[i]->Header();
        if (header.SortOrder() != merged.SortOrder()) {
            throw std::runtime_error{"BAM file sort orders do not match, aborting merge"};
        }
        merged += header;
    }
    if (!program.Id().empty()) merged.AddProgram(program);

    if (createZvi) {
        const IndexedBamWriterConfig config;
        return std::make_unique<IndexedBamWriter>(outputFilename, merged, config.bamCompressionLevel,
                                                  config.numBamThreads, config.zviCompressionLevel,
                                                  config.numZviThreads, config.numGziThreads,
                                                  config.tempFileBufferSize);
    }
    return std::make_unique<BamWriter>(outputFilename, merged, BamWriter::DefaultCompression, 4,
                                       BamWriter::BinCalculation_ON, true);
}

std::unique_ptr<ICollator> MakeCollator(std::vector<std::unique_ptr<BamReader>> readers)
{
    if (IsCoordinateSorted(readers))
        return std::make_unique<CollatorImpl<PositionSorter>>(std::move(readers));
    return std::make_unique<CollatorImpl<QNameSorter>>(std::move(readers));
}

// Takes over the readers, which are destroyed together with the collator on return. The writer is
// left open, because MergeToFile still has to close it and other callers finish their own.
void Drain(std::vector<std::unique_ptr<BamReader>> readers, IRecordWriter& writer)
{
    auto collator = MakeCollator(std::move(readers));
    BamRecord record;
    while (collator->GetNext(record)) writer.Write(record);
}

void MergeToFile(std::vector<BamFile> files, const ZviFilter& filter, const std::string& outputFilename,
                 bool createZvi, const ProgramInfo& program)
{
    // The writer is made while the readers are still held here, as its header is built from
    // theirs. Inputs whose sort orders differ are therefore refused before a writer exists.
    auto readers = OpenReaders(std::move(files), filter);
    auto writer = MakeWriter(readers, outputFilename, createZvi, program);
    Drain(std::move(readers), *writer);
    // Only Close tells whether the file was completed.
    writer->Close();
}

}  // namespace

void BamFileMerger::Merge(const std::vector<std::string>& bamFilenames, const std::string& outputFilename,
                          bool createZvi, const ProgramInfo& program)
{
    MergeToFile(RequireInputs(FilesOf(bamFilenames)), ZviFilter{}, outputFilename, createZvi, program);
}

void BamFileMerger::Merge(const DataSet& dataset, const std::string& outputFilename, bool createZvi,
                          const ProgramInfo& program)
{
    // A dataset without BAM files is refused here, before its filter is built.
    auto files = RequireInputs(dataset.BamFiles());
    MergeToFile(std::move(files), ZviFilter::FromDataSet(dataset), outputFilename, createZvi, program);
}

void BamFileMerger::Merge(const std::vector<std::string>& bamFilenames, IRecordWriter& writer)
{
    Drain(OpenReaders(RequireInputs(FilesOf(bamFilenames)), ZviFilter{}), writer);
}

void BamFileMerger::Merge(const DataSet& dataset, IRecordWriter& writer)
{
    auto files = RequireInputs(dataset.BamFiles());
    Drain(OpenReaders(std::move(files), ZviFilter::FromDataSet(dataset)), writer);
}

}  // namespace Zelvor::BAM
