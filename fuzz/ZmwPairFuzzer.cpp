// The records of a real primary and scraps pair, a few ZMWs made by the
// simulator at start-up, or of a ZMW of a random valid shape (the shape
// generator's: barcodes, short and filtered reads, controls, HQ-region
// input), changed the ways a damaged or hand-edited file changes them
// (region letters, flags, tags, records cut, moved between the files,
// dropped or repeated, query ranges shifted), then taken through what a run
// does with each ZMW: the record checks, stitching, the event data, the
// region labels and the cutting into subreads and scraps, and the check that
// every base keeps its region class, which also sees the cut packets changed
// (left out, shifted, joined, given another letter). A valid shape is also
// labelled with adapters called anew, as --adapters does. A refusal anywhere
// is a good ending; a crash, a hang or undefined behaviour is not, and
// neither is a valid shape, unchanged, refused, cut otherwise than the
// cutting rules say or, with adapters called anew, cut into pieces that do
// not tile its read.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "bam/record/BamRecord.h"
#include "bam/record/BamRecordImpl.h"
#include "bam/stitch/RecordShapeChecks.h"
#include "bam/stitch/VirtualZmwBamRecord.h"
#include "bam/stitch/VirtualZmwReader.h"
#include "fuzz/FuzzInput.h"
#include "postprimary/application/BamSet.h"
#include "postprimary/application/PolyReadToEventData.h"
#include "postprimary/application/PolyReadToRegionLabels.h"
#include "postprimary/application/RecordRunChecks.h"
#include "postprimary/application/RegionClassCheck.h"
#include "postprimary/application/RuntimeMetaData.h"
#include "postprimary/application/UserParameters.h"
#include "postprimary/labelling/SubreadLabeler.h"
#include "tools/simulate_run/RunWriter.h"
#include "tools/simulate_run/Sequences.h"
#include "tools/simulate_run/ShapedRun.h"

using namespace Zelvor;
using namespace Zelvor::Primary::Postprimary;
using Zelvor::Primary::RegionLabelType;

namespace {

// What a run labels a ZMW with: its settings, the facts of its input
// header (a barcode set declared, so that the barcode checks are reached)
// and its labeller; with an adapter FASTA, one that calls adapters anew.
struct Labelling
{
    BAM::BamHeader header;
    std::shared_ptr<UserParameters> user;
    std::shared_ptr<RuntimeMetaData> rmd;
    std::unique_ptr<SubreadLabeler> labeler;
};

Labelling MakeLabelling(const bool hqRegions, const std::string& movieName, const int32_t numBarcodes,
                        BAM::BamHeader header, const std::string& adapters = {})
{
    static const char* const argv[] = {"fuzz_zmw_pair"};
    Labelling labelling;
    labelling.header = std::move(header);
    labelling.user = std::make_shared<UserParameters>(1, argv);
    labelling.user->polymeraseReadMode = false;
    labelling.user->hqRegionMode = hqRegions;
    labelling.user->hqRegionFromInput = true;
    labelling.user->inputControlFlags = true;
    labelling.user->saveScraps = true;
    labelling.user->minSubreadLength = 50;
    if (!adapters.empty()) {
        // As the command line sets them: adapters called anew make subreads
        // of HQ-region input too.
        labelling.user->adapters = adapters;
        labelling.user->hqRegionMode = false;
        labelling.user->localAlnFlanking = true;
        labelling.user->minPolymeraseReadLength = 1;
    }
    labelling.rmd = std::make_shared<RuntimeMetaData>();
    labelling.rmd->platform = Platform::OSTRELII;  // as the simulator's headers say
    labelling.rmd->movieName = movieName;
    labelling.rmd->barcodeSetDeclared = true;
    labelling.rmd->barcodeCount = numBarcodes;
    labelling.rmd->barcodeMode = 0;  // symmetric
    labelling.labeler = std::make_unique<SubreadLabeler>(labelling.user, labelling.rmd);
    return labelling;
}

// The simulated pair, read once: each ZMW's records as the reader hands
// them out, and how they are labelled.
struct Pair
{
    std::vector<BAM::ZmwRecords> zmws;
    Labelling labelling;
};

// ZMWs of valid shapes are made per input; these are their files and how
// they are labelled, with the input's region calls and with adapters
// called anew.
struct Shapes
{
    Simulation::ShapeSettings settings;
    std::shared_ptr<const BAM::ZmwSourceFiles> files;
    Labelling labelling;
    Labelling callingAdapters;
};

// The FASTA of the adapter the shapes are made with.
const std::string& AdapterFasta()
{
    static Zelvor::Fuzz::FuzzFile fasta(".fasta");
    static const bool written = [] {
        const std::string text = Simulation::FastaText({{"adapter0", Simulation::AdapterSequence(0)}});
        fasta.WriteRaw(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        return true;
    }();
    (void)written;
    return fasta.Name();
}

Shapes MakeShapes(const bool hqRegions)
{
    Shapes shapes;
    shapes.settings.hqRegionFiles = hqRegions;
    shapes.settings.numBarcodes = 4;
    const BAM::BamHeader primary = Simulation::ShapedPrimaryHeader(shapes.settings);
    shapes.files = std::make_shared<const BAM::ZmwSourceFiles>(
        BAM::ZmwSourceFiles{BAM::SourceFile{hqRegions ? "shaped.hqregions.bam" : "shaped.subreads.bam", primary},
                            BAM::SourceFile{"shaped.scraps.bam", Simulation::ShapedScrapsHeader(shapes.settings)}});
    shapes.labelling = MakeLabelling(hqRegions, shapes.settings.movieName, shapes.settings.numBarcodes,
                                     BAM::MakeStitchedHeader(primary));
    shapes.callingAdapters = MakeLabelling(hqRegions, shapes.settings.movieName, shapes.settings.numBarcodes,
                                           BAM::MakeStitchedHeader(primary), AdapterFasta());
    return shapes;
}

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
    BAM::BamHeader header = reader.StitchedHeader();
    while (reader.HasNext()) pair.zmws.push_back(reader.NextZmw());
    std::filesystem::remove_all(folder);
    pair.labelling = MakeLabelling(hqRegions, settings.movieName, settings.numBarcodes, std::move(header));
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
    uint64_t Next64()
    {
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value = value << 8 | Next();
        return value;
    }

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

// One change to the packets of a ZMW, as a faulty cutting would make it.
void EditPackets(Bytes& in, std::vector<ResultPacket>& packets)
{
    if (packets.empty()) return;
    const uint8_t op = in.Next();
    const size_t k = in.Next() % packets.size();
    ResultPacket& packet = packets[k];
    const int32_t by = 1 + in.Next() % 8;
    switch (op % 5) {
        case 0:  // left out
            packets.erase(packets.begin() + static_cast<std::ptrdiff_t>(k));
            break;
        case 1:  // started elsewhere
            packet.startIndex += op & 0x80 ? -by : by;
            break;
        case 2:  // longer or shorter
            packet.length = (op & 0x80) && packet.length > static_cast<uint64_t>(by)
                                ? packet.length - static_cast<uint64_t>(by)
                                : packet.length + static_cast<uint64_t>(by);
            break;
        case 3:  // joined with the next one
            if (k + 1 < packets.size()) {
                packet.length += packets[k + 1].length;
                packets.erase(packets.begin() + static_cast<std::ptrdiff_t>(k) + 1);
            }
            break;
        default: {  // another letter
            static const RegionLabelType types[] = {RegionLabelType::INSERT, RegionLabelType::FILTERED,
                                                    RegionLabelType::ADAPTER, RegionLabelType::BARCODE,
                                                    RegionLabelType::LQREGION};
            packet.type = types[in.Next() % std::size(types)];
            break;
        }
    }
}

// What the run's worker does with one ZMW, up to the packets it writes;
// `editPackets` changes them before the class check.
std::vector<ResultPacket> Run(const Labelling& labelling, BamSet&& zmw, Bytes& in, const bool editPackets)
{
    if (zmw.files) BAM::CheckZmwRecords(zmw.records, zmw.numPrimary, *zmw.files);
    CheckBarcodes(zmw, *labelling.rmd);
    CheckControl(zmw);
    CheckContextFlags(zmw);
    const std::vector<ClassSpan> input = InputClassSpans(zmw.records, zmw.numPrimary);
    const int32_t holeNumber = zmw.holeNumber;
    const BAM::VirtualZmwBamRecord record{std::move(zmw.records), zmw.header};

    const UserParameters& user = *labelling.user;
    const EventData events = PolyReadToEventData(record, static_cast<unsigned long>(holeNumber));
    const auto barcodeScore = PolyReadToBarcodeScore(record);
    const bool isControl = PolyReadToIsControl(user, record);
    const RegionLabels labels = PolyReadToRegionLabels(user, record, events);
    const ProductivityInfo productivity = PolyReadToProductivityInfo(user, record, labels.hqRegion);
    const ControlMetrics control =
        labelling.labeler->CallControls(productivity, events, labels.hqRegion, isControl);
    RegionLabels called = labels;
    if (called.adapters.empty()) {
        AdapterCallResult found = labelling.labeler->CallAdapters(events, labels.hqRegion, control.isControl);
        called.adapters = std::move(found.adapters);
        called.hqRegion = found.hqRegion;
    }
    std::vector<ResultPacket> packets =
        labelling.labeler->ReadToResultPacket(productivity, events, called, barcodeScore, control);
    if (editPackets) {
        for (int i = 0; i < 2 && !in.Empty(); ++i) EditPackets(in, packets);
    }
    const ClassMoves moves{user.hqRegionMode, user.minSubreadLength,
                           productivity.productivity == ProductivityClass::P1};
    // Adapters called anew move bases between the classes as they find them.
    if (zmw.files && user.adapters.empty()) CheckRegionClassesKept(input, packets, moves, *zmw.files, holeNumber);
    return packets;
}

[[noreturn]] void ValidShapeFault(const Simulation::ShapedZmw& shaped, const std::string& what)
{
    std::fprintf(stderr, "a valid shape of %d records: %s\n", static_cast<int>(shaped.pieces.size()),
                 what.c_str());
    for (const auto& piece : shaped.pieces) {
        std::fprintf(stderr, "  %c [%d, %d)\n", piece.IsPrimary() ? 'S' : piece.scrapRegion, piece.begin,
                     piece.end);
    }
    std::abort();
}

// A valid shape, unchanged, is written as the cutting rules say.
void CheckAsTheRulesSay(const Simulation::ShapedZmw& shaped, const std::vector<ResultPacket>& packets,
                        const bool hqRegions, const int32_t minSubreadLength)
{
    std::vector<Simulation::ExpectedRecord> written;
    for (const ResultPacket& packet : packets) {
        if (packet.length == 0) continue;
        char kind = static_cast<char>(packet.type);
        if (packet.type == RegionLabelType::INSERT) kind = packet.isControl ? 'F' : 'S';
        const int32_t begin = packet.startIndex;
        written.push_back({kind, begin, begin + static_cast<int32_t>(packet.length)});
    }
    std::stable_sort(written.begin(), written.end(),
                     [](const auto& a, const auto& b) { return a.begin < b.begin; });
    if (written != Simulation::ExpectedRecords(shaped, hqRegions, minSubreadLength)) {
        ValidShapeFault(shaped, "written otherwise than the cutting rules say");
    }
}

// With adapters called anew, the pieces a valid shape is cut into tile its
// read: every base once.
void CheckTiling(const Simulation::ShapedZmw& shaped, const std::vector<ResultPacket>& packets)
{
    std::vector<std::pair<int64_t, int64_t>> pieces;
    for (const ResultPacket& packet : packets) {
        if (packet.length > 0) pieces.emplace_back(packet.startIndex, static_cast<int64_t>(packet.length));
    }
    std::stable_sort(pieces.begin(), pieces.end());
    int64_t at = 0;
    for (const auto& [begin, length] : pieces) {
        if (begin != at) ValidShapeFault(shaped, "adapters called anew: bases repeated or left out");
        at += length;
    }
    if (at != shaped.zmw.ReadLength()) ValidShapeFault(shaped, "adapters called anew: bases left out");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Pair subreads = MakePair(false);
    static const Pair hqRegions = MakePair(true);
    static const Shapes subreadShapes = MakeShapes(false);
    static const Shapes hqRegionShapes = MakeShapes(true);
    if (size < 2) return 0;
    Bytes in{data, size};
    const uint8_t mode = in.Next();
    if (mode % 4 >= 2) {
        // A ZMW of a valid shape, from a seed; a run's minimum subread length.
        const Shapes& shapes = mode % 4 == 2 ? subreadShapes : hqRegionShapes;
        Simulation::Random random{in.Next64()};
        static const int32_t minimums[] = {1, 30, 50, 100, 300};
        const int32_t minSubreadLength = minimums[in.Next() % std::size(minimums)];
        const Simulation::ShapedZmw shaped = Simulation::MakeShapedZmw(shapes.settings, random, 7);
        BAM::ZmwRecords zmw;
        zmw.records = Simulation::ShapedRecords(shapes.settings, shaped, &zmw.numPrimary);
        zmw.files = shapes.files;
        // Changed records and packets may be refused; the shape as made may not.
        const uint8_t changes = in.Next();
        const bool changeRecords = changes & 1;
        const bool changePackets = changes & 2;
        const bool callsAdapters = changes & 4;
        const Labelling& labelling = callsAdapters ? shapes.callingAdapters : shapes.labelling;
        labelling.user->minSubreadLength = minSubreadLength;
        try {
            for (int i = 0; changeRecords && i < 4 && !in.Empty(); ++i) Mutate(in, zmw.records, zmw.numPrimary);
        } catch (const std::exception&) {
            return 0;
        }
        if (zmw.records.empty()) return 0;
        std::vector<ResultPacket> packets;
        try {
            packets = Run(labelling, BamSet{std::move(zmw), labelling.header}, in, changePackets);
        } catch (const std::exception& e) {
            if (!changeRecords && !changePackets) ValidShapeFault(shaped, std::string{"refused: "} + e.what());
            return 0;
        }
        if (!changeRecords && !changePackets) {
            if (callsAdapters) {
                CheckTiling(shaped, packets);
            } else {
                CheckAsTheRulesSay(shaped, packets, shapes.settings.hqRegionFiles, minSubreadLength);
            }
        }
        return 0;
    }
    const Pair& pair = mode % 2 == 0 ? subreads : hqRegions;
    if (pair.zmws.empty()) return 0;
    const BAM::ZmwRecords& original = pair.zmws[in.Next() % pair.zmws.size()];

    BAM::ZmwRecords zmw{original.records, original.numPrimary, original.files, original.absentFrom};
    try {
        // A few changes at most: more only make the first check refuse.
        for (int i = 0; i < 4 && !in.Empty(); ++i) Mutate(in, zmw.records, zmw.numPrimary);
    } catch (const std::exception&) {
        return 0;
    }
    if (zmw.records.empty()) return 0;
    // The packets change too when the mode's high bit asks for it.
    try {
        Run(pair.labelling, BamSet{std::move(zmw), pair.labelling.header}, in, (mode & 0x80) != 0);
    } catch (const std::exception&) {
    }
    return 0;
}
