/*
 * Moves read indexes between memory and BGZF-compressed files, and joins several into one. The
 * sections follow the header in a fixed order (basic, mapped, reference, barcode) and the header
 * gives no offsets, so loading and saving must walk them in the same order, guided by the section
 * bits. The columns of a section come from its ForEachStoredColumn, which reading, writing, size
 * checks and joining share. Loading and joining fill a local index and move it into the caller's
 * at the end, so a failure leaves the caller's index untouched.
 */
#include "bam/index/ZviIndexIO.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "bam/dataset/DataSet.h"
#include "bam/file/BamFile.h"
#include "bam/file/BgzfReadHandle.h"
#include "bam/file/FileError.h"
#include "bam/index/ZviFormat.h"

namespace Zelvor::BAM {
namespace {

// Compares from the last character backwards and ignores case, so "a.bam.zvi" and "A.ZVI" both
// pass. The size test comes first because the reversed comparison would run past the start of a
// shorter name.
bool HasZviExtension(const std::string& filename)
{
    static const std::string extension{".ZVI"};
    if (filename.size() < extension.size()) return false;
    return std::equal(extension.rbegin(), extension.rend(), filename.rbegin(), [](char expected, char c) {
        // toupper is undefined for negative values other than EOF, and a plain char may be
        // negative for bytes above 127.
        return std::toupper(static_cast<unsigned char>(c)) == expected;
    });
}

// bgzf_read gives a negative result on an error and a short count at the end of the stream, hence
// the two messages. The sign must be tested before the cast to size_t, which would turn -1 into a
// huge length.
void ReadExactly(BGZF* fp, void* data, size_t length, const std::string& what)
{
    const ssize_t got = bgzf_read(fp, data, length);
    if (got < 0) throw std::runtime_error{"corrupted ZVI file: could not decompress " + what};
    if (static_cast<size_t>(got) != length)
        throw std::runtime_error{"truncated ZVI file: " + what + " ends early"};
}

template <typename T>
T ReadValue(BGZF* fp, const std::string& what)
{
    T value{};
    ReadExactly(fp, &value, sizeof(T), what);
    return ZviFormat::SwapToLittleEndian(value);
}

// The column grows chunk by chunk, so a record count that the file does not
// back costs at most one chunk of memory before the read comes up short.
template <typename T>
void ReadColumn(BGZF* fp, std::vector<T>& column, uint32_t numReads, const std::string& field)
{
    // One MiB of elements, which is 262144 for a 4-byte type; 300000 such rows are then read as
    // 262144 and 37856.
    constexpr size_t chunkElements = (size_t{1} << 20) / sizeof(T);
    column.clear();
    size_t done = 0;
    while (done < numReads) {
        const size_t n = std::min<size_t>(chunkElements, numReads - done);
        column.resize(done + n);
        const ssize_t got = bgzf_read(fp, column.data() + done, n * sizeof(T));
        if (got < 0) throw std::runtime_error{"corrupted ZVI file: could not decompress " + field + " field"};
        // The message counts whole values only: if 10 bytes of a 4-byte column arrive in the first
        // chunk, the division reports 2 records.
        if (static_cast<size_t>(got) != n * sizeof(T)) {
            throw std::runtime_error{"truncated ZVI file: expected " + std::to_string(numReads) +
                                     " records in " + field + " field, but the file ends after " +
                                     std::to_string(done + static_cast<size_t>(got) / sizeof(T))};
        }
        done += n;
    }
    // Swapped after the last chunk, so that each value is turned exactly once.
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
        for (auto& v : column) v = ZviFormat::SwapToLittleEndian(v);
    }
}

// Pads to at least four digits: 16 becomes 0x0010.
std::string Hex(unsigned value)
{
    std::ostringstream out;
    out << "0x" << std::hex << std::setw(4) << std::setfill('0') << value;
    return out.str();
}

// A bit outside AllSections names a section this code can neither read nor write, so it is refused
// both on load and on save.
void CheckSectionBits(uint16_t sections)
{
    if ((sections & ~ZviRawData::AllSections) != 0) {
        throw std::runtime_error{"ZVI index error: unknown section bits " + Hex(sections)};
    }
}

// A reference entry covers rows of this index or none at all.
void CheckReferenceEntries(const ZviRawReferenceData& referenceData, uint32_t numReads)
{
    for (const auto& entry : referenceData.entries_) {
        // Only both ends unset together mean "no rows". Otherwise the range must be non-empty and
        // end within the index: of 10 rows, 0 to 10 passes, while 5 to 5 and 3 to 11 fail.
        const bool unset =
            entry.beginRow_ == ZviReferenceEntry::UNSET_ROW && entry.endRow_ == ZviReferenceEntry::UNSET_ROW;
        if (!unset && !(entry.beginRow_ < entry.endRow_ && entry.endRow_ <= numReads)) {
            throw std::runtime_error{"ZVI index error: reference entry " + std::to_string(entry.tId_) +
                                     " covers rows " + std::to_string(entry.beginRow_) + " to " +
                                     std::to_string(entry.endRow_) + " of " + std::to_string(numReads)};
        }
    }
}

// Each stored column must hold one value per row, because the file keeps no column lengths and a
// reader takes numReads values from each.
template <typename ColumnSet>
void CheckSizes(const ColumnSet& columns, uint32_t numReads)
{
    ColumnSet::ForEachStoredColumn(
        [numReads](const char* field, const auto& column) {
            ZviIndexIO::CheckExpectedSize(field, numReads, column.size());
        },
        columns);
}

// The order in which ForEachStoredColumn visits the columns is their order in the file. Changing
// it changes the format for this function and WriteColumns alike.
template <typename ColumnSet>
void ReadColumns(ColumnSet& columns, uint32_t numReads, BGZF* fp)
{
    ColumnSet::ForEachStoredColumn(
        [numReads, fp](const char* field, auto& column) { ReadColumn(fp, column, numReads, field); },
        columns);
    CheckSizes(columns, numReads);
}

template <typename ColumnSet>
void WriteColumns(const ColumnSet& columns, uint32_t numReads, BGZF* fp)
{
    // Checked before the section's first byte goes out: a column of another length would shift the
    // columns and sections behind it.
    CheckSizes(columns, numReads);
    ColumnSet::ForEachStoredColumn(
        [fp](const char*, const auto& column) { WriteLittleEndian(fp, column.data(), column.size()); },
        columns);
}

// Appends the source's columns, or numReads copies of the one row of defaults
// when the source lacks the section.
template <typename ColumnSet>
void AppendColumns(ColumnSet& target, ColumnSet&& source, bool sourceHasSection, uint32_t numReads,
                   const ColumnSet& defaults)
{
    // Walks the three column sets in step, so each target column meets its own source and default
    // column.
    ColumnSet::ForEachStoredColumn(
        [sourceHasSection, numReads](const char*, auto& to, auto& from, const auto& fallback) {
            if (!sourceHasSection) {
                // Only this branch reads the defaults, so a caller whose source has the section
                // may pass empty ones, as AppendFile does for the basic data.
                to.insert(to.end(), numReads, fallback.front());
            } else if (to.empty()) {
                // Nothing is gathered yet, either because this is the first file or because those
                // before it had no rows, so the buffer is taken over instead of copied.
                to = std::move(from);
            } else {
                to.insert(to.end(), from.begin(), from.end());
            }
        },
        target, source, defaults);
}

// Each column of the joined index grows by the same n rows here, which keeps one row number
// pointing at one record across the columns.
void AppendFile(ZviRawData& joined, ZviRawData&& part, uint16_t fileNumber)
{
    // Both default sets are built once, on first use, and hold the single row that AppendColumns
    // repeats.
    static const ZviRawBarcodeData noBarcodes = [] {
        ZviRawBarcodeData d;
        d.AddRow(ZviBarcodeRow{});
        return d;
    }();
    static const ZviRawMappedData unmapped = [] {
        ZviRawMappedData d;
        d.AddRow(ZviMappedRow{});
        return d;
    }();

    const uint32_t n = part.numReads_;
    joined.numReads_ += n;
    AppendColumns(joined.basicData_, std::move(part.basicData_), true, n, ZviRawBasicData{});
    // The file number comes from the place in the join, not from the file read: files of 3 and 2
    // rows give 0, 0, 0, 1, 1.
    joined.basicData_.fileNumber_.insert(joined.basicData_.fileNumber_.end(), n, fileNumber);
    AppendColumns(joined.barcodeData_, std::move(part.barcodeData_), part.HasSection(BARCODE), n, noBarcodes);
    AppendColumns(joined.mappedData_, std::move(part.mappedData_), part.HasSection(MAPPED), n, unmapped);
}
// The system's reason for a failure, as " (reason)", or nothing without one.
std::string Reason(int error)
{
    return error != 0 ? std::string{" ("} + std::strerror(error) + ")" : std::string{};
}

// Only a regular file can be a partly written index; a device or other special
// file named as the target is never removed.
void RemovePartialFile(const std::string& filename)
{
    // With an error code these calls report file system errors without throwing, so a failed
    // removal cannot replace the save error the caller is about to raise.
    std::error_code ec;
    if (std::filesystem::is_regular_file(filename, ec)) std::filesystem::remove(filename, ec);
}

}  // namespace

ZviRawData ZviIndexIO::Load(const std::string& filename)
{
    ZviRawData index;
    Load(index, filename);
    return index;
}

void ZviIndexIO::Load(ZviRawData& index, const std::string& filename)
{
    if (!HasZviExtension(filename)) throw std::runtime_error{"unsupported file extension on " + filename};

    BgzfReadHandle fp{bgzf_open(filename.c_str(), "rb")};
    if (!fp) throw std::runtime_error{"could not open ZVI file: " + filename + "for reading"};

    ZviRawData loaded;
    try {
        // The header must come first, since its record count and section bits decide what is read
        // next.
        LoadHeader(loaded, fp.get());
        // Nothing after the header counts for an empty index, whatever its section bits say.
        if (loaded.numReads_ > 0) {
            LoadBasicData(loaded.basicData_, loaded.numReads_, fp.get());
            if (loaded.HasSection(MAPPED)) LoadMappedData(loaded.mappedData_, loaded.numReads_, fp.get());
            if (loaded.HasSection(REFERENCE)) {
                LoadReferenceData(loaded.referenceData_, fp.get());
                CheckReferenceEntries(loaded.referenceData_, loaded.numReads_);
            }
            if (loaded.HasSection(BARCODE)) LoadBarcodeData(loaded.barcodeData_, loaded.numReads_, fp.get());
            // Asks for one byte more than the sections need, to prove that the file ends here. If
            // the header lacked the BARCODE bit of a file with barcode columns, their bytes would
            // turn up at this point.
            char extra = 0;
            const ssize_t got = bgzf_read(fp.get(), &extra, 1);
            if (got < 0) throw std::runtime_error{"corrupted ZVI file: could not decompress its end"};
            if (got > 0) {
                throw std::runtime_error{
                    "ZVI index error: data after the last section (the record count or section bits are "
                    "wrong)"};
            }
        }
    } catch (const std::exception& e) {
        // The section readers see only the stream, so the file name is added here for whatever
        // they throw.
        throw std::runtime_error{std::string{e.what()} + " (" + filename + ")"};
    }

    // The index keeps the filename_ it had before the load; the name just read from is not stored
    // in its place.
    loaded.filename_ = std::move(index.filename_);
    index = std::move(loaded);
}

void ZviIndexIO::LoadFromIndexFiles(ZviRawData& index, const std::vector<std::string>& zviFilenames)
{
    // File numbers have 16 bits, 0 to 65535, so 65536 files fit and the next would wrap to 0.
    constexpr size_t maxFiles = size_t{std::numeric_limits<uint16_t>::max()} + 1;
    if (zviFilenames.size() > maxFiles) {
        throw std::runtime_error{
            "too many BAM files for one read index: " + std::to_string(zviFilenames.size()) + " (at most " +
            std::to_string(maxFiles) + ")"};
    }

    ZviRawData joined;
    // Both bits are set whatever the files hold, because AppendFile fills a lacking section with
    // defaults. Reference entries are row ranges within their own file's index, so they would not
    // fit the joined row numbers as they stand.
    joined.sections_ = MAPPED | BARCODE;
    for (size_t i = 0; i < zviFilenames.size(); ++i) {
        ZviRawData part{zviFilenames[i]};
        // Added in 64 bits and tested before the append: in 32 bits, 4294967295 + 1 would wrap to
        // 0 and pass.
        if (uint64_t{joined.numReads_} + part.numReads_ > std::numeric_limits<uint32_t>::max()) {
            throw std::runtime_error{"too many records for one read index at " + zviFilenames[i]};
        }
        AppendFile(joined, std::move(part), static_cast<uint16_t>(i));
    }

    joined.filename_ = std::move(index.filename_);
    index = std::move(joined);
}

void ZviIndexIO::LoadFromDataSet(ZviRawData& index, const DataSet& dataset)
{
    std::vector<std::string> zviFilenames;
    // The order of this list fixes the file numbers, so file number 2 stands for the third entry
    // of BamFiles().
    for (const auto& bamFile : dataset.BamFiles()) zviFilenames.push_back(bamFile.ZelvorIndexFilename());
    LoadFromIndexFiles(index, zviFilenames);
}

void ZviIndexIO::Save(const ZviRawData& index, const std::string& filename)
{
    // Checked before the file is opened, so that a malformed index never replaces a good file.
    CheckSectionBits(index.sections_);
    if (index.numReads_ > 0) {
        CheckSizes(index.basicData_, index.numReads_);
        if (index.HasSection(MAPPED)) CheckSizes(index.mappedData_, index.numReads_);
        if (index.HasSection(BARCODE)) CheckSizes(index.barcodeData_, index.numReads_);
        // The file stores the entry count in 32 bits, and WriteReferenceData casts to that width.
        if (index.referenceData_.entries_.size() > std::numeric_limits<uint32_t>::max()) {
            throw std::runtime_error{"ZVI index error: too many reference entries"};
        }
    }

    // Cleared so that Reason adds nothing, rather than a stale cause, when the open fails without
    // setting errno.
    errno = 0;
    // Kept as a plain pointer because closing can fail and has to be reported; the handler and the
    // normal path each close the stream themselves.
    BGZF* fp = bgzf_open(filename.c_str(), "wb");
    if (!fp) {
        throw std::runtime_error{"could not open ZVI file: " + filename + "for writing" + Reason(errno)};
    }

    try {
        WriteHeader(index, fp);
        // An empty index is a header alone, matching Load, which stops there when the count is 0.
        if (index.numReads_ > 0) {
            WriteBasicData(index.basicData_, index.numReads_, fp);
            if (index.HasSection(MAPPED)) WriteMappedData(index.mappedData_, index.numReads_, fp);
            if (index.HasSection(REFERENCE)) WriteReferenceData(index.referenceData_, fp);
            if (index.HasSection(BARCODE)) WriteBarcodeData(index.barcodeData_, index.numReads_, fp);
        }
    } catch (const std::exception& e) {
        // StreamError needs the stream still open, so the reason is worked out before bgzf_close
        // frees it. Exceptions other than write errors give their own text as the reason.
        const auto* writeError = dynamic_cast<const BgzfWriteError*>(&e);
        const std::string why = writeError != nullptr ? Reason(StreamError(fp, writeError->error))
                                                      : std::string{" ("} + e.what() + ")";
        // Closed before the removal, as some platforms refuse to delete an open file. The result
        // is ignored because the save has failed already.
        bgzf_close(fp);
        RemovePartialFile(filename);
        throw std::runtime_error{"could not write ZVI file: " + filename + why};
    }
    // Closing flushes the last blocks and the end-of-file marker: its failure is a failed save.
    int error = 0;
    if (!CloseBgzfWriter(fp, error)) {
        RemovePartialFile(filename);
        throw std::runtime_error{"could not close ZVI file: " + filename + Reason(error)};
    }
}

void ZviIndexIO::LoadHeader(ZviRawData& index, BGZF* fp)
{
    char magic[sizeof(ZviFormat::Magic)] = {};
    const ssize_t got = bgzf_read(fp, magic, sizeof(magic));
    // Tested before the other fields, so that a file of another format, or one shorter than four
    // bytes, is reported as unknown rather than as a truncated header.
    if (got != static_cast<ssize_t>(sizeof(magic)) ||
        !std::equal(magic, magic + sizeof(magic), ZviFormat::Magic)) {
        throw std::runtime_error{"expected ZVI file, found unknown format instead"};
    }
    // Widths and order mirror WriteZviHeader. The reserved bytes are read only to bring the stream
    // to byte 32, where the first section starts; their content is not looked at.
    const auto version = ReadValue<uint32_t>(fp, "header");
    const auto sections = ReadValue<uint16_t>(fp, "header");
    const auto numReads = ReadValue<uint32_t>(fp, "header");
    char reserved[ZviFormat::ReservedSize];
    ReadExactly(fp, reserved, sizeof(reserved), "header");
    CheckSectionBits(sections);

    index.version_ = version;
    index.sections_ = sections;
    index.numReads_ = numReads;
}

void ZviIndexIO::LoadBasicData(ZviRawBasicData& d, uint32_t n, BGZF* fp)
{
    ReadColumns(d, n, fp);
}

void ZviIndexIO::LoadMappedData(ZviRawMappedData& d, uint32_t n, BGZF* fp)
{
    ReadColumns(d, n, fp);
}

void ZviIndexIO::LoadReferenceData(ZviRawReferenceData& d, BGZF* fp)
{
    const auto numEntries = ReadValue<uint32_t>(fp, "ReferenceData entry count");
    // Entries come in chunks, so that the count is backed by the file before
    // the entries are allocated in full.
    std::vector<uint32_t> fields;
    d.entries_.clear();
    constexpr uint32_t entriesPerChunk = 1u << 16;
    for (uint32_t done = 0; done < numEntries;) {
        // 70000 entries are read as 65536 and then 4464.
        const uint32_t n = std::min(entriesPerChunk, numEntries - done);
        // An entry is three 32-bit values, so a full chunk asks for 196608, well within the 32-bit
        // count. ReadColumn clears the buffer on each call, so indexing restarts at 0.
        ReadColumn(fp, fields, n * 3, "ReferenceData.entries");
        for (uint32_t i = 0; i < n; ++i) {
            // The three values are passed on in the order WriteReferenceData lays them down.
            d.entries_.emplace_back(fields[3 * i], fields[3 * i + 1], fields[3 * i + 2]);
        }
        done += n;
    }
}

void ZviIndexIO::LoadBarcodeData(ZviRawBarcodeData& d, uint32_t n, BGZF* fp)
{
    ReadColumns(d, n, fp);
}

void ZviIndexIO::WriteHeader(const ZviRawData& index, BGZF* fp)
{
    WriteZviHeader(fp, index.version_, index.sections_, index.numReads_);
}

// The section writers check the column sizes themselves, so they also hold to the row count when
// called without Save.
void ZviIndexIO::WriteBasicData(const ZviRawBasicData& d, uint32_t n, BGZF* fp)
{
    WriteColumns(d, n, fp);
}

void ZviIndexIO::WriteMappedData(const ZviRawMappedData& d, uint32_t n, BGZF* fp)
{
    WriteColumns(d, n, fp);
}

void ZviIndexIO::WriteReferenceData(const ZviRawReferenceData& d, BGZF* fp)
{
    // Stored because the number of entries does not follow from the record count;
    // LoadReferenceData reads it first.
    WriteLittleEndian(fp, static_cast<uint32_t>(d.entries_.size()));
    for (const auto& entry : d.entries_) {
        // Gathered field by field, so that neither padding nor the member order of the entry type
        // reaches the file.
        const uint32_t fields[3] = {entry.tId_, entry.beginRow_, entry.endRow_};
        WriteLittleEndian(fp, fields, 3);
    }
}

void ZviIndexIO::WriteBarcodeData(const ZviRawBarcodeData& d, uint32_t n, BGZF* fp)
{
    WriteColumns(d, n, fp);
}

void ZviIndexIO::CheckExpectedSize(const std::string& field, size_t expected, size_t found)
{
    // Too many values fail just like too few, since either would break the match between rows and
    // values.
    if (expected != found) {
        throw std::runtime_error{"ZVI index error: expected " + std::to_string(expected) + " records in " +
                                 field + " field, but found " + std::to_string(found) + " instead"};
    }
}

}  // namespace Zelvor::BAM
