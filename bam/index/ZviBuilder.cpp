/*
 * Collects index rows as columns and writes them as one compressed index file. AddRecord computes
 * the three parts of a row from a record, and AddRow appends them to the column buffers, which go
 * to a spill file when full. Close flushes the rest, then writes the header and the columns
 * section by section; this has to wait for the last row, because the header holds the row count
 * and the sections present. A builder ends up either closed or failed, and accepts no rows after
 * that.
 */
#include "bam/index/ZviBuilder.h"

#include <cerrno>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>

#include <htslib/bgzf.h>

#include "bam/file/FailureScope.h"
#include "bam/file/FileError.h"
#include "bam/file/HtsThreadPool.h"
#include "bam/file/NewFile.h"
#include "bam/index/ZviField.h"
#include "bam/index/ZviFormat.h"
#include "bam/index/ZviRawData.h"
#include "bam/index/ZviReferenceDataBuilder.h"
#include "bam/index/ZviSpillFile.h"
#include "bam/record/BamRecord.h"

namespace Zelvor::BAM {

// Holds the columns, the spill file and the output. Columns must keep equal lengths, since a row
// is found by its number alone; an error that may break this sets failed_, which is never cleared.
class ZviBuilder::ZviBuilderPrivate
{
public:
    // The buffer size applies to each of the 19 columns, so 65536 bytes come to 1,245,184 in all.
    // The spill file is named after the index: "x.zvi.tmp" gives "x.zvi.tmp.build".
    ZviBuilderPrivate(const std::string& zviFilename, size_t numReferenceSequences, bool isCoordinateSorted,
                      CompressionLevel level, size_t numThreads, size_t columnBufferBytes)
        : zviFilename_{zviFilename},
          spill_{zviFilename + ".build"},
          level_{level},
          numThreads_{numThreads},
          rgId_{columnBufferBytes},
          qStart_{columnBufferBytes},
          qEnd_{columnBufferBytes},
          holeNumber_{columnBufferBytes},
          readQual_{columnBufferBytes},
          ctxtFlag_{columnBufferBytes},
          fileOffset_{columnBufferBytes},
          tId_{columnBufferBytes},
          tStart_{columnBufferBytes},
          tEnd_{columnBufferBytes},
          aStart_{columnBufferBytes},
          aEnd_{columnBufferBytes},
          revStrand_{columnBufferBytes},
          nM_{columnBufferBytes},
          nMM_{columnBufferBytes},
          mapQV_{columnBufferBytes},
          bcForward_{columnBufferBytes},
          bcReverse_{columnBufferBytes},
          bcQual_{columnBufferBytes}
    {
        // Row ranges per reference need rows grouped by reference, so the section is attempted
        // only for sorted input with at least one reference.
        if (numReferenceSequences != 0 && isCoordinateSorted)
            referenceBuilder_.emplace(numReferenceSequences);
    }

    ~ZviBuilderPrivate()
    {
        if (out_ != nullptr) bgzf_close(out_);
    }

    void AddRow(const ZviBasicRow& basic, const ZviMappedRow& mapped, const ZviBarcodeRow& barcode)
    {
        if (closed_) throw std::runtime_error{"index builder is closed: " + zviFilename_};
        if (failed_) throw std::runtime_error{"index builder failed earlier: " + zviFilename_};
        // The last row number stays below UNSET_ROW, which marks an empty reference.
        if (currentRow_ >= ZviReferenceEntry::UNSET_ROW - 1) {
            throw std::runtime_error{"too many records for one read index: " + zviFilename_};
        }

        // The only step that can refuse the row, so it runs before any column changes.
        if (referenceBuilder_ &&
            !referenceBuilder_->AddRecord(mapped.tId, static_cast<int32_t>(mapped.tStart), currentRow_)) {
            // Gives up the reference section for good, not the row: the columns below still
            // receive it, and Close leaves REFERENCE out of the header.
            referenceBuilder_.reset();
        }

        rgId_.Add(basic.rgId);
        qStart_.Add(basic.qStart);
        qEnd_.Add(basic.qEnd);
        holeNumber_.Add(basic.holeNumber);
        readQual_.Add(basic.readQual);
        ctxtFlag_.Add(basic.ctxtFlag);
        fileOffset_.Add(basic.fileOffset);

        tId_.Add(mapped.tId);
        tStart_.Add(mapped.tStart);
        tEnd_.Add(mapped.tEnd);
        aStart_.Add(mapped.aStart);
        aEnd_.Add(mapped.aEnd);
        revStrand_.Add(mapped.revStrand);
        nM_.Add(mapped.nM);
        nMM_.Add(mapped.nMM);
        mapQV_.Add(mapped.mapQV);
        // One row with a reference is enough to write the mapped columns for the whole file. Rows
        // without one are stored as well, because a later row may be mapped and the columns must
        // line up.
        if (mapped.tId >= 0) hasMappedData_ = true;

        // A row counts as having no barcode only when all three values are negative; it is then
        // stored in the default form. With -1, -1 and 20 the values are kept and the barcode
        // section is written.
        const bool noBarcode = barcode.bcForward < 0 && barcode.bcReverse < 0 && barcode.bcQual < 0;
        const ZviBarcodeRow stored = noBarcode ? ZviBarcodeRow{} : barcode;
        bcForward_.Add(stored.bcForward);
        bcReverse_.Add(stored.bcReverse);
        bcQual_.Add(stored.bcQual);
        if (!noBarcode) hasBarcodeData_ = true;

        ++currentRow_;
        // A spill that fails part-way leaves columns of different lengths behind.
        try {
            // Columns fill at different rates: 65536 bytes hold 8192 values of int64_t but 65536
            // of uint8_t. Each is therefore checked after every row.
            FlushFields(false);
        } catch (...) {
            failed_ = true;
            throw;
        }
    }

    void Close(const FileOffsetTranslator& translate)
    {
        if (closed_) return;
        if (failed_)
            throw std::runtime_error{"index builder failed earlier, no index written: " + zviFilename_};

        // Tells Discard whether the file at the index name was opened here. Before that, a file of
        // that name is not this builder's to remove.
        bool opened = false;
        try {
            FlushFields(true);

            // Keeps an older error number out of the message if opening fails without setting one.
            errno = 0;
            // An index is rebuilt at its name whenever it is stale.
            out_ = CreateNewBgzfFile(zviFilename_, "wb" + std::to_string(level_), AtItsName::Replace);
            if (out_ == nullptr) throw std::runtime_error{FileError("could not open output file", zviFilename_, errno)};
            opened = true;

            // The hardware count may itself be 0 when it is unknown; then, as with 1, no pool is
            // made and the calling thread compresses.
            const size_t numThreads = numThreads_ != 0 ? numThreads_ : std::thread::hardware_concurrency();
            if (numThreads > 1) {
                const std::string what = "could not start compression threads for " + zviFilename_;
                pool_ = std::make_unique<HtsThreadPool>(static_cast<int>(numThreads), what);
                if (bgzf_thread_pool(out_, pool_->Get(), 0) != 0) throw std::runtime_error{what};
            }

            // The basic columns have no flag here, as they are written in any case. These
            // conditions must match those in WriteSections, or the header would announce other
            // sections than follow.
            uint16_t sections = 0;
            if (hasMappedData_) sections |= MAPPED;
            if (referenceBuilder_) sections |= REFERENCE;
            if (hasBarcodeData_) sections |= BARCODE;
            errno = 0;
            try {
                WriteZviHeader(out_, ZviRawData::CurrentVersion, sections, currentRow_);
                WriteSections(translate);
            } catch (const BgzfWriteError& e) {
                throw std::runtime_error{FileError("could not write index file", zviFilename_, StreamError(out_, e.error))};
            }

            // Closing writes the last blocks and the end-of-file marker; a
            // write that failed on a compression thread shows only here.
            BGZF* const out = out_;
            // Cleared before closing, so that after a failed close Discard does not close the same
            // handle again.
            out_ = nullptr;
            int error = 0;
            if (!CloseBgzfWriter(out, error)) {
                throw std::runtime_error{FileError("could not close index file", zviFilename_, error)};
            }
        } catch (...) {
            // Later calls of AddRow and Close now throw, and the destructor does not try to finish
            // the index again.
            failed_ = true;
            Discard(opened);
            throw;
        }
        // The spill file goes only once the index is closed without an error, since the columns
        // are written with its help.
        spill_.Remove();
        closed_ = true;
    }

    // Drops the spill file and, when this builder had opened it, the partial index.
    void Discard(bool removeIndex) noexcept
    {
        if (out_ != nullptr) {
            bgzf_close(out_);
            out_ = nullptr;
        }
        spill_.Remove();
        std::error_code ec;
        // Only a regular file is removed, so an output name such as /dev/null survives a failure.
        // The error code overloads keep this function from throwing.
        if (removeIndex && std::filesystem::is_regular_file(zviFilename_, ec)) {
            std::filesystem::remove(zviFilename_, ec);
        }
    }

    bool ShouldFinishInDestructor() const { return !closed_ && !failed_ && !failureScope_.Failing(); }

    // Does nothing once the builder is closed or failed. Otherwise no index has been opened yet,
    // as only Close opens one, so just the spill file has to go.
    void Abandon() noexcept
    {
        if (closed_ || failed_) return;
        failed_ = true;
        Discard(false);
    }

private:
    // The comma operator runs the calls from left to right. For the mapped and barcode columns
    // this is also their order in the index, so reordering a list changes the file format.
    template <typename F>
    void ForEachBasicField(F&& f)
    {
        f(rgId_), f(qStart_), f(qEnd_), f(holeNumber_), f(readQual_), f(ctxtFlag_), f(fileOffset_);
    }
    template <typename F>
    void ForEachMappedField(F&& f)
    {
        f(tId_), f(tStart_), f(tEnd_), f(aStart_), f(aEnd_), f(revStrand_), f(nM_), f(nMM_), f(mapQV_);
    }
    template <typename F>
    void ForEachBarcodeField(F&& f)
    {
        f(bcForward_), f(bcReverse_), f(bcQual_);
    }

    // With all set, partly filled buffers are written too, as Close needs; otherwise only full
    // ones.
    void FlushFields(bool all)
    {
        const auto flush = [this, all](auto& field) {
            if (all || field.IsFull()) field.Flush(spill_);
        };
        ForEachBasicField(flush);
        ForEachMappedField(flush);
        ForEachBarcodeField(flush);
    }

    // Writes the sections in the order basic, mapped, reference, barcode. The basic columns are
    // named one by one because the file offsets may need the translator; without one they are
    // written as they were added.
    void WriteSections(const FileOffsetTranslator& translate)
    {
        const auto write = [this](auto& field) { field.WriteTo(out_, spill_); };
        rgId_.WriteTo(out_, spill_);
        qStart_.WriteTo(out_, spill_);
        qEnd_.WriteTo(out_, spill_);
        holeNumber_.WriteTo(out_, spill_);
        readQual_.WriteTo(out_, spill_);
        ctxtFlag_.WriteTo(out_, spill_);
        // Offsets taken before their blocks existed become virtual offsets only now.
        if (translate) {
            fileOffset_.WriteTo(out_, spill_, translate);
        } else {
            fileOffset_.WriteTo(out_, spill_);
        }
        if (hasMappedData_) ForEachMappedField(write);
        if (referenceBuilder_) referenceBuilder_->WriteData(out_);
        if (hasBarcodeData_) ForEachBarcodeField(write);
    }

    std::string zviFilename_;
    ZviSpillFile spill_;
    // Outlives out_: the destructor closes out_ first.
    std::unique_ptr<HtsThreadPool> pool_;
    // Set only while Close is writing; each way out of Close leaves it null.
    BGZF* out_ = nullptr;
    CompressionLevel level_;
    size_t numThreads_;
    FailureScope failureScope_;

    // The element types fix the width of a row: 29 bytes basic, 30 mapped and 5 barcode, 64 in
    // all, so a million rows with all columns take 64,000,000 bytes before compression.
    ZviField<int32_t> rgId_;
    ZviField<int32_t> qStart_;
    ZviField<int32_t> qEnd_;
    ZviField<int32_t> holeNumber_;
    ZviField<float> readQual_;
    ZviField<uint8_t> ctxtFlag_;
    ZviField<int64_t> fileOffset_;
    ZviField<int32_t> tId_;
    ZviField<uint32_t> tStart_;
    ZviField<uint32_t> tEnd_;
    ZviField<uint32_t> aStart_;
    ZviField<uint32_t> aEnd_;
    ZviField<uint8_t> revStrand_;
    ZviField<uint32_t> nM_;
    ZviField<uint32_t> nMM_;
    ZviField<uint8_t> mapQV_;
    ZviField<int16_t> bcForward_;
    ZviField<int16_t> bcReverse_;
    ZviField<int8_t> bcQual_;

    // Empty when no reference section is wanted or when it was given up; it is never filled again.
    std::optional<ZviReferenceDataBuilder> referenceBuilder_;
    // The number of the next row, counted from 0, and so also the row count that Close puts in the
    // header.
    uint32_t currentRow_ = 0;
    bool closed_ = false;
    bool failed_ = false;
    bool hasBarcodeData_ = false;
    bool hasMappedData_ = false;
};

ZviBuilder::ZviBuilder(const std::string& zviFilename, size_t numReferenceSequences, bool isCoordinateSorted,
                       CompressionLevel level, size_t numThreads)
    : ZviBuilder{zviFilename,        numReferenceSequences,
                 isCoordinateSorted, level,
                 numThreads,         ZviField<int32_t>::DefaultBufferBytes}
{
}

ZviBuilder::ZviBuilder(const std::string& zviFilename, size_t numReferenceSequences, bool isCoordinateSorted,
                       CompressionLevel level, size_t numThreads, size_t columnBufferBytes)
    : d_{std::make_unique<ZviBuilderPrivate>(zviFilename, numReferenceSequences, isCoordinateSorted, level,
                                             numThreads, columnBufferBytes)}
{
}

// Without reference sequences the index never gets a reference section.
ZviBuilder::ZviBuilder(const std::string& zviFilename, CompressionLevel level, size_t numThreads)
    : ZviBuilder{zviFilename, 0, false, level, numThreads}
{
}

// Takes the input to be coordinate-sorted whenever there are references; if the reference builder
// turns a row down, AddRow drops that section and goes on.
ZviBuilder::ZviBuilder(const std::string& zviFilename, size_t numReferenceSequences, CompressionLevel level,
                       size_t numThreads)
    : ZviBuilder{zviFilename, numReferenceSequences, numReferenceSequences != 0, level, numThreads}
{
}

ZviBuilder::~ZviBuilder()
{
    if (d_->ShouldFinishInDestructor()) {
        try {
            // Finishes without a translator, so offsets are stored as added. An owner whose
            // offsets still need translating has to call Close with a translator, or Abandon,
            // before destruction.
            d_->Close(nullptr);
        } catch (...) {
            // A destructor cannot report; Close has removed the partial index.
        }
    }
}

void ZviBuilder::AddRow(const ZviBasicRow& basic, const ZviMappedRow& mapped, const ZviBarcodeRow& barcode)
{
    d_->AddRow(basic, mapped, barcode);
}

// Computes the whole row first, so a record that cannot be indexed throws with the builder
// unchanged and still usable. The record is const, yet its cached tags and positions are
// refreshed.
void ZviBuilder::AddRecord(const BamRecord& record, int64_t virtualOffset)
{
    // The record may have been edited since its tags and positions were cached.
    record.Impl().UpdateTagMap();
    record.ResetCachedPositions();
    // Every getter that can fail runs before the builder changes.
    const ZviBasicRow basic = ZviRawBasicData::MakeRow(record, virtualOffset);
    const ZviMappedRow mapped = ZviRawMappedData::MakeRow(record);
    const ZviBarcodeRow barcode = BarcodeRowOf(record);
    d_->AddRow(basic, mapped, barcode);
}

ZviBarcodeRow ZviBuilder::BarcodeRowOf(const BamRecord& record)
{
    // Barcodes without a quality, or a quality without barcodes, count as no barcode at all.
    if (!record.HasBarcodes() || !record.HasBarcodeQuality()) return ZviBarcodeRow{};
    const auto [forward, reverse] = record.Barcodes();
    return ZviBarcodeRow{forward, reverse, static_cast<int8_t>(record.BarcodeQuality())};
}

// For offsets that were already virtual offsets when they were added.
void ZviBuilder::Close()
{
    d_->Close(nullptr);
}

void ZviBuilder::Close(const FileOffsetTranslator& translate)
{
    d_->Close(translate);
}

void ZviBuilder::Abandon() noexcept
{
    d_->Abandon();
}

}  // namespace Zelvor::BAM
