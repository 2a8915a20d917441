/*
 * Checks how a cell's x and y convert to a packed 32-bit number and to spreadsheet-style names,
 * where letters give y and the number gives x. Fixed tables pin down parsing, refusals and writing
 * separately. A final sweep then writes names and parses them back, so the two directions must
 * agree.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/zelvor/primary/UnitCell.h"
#include "tests/common/zelvor/primary/FailureOf.h"

using Zelvor::Primary::UnitCell;
using Zelvor::Test::FailureOf;
using Zelvor::Test::MessageOf;

TEST(UnitCell, PacksIntoTheHoleNumber)
{
    const UnitCell cell(0x1234, 0x0567);
    std::uint32_t hole = 0;
    // Copying the raw bytes ties the test to member layout and byte order: x must land in the high
    // half, y in the low.
    std::memcpy(&hole, &cell, sizeof hole);
    EXPECT_EQ(hole, 0x12340567u);

    // Negative coordinates are two's complement in their 16-bit half.
    const UnitCell frame(-78, -1);
    std::memcpy(&hole, &frame, sizeof hole);
    // 65536 - 78 = 65458.
    EXPECT_EQ(hole >> 16, 65458u);
    EXPECT_EQ(hole & 0xFFFF, 65535u);
}

TEST(UnitCell, ReadsSpreadsheetNames)
{
    struct Case
    {
        const char* name;
        int x;
        int y;
    };
    // Letters count in base 26 with A as 1, less one at the end: ZZ is 26 * 26 + 26 - 1 = 701, and
    // AAA follows at 702.
    const Case cases[] = {
        {"A1", 0, 0},
        {"Z1", 0, 25},
        {"AA1", 0, 26},
        {"ZZ1", 0, 701},
        {"AAA1", 0, 702},
        {"ZZZ1", 0, 18277},
        {"B3", 2, 1},
        {"AA10", 9, 26},
        {"A1B", 0, 27},  // letters after the number
                         // still count
        {"A0", -1, 0},
        {"A-77", -78, 0},
        {"A65537", 0, 0},  // rows are kept to 16 bits
        {"B 12x", 11, 1},  // the number is read with blanks skipped and stops at a non-digit
    };
    for (const Case& c : cases) {
        const UnitCell cell(c.name);
        EXPECT_EQ(cell.x, c.x) << c.name;
        EXPECT_EQ(cell.y, c.y) << c.name;
    }
}

TEST(UnitCell, RefusesNamesWithoutRowOrColumn)
{
    struct Case
    {
        const char* name;
        const char* message;
        const char* function;
    };
    // The empty name lacks both parts yet fails in GetRow, so the row must be read before the
    // column.
    const Case cases[] = {
        {"ABCD1", "too many letters ABCD1", "GetCol"},
        {"AB", "not a number AB", "GetRow"},
        {"", "not a number ", "GetRow"},
        {"123", "no letters 123", "GetCol"},
        // Lower-case letters are not letters: the row reads as 0, then no column is found.
        {"a1", "no letters a1", "GetCol"},
    };
    for (const Case& c : cases) {
        const auto failure = FailureOf([&] { UnitCell cell(c.name); });
        EXPECT_EQ(failure.message, c.message) << c.name;
        EXPECT_EQ(failure.function, c.function) << c.name;
    }
    EXPECT_EQ(Zelvor::Primary::Excel::GetRow("a1"), 0);
    EXPECT_EQ(MessageOf([] { Zelvor::Primary::Excel::GetCol("1-2"); }), "no letters 1-2");
}

TEST(UnitCell, WritesSpreadsheetNames)
{
    EXPECT_EQ(UnitCell(0, 0).ExcelCell(), "A1");
    EXPECT_EQ(UnitCell(2, 1).ExcelCell(), "B3");
    EXPECT_EQ(UnitCell(0, 701).ExcelCell(), "ZZ1");
    EXPECT_EQ(UnitCell(0, 702).ExcelCell(), "AAA1");
    EXPECT_EQ(UnitCell(0, 18277).ExcelCell(), "ZZZ1");
    EXPECT_EQ(UnitCell(-1, 3).ExcelCell(), "D0");
    EXPECT_EQ(UnitCell(-78, 0).ExcelCell(), "A-77");
}

TEST(UnitCell, NamesReadBackToTheSameCell)
{
    for (int x : {-78, -1, 0, 1207, 2833}) {
        // 26 + 676 + 17576 = 18278 columns cover each name of one to three letters.
        for (int y = 0; y <= 18277; ++y) {
            const UnitCell cell(x, y);
            const std::string name = cell.ExcelCell();
            ASSERT_EQ(UnitCell(name.c_str()), cell) << name;
        }
    }
}
