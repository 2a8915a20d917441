/*
 * Checks the BAM records built from simulated reads and the read group that describes them. Build
 * simulates one ZMW, cuts it and turns each piece into a record, so that the tests can set records
 * beside the pieces and simulated values they came from. One test joins the values of all records
 * back into the whole read, one checks tag types and the order of tags within a record, and the
 * last checks the read group's fields, its text form and the kits behind a chemistry name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bam/header/ReadGroupId.h"
#include "bam/record/BamRecord.h"
#include "tools/simulate_run/ReadCutter.h"
#include "tools/simulate_run/RecordBuilder.h"
#include "tools/simulate_run/RunHeaders.h"
#include "tools/simulate_run/ZmwSimulator.h"

using namespace Zelvor::Simulation;
using namespace Zelvor::BAM;

namespace {

// records[i] is built from pieces[i]; the first test relies on this pairing when it looks up the
// piece of a record.
struct BuiltZmw
{
    SimulatedZmw zmw;
    std::vector<RecordPiece> pieces;
    std::vector<BamRecord> records;
};

BuiltZmw Build(const SimulationSettings& settings, int32_t hole)
{
    // The read type of the primary header follows from the settings, while the scraps header has a
    // fixed one. The builder takes both, as one read can give pieces of either kind.
    const auto kinds = FileKindsOf(settings);
    const RecordBuilder builder{MakeHeader(settings, kinds.readType, {}, "cmd"),
                                MakeHeader(settings, "SCRAP", {}, "cmd"), settings.losslessFrames};
    BuiltZmw built{ZmwSimulator{settings}.Simulate(hole), {}, {}};
    built.pieces = CutRead(built.zmw, settings.hqRegionFiles, settings.minSubreadLength);
    for (const auto& piece : built.pieces) built.records.push_back(builder.Build(built.zmw, piece));
    return built;
}

}  // namespace

TEST(RecordBuilder, RecordsCarryTheirStretchOfEveryValue)
{
    SimulationSettings settings;
    settings.readLengthMean = 3000;
    settings.pulses = true;
    settings.pulseRate = 0.2;
    settings.baseQVs = true;
    // This is what makes "ip" a 16-bit array below; without it the next test expects 8-bit arrays.
    settings.losslessFrames = true;
    const auto built = Build(settings, 4);
    const auto& zmw = built.zmw;

    std::string bases, qualities, pulseCalls, deletionTags;
    std::vector<uint16_t> ipd, pulseWidth, pkmid;
    std::vector<uint32_t> startFrames;
    for (size_t i = 0; i < built.records.size(); ++i) {
        const auto& record = built.records[i];
        const auto& piece = built.pieces[i];
        EXPECT_EQ(record.FullName(),
                  "mz0001_260101_120000/4/" + std::to_string(piece.begin) + "_" + std::to_string(piece.end));
        EXPECT_EQ(record.HoleNumber(), 4);
        EXPECT_EQ(record.QueryStart(), piece.begin);
        EXPECT_EQ(record.QueryEnd(), piece.end);
        EXPECT_EQ(record.NumPasses(), 1);
        EXPECT_FALSE(record.IsMapped());
        EXPECT_EQ(record.Type(), piece.IsPrimary() ? RecordType::SUBREAD : RecordType::SCRAP);
        EXPECT_EQ(record.Impl().TagValue("ip").Kind(), TagKind::UINT16_ARRAY);
        bases += record.Impl().Sequence();
        qualities += record.Impl().Qualities().Fastq();
        pulseCalls += record.Impl().TagValue("pc").ToString();
        deletionTags += record.Impl().TagValue("dt").ToString();
        for (const auto v : record.Impl().TagValue("ip").ToUInt16Array()) ipd.push_back(v);
        for (const auto v : record.Impl().TagValue("pw").ToUInt16Array()) pulseWidth.push_back(v);
        for (const auto v : record.Impl().TagValue("pm").ToUInt16Array()) pkmid.push_back(v);
        for (const auto v : record.Impl().TagValue("sf").ToUInt32Array()) startFrames.push_back(v);
    }
    // The joined values match only if the records cover the read once and in order: a lost,
    // doubled or swapped stretch would change them.
    EXPECT_EQ(bases, zmw.bases);
    EXPECT_EQ(qualities, zmw.qualities);
    EXPECT_EQ(ipd, zmw.ipd);
    EXPECT_EQ(pulseWidth, zmw.pulseWidth);
    EXPECT_EQ(deletionTags, zmw.deletionTag);
    // Pulses before a base go with it, so the pieces split the pulses without loss.
    EXPECT_EQ(pulseCalls, zmw.pulses.pulseCall);
    EXPECT_EQ(pkmid, zmw.pulses.pkmid);
    EXPECT_EQ(startFrames, zmw.pulses.startFrame);
}

TEST(RecordBuilder, TagsAreWrittenAsTheWriterWritesThem)
{
    SimulationSettings settings;
    settings.readLengthMean = 4000;
    settings.lqFraction = 1;
    settings.noHqFraction = 0;
    const auto built = Build(settings, 0);
    bool sawPrimary = false, sawScrap = false;
    for (const auto& record : built.records) {
        const auto& impl = record.Impl();
        EXPECT_EQ(impl.TagValue("ip").Kind(), TagKind::UINT8_ARRAY);
        EXPECT_EQ(impl.TagValue("pw").Kind(), TagKind::UINT8_ARRAY);
        EXPECT_EQ(impl.TagValue("zm").Kind(), TagKind::INT32);
        EXPECT_EQ(impl.TagValue("rq").Kind(), TagKind::FLOAT);
        EXPECT_EQ(impl.TagValue("sn").ToFloatArray().size(), 4u);
        // The labeller's tags come in name order; the writer adds the read
        // group, and for scraps the two letters, after them.
        const auto tags = impl.Tags();
        // -1 lies below any real offset, so the first labelled tag passes; after it, each offset
        // must be higher than the one before. RG, sc and sz are left out of the walk because they
        // stand outside the name order, and are checked on their own.
        int32_t lastLabelled = -1;
        for (const auto& [name, value] : tags)
            if (name != "RG" && name != "sc" && name != "sz") {
                EXPECT_GT(impl.TagOffset(name), lastLabelled) << name;
                lastLabelled = impl.TagOffset(name);
            }
        // lastLabelled now holds the highest offset among the labelled tags, so this puts RG after
        // all of them.
        EXPECT_GT(impl.TagOffset("RG"), lastLabelled);
        if (record.Type() == RecordType::SUBREAD) {
            sawPrimary = true;
            EXPECT_FALSE(impl.HasTag("sc"));
            EXPECT_EQ(impl.TagValue("cx").Kind(), TagKind::UINT8);
            // The id is made from the movie name and the read type, so subreads and scraps of one
            // movie belong to different read groups.
            EXPECT_EQ(record.ReadGroupId(), MakeReadGroupId(settings.movieName, "SUBREAD"));
        } else {
            sawScrap = true;
            EXPECT_FALSE(impl.HasTag("cx"));
            // With the check on RG above, these two fix the end of a scrap record as RG, sc, sz.
            EXPECT_GT(impl.TagOffset("sc"), impl.TagOffset("RG"));
            EXPECT_GT(impl.TagOffset("sz"), impl.TagOffset("sc"));
            // Single characters, as the SAM type "A".
            EXPECT_EQ(impl.TagValue("sc").Modifier(), TagModifier::PRINTABLE_CHAR);
            EXPECT_EQ(impl.TagValue("sz").ToPrintableChar(), 'N');
            EXPECT_EQ(record.ReadGroupId(), MakeReadGroupId(settings.movieName, "SCRAP"));
        }
    }
    // Without these two checks the test would still pass if the read gave no record of one kind
    // and that branch never ran.
    EXPECT_TRUE(sawPrimary);
    EXPECT_TRUE(sawScrap);
}

TEST(RunHeaders, ReadGroupDeclaresWhatTheRecordsCarry)
{
    SimulationSettings settings;
    settings.chemistry = "Dogwood-3";
    settings.platform = PlatformModelType::OSTREL;
    settings.frameRateHz = 80;
    settings.pulses = true;
    settings.losslessFrames = true;
    const auto readGroup = MakeReadGroup(settings, "SUBREAD", {"set.fasta", "abc", 3});
    EXPECT_EQ(readGroup.Id(), MakeReadGroupId(settings.movieName, "SUBREAD"));
    EXPECT_EQ(readGroup.SequencingChemistry(), "Dogwood-3");
    EXPECT_EQ(readGroup.FrameRateHz(), "80");
    // Follows from losslessFrames: the header has to name the codec that matches how the records
    // store their frames.
    EXPECT_EQ(readGroup.IpdCodec(), FrameCodec::RAW);
    EXPECT_EQ(readGroup.BaseFeatureTag(BaseFeature::PULSE_CALL), "pc");
    // Base QVs were not switched on here, so the feature is undeclared, which shows as an empty
    // tag name.
    EXPECT_EQ(readGroup.BaseFeatureTag(BaseFeature::DELETION_QV), "");
    EXPECT_EQ(readGroup.BarcodeCount(), 3u);
    // The description survives the text form of the header.
    const auto again = ReadGroupInfo::FromSam(readGroup.ToSam());
    EXPECT_EQ(again, readGroup);

    const auto kits = KitsOfChemistry("Alder-1");
    EXPECT_EQ(kits.basecallerVersion, "2.3.0");
    // The three kit values must lead back to the chemistry name they were looked up by.
    EXPECT_EQ(ReadGroupInfo::SequencingChemistryFromTriple(kits.bindingKit, kits.sequencingKit,
                                                           kits.basecallerVersion),
              "Alder-1");
    EXPECT_THROW(KitsOfChemistry("Oak-1"), std::invalid_argument);
}
