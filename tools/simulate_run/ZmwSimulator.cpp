/*
 * Simulates the read of one ZMW in stages that pass a SimulatedZmw along. ChooseMolecule lays out
 * one round of the circular template, ChooseRegions sets the HQ interval, and ReadTemplate walks
 * the template to make bases, true regions and error marks. Qualities, kinetics or pulses, and
 * optional base QVs are then drawn on top. The order matters twice: later stages read what earlier
 * ones filled in, and the stages share one random stream, so moving, adding or dropping a draw
 * changes the values drawn after it for the same seed.
 */
#include "tools/simulate_run/ZmwSimulator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "bam/record/Frames.h"
#include "bam/record/SequenceUtils.h"
#include "tools/simulate_run/Random.h"
#include "tools/simulate_run/Sequences.h"

namespace Zelvor::Simulation {

namespace {

// Reads shorter than this would hold no more than a piece of an adapter.
constexpr int32_t MIN_READ_LENGTH = 50;
// Libraries hold adapter and primer dimers, inserts of a few bases between
// two adapters; an insert of no base at all would read as one long adapter.
constexpr int32_t MIN_INSERT_LENGTH = 1;
// Errors are this much more frequent in low-quality stretches.
constexpr double LQ_ERROR_FACTOR = 3.0;
constexpr double MAX_ERROR_RATE = 0.3;
// At most this many pulses that are not bases in front of one base.
constexpr int MAX_EXTRA_PULSES = 4;

void Require(bool condition, const std::string& what)
{
    if (!condition) throw std::invalid_argument{what};
}

bool IsFraction(double value)
{
    return value >= 0.0 && value <= 1.0;
}

char QualityChar(int value)
{
    return static_cast<char>(value + 33);
}

// Drops the fraction and saturates at the top, so 12.9 gives 12 and 100000 gives 65535. There is
// no lower bound; callers must pass a count that is not negative.
uint16_t ClampFrames(double frames)
{
    return static_cast<uint16_t>(std::min(frames, 65535.0));
}

// The long tail of real kinetics: now and then the polymerase pauses, for a
// fifth of a second up to many minutes, and a pulse lasts long. Counts of
// the longest pauses saturate at the largest 16-bit value, as an instrument
// stores them.
constexpr double PAUSE_CHANCE = 0.005;
// At 100 frames per second these limits are 20 and 100000 frames, so the longest pauses do reach
// the 16-bit limit in ClampFrames.
constexpr double PAUSE_SECONDS_MIN = 0.2;
constexpr double PAUSE_SECONDS_MAX = 1000.0;
constexpr double LONG_PULSE_CHANCE = 0.002;
constexpr double LONG_PULSE_SECONDS_MIN = 0.2;
constexpr double LONG_PULSE_SECONDS_MAX = 5.0;

// Spreads the draw evenly over the logarithm, so short and long durations are equally likely per
// factor of ten. A uniform value of 0.5 gives the geometric mean, about 14 for 0.2 to 1000. Both
// limits must be positive.
double LogUniform(Random& random, double low, double high)
{
    return low * std::exp(random.Uniform() * std::log(high / low));
}

// Frames a pause adds to a duration; 0 mostly, and always without a tail.
double PauseFrames(Random* tail, double frameRateHz)
{
    // Without a tail nothing is drawn at all, and the length is drawn only after the chance of 1
    // in 200 has hit.
    if (tail == nullptr || !tail->Chance(PAUSE_CHANCE)) return 0.0;
    return LogUniform(*tail, PAUSE_SECONDS_MIN, PAUSE_SECONDS_MAX) * frameRateHz;
}

// Frames a long pulse adds to its width; 0 mostly, and always without a tail.
double LongPulseFrames(Random* tail, double frameRateHz)
{
    if (tail == nullptr || !tail->Chance(LONG_PULSE_CHANCE)) return 0.0;
    return LogUniform(*tail, LONG_PULSE_SECONDS_MIN, LONG_PULSE_SECONDS_MAX) * frameRateHz;
}

// Gives the reverse complement, not just the reversed order. The argument is taken by value
// because the complement is made in place and the caller still needs its own sequence.
std::string Reversed(std::string bases)
{
    BAM::ReverseComplement(bases);
    return bases;
}

}  // namespace

// The checks run before any sequence is built. The floating-point conditions state what must hold,
// so a NaN fails its comparison and is rejected too.
ZmwSimulator::ZmwSimulator(SimulationSettings settings) : settings_{std::move(settings)}
{
    const auto& s = settings_;
    Require(s.numZmws >= 0, "the number of ZMWs must not be negative");
    Require(s.firstHoleNumber >= 0, "the first hole number must not be negative");
    Require(s.frameRateHz > 0.0, "the frame rate must be positive");
    Require(s.readLengthMean >= MIN_READ_LENGTH, "the mean read length must be at least 50");
    Require(s.readLengthSd >= 0.0, "the read length deviation must not be negative");
    Require(s.insertLengthMean >= MIN_INSERT_LENGTH, "the mean insert length must be at least 1");
    Require(s.insertLengthSd >= 0.0, "the insert length deviation must not be negative");
    Require(s.numBarcodes >= 0 && s.numBarcodes <= 65535, "the barcode count must be between 0 and 65535");
    Require(s.minSubreadLength >= 0, "the minimal subread length must not be negative");
    Require(IsFraction(s.controlFraction), "the control fraction must be between 0 and 1");
    Require(IsFraction(s.noHqFraction), "the fraction without HQ region must be between 0 and 1");
    Require(IsFraction(s.lqFraction), "the low-quality fraction must be between 0 and 1");
    Require(s.lqLengthMean >= 0.0, "the low-quality length must not be negative");
    Require(IsFraction(s.pulseRate) && s.pulseRate < 1.0, "the pulse rate must be at least 0 and below 1");
    for (const double rate : {s.substitutionRate, s.insertionRate, s.deletionRate})
        Require(rate >= 0.0 && rate <= MAX_ERROR_RATE, "error rates must be between 0 and 0.3");

    // There are two entries even when both hairpins are alike; ChooseMolecule then uses index 0
    // for both passes, and the truth names adapter 0 throughout.
    adapters_ = {AdapterSequence(0), AdapterSequence(s.twoAdapters ? 1 : 0)};
    barcodes_ = BarcodeSet(s.numBarcodes);
    control_ = ControlReference();
}

// Changes no member, and its random streams are local, so the result depends only on the settings
// and the hole number.
SimulatedZmw ZmwSimulator::Simulate(const int32_t holeNumber) const
{
    Random random{settings_.seed, static_cast<uint64_t>(holeNumber)};
    SimulatedZmw zmw;
    zmw.holeNumber = holeNumber;

    std::string unit;
    std::vector<Segment> segments;
    ChooseMolecule(random, zmw, unit, segments);

    // This length is fixed before any base is made; ReadTemplate stops exactly there, however many
    // insertions or deletions occur.
    const auto readLength =
        std::max(MIN_READ_LENGTH, static_cast<int32_t>(std::lround(
                                      random.LogNormal(settings_.readLengthMean, settings_.readLengthSd))));
    ChooseRegions(random, zmw, readLength);

    std::vector<bool> isError;
    ReadTemplate(random, zmw, readLength, unit, segments, isError);
    AddQualities(random, zmw, isError);
    // Frame counts stored as they are carry the long tail of real kinetics;
    // the 8-bit codes could not tell it apart from counts above 952 frames.
    // It is drawn from a stream of its own, so that every other value of the
    // ZMW is the one the codec mode draws.
    std::optional<Random> tail;
    // Hole numbers stay below 2^31, so hole 5 draws its tail from stream 2^32 + 5, which no ZMW
    // uses as its main stream.
    if (settings_.losslessFrames)
        tail.emplace(settings_.seed, tailStreamBase + static_cast<uint64_t>(holeNumber));
    if (settings_.pulses)
        AddPulses(random, tail ? &*tail : nullptr, zmw);
    else
        AddKinetics(random, tail ? &*tail : nullptr, zmw);
    // Drawn last, so switching base QVs on leaves all the other values of the ZMW as they were.
    if (settings_.baseQVs) AddBaseQVs(random, zmw);
    return zmw;
}

// Fills unit with one full round of the template and segments with the labelled pieces of it. The
// segments follow each other without gaps from 0 to the end of unit, which ReadTemplate relies on
// to find its place. There are four of them without a barcode and eight with one.
void ZmwSimulator::ChooseMolecule(Random& random, SimulatedZmw& zmw, std::string& unit,
                                  std::vector<Segment>& segments) const
{
    zmw.isControl = random.Chance(settings_.controlFraction);
    std::string insert;
    if (zmw.isControl) {
        insert = control_;
    } else {
        const auto length =
            std::max(MIN_INSERT_LENGTH, static_cast<int32_t>(std::lround(random.LogNormal(
                                            settings_.insertLengthMean, settings_.insertLengthSd))));
        insert.resize(static_cast<size_t>(length));
        for (auto& base : insert) base = random.Base();
    }
    zmw.insertLength = static_cast<int32_t>(insert.size());

    // Control molecules are spiked in after barcoding, so they carry none.
    if (!barcodes_.empty() && !zmw.isControl) {
        // Must be settled before the passes are laid out, as addPass tests zmw.barcode; at -1 it
        // leaves the barcode segments out.
        zmw.barcode = static_cast<int32_t>(random.Below(static_cast<uint32_t>(barcodes_.size())));
        zmw.barcodeQuality = random.Between(20, 100);
    }

    // The double-stranded molecule is barcode, insert, reverse-complemented
    // barcode, closed by a hairpin at each end; going round it, each strand
    // reads the barcode first.
    const auto add = [&](RegionKind kind, int32_t index, BAM::Strand strand, const std::string& bases) {
        // Taking begin before and end after the append keeps the segments contiguous: 45 bases
        // followed by 2000 give 0 to 45 and 45 to 2045.
        const auto begin = static_cast<int32_t>(unit.size());
        unit += bases;
        segments.push_back({kind, index, strand, begin, static_cast<int32_t>(unit.size())});
    };
    // Only inserts have a strand that matters; the others read alike.
    const auto forward = BAM::Strand::FORWARD;
    const auto addPass = [&](int32_t adapterIndex, BAM::Strand strand, const std::string& bases) {
        add(RegionKind::ADAPTER, adapterIndex, forward, adapters_[static_cast<size_t>(adapterIndex)]);
        if (zmw.barcode >= 0)
            add(RegionKind::BARCODE, zmw.barcode, forward, barcodes_[static_cast<size_t>(zmw.barcode)]);
        add(RegionKind::INSERT, -1, strand, bases);
        if (zmw.barcode >= 0)
            add(RegionKind::BARCODE, zmw.barcode, forward,
                Reversed(barcodes_[static_cast<size_t>(zmw.barcode)]));
    };
    // The forward pass lies between the first and the second adapter, as the
    // labeller reads the pass direction from the adapter pair.
    addPass(0, BAM::Strand::FORWARD, insert);
    // The other strand of the same molecule: its insert is reverse-complemented and marked
    // REVERSE, while the barcode in front of it reads the same as in the forward pass.
    addPass(settings_.twoAdapters ? 1 : 0, BAM::Strand::REVERSE, Reversed(insert));
}

// Sets the HQ interval, the accuracy and the SNR. It has to run before ReadTemplate and
// AddQualities, which both ask InLowQuality about the interval.
void ZmwSimulator::ChooseRegions(Random& random, SimulatedZmw& zmw, const int32_t readLength) const
{
    zmw.hasHqRegion = !random.Chance(settings_.noHqFraction);
    if (!zmw.hasHqRegion) {
        // With both bounds at the end of the read, each position lies before hqBegin, so
        // InLowQuality holds for the whole read.
        zmw.hqBegin = zmw.hqEnd = readLength;
        zmw.readAccuracy = 0.0F;
    } else {
        // Each end loses at most a quarter of the read, so the HQ region cannot vanish: the
        // shortest read of 50 loses at most 12 at either end and keeps at least 26.
        const auto lqLength = [&]() {
            if (!random.Chance(settings_.lqFraction)) return 0;
            return std::min(readLength / 4, static_cast<int32_t>(random.Exponential(settings_.lqLengthMean)));
        };
        zmw.hqBegin = lqLength();
        zmw.hqEnd = readLength - lqLength();
        // The accuracy is the expected value plus some noise, not a count of the errors made
        // later. The default rates give 1 - 0.01 - 0.05 - 0.03 = 0.91.
        const double expected =
            1.0 - settings_.substitutionRate - settings_.insertionRate - settings_.deletionRate;
        zmw.readAccuracy = static_cast<float>(std::clamp(expected + 0.01 * random.Normal(), 0.5, 0.999));
    }
    for (auto& snr : zmw.snr) {
        const double level = zmw.hasHqRegion ? 10.0 : 3.0;
        snr = static_cast<float>(std::max(0.5, level + 2.0 * random.Normal()));
    }
}

// Walks the circular template one base at a time, as often round as the read length needs.
// Insertions add read bases without moving on in the template, and deletions move on without
// adding one. After the adjustments at the top of the loop, position lies inside
// segments[segment].
void ZmwSimulator::ReadTemplate(Random& random, SimulatedZmw& zmw, const int32_t readLength,
                                const std::string& unit, const std::vector<Segment>& segments,
                                std::vector<bool>& isError) const
{
    const auto unitLength = static_cast<int32_t>(unit.size());
    int32_t position = static_cast<int32_t>(random.Below(static_cast<uint32_t>(unitLength)));
    // Finds the segment that holds the start. Ends are exclusive, so with segments 0 to 45 and 45
    // to 2045 a start at 45 belongs to the second.
    size_t segment = 0;
    while (segments[segment].end <= position) ++segment;

    zmw.bases.reserve(static_cast<size_t>(readLength));
    isError.reserve(static_cast<size_t>(readLength));
    const auto readPosition = [&]() { return static_cast<int32_t>(zmw.bases.size()); };
    const auto emit = [&](char base, bool error) {
        zmw.bases.push_back(base);
        isError.push_back(error);
    };
    // The region is opened empty at the current read position; its end is filled in after the
    // loop, once the next region has begun.
    const auto openRegion = [&]() {
        const auto& s = segments[segment];
        zmw.regions.push_back({s.kind, readPosition(), readPosition(), s.index, s.strand});
    };

    openRegion();
    bool first = true;
    while (readPosition() < readLength) {
        // The wrap must come before the check for the end of a segment, which would otherwise step
        // past the last one.
        if (position == unitLength) {
            position = 0;
            segment = 0;
        }
        if (position == segments[segment].end) ++segment;
        // The region opens before any insertion is drawn, so bases inserted at a boundary count to
        // the new region. A start exactly on a boundary does not open a second one, because the
        // first region was opened before the loop.
        const bool segmentStart = position == segments[segment].begin;
        if (segmentStart && !first) openRegion();

        // Low quality is judged once per template base, at the read position before its
        // insertions.
        const double factor = InLowQuality(zmw, readPosition()) ? LQ_ERROR_FACTOR : 1.0;
        const double insertion = std::min(MAX_ERROR_RATE, settings_.insertionRate * factor);
        while (readPosition() < readLength && random.Chance(insertion)) emit(random.Base(), true);
        // Insertions may have filled the read. Stopping here keeps a template base from being
        // added beyond readLength.
        if (readPosition() == readLength) break;

        // The first base of a stretch is never lost, so that no true region
        // is empty.
        const char truth = unit[static_cast<size_t>(position)];
        const bool keep = segmentStart || first ||
                          !random.Chance(std::min(MAX_ERROR_RATE, settings_.deletionRate * factor));
        // A substitution is drawn only for a base that was kept, and a deletion leaves no entry in
        // isError.
        if (keep) {
            if (random.Chance(std::min(MAX_ERROR_RATE, settings_.substitutionRate * factor)))
                emit(random.OtherBase(truth), true);
            else
                emit(truth, false);
        }
        ++position;
        first = false;
    }

    // Each region ends where the next begins, so begins of 0, 30 and 530 in a read of 1000 give 0
    // to 30, 30 to 530 and 530 to 1000.
    for (size_t i = 0; i + 1 < zmw.regions.size(); ++i) zmw.regions[i].end = zmw.regions[i + 1].begin;
    zmw.regions.back().end = readLength;
}

void ZmwSimulator::AddQualities(Random& random, SimulatedZmw& zmw, const std::vector<bool>& isError) const
{
    zmw.qualities.resize(zmw.bases.size());
    for (size_t i = 0; i < zmw.bases.size(); ++i) {
        // The error mark is tested first, so an error in a low-quality stretch draws from the
        // range for errors. Outside such stretches correct bases start at 14, above the 12 that
        // errors can reach.
        int value = 0;
        if (isError[i])
            value = random.Between(2, 12);
        else if (InLowQuality(zmw, static_cast<int32_t>(i)))
            value = random.Between(3, 15);
        else
            value = random.Between(14, 40);
        zmw.qualities[i] = QualityChar(value);
    }
}

void ZmwSimulator::AddKinetics(Random& random, Random* tail, SimulatedZmw& zmw) const
{
    const double rate = settings_.frameRateHz;
    // The means are a tenth and a twentieth of a second: 10 and 5 frames at 100 frames per second.
    const double ipdMean = 0.1 * rate;
    const double widthMean = 0.05 * rate;
    std::vector<uint16_t> ipd(zmw.bases.size());
    std::vector<uint16_t> width(zmw.bases.size());
    for (size_t i = 0; i < zmw.bases.size(); ++i) {
        // The two draws of a sum come from separate streams, so the order in which the compiler
        // evaluates them does not change the result.
        ipd[i] = ClampFrames(random.Exponential(ipdMean) + PauseFrames(tail, rate));
        width[i] = ClampFrames(1.0 + random.Exponential(widthMean) + LongPulseFrames(tail, rate));
    }
    StoreFrames(zmw, std::move(ipd), std::move(width));
}

// Builds a timeline of pulses and derives the kinetics of the bases from it, in place of
// AddKinetics. The bases and their qualities must be there already. The per-pulse vectors grow
// together in addPulse, so one index means the same pulse in all of them.
void ZmwSimulator::AddPulses(Random& random, Random* tail, SimulatedZmw& zmw) const
{
    auto& p = zmw.pulses;
    const double rate = settings_.frameRateHz;
    const double gapMean = 0.1 * rate;
    const double widthMean = 0.05 * rate;
    uint32_t frame = static_cast<uint32_t>(random.Between(0, 1000));

    const auto addPulse = [&](char call, uint8_t exclusion, int quality) {
        const auto gap = ClampFrames(random.Exponential(gapMean) + PauseFrames(tail, rate));
        const auto width = ClampFrames(1.0 + random.Exponential(widthMean) + LongPulseFrames(tail, rate));
        // The clock moves over the gap before the start is recorded and over the width after it,
        // so pulses never overlap.
        frame += gap;
        p.pulseCall.push_back(call);
        p.exclusion.push_back(exclusion);
        p.prePulseFrames.push_back(gap);
        p.pulseCallWidth.push_back(width);
        p.startFrame.push_back(frame);
        frame += width;
        // The mean lies at most 400 below a level of at least 500, so the unsigned value cannot
        // wrap.
        const auto level = static_cast<uint16_t>(random.Between(500, 4000));
        p.pkmid.push_back(level);
        p.pkmean.push_back(static_cast<uint16_t>(level - random.Between(0, 400)));
        p.pkmid2.push_back(static_cast<uint16_t>(random.Between(0, 2000)));
        p.pkmean2.push_back(static_cast<uint16_t>(random.Between(0, 2000)));
        p.labelQV.push_back(QualityChar(quality));
        // Bounded by the quality of the call itself, so the alternative label never rates higher.
        p.altLabelQV.push_back(QualityChar(random.Between(0, quality)));
        p.pulseMergeQV.push_back(QualityChar(random.Between(5, 40)));
        p.altLabel.push_back(random.OtherBase(static_cast<char>(std::toupper(call))));
    };
    const auto addExtraPulses = [&]() {
        for (int k = 0; k < MAX_EXTRA_PULSES && random.Chance(settings_.pulseRate); ++k) {
            addPulse(static_cast<char>(std::tolower(random.Base())),
                     static_cast<uint8_t>(random.Between(1, 3)), random.Between(2, 10));
        }
    };

    // Held in 32 bits because one duration can span five gaps and four pulse widths, each up to
    // 65535 frames; it is clamped to 16 bits only at the end.
    std::vector<uint32_t> ipd(zmw.bases.size());
    std::vector<uint16_t> width(zmw.bases.size());
    p.baseStart.reserve(zmw.bases.size() + 1);
    uint32_t lastBaseEnd = frame;
    for (size_t i = 0; i < zmw.bases.size(); ++i) {
        // Recorded before the extra pulses, so they count to this base. If base 0 has none and
        // base 1 has two, the entries are 0 and 1, base 1 itself is pulse 3, and base 2 starts at
        // 4.
        p.baseStart.push_back(static_cast<int32_t>(p.pulseCall.size()));
        addExtraPulses();
        addPulse(zmw.bases[i], 0, zmw.qualities[i] - 33);
        // A base's inter-pulse duration runs from the end of the previous base,
        // over any pulses between them.
        ipd[i] = p.startFrame.back() - lastBaseEnd;
        width[i] = p.pulseCallWidth.back();
        // If the last base ended at frame 100, an extra pulse with gap 10 and width 5 and then a
        // gap of 8 put this base at 123, so its duration is 23. With a width of 6 the next one
        // counts from 129.
        lastBaseEnd = p.startFrame.back() + width[i];
    }
    addExtraPulses();
    p.baseStart.push_back(static_cast<int32_t>(p.pulseCall.size()));

    std::vector<uint16_t> ipdFrames(ipd.size());
    std::transform(ipd.begin(), ipd.end(), ipdFrames.begin(),
                   [](uint32_t frames) { return ClampFrames(static_cast<double>(frames)); });
    StoreFrames(zmw, std::move(ipdFrames), std::move(width));
}

// Only the per-base values pass through here; the gaps and widths in PulseData stay frame counts
// in either mode. Codes are copied into the same 16-bit vectors, so a reader needs the settings to
// tell codes from counts.
void ZmwSimulator::StoreFrames(SimulatedZmw& zmw, std::vector<uint16_t> ipd,
                               std::vector<uint16_t> width) const
{
    if (settings_.losslessFrames) {
        zmw.ipd = std::move(ipd);
        zmw.pulseWidth = std::move(width);
        return;
    }
    const auto ipdCodes = BAM::Frames::Encode(ipd);
    const auto widthCodes = BAM::Frames::Encode(width);
    zmw.ipd.assign(ipdCodes.begin(), ipdCodes.end());
    zmw.pulseWidth.assign(widthCodes.begin(), widthCodes.end());
}

// The values are random and do not follow the errors ReadTemplate made. Each string gets one
// character per base, and the tags are N about four times in five.
void ZmwSimulator::AddBaseQVs(Random& random, SimulatedZmw& zmw) const
{
    const auto n = zmw.bases.size();
    zmw.deletionQV.resize(n);
    zmw.insertionQV.resize(n);
    zmw.mergeQV.resize(n);
    zmw.substitutionQV.resize(n);
    zmw.deletionTag.resize(n);
    zmw.substitutionTag.resize(n);
    for (size_t i = 0; i < n; ++i) {
        zmw.deletionQV[i] = QualityChar(random.Between(2, 20));
        zmw.insertionQV[i] = QualityChar(random.Between(2, 20));
        zmw.mergeQV[i] = QualityChar(random.Between(5, 30));
        zmw.substitutionQV[i] = QualityChar(random.Between(5, 30));
        zmw.deletionTag[i] = random.Chance(0.8) ? 'N' : random.Base();
        zmw.substitutionTag[i] = random.Chance(0.8) ? 'N' : random.OtherBase(zmw.bases[i]);
    }
}

}  // namespace Zelvor::Simulation
