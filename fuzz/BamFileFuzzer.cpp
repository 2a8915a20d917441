// A whole BAM file as a user hands it over: opening (header included), every
// record and the record accessors the stitcher relies on, then the same file
// read as a primary and scraps pair by the ZMW reader.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>

#include "bam/file/BamReader.h"
#include "bam/record/BamRecord.h"
#include "bam/stitch/VirtualZmwReader.h"
#include "bam/stitch/RecordShapeChecks.h"
#include "fuzz/FuzzInput.h"

using namespace Zelvor::BAM;

namespace {

// Each getter may fail on data it cannot accept; a failure must be an
// exception, never a crash, so every one is tried on its own.
template <typename F>
void Try(F&& f)
{
    try {
        f();
    } catch (const std::exception&) {
    }
}

void Touch(const BamRecord& r)
{
    const auto n = Orientation::NATIVE;
    Try([&] { (void)r.HoleNumber(); });
    Try([&] { (void)r.QueryStart(); });
    Try([&] { (void)r.QueryEnd(); });
    Try([&] { (void)r.Type(); });
    Try([&] { (void)r.ReadGroup(); });
    Try([&] { (void)r.MovieName(); });
    Try([&] { (void)r.Impl().Tags(); });
    Try([&] { (void)r.Sequence(n, false, false); });
    Try([&] { (void)r.Qualities(n, false, false); });
    Try([&] { (void)r.Sequence(Orientation::GENOMIC, true, true); });
    Try([&] { if (r.HasScrapRegionType()) (void)r.ScrapRegionType(); });
    Try([&] { if (r.HasScrapZmwType()) (void)r.ScrapZmwType(); });
    Try([&] { if (r.HasReadAccuracy()) (void)r.ReadAccuracy(); });
    Try([&] { if (r.HasSignalToNoise()) (void)r.SignalToNoise(); });
    Try([&] { if (r.HasLocalContextFlags()) (void)r.LocalContextFlags(); });
    Try([&] { if (r.HasIPD()) (void)r.IPD(n, false, false); });
    Try([&] { if (r.HasPulseWidth()) (void)r.PulseWidth(n, false, false); });
    Try([&] { if (r.HasDeletionQV()) (void)r.DeletionQV(n, false, false); });
    Try([&] { if (r.HasDeletionTag()) (void)r.DeletionTag(n, false, false); });
    Try([&] { if (r.HasInsertionQV()) (void)r.InsertionQV(n, false, false); });
    Try([&] { if (r.HasMergeQV()) (void)r.MergeQV(n, false, false); });
    Try([&] { if (r.HasSubstitutionQV()) (void)r.SubstitutionQV(n, false, false); });
    Try([&] { if (r.HasSubstitutionTag()) (void)r.SubstitutionTag(n, false, false); });
    Try([&] { if (r.HasPulseCall()) (void)r.FetchBasesRaw(BamRecordTag::PULSE_CALL); });
    Try([&] { if (r.HasPkmean()) (void)r.FetchPhotonsRaw(BamRecordTag::PKMEAN); });
    Try([&] { if (r.HasPrePulseFrames()) (void)r.FetchFramesRaw(BamRecordTag::PRE_PULSE_FRAMES); });
    Try([&] { if (r.HasPulseCallWidth()) (void)r.FetchFramesRaw(BamRecordTag::PULSE_CALL_WIDTH); });
    Try([&] { if (r.HasPulseMergeQV()) (void)r.FetchQualitiesRaw(BamRecordTag::PULSE_MERGE_QV); });
}

// htslib allocates the header's text and reference list, and every record,
// at the sizes they state before it reads them; a stated size beyond the
// whole input is a memory request, not a decoding fault, and only slows the
// search down. Returns how many bytes of the input to hand over: those
// before the first record that states such a size (all when none does), or
// nothing when the header does.
std::optional<size_t> UsableLength(const uint8_t* data, size_t size)
{
    const auto readInt = [&](size_t at, int64_t& value) {
        if (at + 4 > size) return false;
        value = static_cast<int32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                                     static_cast<uint32_t>(data[at + 3]) << 24);
        return true;
    };
    const auto fits = [size](int64_t value) { return value >= 0 && static_cast<uint64_t>(value) <= size; };
    int64_t textLength = 0;
    int64_t numReferences = 0;
    if (!readInt(4, textLength)) return size;
    if (!fits(textLength)) return std::nullopt;
    size_t at = 8 + static_cast<size_t>(textLength);
    if (!readInt(at, numReferences)) return size;
    if (!fits(numReferences)) return std::nullopt;
    at += 4;
    for (int64_t i = 0; i < numReferences; ++i) {
        int64_t nameLength = 0;
        if (!readInt(at, nameLength)) return size;
        if (!fits(nameLength)) return std::nullopt;
        at += 8 + static_cast<size_t>(nameLength);
    }
    // Each record: its size, then that many bytes.
    for (int64_t blockSize = 0; readInt(at, blockSize); at += 4 + static_cast<size_t>(blockSize)) {
        if (!fits(blockSize)) return at;
    }
    return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static Zelvor::Fuzz::FuzzFile file{".bam"};
    if (Zelvor::Fuzz::WantsCompression(data[0])) {
        const auto usable = UsableLength(data + 1, size - 1);
        if (!usable) return -1;
        file.WriteBgzf(data + 1, *usable);
    } else
        file.WriteRaw(data + 1, size - 1);

    try {
        BamReader reader{file.Name()};
        BamRecord record;
        // A bound keeps one input from running for long; real crashes show
        // within the first records of a small file anyway.
        for (int i = 0; i < 1000 && reader.GetNext(record); ++i) Touch(record);
    } catch (const std::exception&) {
        return 0;
    }

    try {
        VirtualZmwReader zmws{file.Name(), file.Name()};
        for (int i = 0; i < 100 && zmws.HasNext(); ++i) {
            try {
                // The records are checked as a run checks them, then
                // stitched whatever the check found.
                ZmwRecords zmw = zmws.NextZmw();
                try {
                    CheckZmwRecords(zmw.records, zmw.numPrimary, *zmw.files);
                } catch (const std::exception&) {
                }
                const VirtualZmwBamRecord polymerase{std::move(zmw.records), zmws.StitchedHeader()};
                (void)polymerase.VirtualRegionsTable(VirtualRegionType::ADAPTER);
                Touch(polymerase);
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
