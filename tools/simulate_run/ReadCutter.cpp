/*
 * Turns the adapter, barcode and HQ labels of one simulated ZMW into record pieces. Cutter
 * collects labelled packets in the order its cutting steps yield them, sorts them by start, and
 * lets Route decide which become primary records and which scraps. Subread tags are settled in a
 * step of their own once the stretches are known, because pass direction and barcode pair depend
 * on the ZMW as a whole. Coordinates are half-open offsets into the full read.
 */
#include "tools/simulate_run/ReadCutter.h"

#include <algorithm>
#include <map>
#include <set>

#include "bam/record/LocalContextFlags.h"

namespace Zelvor::Simulation {

namespace {

struct Label
{
    int32_t begin;
    int32_t end;
    int32_t index;
};

// A stretch between two adapters, with what lies on either side of it.
struct Context
{
    int32_t begin = 0;
    int32_t end = 0;
    int32_t barcodeBefore = -1;
    int32_t barcodeAfter = -1;
    bool hasAdapterBefore = false;
    bool hasAdapterAfter = false;
    // Kept when the stretch is clipped at the HQ region and loses its
    // adapter: the pass direction still follows from it.
    int32_t adapterIndexBefore = -1;
    int32_t adapterIndexAfter = -1;
};

struct Packet
{
    char label = 'N';  // 'I' subread, 'A', 'B', 'L', 'F'
    int32_t begin = 0;
    int32_t end = 0;
    // Stays true when a read accuracy of zero turns the label to 'F', so such a stretch still
    // counts when the tags are worked out. Packets made by Add() leave it false.
    bool isSubread = false;  // a stretch between adapters long enough to be a subread
    Context context;
    std::optional<uint8_t> contextFlags;
    std::optional<std::pair<uint16_t, uint16_t>> barcodes;
};

class Cutter
{
public:
    Cutter(const SimulatedZmw& zmw, bool hqRegionFiles, int32_t minSubreadLength)
        : zmw_{zmw},
          hqRegionFiles_{hqRegionFiles},
          minSubreadLength_{minSubreadLength},
          n_{zmw.ReadLength()},
          hqBegin_{zmw.hqBegin},
          hqEnd_{zmw.hqEnd}
    {
        // Labels keep the order of zmw.regions. CutBetweenAdapters needs the adapters in read
        // order, as it measures each stretch from the end of the adapter before it.
        for (const auto& region : zmw.regions) {
            if (region.kind == RegionKind::ADAPTER)
                adapters_.push_back({region.begin, region.end, region.index});
            if (region.kind == RegionKind::BARCODE)
                barcodes_.push_back({region.begin, region.end, region.index});
        }
    }

    std::vector<RecordPiece> Cut()
    {
        if (hqBegin_ == hqEnd_) {
            // No HQ region: the whole read is one low-quality stretch.
            Add('L', 0, n_);
        } else if (hqRegionFiles_) {
            // Add() rather than AddSubread(): the HQ region gets no context flags or barcodes, and
            // neither the minimum length nor the read accuracy can turn it into a scrap.
            Add('I', hqBegin_, hqEnd_);
            AddLowQuality();
        } else if (adapters_.empty()) {
            Context whole;
            whole.begin = hqBegin_;
            whole.end = hqEnd_;
            AddSubread(whole);
            AddSubreadTags();
            AddLowQuality();
        } else {
            CutBetweenAdapters();
            AddSubreadTags();
            AddLowQuality();
        }
        std::stable_sort(packets_.begin(), packets_.end(),
                         [](const Packet& a, const Packet& b) { return a.begin < b.begin; });
        return Route();
    }

private:
    void Add(char label, int32_t begin, int32_t end)
    {
        if (end <= begin) return;
        Packet packet;
        packet.label = label;
        packet.begin = begin;
        packet.end = end;
        packets_.push_back(packet);
    }

    void AddLowQuality()
    {
        Add('L', 0, hqBegin_);
        Add('L', hqEnd_, n_);
    }

    void AddSubread(const Context& context)
    {
        if (context.end <= context.begin) return;
        const bool longEnough = context.end - context.begin >= minSubreadLength_;
        Packet packet;
        packet.label = longEnough ? 'I' : 'F';
        packet.begin = context.begin;
        packet.end = context.end;
        packet.isSubread = longEnough;
        packet.context = context;
        if (packet.label == 'I' && zmw_.readAccuracy == 0.0F) packet.label = 'F';
        uint8_t flags = BAM::NO_LOCAL_CONTEXT;
        if (context.hasAdapterBefore) flags |= BAM::ADAPTER_BEFORE;
        if (context.hasAdapterAfter) flags |= BAM::ADAPTER_AFTER;
        if (context.barcodeBefore != -1) flags |= BAM::BARCODE_BEFORE;
        if (context.barcodeAfter != -1) flags |= BAM::BARCODE_AFTER;
        packet.contextFlags = flags;
        packets_.push_back(packet);
    }

    // Half-open ranges that only touch do not overlap: an adapter at [300, 345) lies outside an HQ
    // region that starts at 345.
    static bool Overlaps(int32_t begin, int32_t end, int32_t hqBegin, int32_t hqEnd)
    {
        return begin < hqEnd && end > hqBegin;
    }

    void CutBetweenAdapters()
    {
        for (const auto& adapter : adapters_)
            if (Overlaps(adapter.begin, adapter.end, hqBegin_, hqEnd_))
                Add('A', std::max(adapter.begin, hqBegin_), std::min(adapter.end, hqEnd_));
        for (const auto& barcode : barcodes_)
            if (Overlaps(barcode.begin, barcode.end, hqBegin_, hqEnd_))
                Add('B', std::max(barcode.begin, hqBegin_), std::min(barcode.end, hqEnd_));

        // The stretches between adapters; the one in front of the first
        // adapter has no adapter before it.
        std::vector<Context> contexts;
        // Adapters [300, 345) and [700, 745) in a read of 1000 give the stretches [0, 300), [345,
        // 700) and [745, 1000). A value of 0 means that no adapter has been passed yet, so it
        // doubles as the test for an adapter in front.
        int32_t previous = 0;
        for (size_t i = 0; i < adapters_.size(); ++i) {
            if (adapters_[i].begin - previous > 0) {
                Context c;
                c.begin = previous;
                c.end = adapters_[i].begin;
                c.hasAdapterAfter = true;
                c.adapterIndexAfter = adapters_[i].index;
                if (previous != 0) {
                    c.hasAdapterBefore = true;
                    c.adapterIndexBefore = adapters_[i - 1].index;
                }
                contexts.push_back(c);
            }
            previous = adapters_[i].end;
        }
        Context last;
        last.begin = previous;
        last.end = n_;
        last.hasAdapterBefore = true;
        last.adapterIndexBefore = adapters_.back().index;
        // Added even when the last adapter ends the read; the empty stretch then starts no earlier
        // than the HQ end and is passed over below.
        contexts.push_back(last);

        // Barcodes next to an adapter are cut off the stretch they border.
        for (const auto& barcode : barcodes_) {
            // Only a barcode that shares an exact boundary with a stretch trims it: [345, 361)
            // moves the start of [345, 700) to 361, and [684, 700) moves its end to 684. A stretch
            // that is nothing but one barcode has both ends moved, so [345, 361) ends up with
            // begin 361 and end 345 and is erased.
            for (auto c = contexts.begin(); c != contexts.end();) {
                if (c->end == barcode.end) {
                    c->end = barcode.begin;
                    c->barcodeAfter = barcode.index;
                }
                if (barcode.begin == c->begin) {
                    c->begin = barcode.end;
                    c->barcodeBefore = barcode.index;
                }
                c = c->end < c->begin ? contexts.erase(c) : c + 1;
            }
        }

        for (auto c : contexts) {
            if (!(c.begin < hqEnd_ && hqBegin_ < c.end)) continue;
            // What came before a stretch starting at or ahead of the HQ region lies outside that
            // region, so its flags go, even when the two starts are equal. With HQ [400, 900), the
            // stretch [361, 684) becomes [400, 684) and keeps only what follows it.
            if (c.begin <= hqBegin_) {
                c.hasAdapterBefore = false;
                c.barcodeBefore = -1;
                c.begin = hqBegin_;
            }
            if (hqEnd_ <= c.end) {
                c.hasAdapterAfter = false;
                c.barcodeAfter = -1;
                c.end = hqEnd_;
            }
            AddSubread(c);
        }
    }

    // Pass directions from two adapter sequences, and the barcode pair that
    // the subreads agree on.
    void AddSubreadTags()
    {
        std::set<int32_t> adapterIndexes;
        for (const auto& p : packets_) {
            if (!p.isSubread) continue;
            for (const auto index : {p.context.adapterIndexBefore, p.context.adapterIndexAfter})
                if (index != -1) adapterIndexes.insert(index);
        }
        // Telling the two ends of the insert apart takes exactly two different adapter indexes;
        // with any other number no pass flag is set.
        if (adapterIndexes.size() == 2) {
            const auto lo = *adapterIndexes.begin();
            const auto hi = *adapterIndexes.rbegin();
            for (auto& p : packets_) {
                if (!p.isSubread) continue;
                // With indexes 0 and 1, a stretch after 0 or before 1 is forward, and one after 1
                // or before 0 is reverse, so one known side is enough. The forward test wins if
                // both hold. Dereferencing the flags relies on AddSubread setting them whenever it
                // sets isSubread.
                if (p.context.adapterIndexBefore == lo || p.context.adapterIndexAfter == hi)
                    p.contextFlags = *p.contextFlags | BAM::FORWARD_PASS;
                else if (p.context.adapterIndexBefore == hi || p.context.adapterIndexAfter == lo)
                    p.contextFlags = *p.contextFlags | BAM::REVERSE_PASS;
            }
        }

        std::map<std::pair<int32_t, int32_t>, int> pairs;
        for (const auto& p : packets_) {
            if (!p.isSubread || (p.context.barcodeBefore == -1 && p.context.barcodeAfter == -1)) continue;
            const auto c = p.context.barcodeBefore != -1 ? p.context.barcodeBefore : p.context.barcodeAfter;
            ++pairs[{c, c}];
        }
        // Subreads without a barcode have no vote but still receive the result: barcodes 5, none
        // and 5 give all three the pair (5, 5), while 5 and 6 leave the ZMW without a pair.
        if (pairs.size() != 1) return;
        const auto [first, second] = pairs.begin()->first;
        for (auto& p : packets_)
            if (p.isSubread)
                p.barcodes = std::make_pair(static_cast<uint16_t>(first), static_cast<uint16_t>(second));
    }

    std::vector<RecordPiece> Route() const
    {
        std::vector<RecordPiece> pieces;
        pieces.reserve(packets_.size());
        for (const auto& p : packets_) {
            RecordPiece piece;
            piece.begin = p.begin;
            piece.end = p.end;
            piece.zmwType = zmw_.isControl ? 'C' : 'N';
            if (p.label != 'I')
                piece.scrapRegion = p.label;
            else if (zmw_.isControl)
                piece.scrapRegion = 'F';  // control subreads are filtered out of the primary file
            // IsPrimary() tests scrapRegion, so that has to be settled first. Flags and barcodes
            // worked out for filtered stretches are left behind here.
            if (piece.IsPrimary()) {
                piece.contextFlags = p.contextFlags;
                piece.barcodes = p.barcodes;
                if (p.barcodes) piece.barcodeQuality = zmw_.barcodeQuality;
            }
            pieces.push_back(piece);
        }
        return pieces;
    }

    // Held by reference, so the ZMW must outlive the Cutter; CutRead uses a temporary one within a
    // single expression.
    const SimulatedZmw& zmw_;
    bool hqRegionFiles_;
    int32_t minSubreadLength_;
    int32_t n_;
    int32_t hqBegin_;
    int32_t hqEnd_;
    std::vector<Label> adapters_;
    std::vector<Label> barcodes_;
    std::vector<Packet> packets_;
};

}  // namespace

std::vector<RecordPiece> CutRead(const SimulatedZmw& zmw, const bool hqRegionFiles,
                                 const int32_t minSubreadLength)
{
    return Cutter{zmw, hqRegionFiles, minSubreadLength}.Cut();
}

}  // namespace Zelvor::Simulation
