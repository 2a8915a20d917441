/*
 * Cuts 400 pseudo-random labelled reads and checks that the resulting packets, laid end to end,
 * give back the read they came from. Each trial draws a read length, labels and modes, sends them
 * through a Cutter, and builds one uncut packet over the same event data as the yardstick. Bases,
 * qualities and the joined array and string tags of the pieces must equal those of the uncut
 * packet. The random engine is shared by all trials, so adding or removing one draw changes the
 * reads after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <boost/variant/static_visitor.hpp>

#include "postprimary/labelling/SubreadSplitter.h"
#include "tests/postprimary/labelling/ReadCuttingFixture.h"

namespace Zelvor::Test {
namespace {

using Primary::Postprimary::SubreadSplitter;

// Appends a string or array tag's values to an accumulated tag of its kind.
struct Appender : boost::static_visitor<void>
{
    // Held by reference: the const call operator can still write through it, and the tag must
    // outlive the visitor.
    BAM::Tag& acc;
    explicit Appender(BAM::Tag& a) : acc{a} {}

    template <typename V>
    void operator()(const V& value) const
    {
        if constexpr (std::is_same_v<V, std::string>) {
            // A tag just created by joined[name] is blank, so the first piece is joined to an
            // empty string.
            acc = (acc.IsBlank() ? std::string{} : acc.ToString()) + value;
        } else if constexpr (requires { value.begin(); }) {
            // Scalars have no begin() and leave acc as it was. For arrays, boost::get throws if
            // the pieces so far had another element type, so a tag that changes type between
            // packets fails the test.
            V joined = acc.IsBlank() ? V{} : boost::get<V>(acc.Data());
            joined.insert(joined.end(), value.begin(), value.end());
            acc = std::move(joined);
        }
    }
};

struct RandomRead
{
    size_t n;
    RegionLabels labels;
    ProductivityInfo info;
    bool hqRegionMode;
    bool noBam;
};

// A labelled read as adapter calling or the input would give it: adapters
// in read order without overlaps (some of zero length), barcodes at the ends
// of the stretches between them, an HQ region anywhere in the read, and
// sometimes the labels clipped to that region as an input run gives them.
RandomRead MakeRandomRead(std::mt19937& random)
{
    const auto uniform = [&random](int64_t lo, int64_t hi) {
        return static_cast<int32_t>(std::uniform_int_distribution<int64_t>{lo, hi}(random));
    };
    RandomRead read;
    read.n = static_cast<size_t>(uniform(1, 1200));
    const auto n = static_cast<int32_t>(read.n);

    std::vector<int32_t> cuts;
    for (int k = uniform(0, 8); k > 0; --k) cuts.push_back(uniform(0, n));
    cuts.push_back(uniform(0, n));  // an odd count is evened out below
    std::sort(cuts.begin(), cuts.end());
    // Dropping the largest cut leaves pairs: k = 2 gives three cuts and one adapter, k = 0 gives
    // one cut and no adapter.
    if (cuts.size() % 2 == 1) cuts.pop_back();
    for (size_t i = 0; i + 1 < cuts.size(); i += 2) {
        // One adapter in five is made to end where it begins.
        const int32_t end = uniform(0, 4) == 0 ? cuts[i] : cuts[i + 1];
        read.labels.adapters.push_back(Adapter(cuts[i], end, uniform(0, 1), 0.8f, uniform(-1, 100)));
    }

    if (!read.labels.adapters.empty()) {
        int32_t gapBegin = 0;
        // One turn more than there are adapters, for the stretch from the last adapter to the read
        // end.
        for (size_t i = 0; i <= read.labels.adapters.size(); ++i) {
            const int32_t gapEnd = i < read.labels.adapters.size() ? read.labels.adapters[i].begin : n;
            const int32_t gap = gapEnd - gapBegin;
            if (gap > 0) {
                const int32_t left = uniform(0, 2) == 0 ? uniform(1, gap) : 0;
                // The right barcode draws only from what the left one leaves, so the two cannot
                // overlap: in a gap of 20 with left = 12 it gets 1 to 8 bases.
                const int32_t right = uniform(0, 2) == 0 && left < gap ? uniform(1, gap - left) : 0;
                if (left > 0) read.labels.barcodes.push_back(Barcode(gapBegin, gapBegin + left, uniform(0, 3)));
                if (right > 0) read.labels.barcodes.push_back(Barcode(gapEnd - right, gapEnd, uniform(0, 3)));
            }
            if (i < read.labels.adapters.size()) gapBegin = read.labels.adapters[i].end;
        }
    }

    switch (uniform(0, 4)) {
        case 0: read.labels.hqRegion = Hq(0, 0); break;
        case 1: read.labels.hqRegion = Hq(0, n); break;
        default: {
            const int32_t a = uniform(0, n);
            const int32_t b = uniform(0, n);
            read.labels.hqRegion = Hq(std::min(a, b), std::max(a, b));
        }
    }
    // An input run carries only what lies in its HQ region: labels cut by an
    // HQ end come back clipped to it, those outside are gone.
    if (uniform(0, 2) == 0 && read.labels.hqRegion.begin < read.labels.hqRegion.end) {
        const int32_t hqBegin = read.labels.hqRegion.begin;
        const int32_t hqEnd = read.labels.hqRegion.end;
        for (auto* list : {&read.labels.adapters, &read.labels.barcodes}) {
            std::vector<RegionLabel> kept;
            for (RegionLabel label : *list) {
                // Half-open overlap: a label that only touches the region is dropped. For Hq(50,
                // 950) a zero-length label at 400 stays, one at 50 or 950 goes.
                if (!(label.begin < hqEnd && label.end > hqBegin)) continue;
                label.begin = std::max(label.begin, hqBegin);
                label.end = std::min(label.end, hqEnd);
                kept.push_back(label);
            }
            *list = std::move(kept);
        }
    }
    if (uniform(0, 3) == 0) {
        const int32_t a = uniform(0, n);
        read.labels.filtered.push_back(RegionLabel{a, uniform(a, n), 42.0, 0, RegionLabelType::FILTERED});
    }

    read.info = P1Info(uniform(0, 5) == 0 ? 0.0f : 0.85f);
    read.info.productivity = static_cast<ProductivityClass>(uniform(0, 2));
    read.hqRegionMode = uniform(0, 3) == 0;
    read.noBam = uniform(0, 3) == 0;
    return read;
}

TEST(ReadCuttingPropertyTest, PacketsTileTheReadAndCarryItsDataInOrder)
{
    std::mt19937 random{20240617};
    for (int trial = 0; trial < 400; ++trial) {
        const RandomRead read = MakeRandomRead(random);
        // Even trials carry pulse data, odd ones base data; the tag count at the end relies on
        // this same parity.
        const EventData events = trial % 2 == 0 ? PulseRead(read.n, static_cast<uint32_t>(trial))
                                                : BaseRead(read.n);
        Cutter cutter;
        cutter.user->hqRegionMode = read.hqRegionMode;
        cutter.user->noBam = read.noBam;
        cutter.user->asymmetricBarcodes = trial % 3 == 0 ? 1 : 0;
        SCOPED_TRACE("trial " + std::to_string(trial));

        const auto packets = cutter.Cut(read.labels, events, read.info, 30.0);

        const ResultPacket whole = SubreadSplitter::PartialReadToResultPacket(
            read.info, events, 0, read.n, RegionLabelType::POLYMERASEREAD, false, "m1");
        std::string bases;
        std::string qualities;
        BAM::TagCollection joined;
        // Each packet must start where the one before ended, which rules out gaps and overlaps;
        // the total checked after the loop catches a missing tail.
        int64_t expectedStart = 0;
        for (const ResultPacket& p : packets) {
            ASSERT_NE(p.type, RegionLabelType::NONE);
            ASSERT_EQ(p.startIndex, expectedStart) << Describe(packets);
            expectedStart += static_cast<int64_t>(p.length);
            ASSERT_EQ(p.bases.size(), p.length);
            bases += p.bases;
            qualities += p.qualities;
            if (read.noBam) {
                EXPECT_TRUE(p.record.FullName().empty());
                continue;
            }
            EXPECT_EQ(p.record.Impl().Sequence(), p.bases);
            for (const auto& [name, tag] : whole.tags) {
                // at() throws if a packet lacks the tag, so one dropped from a single piece cannot
                // pass.
                if (tag.IsArray() && name != "sn") boost::apply_visitor(Appender{joined[name]}, p.tags.at(name).Data());
                if (tag.Kind() == BAM::TagKind::STRING) boost::apply_visitor(Appender{joined[name]}, p.tags.at(name).Data());
            }
        }
        EXPECT_EQ(expectedStart, static_cast<int64_t>(read.n)) << Describe(packets);
        EXPECT_EQ(bases, whole.bases);
        EXPECT_EQ(qualities, whole.qualities);
        if (read.noBam || packets.empty()) continue;
        for (const auto& [name, tag] : joined) EXPECT_EQ(tag, whole.tags.at(name)) << name;
        // Comparing only the joined tags would pass with none joined, so their number is checked
        // too.
        EXPECT_EQ(joined.size(), trial % 2 == 0 ? 7u : 2u);  // pc pe ip pw pm dq st, or ip pw
    }
}

}  // namespace
}  // namespace Zelvor::Test
