#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <vector>

#include <boost/numeric/conversion/cast.hpp>

#include "postprimary/labelling/SubreadLabeler.h"
#include "postprimary/labelling/SubreadSplitter.h"

namespace Zelvor::Primary::Postprimary {

namespace {

using T = RegionLabelType;

// A context over [begin, end) with no adapter or barcode on either side.
SubreadContext PlainContext(int32_t begin, int32_t end, T type)
{
    SubreadContext context;
    context.begin = begin;
    context.end = end;
    context.type = type;
    return context;
}

T SubreadOrFiltered(int64_t length, int32_t minSubreadLength, const ProductivityInfo& info)
{
    return length >= minSubreadLength && info.productivity == ProductivityClass::P1 ? T::INSERT : T::FILTERED;
}

bool InputFiltered(const RegionLabels& labels, int32_t begin, int32_t end)
{
    return std::any_of(labels.filtered.begin(), labels.filtered.end(),
                       [&](const RegionLabel& f) { return f.begin == begin && f.end == end; });
}

// Contexts between consecutive adapters, and one after the last. Adapters
// must be in read order.
std::vector<SubreadContext> ContextsBetweenAdapters(const std::vector<RegionLabel>& adapters, int32_t n)
{
    std::vector<SubreadContext> contexts;
    contexts.reserve(adapters.size() + 1);
    int32_t prev = 0;
    for (size_t i = 0; i < adapters.size(); ++i) {
        const RegionLabel& a = adapters[i];
        if (static_cast<int64_t>(a.begin) - prev > 0) {
            SubreadContext c = PlainContext(prev, a.begin, T::NONE);
            c.hasAdapterAfter = true;
            c.adapterIndexAfter = a.sequenceIndex;
            c.accuracyAfter = a.accuracy;
            c.flankScoreAfter = a.flankScore;
            // From the read start there is no adapter before, even when one
            // ended at base 0.
            if (prev != 0) {
                const RegionLabel& before = adapters[i - 1];
                c.hasAdapterBefore = true;
                c.adapterIndexBefore = before.sequenceIndex;
                c.accuracyBefore = before.accuracy;
                c.flankScoreBefore = before.flankScore;
            }
            contexts.push_back(c);
        }
        prev = a.end;
    }
    // May be empty or reversed when the last adapter reaches the read end;
    // it then lies outside the HQ region and is skipped.
    SubreadContext last = PlainContext(prev, n, T::NONE);
    last.hasAdapterBefore = true;
    last.adapterIndexBefore = adapters.back().sequenceIndex;
    last.accuracyBefore = adapters.back().accuracy;
    last.flankScoreBefore = adapters.back().flankScore;
    contexts.push_back(last);
    return contexts;
}

// A barcode is cut off the stretch it borders. Within the HQ region, the
// only part written, a barcode that reaches an HQ end borders the stretch
// that reaches the same end, whatever lies beyond: an input run gives such
// barcodes clipped to the HQ region and without the adapter past them, so
// their ends meet no adapter or read end.
void TrimBarcodes(std::vector<SubreadContext>& contexts, const std::vector<RegionLabel>& barcodes, int32_t hqBegin,
                  int32_t hqEnd)
{
    const auto reachesHqEnd = [hqEnd](int32_t begin, int32_t end) { return begin < hqEnd && hqEnd <= end; };
    const auto reachesHqBegin = [hqBegin](int32_t begin, int32_t end) { return begin <= hqBegin && hqBegin < end; };
    for (const RegionLabel& b : barcodes) {
        for (auto it = contexts.begin(); it != contexts.end();) {
            SubreadContext& c = *it;
            if (c.end == b.end || (reachesHqEnd(b.begin, b.end) && reachesHqEnd(c.begin, c.end))) {
                c.end = b.begin;
                c.barcodeAfter = b.sequenceIndex;
            }
            if (b.begin == c.begin || (reachesHqBegin(b.begin, b.end) && reachesHqBegin(c.begin, c.end))) {
                c.begin = b.end;
                c.barcodeBefore = b.sequenceIndex;
            }
            if (c.end < c.begin)
                it = contexts.erase(it);
            else
                ++it;
        }
    }
}

}  // namespace

std::vector<ResultPacket> SubreadLabeler::ReadToResultPacket(const ProductivityInfo& info, const EventData& events,
                                                             const RegionLabels& labels,
                                                             std::optional<double> barcodeQuality,
                                                             const ControlMetrics& control) const
{
    const UserParameters& user = *user_;
    const std::string& movieName = rmd_->movieName;
    const bool noBam = user.noBam;
    const RegionLabel& hq = labels.hqRegion;
    const int32_t hqBegin = hq.begin;
    const int32_t hqEnd = hq.end;
    const auto n = static_cast<int32_t>(events.NumBases());

    std::vector<ResultPacket> result;
    // Signed positions become the splitter's unsigned ones with their sign,
    // so a negative one is reported as outside the read.
    const auto cut = [&](int64_t begin, int64_t end, T type) {
        return SubreadSplitter::PartialReadToResultPacket(info, events, static_cast<uint64_t>(begin),
                                                          static_cast<uint64_t>(end), type, noBam, movieName);
    };
    const auto cutContext = [&](const SubreadContext& context) {
        return SubreadSplitter::PartialReadToResultPacket(info, events, context, noBam, movieName);
    };
    const auto addUnlessEmpty = [&result](ResultPacket&& packet) {
        if (packet.length > 0) result.push_back(std::move(packet));
    };
    const auto addLowQualityScraps = [&]() {
        if (hqBegin != 0) addUnlessEmpty(cut(0, hqBegin, T::LQREGION));
        if (hqEnd != n) addUnlessEmpty(cut(hqEnd, n, T::LQREGION));
    };
    const auto addSubreadTags = [&](std::vector<ResultPacket>& packets) {
        if (!labels.contextFlags.empty()) ApplyInputContextFlags(packets, labels.contextFlags, labels.filtered);
        AddSubreadTags(barcodeQuality, packets, !labels.contextFlags.empty(), user.adpqc,
                       user.asymmetricBarcodes.load(), labels.inputBarcodes);
    };

    if (hqBegin == hqEnd || user.polymeraseReadMode) {
        if (user.polymeraseReadMode) {
            addUnlessEmpty(cutContext(PlainContext(0, n, T::POLYMERASEREAD)));
        } else if (!user.hqRegionMode) {
            addUnlessEmpty(cutContext(PlainContext(0, n, T::LQREGION)));
        } else {
            addLowQualityScraps();
        }
    } else if (!labels.adapters.empty()) {
        // Scraps of the labels that overlap the HQ region, clipped to it.
        // Zero-length ones are real calls and are kept; a reversed label
        // yields the splitter's empty 'N' packet, which would make the
        // writer drop the whole ZMW, so it is left out.
        const auto addScraps = [&](const std::vector<RegionLabel>& list, T type) {
            result.reserve(result.size() + list.size());
            for (const RegionLabel& label : list) {
                if (!(label.begin < hqEnd && label.end > hqBegin)) continue;
                ResultPacket packet = cut(std::max(label.begin, hqBegin), std::min(label.end, hqEnd), type);
                if (packet.type != T::NONE) result.push_back(std::move(packet));
            }
        };
        addScraps(labels.adapters, T::ADAPTER);
        if (!labels.barcodes.empty()) addScraps(labels.barcodes, T::BARCODE);

        std::vector<SubreadContext> contexts = ContextsBetweenAdapters(labels.adapters, n);
        if (!labels.barcodes.empty()) TrimBarcodes(contexts, labels.barcodes, hqBegin, hqEnd);

        for (SubreadContext& c : contexts) {
            if (!(c.begin < hqEnd && hqBegin < c.end)) continue;
            if (c.begin <= hqBegin) {
                c.hasAdapterBefore = false;
                c.barcodeBefore = -1;
                c.begin = hqBegin;
            }
            if (hqEnd <= c.end) {
                c.hasAdapterAfter = false;
                c.barcodeAfter = -1;
                c.end = hqEnd;
            }
            const bool inputFiltered = InputFiltered(labels, c.begin, c.end);
            c.type = SubreadOrFiltered(static_cast<int64_t>(c.end) - c.begin, user.minSubreadLength, info);
            ResultPacket packet = cutContext(c);
            if (!inputFiltered && c.type == T::FILTERED) packet.newlyFiltered = true;
            addUnlessEmpty(std::move(packet));
        }
        addSubreadTags(result);
        addLowQualityScraps();
    } else {
        const bool inputFiltered = InputFiltered(labels, hqBegin, hqEnd);
        ResultPacket packet =
            user.hqRegionMode
                ? cut(hqBegin, hqEnd, T::INSERT)
                : cutContext(PlainContext(
                      hqBegin, hqEnd,
                      SubreadOrFiltered(static_cast<int64_t>(hqEnd) - hqBegin, user.minSubreadLength, info)));
        if (!inputFiltered && packet.type == T::FILTERED) packet.newlyFiltered = true;
        // An HQ region takes no tag pass; the barcodes its input record
        // carries go on with it.
        if (user.hqRegionMode && labels.inputBarcodes && !noBam) {
            packet.tags["bc"] = std::vector<uint16_t>{boost::numeric_cast<uint16_t>(labels.inputBarcodes->first),
                                                      boost::numeric_cast<uint16_t>(labels.inputBarcodes->second)};
            if (barcodeQuality) packet.tags["bq"] = static_cast<int32_t>(*barcodeQuality);
        }
        addUnlessEmpty(std::move(packet));
        if (!user.hqRegionMode) addSubreadTags(result);
        addLowQualityScraps();
    }

    if (control.isControl) {
        const bool stageMetrics = user.addControlMetricsTag && controlsLoaded_;
        std::string metrics;
        if (stageMetrics) {
            std::ostringstream text;
            text.precision(4);
            text << control.length << "," << control.score;
            metrics = text.str();
        }
        for (ResultPacket& packet : result) {
            packet.isControl = true;
            if (stageMetrics && packet.context.type == T::INSERT) packet.tags["cm"] = metrics;
        }
    }

    std::stable_sort(result.begin(), result.end(),
                     [](const ResultPacket& a, const ResultPacket& b) { return a.startIndex < b.startIndex; });
    return result;
}

}  // namespace Zelvor::Primary::Postprimary
