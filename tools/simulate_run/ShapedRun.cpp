/*
 * Makes synthetic ZMWs as lists of stretches, writes them as BAM files and predicts what cutting
 * them again should give. MakeShapedZmw draws the stretches at random and ZmwOfShape parses them
 * from text; both hand them to Build, which appends the bases and per-base values and lays the
 * record pieces over them. ShapedRecords and WriteShapedZmws turn those pieces into records, while
 * ExpectedRecords works from the same pieces without touching a file. Randomness comes from the
 * caller's generator, so the order of the draws is part of the result: moving one changes what a
 * seed produces.
 */
#include "tools/simulate_run/ShapedRun.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <numeric>
#include <sstream>
#include <stdexcept>

#include "bam/file/BamWriter.h"
#include "bam/header/ReadGroupId.h"
#include "bam/index/IndexedBamWriter.h"
#include "bam/index/IndexedBamWriterConfig.h"
#include "bam/record/LocalContextFlags.h"
#include "tools/simulate_run/RecordBuilder.h"
#include "tools/simulate_run/RunHeaders.h"
#include "tools/simulate_run/Sequences.h"
#include "tools/simulate_run/SimulationSettings.h"

namespace Zelvor::Simulation {

namespace {

// A ZMW whose HQ region is this long or shorter is not productive.
constexpr int32_t productiveHqLength = 50;

// One stretch of a shaped read: its letter ('S' a subread or 'H' an HQ
// region, both of the primary file; else a scrap letter), its length and
// whether its records are two.
struct Stretch
{
    char kind = 'S';
    int32_t length = 0;
    // Lists such as {'B', 16} leave this false, so a stretch is split only where a third value is
    // given.
    bool inTwo = false;
};

// Often near the minimum, so that runs with other minimums cut them
// differently; else the length of a usual insert.
int32_t InsertLength(Random& random, const ShapeSettings& settings)
{
    // With a minimum of 50, the first case draws from 1 to 120 and the second from 25 to 75; the
    // remaining half of the draws ignore the minimum. The std::max keeps the length positive for
    // minimums below 26.
    const int32_t minimum = settings.minSubreadLength;
    switch (random.Below(4)) {
        case 0:
            return random.Between(1, 2 * minimum + 20);
        case 1:
            return random.Between(std::max(1, minimum - 25), minimum + 25);
        default:
            return random.Between(100, 900);
    }
}

SimulationSettings HeaderSettings(const ShapeSettings& settings)
{
    // Settings that a shaped run has no say in keep their defaults, so the headers depend on these
    // four fields alone.
    SimulationSettings s;
    s.movieName = settings.movieName;
    s.hqRegionFiles = settings.hqRegionFiles;
    s.numBarcodes = settings.numBarcodes;
    s.minSubreadLength = settings.minSubreadLength;
    return s;
}

BarcodeSetInfo BarcodeSetOf(const ShapeSettings& settings)
{
    // Without barcodes the info stays empty. Otherwise the hash is taken over the FASTA text built
    // here in memory, so a change to the names or to the layout of FastaText changes it too.
    if (settings.numBarcodes <= 0) return {};
    std::vector<FastaEntry> entries;
    const auto barcodes = BarcodeSet(settings.numBarcodes);
    for (size_t i = 0; i < barcodes.size(); ++i) entries.emplace_back("bc" + std::to_string(i), barcodes[i]);
    return {"shaped.barcodes.fasta", BAM::MD5Hash(FastaText(entries)),
            static_cast<uint64_t>(settings.numBarcodes)};
}

// The HQ content of a ZMW in the subreads convention: inserts between
// adapters, barcodes beside them, each insert a subread or a filtered
// stretch as the writing run's filters had it.
std::vector<Stretch> SubreadStretches(const ShapeSettings& settings, Random& random, const bool barcoded,
                                      const int32_t adapterLength)
{
    // N adapters separate N + 1 insert slots, hence the loops that run up to and including
    // numAdapters.
    const int32_t numAdapters = random.Chance(0.3) ? 0 : random.Between(1, 5);
    std::vector<int32_t> inserts;
    for (int32_t i = 0; i <= numAdapters; ++i) {
        // A read may start or end on an adapter, and hold adapter dimers:
        // two adapters with no insert between them.
        const bool atEnd = i == 0 || i == numAdapters;
        // A ZMW without adapters always gets its one insert; were that left empty too, the HQ
        // region would have no stretch at all.
        const bool empty = numAdapters > 0 && random.Chance(atEnd ? 0.15 : 0.05);
        inserts.push_back(empty ? 0 : InsertLength(random, settings));
    }
    // The outer sides of the first and last insert may lack their barcode, as a read can begin or
    // stop anywhere; sides that face an adapter always have one in a barcoded ZMW.
    const double endBarcodes = numAdapters == 0 ? 0.6 : 0.5;
    const bool startBarcode = barcoded && random.Chance(endBarcodes);
    const bool endBarcode = barcoded && random.Chance(endBarcodes);
    std::vector<Stretch> stretches;
    for (int32_t i = 0; i <= numAdapters; ++i) {
        // An empty insert loses its barcodes as well, which leaves its adapters side by side. With
        // one adapter and inserts of 300 and 0, a barcoded ZMW without a start barcode becomes
        // S300 B16 A.
        if (inserts[static_cast<size_t>(i)] > 0) {
            const bool before = i > 0 ? barcoded : startBarcode;
            const bool after = i < numAdapters ? barcoded : endBarcode;
            if (before) stretches.push_back({'B', BARCODE_LENGTH});
            stretches.push_back({'S', inserts[static_cast<size_t>(i)]});
            if (after) stretches.push_back({'B', BARCODE_LENGTH});
        }
        if (i < numAdapters) {
            // One adapter in five may be cut short, down to 20 of its bases.
            const int32_t length = random.Chance(0.2) ? random.Between(20, adapterLength) : adapterLength;
            stretches.push_back({'A', length});
        }
    }
    return stretches;
}

}  // namespace

namespace {

// The read of the stretches, with values for every base, and its records.
void Build(ShapedZmw& shaped, const std::vector<Stretch>& stretches, Random& random)
{
    // The barcode, its quality and the control flag must be set before this call, since the pieces
    // copy them.
    SimulatedZmw& z = shaped.zmw;
    const std::string adapter = AdapterSequence(0);
    // A set just large enough to hold this ZMW's barcode will do, because smaller sets are
    // prefixes of larger ones. The std::max keeps entry 0 present for a ZMW without a barcode (a
    // negative index).
    const std::vector<std::string> barcodes = BarcodeSet(std::max(z.barcode + 1, 1));
    const bool barcoded = z.barcode >= 0;
    for (size_t i = 0; i < stretches.size(); ++i) {
        const Stretch& s = stretches[i];
        const int32_t begin = z.ReadLength();
        for (int32_t k = 0; k < s.length; ++k) {
            if (s.kind == 'A') {
                // A short stretch takes the first bases of the adapter and a long one starts over:
                // A60 is the 54 bases of the hairpin and then its first 6 again.
                z.bases += adapter[static_cast<size_t>(k) % adapter.size()];
            } else if (s.kind == 'B') {
                z.bases += barcodes[static_cast<size_t>(std::max(z.barcode, 0))]
                                   [static_cast<size_t>(k) % BARCODE_LENGTH];
            } else {
                z.bases += random.Base();
            }
            // Qualities of 2 to 40 as FASTQ characters, '!' being 0.
            z.qualities += static_cast<char>('!' + random.Between(2, 40));
            z.ipd.push_back(static_cast<uint16_t>(random.Between(0, 80)));
            z.pulseWidth.push_back(static_cast<uint16_t>(random.Between(1, 30)));
        }
        // A subread's context: the adapter and the barcode beside it.
        uint8_t flags = BAM::NO_LOCAL_CONTEXT;
        // Past the last stretch this gives 0, which matches no letter. The lower end is tested by
        // the callers, as an unsigned i - 1 would wrap around at 0.
        const auto kindAt = [&stretches](const size_t k) {
            return k < stretches.size() ? stretches[k].kind : 0;
        };
        if (i > 0 && kindAt(i - 1) == 'B') flags |= BAM::BARCODE_BEFORE;
        if (kindAt(i + 1) == 'B') flags |= BAM::BARCODE_AFTER;
        // Steps over a barcode next to the stretch, so that the adapter behind it is still found.
        // In A B S B A the S has index 2, before is 1 and after is 3, and the stretches at 0 and 4
        // set both adapter flags.
        const size_t before = i > 0 && kindAt(i - 1) == 'B' ? i - 1 : i;
        const size_t after = kindAt(i + 1) == 'B' ? i + 1 : i;
        if (before > 0 && kindAt(before - 1) == 'A') flags |= BAM::ADAPTER_BEFORE;
        if (kindAt(after + 1) == 'A') flags |= BAM::ADAPTER_AFTER;

        const int32_t end = z.ReadLength();
        // A split stretch of 7 bases from 100 gives 100-103 and 103-107. An unsplit one has cut
        // equal to end, so its second half is empty and skipped below; a stretch of length 0 gives
        // no piece.
        const int32_t cut = s.inTwo && s.length > 1 ? begin + s.length / 2 : end;
        for (const auto& [b, e] : {std::pair{begin, cut}, std::pair{cut, end}}) {
            if (e <= b) continue;
            RecordPiece piece;
            piece.begin = b;
            piece.end = e;
            piece.zmwType = z.isControl ? 'C' : 'N';
            // Context flags go on subreads only and barcodes on both primary kinds; a scrap piece
            // gets just its letter, even when it is a filtered read of a barcoded ZMW.
            if (s.kind == 'S' || s.kind == 'H') {
                if (s.kind == 'S') piece.contextFlags = flags;
                if (barcoded) {
                    piece.barcodes =
                        std::make_pair(static_cast<uint16_t>(z.barcode), static_cast<uint16_t>(z.barcode));
                    piece.barcodeQuality = z.barcodeQuality;
                }
            } else {
                piece.scrapRegion = s.kind;
            }
            shaped.pieces.push_back(piece);
        }
    }
}

// SNRs from 4 up pass the filter a run applies unless told otherwise
// (3.75); one below 3.5 fails it.
void SetSnr(ShapedZmw& shaped, Random& random)
{
    SimulatedZmw& z = shaped.zmw;
    for (auto& snr : z.snr) snr = static_cast<float>(4.0 + 11.0 * random.Uniform());
    // Replaces one of the four values with one between 1.0 and 3.5, which is enough to bring the
    // smallest below the filter. passesSnr must therefore be decided before this function runs.
    if (!shaped.passesSnr) z.snr[random.Below(4)] = static_cast<float>(1.0 + 2.5 * random.Uniform());
    z.readAccuracy = shaped.passesSnr ? static_cast<float>(0.8 + 0.19 * random.Uniform()) : 0.0F;
}

}  // namespace

ShapedZmw MakeShapedZmw(const ShapeSettings& settings, Random& random, const int32_t holeNumber)
{
    ShapedZmw shaped;
    SimulatedZmw& z = shaped.zmw;
    z.holeNumber = holeNumber;
    const auto adapterLength = static_cast<int32_t>(AdapterSequence(0).size());

    // One draw decides both: below 0.06 there is no HQ region, from 0.06 up to 0.12 the ZMW is a
    // control, so 0.09 gives a control. The two never coincide.
    const double kind = random.Uniform();
    const bool noHq = kind < 0.06;
    z.isControl = !noHq && kind < 0.12;
    shaped.passesSnr = !random.Chance(0.12);
    SetSnr(shaped, random);
    const bool barcoded = settings.numBarcodes > 0 && random.Chance(0.8);
    if (barcoded) {
        z.barcode = static_cast<int32_t>(random.Below(static_cast<uint32_t>(settings.numBarcodes)));
        z.barcodeQuality = random.Between(20, 100);
    }

    std::vector<Stretch> stretches;
    // Braced initialisers are evaluated left to right, so the length is drawn before the split.
    // Function arguments have no such fixed order, and a seed could then give different runs on
    // different compilers.
    const auto lowQuality = [&random]() { return Stretch{'L', random.Between(10, 300), random.Chance(0.2)}; };
    if (noHq) {
        stretches.push_back({'L', random.Between(50, 1500), random.Chance(0.3)});
    } else {
        if (random.Chance(0.4)) stretches.push_back(lowQuality());
        if (settings.hqRegionFiles) {
            stretches.push_back({'H', random.Chance(0.2) ? random.Between(1, 120) : random.Between(100, 1500),
                                 random.Chance(0.15)});
        } else {
            const auto hq = SubreadStretches(settings, random, barcoded, adapterLength);
            stretches.insert(stretches.end(), hq.begin(), hq.end());
        }
        if (random.Chance(0.4)) stretches.push_back(lowQuality());
    }
    // Adapters and barcodes count towards the HQ length, not just the inserts: B16 S20 B16 A54 is
    // 106 bases and productive, although its only insert is short. Exactly 50 is not productive.
    int32_t hqLength = 0;
    for (const auto& s : stretches) hqLength += s.kind == 'L' ? 0 : s.length;
    const bool productive = shaped.passesSnr && hqLength > productiveHqLength;
    // Only letters change here, so the layout of the read stays as drawn. It has to come before
    // Build, which picks primary or scrap by the letter.
    for (auto& s : stretches) {
        // What the writing run filtered; a control's reads all go to the scraps.
        if (s.kind == 'S' && (s.length < settings.minSubreadLength || !productive || z.isControl))
            s.kind = 'F';
        // HQ regions are not held to a length: one of 10 bases stays in the primary file if its
        // SNR passes.
        if (s.kind == 'H' && (!shaped.passesSnr || z.isControl)) s.kind = 'F';
    }
    Build(shaped, stretches, random);
    z.hasHqRegion = !noHq;
    return shaped;
}

ShapedZmw ZmwOfShape(const std::string& shape, Random& random, const int32_t holeNumber)
{
    ShapedZmw shaped;
    shaped.zmw.holeNumber = holeNumber;
    SetSnr(shaped, random);
    std::vector<Stretch> stretches;
    std::istringstream words{shape};
    for (std::string word; words >> word;) {
        // A letter needs at least one character after it. std::stoi throws for text that does not
        // start with a number, so a malformed shape fails instead of giving an odd ZMW.
        if (word.size() < 2 || std::string{"ABFHLS"}.find(word[0]) == std::string::npos) {
            throw std::invalid_argument{"not a stretch: " + word};
        }
        stretches.push_back({word[0], std::stoi(word.substr(1))});
        // The barcode index has to be set before Build, which reads it to choose the bases of the
        // B stretches and to tag the primary pieces.
        if (word[0] == 'B') shaped.zmw.barcode = 0;
    }
    if (shaped.zmw.barcode == 0) shaped.zmw.barcodeQuality = 60;
    Build(shaped, stretches, random);
    return shaped;
}

std::vector<ExpectedRecord> ExpectedRecords(const ShapedZmw& shaped, const bool hqRegionFiles,
                                            const int32_t minSubreadLength)
{
    // The input's stretches, pieces of one letter that follow one another
    // being one.
    std::vector<ExpectedRecord> stretches;
    // Low-quality pieces are joined again in either convention, so L 0-100 and L 100-200 become L
    // 0-200. Other letters are joined only for HQ-region files, where a neighbour of the same
    // letter is the other half of a split region; in subread files two A pieces in a row are two
    // adapters and must stay apart.
    for (const auto& piece : shaped.pieces) {
        const char kind = piece.IsPrimary() ? 'S' : piece.scrapRegion;
        if (!stretches.empty() && stretches.back().kind == kind && (kind == 'L' || hqRegionFiles)) {
            stretches.back().end = piece.end;
        } else {
            stretches.push_back({kind, piece.begin, piece.end});
        }
    }
    const int32_t n = shaped.zmw.ReadLength();
    int32_t hqBegin = 0;
    int32_t hqEnd = n;
    // Needs at least one piece. In a read that is low quality throughout, hqBegin reaches n and
    // meets hqEnd, which gives the single L record below.
    if (stretches.front().kind == 'L') hqBegin = stretches.front().end;
    if (stretches.back().kind == 'L' && stretches.back().begin > 0) hqEnd = stretches.back().begin;
    if (hqBegin >= hqEnd) return {{'L', 0, n}};

    const bool productive = shaped.passesSnr && hqEnd - hqBegin > productiveHqLength;
    // A read stays in the primary file when it passes this run's filters;
    // the writer puts a control's reads among the filtered scraps.
    const auto read = [&](const int32_t begin, const int32_t end) {
        // The control flag outranks the filters, and HQ-region files look at the SNR alone, never
        // at a length.
        if (shaped.zmw.isControl) return 'F';
        if (hqRegionFiles) return shaped.passesSnr ? 'S' : 'F';
        return end - begin >= minSubreadLength && productive ? 'S' : 'F';
    };
    std::vector<ExpectedRecord> records;
    if (hqBegin > 0) records.push_back({'L', 0, hqBegin});
    const bool hasAdapters = std::any_of(stretches.begin(), stretches.end(),
                                         [](const ExpectedRecord& s) { return s.kind == 'A'; });
    // Without adapters the barcodes belong to the read and count towards its length. L20 B16 F80
    // B16 L20 at a minimum of 50 gives L 0-20, S 20-132 and L 132-152; the length tested is 112,
    // not 80.
    if (hqRegionFiles || !hasAdapters) {
        records.push_back({read(hqBegin, hqEnd), hqBegin, hqEnd});
    } else {
        for (const auto& s : stretches) {
            if (s.kind == 'L') continue;
            // The input's own verdict is dropped and the read judged anew, so an F80 filtered by a
            // run with minimum 100 turns into an S at minimum 50. Adapters and barcodes keep their
            // letters.
            const bool isRead = s.kind == 'S' || s.kind == 'F';
            records.push_back({isRead ? read(s.begin, s.end) : s.kind, s.begin, s.end});
        }
    }
    if (hqEnd < n) records.push_back({'L', hqEnd, n});
    return records;
}

BAM::BamHeader ShapedPrimaryHeader(const ShapeSettings& settings)
{
    return MakeHeader(HeaderSettings(settings), settings.hqRegionFiles ? "HQREGION" : "SUBREAD",
                      BarcodeSetOf(settings), "shaped_run");
}

BAM::BamHeader ShapedScrapsHeader(const ShapeSettings& settings)
{
    return MakeHeader(HeaderSettings(settings), "SCRAP", BarcodeSetOf(settings), "shaped_run");
}

std::vector<BAM::BamRecord> ShapedRecords(const ShapeSettings& settings, const ShapedZmw& shaped,
                                          size_t* numPrimary)
{
    // Both headers are built anew on each call, including the barcode set and its hash.
    const RecordBuilder builder{ShapedPrimaryHeader(settings), ShapedScrapsHeader(settings), false};
    std::vector<BAM::BamRecord> records;
    // Two passes over the pieces put the primary records first, each group in read order. The
    // count is taken after the first pass, and callers that do not need it may pass null.
    for (const bool primary : {true, false}) {
        for (const auto& piece : shaped.pieces) {
            if (piece.IsPrimary() == primary) records.push_back(builder.Build(shaped.zmw, piece));
        }
        if (primary && numPrimary != nullptr) *numPrimary = records.size();
    }
    return records;
}

ShapedRun WriteShapedRun(const ShapeSettings& settings, const std::string& prefix, const int32_t numZmws,
                         const uint64_t seed)
{
    Random random{seed};
    std::vector<ShapedZmw> zmws;
    int32_t hole = 0;
    for (int32_t i = 0; i < numZmws; ++i) {
        // Holes begin at 1 or a little later and strictly increase: the step is 1, or 2 to 4 for
        // about one ZMW in ten.
        hole += 1 + (random.Chance(0.1) ? random.Between(1, 3) : 0);
        zmws.push_back(MakeShapedZmw(settings, random, hole));
    }
    return WriteShapedZmws(settings, prefix, std::move(zmws));
}

ShapedRun WriteShapedZmws(const ShapeSettings& settings, const std::string& prefix,
                          std::vector<ShapedZmw> zmws)
{
    ShapedRun run;
    run.primaryBam = prefix + (settings.hqRegionFiles ? ".hqregions.bam" : ".subreads.bam");
    run.scrapsBam = prefix + ".scraps.bam";
    run.adapters = prefix + ".adapters.fasta";
    {
        std::ofstream fasta{run.adapters, std::ios::binary | std::ios::trunc};
        // Adapter 0 is the only one Build puts into reads, so it is the only entry.
        fasta << FastaText({{"adapter0", AdapterSequence(0)}});
        // A failed open also leaves the stream in a failed state, so this test covers it.
        if (!fasta) throw std::runtime_error{"could not write " + run.adapters};
    }
    const auto primaryHeader = ShapedPrimaryHeader(settings);
    const auto scrapsHeader = ShapedScrapsHeader(settings);
    const RecordBuilder builder{primaryHeader, scrapsHeader, false};
    const auto openWriter = [](const std::string& file, const BAM::BamHeader& header) {
        return std::make_unique<BAM::IndexedBamWriter>(file, header, BAM::BamWriter::DefaultCompression, 1,
                                                       BAM::ZviBuilder::DefaultCompression, 1, 1,
                                                       BAM::IndexedBamWriterConfig{}.tempFileBufferSize);
    };
    const auto primaryWriter = openWriter(run.primaryBam, primaryHeader);
    const auto scrapsWriter = openWriter(run.scrapsBam, scrapsHeader);
    for (const auto& zmw : zmws) {
        // The order of the ZMWs given becomes the order in both files, as nothing is sorted here;
        // each file receives its share of a ZMW's pieces in read order.
        for (const auto& piece : zmw.pieces) {
            (piece.IsPrimary() ? primaryWriter : scrapsWriter)->Write(builder.Build(zmw.zmw, piece));
        }
    }
    primaryWriter->Close();
    scrapsWriter->Close();
    // Moved only now, because the loop above still reads the pieces.
    run.zmws = std::move(zmws);
    return run;
}

}  // namespace Zelvor::Simulation
