/*
 * Stages the subread tags on packets that have already been cut, changing them in place. Input cx
 * values, when there are any, are handed out first by position. AddSubreadTags then sets the pass
 * direction, from two adapter sequences or else from asymmetric barcodes, and writes ad, bc and
 * bq. Both passes need the stretches between adapters in read order, because input flags and
 * alternating directions are assigned by counting.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <boost/numeric/conversion/cast.hpp>

#include "bam/record/LocalContextFlags.h"
#include "postprimary/labelling/ContextFlagsMismatch.h"
#include "postprimary/labelling/SubreadLabeler.h"

namespace Zelvor::Primary::Postprimary {

namespace {

// A subread for these passes even when a read accuracy of 0 made it 'F'.
bool IsSubread(const ResultPacket& packet)
{
    // Reads the context's type because the splitter lowers only packet.type for a zero accuracy;
    // the context keeps what was asked for.
    return packet.context.type == RegionLabelType::INSERT;
}

void StageDirection(ResultPacket& packet, BAM::LocalContextFlags direction)
{
    // Starts from localContext, not from the current tag, so a second call replaces the direction
    // instead of mixing both. It would also overwrite a cx value taken from the input, so callers
    // must rule that out first.
    packet.tags["cx"] = static_cast<uint8_t>(packet.localContext | direction);
}

void WriteAdapterSide(std::ostringstream& text, int32_t index, float accuracy, int32_t flankScore)
{
    // Index -1 stands for no adapter on this side; accuracy and score are then meaningless and are
    // left out.
    if (index == -1) {
        text << ".";
    } else {
        text << index << "," << accuracy << "," << flankScore;
    }
}

int32_t RoundHalfAwayFromZero(double value)
{
    // The cast truncates toward zero, so the half is added away from zero: 2.5 becomes 3 and -2.5
    // becomes -3. The result must fit in int32_t.
    return static_cast<int32_t>(value >= 0 ? value + 0.5 : value - 0.5);
}

}  // namespace

void SubreadLabeler::ApplyInputContextFlags(std::vector<ResultPacket>& packets, const std::vector<uint8_t>& flags,
                                            const std::vector<RegionLabel>& inputFiltered)
{
    const auto wasFiltered = [&inputFiltered](const SubreadContext& c) {
        // Only an exact match of both bounds counts, which works because contexts are clipped to
        // the HQ region before they are cut.
        return std::any_of(inputFiltered.begin(), inputFiltered.end(),
                           [&c](const RegionLabel& f) { return f.begin == c.begin && f.end == c.end; });
    };
    // Counts the stretches that had a cx value in the input. With three flags and the second
    // stretch newly filtered, the first and third subreads take flags 0 and 2.
    size_t k = 0;
    for (ResultPacket& packet : packets) {
        if (packet.context.type == RegionLabelType::INSERT) {
            // A shorter minimum subread length lets a stretch the input
            // filtered through; its cx stays the one the splitter staged.
            if (wasFiltered(packet.context)) continue;
            // Counting goes on past the last flag, so the mismatch below can report the full
            // number of subreads.
            if (k < flags.size()) packet.tags["cx"] = flags[k];
            ++k;
        } else if (packet.context.type == RegionLabelType::FILTERED && packet.newlyFiltered) {
            // It carried a cx value in the input although it is filtered now.
            ++k;
        }
    }
    if (k != flags.size()) {
        const std::string name = packets.empty() ? std::string{} : packets.front().record.FullName();
        // The fixed text takes 38 characters and two 64-bit numbers at most 40, so the message
        // fits with its terminator.
        char counts[100];
        std::snprintf(counts, sizeof counts, "#cx %lu tags and #subreads %lu are different",
                      static_cast<unsigned long>(flags.size()), static_cast<unsigned long>(k));
        throw ContextFlagsMismatch(name + counts, flags.size(), k);
    }
}

void SubreadLabeler::AddSubreadTags(std::optional<double> barcodeQuality, std::vector<ResultPacket>& packets,
                                    bool hasInputFlags, bool adpqc, int32_t asymmetric,
                                    const std::optional<std::pair<int32_t, int32_t>>& inputBarcodes)
{
    // Distinct sequence indexes over the whole ZMW; one index gives no strand information, and no
    // index means no adapter was seen.
    std::set<int32_t> adapterIndexes;
    for (const ResultPacket& packet : packets) {
        if (!IsSubread(packet)) continue;
        // A subread clipped at the HQ region keeps its adapter's index.
        if (packet.context.adapterIndexBefore != -1) adapterIndexes.insert(packet.context.adapterIndexBefore);
        if (packet.context.adapterIndexAfter != -1) adapterIndexes.insert(packet.context.adapterIndexAfter);
    }
    if (adapterIndexes.size() > 2) throw std::runtime_error("Not aware of a scenario with three adapters");

    // Two different adapter sequences tell the strand of each pass.
    const bool twoAdapters = adapterIndexes.size() == 2 && !hasInputFlags;
    if (twoAdapters) {
        const int32_t lo = *adapterIndexes.begin();
        const int32_t hi = *adapterIndexes.rbegin();
        for (ResultPacket& packet : packets) {
            if (!IsSubread(packet)) continue;
            const SubreadContext& c = packet.context;
            // With indexes 0 and 1, a subread from 0 to 1 is forward and the next, from 1 to 0, is
            // reverse. One known side is enough: a first subread with only adapter 0 after it is
            // reverse.
            if (c.adapterIndexBefore == lo || c.adapterIndexAfter == hi)
                StageDirection(packet, BAM::FORWARD_PASS);
            else if (c.adapterIndexBefore == hi || c.adapterIndexAfter == lo)
                StageDirection(packet, BAM::REVERSE_PASS);
        }
    }

    if (adpqc) {
        for (ResultPacket& packet : packets) {
            if (!IsSubread(packet)) continue;
            const SubreadContext& c = packet.context;
            std::ostringstream text;
            // Four significant digits: no adapter before, then index 1 with accuracy 0.91234 and
            // score 57, gives ".;1,0.9123,57".
            text.precision(4);
            WriteAdapterSide(text, c.adapterIndexBefore, c.accuracyBefore, c.flankScoreBefore);
            text << ";";
            WriteAdapterSide(text, c.adapterIndexAfter, c.accuracyAfter, c.flankScoreAfter);
            packet.tags["ad"] = text.str();
        }
    }

    bool isAsymmetric = asymmetric == 1;
    std::pair<int32_t, int32_t> zmwPair;
    if (inputBarcodes) {
        // The pair the input carries, whatever the labels around each subread
        // say: a pair made up from their indexes would be one it never had.
        zmwPair = *inputBarcodes;
        isAsymmetric = isAsymmetric || zmwPair.first != zmwPair.second;
    } else {
        // Without an input pair, the labels around the subreads must agree on one. The barcode
        // before a subread takes precedence over the one after; index 5 gives (5, 5), or (4, 5)
        // when asymmetric.
        std::map<std::pair<int32_t, int32_t>, std::vector<const SubreadContext*>> pairs;
        for (const ResultPacket& packet : packets) {
            if (!IsSubread(packet)) continue;
            const SubreadContext& c = packet.context;
            if (c.barcodeBefore == -1 && c.barcodeAfter == -1) continue;
            const int32_t b = c.barcodeBefore != -1 ? c.barcodeBefore : c.barcodeAfter;
            // Asymmetric barcodes pair up: even index left, odd index right.
            const std::pair<int32_t, int32_t> pair = !isAsymmetric ? std::make_pair(b, b)
                                                     : b % 2 == 0  ? std::make_pair(b, b + 1)
                                                                   : std::make_pair(b - 1, b);
            pairs[pair].push_back(&c);
        }
        // Conflicting symmetric pairs, such as (3, 3) and (7, 7), are all erased, while
        // conflicting asymmetric ones all stay. Either way the count is not 1, and the ZMW gets no
        // bc, bq or barcode direction.
        if (pairs.size() > 1)
            std::erase_if(pairs, [](const auto& entry) { return entry.first.first == entry.first.second; });
        if (pairs.size() != 1) return;
        zmwPair = pairs.begin()->first;
    }

    const auto [first, second] = zmwPair;
    // numeric_cast throws for an index that is negative or above 65535, where a plain cast would
    // wrap to another barcode.
    const std::vector<uint16_t> bc{boost::numeric_cast<uint16_t>(first), boost::numeric_cast<uint16_t>(second)};
    // Directions already known from the input or from two adapters win; staging here would
    // overwrite them.
    const bool directionFromBarcodes = isAsymmetric && !twoAdapters && !hasInputFlags;
    bool toggle = true;
    for (ResultPacket& packet : packets) {
        if (!IsSubread(packet)) continue;
        if (directionFromBarcodes) {
            const SubreadContext& c = packet.context;
            BAM::LocalContextFlags direction;
            if (c.barcodeBefore != -1) {
                // For the pair (4, 5), barcode 4 before the subread means forward and barcode 5
                // means reverse.
                direction = c.barcodeBefore == first ? BAM::FORWARD_PASS : BAM::REVERSE_PASS;
            } else if (c.barcodeAfter != -1) {
                direction = BAM::REVERSE_PASS;
            } else {
                // No barcode of its own: passes alternate, starting reverse.
                direction = toggle ? BAM::REVERSE_PASS : BAM::FORWARD_PASS;
                // Flips only for subreads without a barcode, so those in between do not disturb
                // the alternation.
                toggle = !toggle;
            }
            StageDirection(packet, direction);
        }
        // Goes on every subread of the ZMW, including those with no barcode beside them.
        packet.tags["bc"] = bc;
        // No score is made up for a pair that came without one.
        if (barcodeQuality) packet.tags["bq"] = RoundHalfAwayFromZero(*barcodeQuality);
    }
}

}  // namespace Zelvor::Primary::Postprimary
