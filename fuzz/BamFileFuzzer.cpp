// A whole BAM file as a user hands it over: opening (header included), every
// record and the record accessors the stitcher relies on, then the same file
// read as a primary and scraps pair by the ZMW reader.

#include <cstddef>
#include <cstdint>
#include <exception>

#include "bam/file/BamReader.h"
#include "bam/record/BamRecord.h"
#include "bam/stitch/VirtualZmwReader.h"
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

// htslib allocates the header's text and reference list at the sizes the
// header states before it reads them; a stated size far beyond the input is
// a memory request, not a decoding fault, and only slows the search down.
bool HeaderSizesFit(const uint8_t* data, size_t size)
{
    const auto readInt = [&](size_t at, int64_t& value) {
        if (at + 4 > size) return false;
        value = static_cast<int32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                                     static_cast<uint32_t>(data[at + 3]) << 24);
        return true;
    };
    int64_t textLength = 0;
    int64_t numReferences = 0;
    if (!readInt(4, textLength)) return true;
    if (textLength < 0 || static_cast<uint64_t>(textLength) > size) return false;
    size_t at = 8 + static_cast<size_t>(textLength);
    if (!readInt(at, numReferences)) return true;
    if (numReferences < 0 || static_cast<uint64_t>(numReferences) > size) return false;
    at += 4;
    for (int64_t i = 0; i < numReferences; ++i) {
        int64_t nameLength = 0;
        if (!readInt(at, nameLength)) return true;
        if (nameLength < 0 || static_cast<uint64_t>(nameLength) > size) return false;
        at += 8 + static_cast<size_t>(nameLength);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static Zelvor::Fuzz::FuzzFile file{".bam"};
    if (Zelvor::Fuzz::WantsCompression(data[0])) {
        if (!HeaderSizesFit(data + 1, size - 1)) return -1;
        file.WriteBgzf(data + 1, size - 1);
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
                const auto polymerase = zmws.Next();
                (void)polymerase.VirtualRegionsTable(VirtualRegionType::ADAPTER);
                Touch(polymerase);
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
