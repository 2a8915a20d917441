/*
 * Checks the chip-class enumeration and the parts of a chip layout that need no type table: names,
 * sensor geometry, the refusal of a zero pitch, the default cell predicates and the factory.
 * Expected failures run through FailureOf or MessageOf, which turn a thrown error into text, so a
 * call that does not throw shows up as "no error" in the comparison. ProbeLayout supplies a
 * constructible layout wherever a test needs parameters of its own.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "common/zelvor/primary/ChipLayout.h"
#include "tests/common/zelvor/primary/FailureOf.h"
#include "tests/common/zelvor/primary/Layouts.h"

using Zelvor::Primary::ChipClass;
using Zelvor::Primary::ChipLayout;
using Zelvor::Primary::OstrelSensorROI;
using Zelvor::Primary::ParseEnumDefinition;
using Zelvor::Test::FailureOf;
using Zelvor::Test::MessageOf;
using Zelvor::Test::ProbeLayout;

namespace {

// Flattens a sensor region so that one EXPECT_EQ compares it whole and prints every value on a
// mismatch. The order is a contract with the expected lists below; the alignment has to stay last
// because the factory test overwrites back().
std::vector<std::uint32_t> Fields(const OstrelSensorROI& s)
{
    return {s.PhysicalRowOffset(), s.PhysicalColOffset(), s.PhysicalRows(), s.PhysicalCols(),
            s.RowPixelsPerZmw(),   s.ColPixelsPerZmw(),   s.ColAlignment()};
}

}  // namespace

TEST(ChipClass, NamesComeFromTheDefinitionText)
{
    const std::map<ChipClass::RawEnum, std::string> expected = {
        {ChipClass::UNKNOWN, "UNKNOWN"},
        {ChipClass::Ostrel, "Ostrel"},
        {ChipClass::Tolvek, "Tolvek"},
        {ChipClass::DONT_CARE, "DONT_CARE"},
    };
    EXPECT_EQ(ChipClass::nameMap(), expected);
    EXPECT_EQ(ChipClass(ChipClass::DONT_CARE).toString(), "DONT_CARE");
    // The value 5 has no entry in the name map, and toString answers an empty string for it
    // instead of throwing.
    EXPECT_EQ(ChipClass(static_cast<ChipClass::RawEnum>(5)).toString(), "");
    std::ostringstream os;
    os << ChipClass(ChipClass::Tolvek);
    EXPECT_EQ(os.str(), "Tolvek");
    // One comparison is against a bare enumerator and the other against a second ChipClass; both
    // forms must work.
    EXPECT_TRUE(ChipClass(ChipClass::Ostrel) == ChipClass::Ostrel);
    EXPECT_FALSE(ChipClass(ChipClass::Ostrel) == ChipClass(ChipClass::Tolvek));
}

TEST(ChipClass, DefinitionTextNumbersUnvaluedNamesAfterThePreviousValue)
{
    using Map = std::map<long, std::string>;
    // A starts at 0, B takes its own 5, and C goes on from there to 6.
    EXPECT_EQ(ParseEnumDefinition("A, B=5, C"), (Map{{0, "A"}, {5, "B"}, {6, "C"}}));
    // Numbering follows the previous name, not the highest value so far: after C=1, D is 2
    // although 3 and 4 are already taken.
    EXPECT_EQ(ParseEnumDefinition("A=3,B,C=1,D"), (Map{{3, "A"}, {4, "B"}, {1, "C"}, {2, "D"}}));
    // A later name with the same value replaces the earlier one.
    EXPECT_EQ(ParseEnumDefinition("A=2, B=2"), (Map{{2, "B"}}));
    // Empty text yields no entries, not an unnamed one at 0.
    EXPECT_EQ(ParseEnumDefinition(""), Map{});
}

TEST(ChipLayout, ChipClassOfALayoutNameIsExact)
{
    EXPECT_EQ(ChipLayout::GetChipClass("OstrEL_4.0_KBX2"), ChipClass::Ostrel);
    EXPECT_EQ(ChipLayout::GetChipClass("OstrEL_4.0_KBX3"), ChipClass::Ostrel);
    EXPECT_EQ(ChipLayout::GetChipClass("ChipLayoutTolvek1"), ChipClass::Tolvek);
    EXPECT_EQ(ChipLayout::GetChipClass("Tolvek_1p0_QMV"), ChipClass::Tolvek);
    // These differ from real names by letter case or a blank at either end, or are a fragment or
    // empty. All must fail, so a lookup that trims, folds case or searches for a substring would
    // break this test.
    for (const char* name : {"ostrel_4.0_kbx3", " OstrEL_4.0_KBX3", "OstrEL_4.0_KBX3 ", "KBX3", ""}) {
        const auto failure = FailureOf([&] { ChipLayout::GetChipClass(name); });
        EXPECT_EQ(failure.message, std::string("ChipLayout::GetChipClass can't get for ") + name);
        EXPECT_EQ(failure.function, "GetChipClass");
    }
}

TEST(ChipLayout, LayoutNamesAreListedOnceInOrder)
{
    const std::vector<std::string> expected = {"OstrEL_4.0_KBX2", "OstrEL_4.0_KBX3", "ChipLayoutTolvek1",
                                               "Tolvek_1p0_QMV"};
    EXPECT_EQ(ChipLayout::GetLayoutNames(), expected);
    // Equal addresses show that the list is one lasting object returned by reference, not a new
    // one for each call.
    EXPECT_EQ(&ChipLayout::GetLayoutNames(), &ChipLayout::GetLayoutNames());
    EXPECT_EQ(ChipLayout::GetLayoutNames().size(), 4u);
}

TEST(ChipLayout, SensorGeometryByChipClass)
{
    EXPECT_EQ(Fields(ChipLayout::GetSensorROI(ChipClass::Ostrel)),
              (std::vector<std::uint32_t>{0, 0, 1144, 2048, 1, 2, 32}));
    EXPECT_EQ(Fields(ChipLayout::GetSensorROI(ChipClass::Tolvek)),
              (std::vector<std::uint32_t>{0, 0, 2756, 2912, 1, 1, 32}));
    // UNKNOWN has a message of its own, while DONT_CARE and unnamed values share the "Unsupported"
    // one. For 7 the name is empty, so that text ends after its blank.
    EXPECT_EQ(MessageOf([] { ChipLayout::GetSensorROI(ChipClass::UNKNOWN); }),
              "ChipClass was not defined, can't determined SensorROI ");
    EXPECT_EQ(MessageOf([] { ChipLayout::GetSensorROI(ChipClass::DONT_CARE); }),
              "Unsupported ChipClass: DONT_CARE");
    EXPECT_EQ(MessageOf([] { ChipLayout::GetSensorROI(static_cast<ChipClass::RawEnum>(7)); }),
              "Unsupported ChipClass: ");
}

TEST(ChipLayout, RefusesAZeroPitch)
{
    // The column pitch is judged first: with both pitches zero it is the one reported. Setting the
    // sixth value to 2 lets the row check be reached.
    EXPECT_EQ(MessageOf([] { ProbeLayout({0, 0, 10, 10, 0, 0, 0, 0}); }), "bad colPixelsPerZmw, was zero");
    EXPECT_EQ(MessageOf([] { ProbeLayout({0, 0, 10, 10, 0, 2, 0, 0}); }), "bad rowPixelsPerZmw_,was zero");
    // Only zero is refused; a pitch of -1 passes the constructor.
    EXPECT_EQ(MessageOf([] { ProbeLayout({0, 0, 10, 10, -1, -1, 0, 0}); }), "no error");
}

TEST(ChipLayout, BaseClassPredicatesAnswerForEveryCell)
{
    const ProbeLayout layout({0, 0, 10, 10, 1, 1, 0, 0});
    // ProbeLayout overrides none of these predicates, so the base class defaults answer, up to the
    // largest 16-bit coordinate.
    const ChipLayout& base = layout;
    for (auto [x, y] : {std::pair<int, int>{0, 0}, {5000, 5000}, {65535, 65535}}) {
        EXPECT_TRUE(base.IsSequencing(x, y));
        EXPECT_TRUE(base.IsPorSequencing(x, y));
        EXPECT_FALSE(base.IsLaserScatter(x, y));
        EXPECT_FALSE(base.IsLaserPower0p0x(x, y));
        EXPECT_FALSE(base.IsLaserPower0p5x(x, y));
        EXPECT_FALSE(base.IsLaserPower1p5x(x, y));
        EXPECT_FALSE(base.IsLaserPower2p0x(x, y));
        EXPECT_FALSE(base.IsApertureClosed(x, y));
        EXPECT_FALSE(base.IsApertureOpen(x, y));
        EXPECT_FALSE(base.IsScatteringMetrology(x, y));
    }
}

TEST(ChipLayout, FactoryBuildsEachLayoutByItsExactName)
{
    struct Case
    {
        const char* name;
        ChipClass::RawEnum chipClass;
        std::vector<std::uint16_t> filterMap;
        std::uint32_t colAlignment;
    };
    const Case cases[] = {
        {"OstrEL_4.0_KBX2", ChipClass::Ostrel, {1, 0}, 32},
        {"OstrEL_4.0_KBX3", ChipClass::Ostrel, {1, 0}, 32},
        {"ChipLayoutTolvek1", ChipClass::Tolvek, {0}, 1},
        {"Tolvek_1p0_QMV", ChipClass::Tolvek, {0}, 32},
    };
    for (const Case& c : cases) {
        const auto layout = ChipLayout::Factory(c.name);
        // ASSERT ends the test here, because the next lines dereference the pointer.
        ASSERT_TRUE(layout) << c.name;
        EXPECT_EQ(layout->Name(), c.name);
        EXPECT_EQ(layout->GetChipClass(), c.chipClass) << c.name;
        EXPECT_EQ(layout->FilterMap(), c.filterMap) << c.name;
        // The layout's own geometry must equal that of its chip class in all but the alignment.
        // ChipLayoutTolvek1 reports 1 there, where the class gives 32.
        std::vector<std::uint32_t> sensor = Fields(ChipLayout::GetSensorROI(c.chipClass));
        sensor.back() = c.colAlignment;
        EXPECT_EQ(Fields(layout->GetSensorROI()), sensor) << c.name;
    }
    // Both temporaries live until the comparison is done, so different pointers prove that each
    // call builds a new object.
    EXPECT_NE(ChipLayout::Factory("ChipLayoutTolvek1"), ChipLayout::Factory("ChipLayoutTolvek1"));
}

TEST(ChipLayout, FactoryRefusesOtherNames)
{
    // A refused name makes the factory throw; it does not return a null pointer.
    for (const char* name : {"", "ostrel_4.0_kbx3", "Tolvek_1p0_QMV ", " ChipLayoutTolvek1", "KBX2"}) {
        const auto failure = FailureOf([&] { ChipLayout::Factory(name); });
        EXPECT_EQ(failure.message, std::string("ChipLayout::Factory can't produce ") + name);
        EXPECT_EQ(failure.function, "Factory");
    }
}
