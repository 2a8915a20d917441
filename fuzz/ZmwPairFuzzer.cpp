// The records of a real primary and scraps pair, a few ZMWs made by the
// simulator at start-up, changed the ways a damaged or hand-edited file
// changes them (region letters, flags, tags, records cut, moved between the
// files, dropped or repeated, query ranges shifted), then taken through what
// a run does with each ZMW: the record checks, stitching, the event data, the
// region labels and the cutting into subreads and scraps, and the check that
// every base keeps its region class. A refusal anywhere is a good ending; a
// crash, a hang or undefined behaviour is not.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bam/record/BamRecord.h"
#include "bam/record/BamRecordImpl.h"
#include "bam/stitch/RecordShapeChecks.h"
#include "bam/stitch/VirtualZmwBamRecord.h"
#include "bam/stitch/VirtualZmwReader.h"
#include "postprimary/application/BamSet.h"
#include "postprimary/application/PolyReadToEventData.h"
#include "postprimary/application/PolyReadToRegionLabels.h"
#include "postprimary/application/RecordRunChecks.h"
#include "postprimary/application/RegionClassCheck.h"
#include "postprimary/application/RuntimeMetaData.h"
#include "postprimary/application/UserParameters.h"
#include "postprimary/labelling/SubreadLabeler.h"
#include "tools/simulate_run/RunWriter.h"

using namespace Zelvor;
using namespace Zelvor::Primary::Postprimary;

namespace {

// The simulated pair, read once: each ZMW's records as the reader hands
// them out, and the header they are stitched with.
struct Pair
{
    std::vector<BAM::ZmwRecords> zmws;
    BAM::BamHeader header;
    std::shared_ptr<UserParameters> user;
    std::shared_ptr<RuntimeMetaData> rmd;
    std::unique_ptr<SubreadLabeler> labeler;
};

Pair MakePair(const bool hqRegions)
{
    char folder[] = "/tmp/fuzz_zmw_pair.XXXXXX";
    if (mkdtemp(folder) == nullptr) throw std::runtime_error("no temporary folder");
    Simulation::SimulationSettings settings;
    settings.seed = 5;
    settings.numZmws = 4;
    settings.readLengthMean = 900;
    settings.readLengthSd = 200;
    settings.insertLengthMean = 150;
    settings.insertLengthSd = 30;
    settings.lqFraction = 0.7;
    settings.lqLengthMean = 60;
    settings.numBarcodes = 4;
    settings.baseQVs = true;
    settings.pulses = true;
    settings.hqRegionFiles = hqRegions;
    settings.threads = 1;
    settings.bamThreads = 1;
    settings.outputPrefix = std::string{folder} + "/movie";
    const Simulation::RunSummary run = Simulation::RunWriter{settings, "fuzz_zmw_pair"}.Write();

    Pair pair;
    BAM::VirtualZmwReader reader{run.primaryBam, run.scrapsBam};
    pair.header = reader.StitchedHeader();
    while (reader.HasNext()) pair.zmws.push_back(reader.NextZmw());
    std::filesystem::remove_all(folder);

    static const char* const argv[] = {"fuzz_zmw_pair"};
    pair.user = std::make_shared<UserParameters>(1, argv);
    pair.user->polymeraseReadMode = false;
    pair.user->hqRegionMode = hqRegions;
    pair.user->hqRegionFromInput = true;
    pair.user->inputControlFlags = true;
    pair.user->saveScraps = true;
    pair.user->minSubreadLength = 50;
    pair.rmd = std::make_shared<RuntimeMetaData>();
    pair.rmd->movieName = settings.movieName;
    pair.rmd->barcodeCount = settings.numBarcodes;
    pair.labeler = std::make_unique<SubreadLabeler>(pair.user, pair.rmd);
    return pair;
}

// Reads the fuzz input a byte at a time; zeros once it is used up.
class Bytes
{
public:
    Bytes(const uint8_t* data, size_t size) : data_{data}, size_{size} {}
    bool Empty() const { return at_ >= size_; }
    uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
    int32_t Next16() { return static_cast<int16_t>(Next() | Next() << 8); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

const char* const tagNames[] = {"sc", "sz", "cx", "bc", "bq", "rq", "sn", "qs", "qe", "zm",
                                "np", "RG", "ip", "pw", "dq", "st", "pc", "pe", "pa", "XY"};

BAM::Tag SomeValue(Bytes& in)
{
    switch (in.Next() % 8) {
        case 0:
            return BAM::Tag(static_cast<int32_t>(in.Next16()));
        case 1:
            return BAM::Tag(static_cast<uint8_t>(in.Next()));
        case 2: {
            BAM::Tag letter(static_cast<int32_t>(in.Next()));
            letter.Modifier(BAM::TagModifier::PRINTABLE_CHAR);
            return letter;
        }
        case 3:
            return BAM::Tag(std::string(in.Next() % 4, static_cast<char>(in.Next())));
        case 4:
            return BAM::Tag(std::vector<uint16_t>(in.Next() % 4, static_cast<uint16_t>(in.Next16())));
        case 5:
            return BAM::Tag(std::vector<float>(in.Next() % 5, static_cast<float>(in.Next16()) / 8));
        case 6:
            return BAM::Tag(static_cast<float>(in.Next16()) / 1000);
        default:
            return BAM::Tag(std::vector<uint8_t>(in.Next() % 4, in.Next()));
    }
}

// One change to the records of a ZMW; `numPrimary` follows records moved
// between the files.
void Mutate(Bytes& in, std::vector<BAM::BamRecord>& records, size_t& numPrimary)
{
    if (records.empty()) return;
    const uint8_t op = in.Next();
    const size_t k = in.Next() % records.size();
    BAM::BamRecord& record = records[k];
    switch (op % 10) {
        case 0: {  // a region letter, or any other
            static const char letters[] = {'A', 'B', 'F', 'H', 'L', 'S', 'C', 'N'};
            BAM::Tag letter(static_cast<int32_t>(letters[in.Next() % sizeof letters]));
            letter.Modifier(BAM::TagModifier::PRINTABLE_CHAR);
            if (!record.Impl().EditTag("sc", letter)) record.Impl().AddTag("sc", letter);
            break;
        }
        case 1:  // the flag
            record.Impl().RawRecord()->core.flag = static_cast<uint16_t>(in.Next16());
            break;
        case 2: {  // a tag set to a value of some type, or removed
            const std::string name = tagNames[in.Next() % std::size(tagNames)];
            if (in.Next() % 3 == 0) {
                record.Impl().RemoveTag(name);
            } else {
                const BAM::Tag value = SomeValue(in);
                if (!record.Impl().EditTag(name, value)) record.Impl().AddTag(name, value);
            }
            break;
        }
        case 3: {  // cut in two, both kept in the record's file
            const int32_t qs = record.QueryStart();
            const int32_t qe = record.QueryEnd();
            if (qe - qs < 2) break;
            const int32_t cut = qs + 1 + static_cast<int32_t>(in.Next16() & 0x7fff) % (qe - qs - 1);
            BAM::BamRecord second = record;
            record.ClipToQuery(qs, cut);
            second.ClipToQuery(cut, qe);
            records.insert(records.begin() + static_cast<std::ptrdiff_t>(k) + 1, std::move(second));
            if (k < numPrimary) ++numPrimary;
            break;
        }
        case 4:  // dropped
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(k));
            if (k < numPrimary) --numPrimary;
            break;
        case 5: {  // repeated
            BAM::BamRecord copy = record;
            records.insert(records.begin() + static_cast<std::ptrdiff_t>(k), std::move(copy));
            if (k < numPrimary) ++numPrimary;
            break;
        }
        case 6: {  // moved into the other file: the last of the primary
                   // file, or the first of the scraps file
            if (k < numPrimary) {
                BAM::BamRecord moved = record;
                records.erase(records.begin() + static_cast<std::ptrdiff_t>(k));
                --numPrimary;
                records.insert(records.begin() + static_cast<std::ptrdiff_t>(numPrimary), std::move(moved));
            } else {
                BAM::BamRecord moved = record;
                records.erase(records.begin() + static_cast<std::ptrdiff_t>(k));
                records.insert(records.begin() + static_cast<std::ptrdiff_t>(numPrimary), std::move(moved));
                ++numPrimary;
            }
            break;
        }
        case 7:  // the query range shifted
            record.Impl().EditTag("qs", BAM::Tag(record.QueryStart() + in.Next16() % 8));
            break;
        case 8:
            record.Impl().EditTag("qe", BAM::Tag(record.QueryEnd() + in.Next16() % 8));
            break;
        default: {  // a base changed
            std::string bases = record.Impl().Sequence();
            if (bases.empty()) break;
            bases[static_cast<size_t>(in.Next16() & 0x7fff) % bases.size()] = static_cast<char>(in.Next());
            const auto qualities = record.Impl().Qualities();
            record.Impl().SetSequenceAndQualities(bases,
                                                  qualities.empty() ? std::string{} : qualities.Fastq());
            break;
        }
    }
}

// What the run's worker does with one ZMW, up to the packets it writes.
void Run(const Pair& pair, BamSet&& zmw)
{
    if (zmw.files) BAM::CheckZmwRecords(zmw.records, zmw.numPrimary, *zmw.files);
    CheckBarcodes(zmw, *pair.rmd);
    CheckControl(zmw);
    CheckContextFlags(zmw);
    const std::vector<ClassSpan> input = InputClassSpans(zmw.records, zmw.numPrimary);
    const int32_t holeNumber = zmw.holeNumber;
    const BAM::VirtualZmwBamRecord record{std::move(zmw.records), zmw.header};

    const UserParameters& user = *pair.user;
    const EventData events = PolyReadToEventData(record, static_cast<unsigned long>(holeNumber));
    const auto barcodeScore = PolyReadToBarcodeScore(record);
    const bool isControl = PolyReadToIsControl(user, record);
    const RegionLabels labels = PolyReadToRegionLabels(user, record, events);
    const ProductivityInfo productivity = PolyReadToProductivityInfo(user, record, labels.hqRegion);
    const ControlMetrics control =
        pair.labeler->CallControls(productivity, events, labels.hqRegion, isControl);
    const std::vector<ResultPacket> packets =
        pair.labeler->ReadToResultPacket(productivity, events, labels, barcodeScore, control);
    const ClassMoves moves{user.hqRegionMode, user.minSubreadLength,
                           productivity.productivity == ProductivityClass::P1};
    if (zmw.files) CheckRegionClassesKept(input, packets, moves, *zmw.files, holeNumber);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Pair subreads = MakePair(false);
    static const Pair hqRegions = MakePair(true);
    if (size < 2) return 0;
    Bytes in{data, size};
    const Pair& pair = in.Next() % 2 == 0 ? subreads : hqRegions;
    if (pair.zmws.empty()) return 0;
    const BAM::ZmwRecords& original = pair.zmws[in.Next() % pair.zmws.size()];

    BAM::ZmwRecords zmw{original.records, original.numPrimary, original.files};
    try {
        // A few changes at most: more only make the first check refuse.
        for (int i = 0; i < 4 && !in.Empty(); ++i) Mutate(in, zmw.records, zmw.numPrimary);
    } catch (const std::exception&) {
        return 0;
    }
    if (zmw.records.empty()) return 0;
    try {
        Run(pair, BamSet{std::move(zmw), pair.header});
    } catch (const std::exception&) {
    }
    return 0;
}
