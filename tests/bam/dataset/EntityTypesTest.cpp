/*
 * Checks what dataset elements contain right after they are built: timestamps, version 4 UUIDs,
 * generated attributes and children made on first access. Fixed time points are compared with
 * exact text, while values that depend on the clock or on chance are matched against a pattern.
 * Elements are built both the program's way, which fills in generated attributes, and with the
 * FromInputXml tag, which leaves them out. The accessor tests separate const reads from non-const
 * ones, because only the latter add a child.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>

#include "bam/dataset/EntityTypes.h"
#include "bam/dataset/Extensions.h"
#include "bam/dataset/ExternalResource.h"
#include "bam/dataset/TimeUtils.h"
#include "bam/dataset/Uuid.h"

using namespace Zelvor::BAM;
using namespace std::chrono;

namespace {

constexpr int64_t APRIL_17_2019_131508 = 1555506908;  // 2019-04-17 13:15:08 UTC

// The sum is in nanoseconds, but system_clock may tick more coarsely. The explicit cast lets this
// compile on such platforms and cuts off what the clock cannot hold.
system_clock::time_point At(int64_t seconds, int64_t nanoseconds)
{
    return system_clock::time_point{duration_cast<system_clock::duration>(seconds * 1s + nanoseconds * 1ns)};
}

std::vector<std::string> AttributeNames(const internal::DataSetElement& element)
{
    std::vector<std::string> names;
    for (const auto& [name, value] : element.Attributes()) names.push_back(name);
    return names;
}

// The fixed 4 is the UUID version and [89ab] holds the variant bits. Upper-case hex digits do not
// match.
const std::regex UUID_V4{"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"};

}  // namespace

TEST(TimeFormats, FixedTimePoints)
{
    struct Case
    {
        int64_t seconds, nanoseconds;
        std::string dataSet, iso;
    };
    // The two formats treat milliseconds differently. The dataset form appends them without
    // padding, so 5 ms gives "1315085" and 10 ms gives "13150810", while the ISO form pads to
    // three digits, as in ".005Z". Zero milliseconds leave the part out of both.
    const std::vector<Case> cases = {
        {0, 0, "700101_000000", "1970-01-01T00:00:00Z"},
        {APRIL_17_2019_131508, 250'000'000, "190417_131508250", "2019-04-17T13:15:08.250Z"},
        {APRIL_17_2019_131508, 5'000'000, "190417_1315085", "2019-04-17T13:15:08.005Z"},
        {APRIL_17_2019_131508, 0, "190417_131508", "2019-04-17T13:15:08Z"},
        // Below a millisecond counts as none; milliseconds are truncated, not rounded.
        {APRIL_17_2019_131508, 999'999, "190417_131508", "2019-04-17T13:15:08Z"},
        {APRIL_17_2019_131508, 999'999'999, "190417_131508999", "2019-04-17T13:15:08.999Z"},
        {APRIL_17_2019_131508, 10'000'000, "190417_13150810", "2019-04-17T13:15:08.010Z"},
    };
    for (const auto& c : cases) {
        const auto tp = At(c.seconds, c.nanoseconds);
        EXPECT_EQ(ToDataSetFormat(tp), c.dataSet) << c.seconds << "+" << c.nanoseconds << "ns";
        EXPECT_EQ(ToIso8601(tp), c.iso) << c.seconds << "+" << c.nanoseconds << "ns";
        EXPECT_EQ(TimeUtils::ToDataSetFormat(tp), c.dataSet);
        EXPECT_EQ(TimeUtils::ToIso8601(tp), c.iso);
    }
    // A time_t has whole seconds only, so these overloads yield no millisecond digits.
    const std::time_t seconds = APRIL_17_2019_131508;
    EXPECT_EQ(ToDataSetFormat(seconds), "190417_131508");
    EXPECT_EQ(ToIso8601(seconds), "2019-04-17T13:15:08Z");
    // The result depends on the clock, so only its shape is checked. Zero to three digits may
    // follow the seconds, because milliseconds are not padded and vanish when zero.
    EXPECT_TRUE(std::regex_match(CurrentTimestamp(), std::regex{R"(\d{6}_\d{6}\d{0,3})"}));
}

TEST(EntityTypes, TimeStampedNameLowerCasesAndReplacesDots)
{
    EXPECT_EQ(internal::MakeTimeStampedName("Zelvor.DataSet.SubreadSet", "190417_131508250"),
              "zelvor_dataset_subreadset-190417_131508250");
    // An empty meta type still leaves the hyphen in front of the timestamp.
    EXPECT_EQ(internal::MakeTimeStampedName("", "190417_131508"), "-190417_131508");
}

TEST(EntityTypes, ProgramMadeStrictEntityHasTheGeneratedAttributes)
{
    const internal::StrictEntityType entity{"Zelvor.DataSet.SubreadSet", "SubreadSet", XsdType::DATASETS};
    EXPECT_EQ(AttributeNames(entity),
              (std::vector<std::string>{"MetaType", "TimeStampedName", "UniqueId", "Version"}));
    EXPECT_EQ(entity.MetaType(), "Zelvor.DataSet.SubreadSet");
    EXPECT_EQ(entity.Attribute("Version"), DATASET_XML_VERSION);
    EXPECT_TRUE(std::regex_match(entity.Attribute("TimeStampedName"),
                                 std::regex{R"(zelvor_dataset_subreadset-\d{6}_\d{6}\d{0,3})"}))
        << entity.Attribute("TimeStampedName");
    EXPECT_TRUE(std::regex_match(entity.Attribute("UniqueId"), UUID_V4)) << entity.Attribute("UniqueId");

    // Built from the same arguments, so a different id shows that it is generated for each object.
    const internal::StrictEntityType next{"Zelvor.DataSet.SubreadSet", "SubreadSet", XsdType::DATASETS};
    EXPECT_NE(next.Attribute("UniqueId"), entity.Attribute("UniqueId"));
}

TEST(EntityTypes, ReaderMadeEntitiesCarryOnlyWhatTheirArgumentsGive)
{
    const internal::FromInputXml tag;
    // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
    // inside the braces.
    EXPECT_TRUE((internal::StrictEntityType{"Zelvor.X", "X", tag, XsdType::DATASETS}.Attributes().empty()));
    EXPECT_TRUE((internal::BaseEntityType{"X", tag, XsdType::DATASETS}.Attributes().empty()));
    const internal::InputOutputDataType file{"Zelvor.X", "a.bam", "F", tag, XsdType::BASE_DATA_MODEL};
    // With the tag, the path is stored but the meta type argument is not, so MetaType() reads as
    // empty below.
    EXPECT_EQ(AttributeNames(file), std::vector<std::string>{"ResourceId"});
    EXPECT_EQ(file.ResourceId(), "a.bam");
    EXPECT_EQ(file.MetaType(), "");

    const internal::BaseEntityType base{"X", XsdType::DATASETS};
    EXPECT_EQ(AttributeNames(base), std::vector<std::string>{"Version"});
}

TEST(EntityTypes, SettersChainAndReplace)
{
    internal::StrictEntityType entity{"M", "E", XsdType::DATASETS};
    entity.Name("n").Description("d").CreatedAt("c").Version("v");
    // UniqueId, TimeStampedName and Version already hold generated values here, so the setters
    // have to overwrite them, not just add them.
    entity.UniqueId("u").TimeStampedName("t");
    EXPECT_EQ(entity.Attribute("Name"), "n");
    EXPECT_EQ(entity.Attribute("Description"), "d");
    EXPECT_EQ(entity.Attribute("CreatedAt"), "c");
    EXPECT_EQ(entity.Attribute("Version"), "v");
    EXPECT_EQ(entity.Attribute("UniqueId"), "u");
    EXPECT_EQ(entity.Attribute("TimeStampedName"), "t");
}

TEST(EntityTypes, UniqueIdsAreDistinctVersion4Uuids)
{
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const auto uuid = internal::GenerateUuid();
        // ASSERT ends the test at the first malformed id. Distinctness is checked after the loop,
        // where a repeated id would leave the set smaller than 2000.
        ASSERT_TRUE(std::regex_match(uuid, UUID_V4)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 2000u);
}

TEST(EntityTypes, ExtensionsAccessorsFollowTheGetOrCreateRule)
{
    internal::BaseEntityType entity{"E", XsdType::DATASETS};
    // as_const selects the const overload, which hands back an empty Extensions element for a
    // missing child and leaves the entity without children.
    const auto& shared = std::as_const(entity).Extensions();
    EXPECT_EQ(shared.Label(), "Extensions");
    EXPECT_EQ(shared.NumChildren(), 0u);
    EXPECT_EQ(entity.NumChildren(), 0u);

    entity.AppendChild(internal::DataSetElement{"Before"});
    auto& created = entity.Extensions();
    EXPECT_EQ(created.Xsd(), XsdType::BASE_DATA_MODEL);
    entity.AppendChild(internal::DataSetElement{"After"});
    // A second call must find the same object, and the reference taken earlier must still be good
    // after another child was appended.
    EXPECT_EQ(&entity.Extensions(), &created);
    EXPECT_EQ(entity.NumChildren(), 3u);

    // The setter replaces the child's content in place.
    Extensions replacement;
    replacement.Attribute("k", "v");
    replacement.Text("t");
    replacement.AppendChild(ExtensionElement{});
    entity.Extensions(replacement);
    ASSERT_EQ(entity.NumChildren(), 3u);
    EXPECT_EQ(entity.Child(1).Attribute("k"), "v");
    EXPECT_EQ(entity.Child(1).Text(), "t");
    // Child objects are compared by identity, so this holds because the copied content shares its
    // children with the replacement.
    EXPECT_EQ(entity.Child(1).Children(), replacement.Children());
    EXPECT_EQ(entity.Child(2).Label(), "After");
}

TEST(EntityTypes, FileIndicesAccessorsOfAnIndexedDataType)
{
    ExternalResource resource{"Zelvor.SubreadFile.SubreadBamFile", "a.bam"};
    EXPECT_EQ(std::as_const(resource).FileIndices().Size(), 0u);
    EXPECT_EQ(resource.NumChildren(), 0u);
    // The non-const accessor creates the missing list, so this one call adds both the FileIndices
    // child and its first entry.
    resource.FileIndices().Add(FileIndex{"Zelvor.Index.Zvi", "a.bam.zvi"});
    EXPECT_EQ(std::as_const(resource).FileIndices().Size(), 1u);
    EXPECT_EQ(resource.NumChildren(), 1u);
}
