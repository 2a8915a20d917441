/*
 * Turns one ZMW's raw per-block integers into scaled series and derives signal-to-noise, rate and
 * mean series from them. The constructor does this work: FieldConverter checks and scales the
 * float fields, then ComputeChannelSeries builds the per-filter baseline and SNR series, and
 * ComputeBlockSeries combines those into per-block minima, maxima and rates. The order matters,
 * since each step reads members that the previous one filled. Afterwards GetMetricRegion only
 * walks the pulse or base counts to map a label's interval to blocks, remembering its last answer.
 */
#include "common/zelvor/primary/BlockLevelMetrics.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "common/api/BackTrace.h"
#include "common/api/ZVExceptionEx.h"
#include "common/zelvor/primary/SaturatingCast.h"

namespace Zelvor::Primary {

namespace {

constexpr const char* sourceFile = "common/zelvor/primary/BlockLevelMetrics";

// The dye set's relative amplitude of each analog and the smallest of them,
// which scale the channel SNR so that dim analogs count as much as bright
// ones. Without a complete dye set every analog counts alike.
struct RelativeAmplitudes
{
    float A = 1.0f;
    float C = 1.0f;
    float G = 1.0f;
    float T = 1.0f;
    float minimum = 1.0f;
};

// Finds each analog's amplitude by the position of its letter in the base map, so the two header
// lists must run in the same order. With base map CATG and amplitudes 0.5, 0.8, 1, 0.9, C gets
// 0.5, which is also the minimum.
RelativeAmplitudes RelativeAmplitudesOf(const FileHeader& header)
{
    const std::string baseMap = header.BaseMap();
    const std::vector<float> amplitudes = header.RelativeAmplitudes();
    const auto positionOf = [&](char letter) {
        const auto position = baseMap.find(letter);
        // find gives npos for a missing letter, and npos is never below size(), so this one test
        // covers both an absent letter and an amplitude list that is too short.
        return position < amplitudes.size() ? position : std::string::npos;
    };
    const auto a = positionOf('A');
    const auto c = positionOf('C');
    const auto g = positionOf('G');
    const auto t = positionOf('T');
    RelativeAmplitudes result;
    // One missing analog discards the whole set, because mixing real amplitudes with the default 1
    // would weight the analogs unevenly.
    if (a == std::string::npos || c == std::string::npos || g == std::string::npos || t == std::string::npos)
        return result;
    result.A = amplitudes[a];
    result.C = amplitudes[c];
    result.G = amplitudes[g];
    result.T = amplitudes[t];
    result.minimum = std::min({result.A, result.C, result.G, result.T});
    return result;
}

}  // namespace

// Turns one field's raw integers into scaled values, checking that it has
// as many blocks as the rest.
class BlockLevelMetrics::FieldConverter
{
public:
    FieldConverter(const std::vector<std::vector<int>>& raw, const FileHeader& header,
                   MetricFrequency frequency)
        : raw_{raw}, header_{header}, frequency_{frequency}
    {
        // The first non-empty array sets the expected block count; when all are empty it is 0 and
        // conversions yield empty series.
        const auto firstFilled = std::find_if(raw.begin(), raw.end(),
                                              [](const std::vector<int>& values) { return !values.empty(); });
        numBlocks_ = firstFilled == raw.end() ? 0 : firstFilled->size();
    }

    std::vector<float> operator()(MetricFieldName name) const
    {
        const std::vector<int>& values = raw_[name];
        // An empty array fails here too once another field has blocks, so optional fields must be
        // tested for emptiness before they are converted, as ComputeChannelSeries does with the
        // green baseline mean.
        if (values.size() != numBlocks_) {
            throw ZVExceptionEx<std::runtime_error>(
                "Incorectly sized Metric " + MetricFieldName::nameMap().at(name) + " -- Expected " +
                    std::to_string(numBlocks_) + " : Found " + std::to_string(values.size()),
                sourceFile, __LINE__, "operator()", GetBackTrace(100));
        }
        // A field the run does not list has factor 0: its values become
        // infinities and NaN, as the base caller's own reader gives them.
        const float factor = static_cast<float>(ScalingFactor(name));
        std::vector<float> scaled;
        scaled.reserve(values.size());
        // A raw 250 with scaling factor 100 becomes 2.5.
        for (const int value : values) scaled.push_back(static_cast<float>(value) / factor);
        return scaled;
    }

    size_t NumBlocks() const { return numBlocks_; }

private:
    uint16_t ScalingFactor(MetricFieldName name) const
    {
        const std::vector<MetricField>* fields = nullptr;
        switch (frequency_) {
            case MetricFrequency::HF:
                fields = &header_.hfMetricFields_;
                break;
            case MetricFrequency::MF:
                fields = &header_.mfMetricFields_;
                break;
            case MetricFrequency::LF:
                fields = &header_.lfMetricFields_;
                break;
            default:
                throw std::runtime_error("Unknown fieldFrequency");
        }
        const auto field = std::find_if(fields->begin(), fields->end(),
                                        [name](const MetricField& f) { return f.name == name; });
        return field == fields->end() ? 0 : field->scalingFactor;
    }

    // Held by reference: the converter is valid only while the constructor's arguments live, so it
    // must not be kept in the object.
    const std::vector<std::vector<int>>& raw_;
    const FileHeader& header_;
    MetricFrequency frequency_;
    size_t numBlocks_;
};

BlockLevelMetrics::BlockLevelMetrics(const std::vector<std::vector<int>>& raw, const FileHeader& header,
                                     MetricFrequency frequency, bool internal)
    : internal_{internal}, frequency_{frequency}
{
    // Every field below is looked up by its value; a short list would be
    // read past its end.
    if (raw.size() < static_cast<size_t>(MetricFieldName::count)) {
        throw ZVExceptionEx<std::runtime_error>("Expected " + std::to_string(MetricFieldName::count) +
                                                    " metric field arrays, found " +
                                                    std::to_string(raw.size()),
                                                sourceFile, __LINE__, "BlockLevelMetrics", GetBackTrace(5));
    }

    const FieldConverter convert{raw, header, frequency};
    switch (frequency) {
        case MetricFrequency::HF:
            framesPerBlock_ = header.hfMetricFrames_;
            break;
        case MetricFrequency::MF:
            framesPerBlock_ = header.mfMetricFrames_;
            break;
        case MetricFrequency::LF:
            framesPerBlock_ = header.lfMetricFrames_;
            break;
        default:
            // No finished object keeps this 0: for an unknown frequency the first conversion below
            // throws.
            framesPerBlock_ = 0;
    }
    frameRate_ = static_cast<float>(header.frameRateHz_);

    const auto single = [&](MetricFieldName name) {
        return SingleMetric{convert(name), frequency_, frameRate_, framesPerBlock_};
    };
    // These values stay integers: they bypass the converter, so they are neither scaled nor
    // checked against the block count, and may be empty while other series are not.
    const auto copied = [&](MetricFieldName name) {
        return SingleIntMetric{std::vector<int>(raw[name]), frequency_, frameRate_, framesPerBlock_};
    };
    // Converted in the field order A, C, G, T, kept in the analog order.
    const auto analog = [&](MetricFieldName a, MetricFieldName c, MetricFieldName g, MetricFieldName t) {
        AnalogMetric::Data data;
        data.A = convert(a);
        data.C = convert(c);
        data.G = convert(g);
        data.T = convert(t);
        return AnalogMetric{std::move(data), frequency_, frameRate_, framesPerBlock_};
    };

    using F = MetricFieldName;
    numFrames_ = single(F::NUM_FRAMES);
    numPulses_ = single(F::NUM_PULSES);
    pulseWidth_ = single(F::PULSE_WIDTH);
    baseWidth_ = single(F::BASE_WIDTH);
    numSandwiches_ = single(F::NUM_SANDWICHES);
    numHalfSandwiches_ = single(F::NUM_HALF_SANDWICHES);
    numPulseLabelStutters_ = single(F::NUM_PULSE_LABEL_STUTTERS);
    pulseDetectionScore_ = single(F::PULSE_DETECTION_SCORE);
    traceAutocorr_ = single(F::TRACE_AUTOCORR);
    pixelChecksum_ = copied(F::PIXEL_CHECKSUM);
    dmeStatus_ = copied(F::DME_STATUS);
    pkzVar_ = analog(F::PKZVAR_A, F::PKZVAR_C, F::PKZVAR_G, F::PKZVAR_T);
    bpzVar_ = analog(F::BPZVAR_A, F::BPZVAR_C, F::BPZVAR_G, F::BPZVAR_T);
    pkMax_ = analog(F::PKMAX_A, F::PKMAX_C, F::PKMAX_G, F::PKMAX_T);
    pkMid_ = analog(F::PKMID_A, F::PKMID_C, F::PKMID_G, F::PKMID_T);
    pkMidFrames_ = analog(F::PKMID_FRAMES_A, F::PKMID_FRAMES_C, F::PKMID_FRAMES_G, F::PKMID_FRAMES_T);
    numBasesByAnalog_ = analog(F::NUM_BASES_A, F::NUM_BASES_C, F::NUM_BASES_G, F::NUM_BASES_T);

    const auto& byAnalog = numBasesByAnalog_.data;
    std::vector<float> numBases(byAnalog.A.size());
    for (size_t i = 0; i < numBases.size(); ++i)
        numBases[i] = byAnalog.A[i] + byAnalog.C[i] + byAnalog.T[i] + byAnalog.G[i];
    numBases_ = SingleMetric{std::move(numBases), frequency_, frameRate_, framesPerBlock_};

    ComputeChannelSeries(raw, header, convert);
    ComputeBlockSeries();
}

void BlockLevelMetrics::ComputeChannelSeries(const std::vector<std::vector<int>>& raw,
                                             const FileHeader& header, const FieldConverter& convert)
{
    using F = MetricFieldName;
    const RelativeAmplitudes rel = RelativeAmplitudesOf(header);
    const auto& n = numBasesByAnalog_.data;
    const auto& pkMid = pkMid_.data;
    const size_t numBlocks = numBases_.data.size();
    FilterMetric::Data snr{std::vector<float>(numBlocks), std::vector<float>(numBlocks)};
    FilterMetric::Data sd;
    FilterMetric::Data mean;
    FilterMetric::Data angle;

    // Filled green baseline means mark a two-channel run; its other green and red fields must then
    // be filled too, or their conversion throws. Otherwise the single-channel fields are read
    // instead.
    if (!raw[F::BASELINE_GREEN_MEAN].empty()) {
        sd.green = convert(F::BASELINE_GREEN_SD);
        sd.red = convert(F::BASELINE_RED_SD);
        for (size_t i = 0; i < numBlocks; ++i) {
            const float sdRed = sd.red[i];
            const float sdGreen = sd.green[i];
            const float nAC = n.A[i] + n.C[i];
            const float nGT = n.G[i] + n.T[i];
            // The SNRs of A and C are averaged with their base counts as weights, each multiplied
            // by minimum / own amplitude. With 30 A and 10 C, pkMid 100 and 50, sdRed 10 and
            // amplitudes 1 and 0.5 (also the minimum), A adds 30 * 10 / 40 * 0.5 = 3.75 and C adds
            // 10 * 5 / 40 * 1 = 1.25, giving 5. No bases or a zero deviation gives 0 instead of a
            // division by zero.
            snr.red[i] = (sdRed == 0.0f || nAC == 0.0f)
                             ? 0.0f
                             : n.A[i] * (pkMid.A[i] / sdRed) / nAC * rel.minimum / rel.A +
                                   n.C[i] * (pkMid.C[i] / sdRed) / nAC * rel.minimum / rel.C;
            snr.green[i] = (sdGreen == 0.0f || nGT == 0.0f)
                               ? 0.0f
                               : n.G[i] * (pkMid.G[i] / sdGreen) / nGT * rel.minimum / rel.G +
                                     n.T[i] * (pkMid.T[i] / sdGreen) / nGT * rel.minimum / rel.T;
        }
        mean.green = convert(F::BASELINE_GREEN_MEAN);
        mean.red = convert(F::BASELINE_RED_MEAN);
        angle.green = convert(F::ANGLE_GREEN);
        angle.red = convert(F::ANGLE_RED);
    } else {
        sd.green = convert(F::BASELINE_SD);
        // Both filters get the single channel's values so that later steps can read red and green
        // without knowing the run type.
        sd.red = sd.green;
        const auto& total = numBases_.data;
        for (size_t i = 0; i < numBlocks; ++i) {
            const float sdRed = sd.red[i];
            const float sdGreen = sd.green[i];
            float value = 0.0f;
            if (sdRed != 0.0f && sdGreen != 0.0f && total[i] != 0.0f) {
                // All four analogs share one channel here, so each is weighted by its part of all
                // bases in the block, not of its pair, and both filters receive the same sum.
                value = pkMid.A[i] / sdRed * n.A[i] / total[i] * rel.minimum / rel.A +
                        pkMid.C[i] / sdRed * n.C[i] / total[i] * rel.minimum / rel.C +
                        pkMid.T[i] / sdGreen * n.T[i] / total[i] * rel.minimum / rel.T +
                        pkMid.G[i] / sdGreen * n.G[i] / total[i] * rel.minimum / rel.G;
            }
            snr.green[i] = value;
            snr.red[i] = value;
        }
        mean.green = convert(F::BASELINE_MEAN);
        mean.red = mean.green;
        // A single-channel run has no angle; -1 keeps it out of the medians.
        angle.green.assign(convert.NumBlocks(), -1.0f);
        angle.red = angle.green;
    }

    baselineSD_ = FilterMetric{std::move(sd), frequency_, frameRate_, framesPerBlock_};
    channelSnr_ = FilterMetric{std::move(snr), frequency_, frameRate_, framesPerBlock_};
    baselineMean_ = FilterMetric{std::move(mean), frequency_, frameRate_, framesPerBlock_};
    angle_ = FilterMetric{std::move(angle), frequency_, frameRate_, framesPerBlock_};
}

void BlockLevelMetrics::ComputeBlockSeries()
{
    const float blockSeconds = numBasesByAnalog_.BlockSeconds();
    const auto perMinute = [blockSeconds](const std::vector<float>& counts) {
        std::vector<float> rates;
        rates.reserve(counts.size());
        for (const float count : counts) rates.push_back(count * 60.0f / blockSeconds);
        return rates;
    };
    const auto& n = numBasesByAnalog_.data;
    // The braces fill members by position, in the analog order A, C, T, G; writing G before T
    // would swap their rates.
    AnalogMetric::Data rates{perMinute(n.A), perMinute(n.C), perMinute(n.T), perMinute(n.G)};
    baseRate_ = AnalogMetric{std::move(rates), frequency_, frameRate_, framesPerBlock_};

    const auto& pkMid = pkMid_.data;
    const auto& pkMax = pkMax_.data;
    const auto& sd = baselineSD_.data;
    const auto& channelSnr = channelSnr_.data;
    const size_t numBlocks = sd.green.size();
    std::vector<float> minAnalogSnr(numBlocks);
    std::vector<float> maxPkMaxDelta(numBlocks);
    std::vector<float> minChannelSnr(numBlocks);
    for (size_t i = 0; i < numBlocks; ++i) {
        const float sdRed = sd.red[i];
        const float sdGreen = sd.green[i];
        // NaN needs its own test because it compares unequal to 0; it arises when a raw 0 is
        // divided by the factor 0 of an unlisted field.
        const bool redUsable = sdRed != 0.0f && !std::isnan(sdRed);
        const bool greenUsable = sdGreen != 0.0f && !std::isnan(sdGreen);
        // A channel with an unusable deviation contributes 0 for its two analogs, and that 0 takes
        // part in both the minimum and the maximum below.
        const float snrA = redUsable ? pkMid.A[i] / sdRed : 0.0f;
        const float snrC = redUsable ? pkMid.C[i] / sdRed : 0.0f;
        const float snrG = greenUsable ? pkMid.G[i] / sdGreen : 0.0f;
        const float snrT = greenUsable ? pkMid.T[i] / sdGreen : 0.0f;
        const float deltaA = redUsable ? (pkMax.A[i] - pkMid.A[i]) / sdRed : 0.0f;
        const float deltaC = redUsable ? (pkMax.C[i] - pkMid.C[i]) / sdRed : 0.0f;
        const float deltaG = greenUsable ? (pkMax.G[i] - pkMid.G[i]) / sdGreen : 0.0f;
        const float deltaT = greenUsable ? (pkMax.T[i] - pkMid.T[i]) / sdGreen : 0.0f;
        minAnalogSnr[i] = std::min({snrA, snrC, snrG, snrT});
        maxPkMaxDelta[i] = std::max({deltaA, deltaC, deltaG, deltaT});
        // Green 5 and red 7 give 5, while green 0 and red 7 give 7; with neither above 0 the
        // larger is kept.
        const float green = channelSnr.green[i];
        const float red = channelSnr.red[i];
        // A channel without signal must not pull the minimum down to 0.
        if (green > 0.0f && red > 0.0f)
            minChannelSnr[i] = std::min(green, red);
        else
            minChannelSnr[i] = red > green ? red : green;
    }
    minAnalogSnr_ = SingleMetric{std::move(minAnalogSnr), frequency_, frameRate_, framesPerBlock_};
    minChannelSnr_ = SingleMetric{std::move(minChannelSnr), frequency_, frameRate_, framesPerBlock_};
    maxPkMaxDelta_ = SingleMetric{std::move(maxPkMaxDelta), frequency_, frameRate_, framesPerBlock_};

    // Only A, C and T enter these means; G is left out, and the divisor is 3 to match.
    const auto meanOfThree = [](const AnalogMetric::Data& data) {
        std::vector<float> means(data.A.size());
        for (size_t i = 0; i < means.size(); ++i) means[i] = (data.A[i] + data.C[i] + data.T[i]) / 3.0f;
        return means;
    };
    pkzVarMean_ = SingleMetric{meanOfThree(pkzVar_.data), frequency_, frameRate_, framesPerBlock_};
    bpzVarMean_ = SingleMetric{meanOfThree(bpzVar_.data), frequency_, frameRate_, framesPerBlock_};
}

// Adds up the counts until the running total passes position, which counts from 0. With counts 3,
// 0, 4, positions 0 to 2 lie in block 0 and 3 to 6 in block 2. A negative position, or one at or
// past the total of 7, gives 3, the index after the last block with a count.
uint64_t BlockLevelMetrics::BlockOf(const std::vector<float>& counts, int32_t position) const
{
    uint64_t total = 0;
    uint64_t pastLastFilled = 0;
    for (size_t block = 0; block < counts.size(); ++block) {
        // Empty blocks hold no position, and skipping them before the update below keeps trailing
        // ones out of the fallback result.
        if (counts[block] == 0.0f) continue;
        const uint64_t before = total;
        // A count can be infinite or NaN when its field has no scaling factor, and a plain cast of
        // such a float to an integer is undefined.
        total = SaturatingCast<uint64_t>(static_cast<float>(total) + counts[block]);
        if (position >= 0 && before <= static_cast<uint64_t>(position) &&
            total > static_cast<uint64_t>(position))
            return block;
        pastLastFilled = block + 1;
    }
    return pastLastFilled;
}

MetricRegion BlockLevelMetrics::GetMetricRegion(const RegionLabel& label) const
{
    if (label.pulseBegin == 0 && label.pulseEnd == 0) return MetricRegion{0, 0, numPulses_.frequency};
    // Repeated queries for the same interval skip the walk over the blocks; the interval alone
    // serves as key because no method changes the counts after construction.
    if (label.pulseBegin == cachedPulseBegin_ && label.pulseEnd == cachedPulseEnd_) return cachedRegion_;

    // Label positions index pulses in internal mode and bases otherwise, so the counts walked must
    // be of the same kind.
    const std::vector<float>& counts = internal_ ? numPulses_.data : numBases_.data;
    cachedPulseBegin_ = label.pulseBegin;
    cachedPulseEnd_ = label.pulseEnd;
    cachedRegion_ = MetricRegion{BlockOf(counts, label.pulseBegin), BlockOf(counts, label.pulseEnd),
                                 numPulses_.frequency};
    return cachedRegion_;
}

MetricRegion BlockLevelMetrics::GetFullRegion() const
{
    return MetricRegion{0, numPulses_.data.size(), numPulses_.frequency};
}

}  // namespace Zelvor::Primary
