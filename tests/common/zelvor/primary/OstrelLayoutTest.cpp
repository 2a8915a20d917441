/*
 * Checks the two table-backed layouts, KBX2 and KBX3, from their compressed CSV tables up to the
 * answers for single cells. The embedded tables are first unpacked and judged by shape; the shared
 * Kbx2() and Kbx3() instances are then compared with known counts, positions and feature words.
 * Tests that need other type ids compress a small table of their own and load it through Loadable,
 * so the shared layouts stay as built. Refused lookups and loads are judged by their message and
 * the function they name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <sstream>

#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include "common/zelvor/primary/ChipLayoutTables.h"
#include "tests/common/zelvor/primary/FailureOf.h"
#include "tests/common/zelvor/primary/Layouts.h"

using Zelvor::Primary::ChipLayoutKBX2;
using Zelvor::Primary::ChipLayoutKBX3;
using Zelvor::Primary::ChipLayoutOstrel;
using Zelvor::Primary::UnitCell;
using Zelvor::Test::FailureOf;
using Zelvor::Test::Kbx2;
using Zelvor::Test::Kbx3;
using Zelvor::Test::MessageOf;

namespace {

// In this file x is the row (a line of the CSV) and y the column (a field in it), so valid cells
// run from (0, 0) to (1207, 1087).
constexpr int rows = 1208;
constexpr int cols = 1088;

std::string Gunzip(const unsigned char* data, std::uint32_t length)
{
    // The length has to be passed along because compressed data may contain zero bytes, at which a
    // plain C string would end. The stream is declared before the filter chain, which refers to it
    // and so must be destroyed first.
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), length));
    boost::iostreams::filtering_istream text;
    text.push(boost::iostreams::gzip_decompressor());
    text.push(in);
    std::ostringstream out;
    out << text.rdbuf();
    return out.str();
}

std::string Gzip(const std::string& text)
{
    std::ostringstream out;
    {
        // The inner block destroys the chain before the result is read. Only closing it writes out
        // what the compressor still holds and the gzip trailer; without the block the returned
        // data would be cut short.
        boost::iostreams::filtering_ostream gz;
        gz.push(boost::iostreams::gzip_compressor());
        gz.push(out);
        gz << text;
    }
    return out.str();
}

// A CSV table of `lines` lines: `first` as its first line, a single field on
// each line after it, and `lastFields` fields of `fill` on the last. Only the
// line count and the last line's width are judged, so this is the smallest
// table a layout accepts.
std::string Table(int lines, int lastFields, const std::string& first = "1", const std::string& fill = "1")
{
    std::string last;
    for (int y = 0; y < lastFields; ++y) last += (y ? "," : "") + fill;
    std::string text;
    // Table(3, 2, "5,6", "8") gives the lines "5,6", "1" and "8,8". With a single line, that line
    // counts as the last and `first` is not used.
    for (int x = 0; x < lines; ++x)
        text += (x == 0 && lines > 1 ? first : x + 1 == lines ? last : "1") + "\r\n";
    return text;
}

// A first-platform layout that takes its table from the caller.
template <typename Layout>
class Loadable : public Layout
{
public:
    void LoadText(const std::string& csv)
    {
        std::istringstream in(Gzip(csv));
        // Load expects gzip data, hence the compression. The base class depends on the template
        // parameter, so the name is only found through this->.
        this->Load(in);
    }
};

using Counts = std::map<int, long>;

}  // namespace

TEST(OstrelTables, EmbeddedTablesAreCrLfCsvOfTheMatrixShape)
{
    const std::pair<const unsigned char*, std::uint32_t> tables[] = {
        {Zelvor::Primary::Matrices_Full_csv_gz, Zelvor::Primary::Matrices_Full_csv_gz_len},
        {Zelvor::Primary::OstrEl_4_0_KBX3_csv_gz, Zelvor::Primary::OstrEl_4_0_KBX3_csv_gz_len},
    };
    for (const auto& [data, length] : tables) {
        // A gzip header takes 10 bytes and the trailer 8, so a table with any content is longer
        // than 18. The ASSERT also covers the two byte reads below.
        ASSERT_GT(length, 18u);
        // Gzip data starts with the bytes 0x1f and 0x8b.
        EXPECT_EQ(data[0], 0x1f);
        EXPECT_EQ(data[1], 0x8b);
        const std::string text = Gunzip(data, length);
        std::size_t lines = 0;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find("\r\n", start);
            // Has to stop the test: with npos the length and the next start below would be
            // meaningless. It also demands CR LF after the very last line.
            ASSERT_NE(end, std::string::npos) << "line " << lines << " does not end with CR LF";
            const std::string line = text.substr(start, end - start);
            // 1087 commas separate 1088 fields. Load itself judges only the width of the last
            // line, so a short line elsewhere would be noticed here alone.
            ASSERT_EQ(std::count(line.begin(), line.end(), ','), cols - 1) << "line " << lines;
            ASSERT_EQ(line.find_first_not_of("0123456789,"), std::string::npos) << "line " << lines;
            // An empty field would make Load throw, as it holds no digits to convert.
            ASSERT_EQ(line.find(",,"), std::string::npos) << "line " << lines;
            ++lines;
            start = end + 2;
        }
        EXPECT_EQ(lines, static_cast<std::size_t>(rows));
    }
}

TEST(OstrelLayouts, EveryCellCountsAndAnswersByItsTypeId)
{
    // One pass over both matrices: the cells of each id are counted, and
    // every predicate must agree with the cell's id.
    Counts kbx2;
    Counts kbx3;
    for (int x = 0; x < rows; ++x) {
        for (int y = 0; y < cols; ++y) {
            const int id2 = Kbx2().UnitCellTypeId(x, y);
            ++kbx2[id2];
            // ASSERT stops at the first wrong cell; otherwise one wrong rule could print a failure
            // for each of more than a million cells.
            ASSERT_EQ(Kbx2().IsSequencing(x, y), id2 == 1);
            ASSERT_EQ(Kbx2().IsPorSequencing(x, y), id2 == 1);
            ASSERT_EQ(Kbx2().IsLaserScatter(x, y), id2 == 25);
            ASSERT_EQ(Kbx2().IsScatteringMetrology(x, y), id2 == 25);
            ASSERT_EQ(Kbx2().IsApertureClosed(x, y), id2 == 20);
            // Both 19 and 21 count as open in KBX2, with 20 as the closed one between them.
            ASSERT_EQ(Kbx2().IsApertureOpen(x, y), id2 == 19 || id2 == 21);
            const int id3 = Kbx3().UnitCellTypeId(x, y);
            ++kbx3[id3];
            ASSERT_EQ(Kbx3().IsSequencing(x, y), id3 == 1);
            ASSERT_EQ(Kbx3().IsLaserScatter(x, y), id3 == 25);
            ASSERT_EQ(Kbx3().IsScatteringMetrology(x, y), id3 == 25);
            ASSERT_EQ(Kbx3().IsApertureClosed(x, y), id3 == 27 || id3 == 29) << x << "," << y;
            // No KBX3 cell is open: its table lacks ids 19 to 21, and its closed apertures are 27
            // and 29.
            ASSERT_FALSE(Kbx3().IsApertureOpen(x, y));
            ASSERT_FALSE(Kbx3().IsLaserPower1p5x(x, y));
        }
    }
    // The counts add up to 1208 * 1088 = 1314304, so no cell is left out. Comparing whole maps
    // also catches an id that should not occur at all, such as 2.
    EXPECT_EQ(kbx2, (Counts{{1, 1019003},
                            {3, 94224},
                            {4, 922},
                            {5, 1020},
                            {12, 2160},
                            {13, 2488},
                            {14, 57984},
                            {15, 44068},
                            {16, 184},
                            {17, 15},
                            {18, 15},
                            {19, 15},
                            {20, 135},
                            {21, 1635},
                            {22, 78474},
                            {23, 1080},
                            {24, 82},
                            {25, 10800}}));
    // Compared with KBX2, ids 19 to 21 are gone and 27 to 32 are new, while the counts of 1, 5, 17
    // and 18 have dropped. The total is again 1314304.
    EXPECT_EQ(kbx3,
              (Counts{{1, 1018346}, {3, 94224}, {4, 922},  {5, 1017}, {12, 2160},  {13, 2488}, {14, 57984},
                      {15, 44068},  {16, 184},  {17, 8},   {18, 8},   {22, 78474}, {23, 1080}, {24, 82},
                      {25, 10800},  {27, 952},  {28, 352}, {29, 833}, {30, 308},   {31, 7},    {32, 7}}));
}

TEST(OstrelLayouts, CellsOfTheDrawing)
{
    struct Case
    {
        int x, y, kbx2, kbx3;
    };
    // Most positions hold the same id in both layouts. The rest show where they part: (112, 112)
    // is 21, open, in KBX2 but 27, closed, in KBX3, and (110, 112) turns from 1 into 28.
    const Case cases[] = {
        {0, 0, 14, 14},     {1207, 1087, 14, 14}, {0, 63, 16, 16},     {30, 960, 24, 24},  {64, 64, 1, 1},
        {64, 1005, 25, 25}, {64, 1004, 1, 1},     {79, 79, 5, 5},      {95, 95, 4, 4},     {95, 383, 12, 12},
        {64, 63, 13, 13},   {500, 960, 23, 23},   {1135, 1007, 5, 5},  {115, 115, 19, 27}, {114, 118, 20, 27},
        {119, 115, 17, 17}, {119, 119, 18, 18},   {110, 112, 1, 28},   {112, 112, 21, 27}, {112, 538, 21, 29},
        {1096, 325, 1, 30}, {1092, 328, 17, 31},  {1092, 332, 18, 32}, {30, 500, 22, 22},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Kbx2().UnitCellTypeId(c.x, c.y), c.kbx2) << c.x << "," << c.y;
        EXPECT_EQ(Kbx3().UnitCellTypeId(c.x, c.y), c.kbx3) << c.x << "," << c.y;
        // A lookup by UnitCell must agree with the one by x and y.
        EXPECT_EQ(Kbx3().GetUnitCellIntType(UnitCell(c.x, c.y)), c.kbx3);
    }
    EXPECT_TRUE(Kbx2().IsApertureOpen(115, 115));
    EXPECT_TRUE(Kbx2().IsApertureClosed(114, 118));
    EXPECT_TRUE(Kbx3().IsApertureClosed(112, 112));
    EXPECT_TRUE(Kbx3().IsApertureClosed(112, 538));
    // Id 28 lies between the two closed ids but is not one of them.
    EXPECT_FALSE(Kbx3().IsApertureClosed(110, 112));
}

TEST(OstrelLayouts, FeatureWordsPerTypeId)
{
    struct Case
    {
        int id;
        std::uint32_t kbx2, kbx3;
    };
    // For ids without a rule of their own KBX2 answers 0x0200 and KBX3 answers 0x80000000, as 0
    // and 255 show. Ids 19 to 21 have words in KBX2 only, and 27 to 32 get the KBX2 default.
    const Case cases[] = {
        {1, 0x0000, 0x0000},      {3, 0x1200, 0x41E1},      {4, 0x0200, 0x0001},
        {5, 0x0200, 0x01E0},      {12, 0x0200, 0x11E1},     {13, 0x1200, 0x51E1},
        {14, 0x1200, 0x51E1},     {15, 0x1200, 0x51E1},     {16, 0x0200, 0x51E1},
        {17, 0x0200, 0x2020},     {18, 0x0200, 0x2040},     {19, 0x2201, 0x80000000},
        {20, 0x23E1, 0x80000000}, {21, 0x2201, 0x80000000}, {22, 0x1200, 0x51E1},
        {23, 0x0200, 0x0009},     {24, 0x1200, 0x41E9},     {25, 0x0200, 0x0101},
        {27, 0x0200, 0x2101},     {28, 0x0200, 0x21E0},     {29, 0x0200, 0x21E1},
        {30, 0x0200, 0x21E0},     {31, 0x0200, 0x2020},     {32, 0x0200, 0x2040},
        {0, 0x0200, 0x80000000},  {2, 0x0200, 0x80000000},  {26, 0x0200, 0x80000000},
        {33, 0x0200, 0x80000000}, {44, 0x0200, 0x80000000}, {255, 0x0200, 0x80000000},
    };
    // Cell (0, id) holds the id under test.
    std::string first;
    // Writes the line "0,1,...,255", so that the column equals the id. The embedded tables cannot
    // serve here, as they hold no cell with 0, 2 or 26.
    for (int id = 0; id < 256; ++id) first += (id ? "," : "") + std::to_string(id);
    Loadable<ChipLayoutKBX2> kbx2;
    Loadable<ChipLayoutKBX3> kbx3;
    kbx2.LoadText(Table(rows, cols, first));
    kbx3.LoadText(Table(rows, cols, first));
    for (const Case& c : cases) {
        EXPECT_EQ(kbx2.GetUnitCellFeatures(UnitCell(0, c.id)), c.kbx2) << "id " << c.id;
        EXPECT_EQ(kbx3.GetUnitCellFeatures(UnitCell(0, c.id)), c.kbx3) << "id " << c.id;
    }
    // The public lookup array is compared for ids 0 to 32 and must match the method, unused ids
    // included: entry 26 is 0x80000000 as well.
    for (int id = 0; id < 33; ++id)
        EXPECT_EQ(ChipLayoutKBX3::featureLookup[id], kbx3.GetUnitCellFeatures(UnitCell(0, id)))
            << "id " << id;
    // The ids the tables hold answer the same from the built layouts.
    EXPECT_EQ(Kbx2().GetUnitCellFeatures(UnitCell(115, 115)), 0x2201u);
    // Cell (0, 0) has id 14 and cell (115, 115) has id 19 in KBX2, so both words can be found in
    // the cases above.
    EXPECT_EQ(Kbx3().GetUnitCellFeatures(UnitCell(0, 0)), 0x51E1u);
}

TEST(OstrelLayouts, LookupsOutsideTheMatrixFail)
{
    // 1208 and 1088 are the first row and column past the end; the other coordinate is valid, so
    // each bound is tested alone.
    for (auto [x, y] : {std::pair<int, int>{1208, 0}, {0, 1088}, {65535, 65535}}) {
        // The captures are spelled x = x because C++17 does not let a lambda capture a structured
        // binding by its plain name.
        const auto failure = FailureOf([x = x, y = y] { Kbx3().UnitCellTypeId(x, y); });
        EXPECT_EQ(failure.message, "out of range ");
        // The failure names the common helper that checks the range, not the method that was
        // called.
        EXPECT_EQ(failure.function, "GetUnitCellIntType_Common");
        EXPECT_EQ(MessageOf([x = x, y = y] { Kbx2().IsSequencing(x, y); }), "out of range ");
        // IsApertureOpen is false for every KBX3 cell, yet it still looks the cell up and so fails
        // outside the matrix.
        EXPECT_EQ(MessageOf([x = x, y = y] { Kbx3().IsApertureOpen(x, y); }), "out of range ");
        EXPECT_EQ(MessageOf([x = x, y = y] { Kbx2().GetUnitCellFeatures(UnitCell(x, y)); }), "out of range ");
    }
    // Predicates left to the base class answer without a range check.
    EXPECT_FALSE(Kbx3().IsLaserPower0p0x(5000, 5000));
    EXPECT_FALSE(Kbx2().IsLaserPower2p0x(5000, 5000));
}

TEST(OstrelLayouts, LoadRefusesTablesOfAnotherShape)
{
    struct Case
    {
        std::string name;
        std::string gz;
        std::string message;
    };
    // The number of lines is judged before the width of the last one. Data that is not gzip raises
    // no decompression error: it reads as empty and is reported as 0 rows, just like empty text.
    const Case cases[] = {
        {"1207 lines", Gzip(Table(rows - 1, cols)), "unexpected number of rows: 1207"},
        {"1209 lines", Gzip(Table(rows + 1, cols)), "unexpected number of rows: 1209"},
        {"short last line", Gzip(Table(rows, cols - 1)), "unexpected number of cols: 1087"},
        {"long last line", Gzip(Table(rows, cols + 1)), "unexpected number of cols: 1089"},
        {"empty text", Gzip(""), "unexpected number of rows: 0"},
        {"not gzip", Table(rows, cols), "unexpected number of rows: 0"},
    };
    // One object takes all the cases in turn, so a refused load must not affect how the next table
    // is judged.
    Loadable<ChipLayoutKBX3> layout;
    for (const Case& c : cases) {
        std::istringstream in(c.gz);
        // Load is called directly because LoadText would compress the data again and hide the case
        // that is not gzip.
        const auto failure = FailureOf([&] { layout.Load(in); });
        EXPECT_EQ(failure.message, c.message) << c.name;
        EXPECT_EQ(failure.function, "Load") << c.name;
    }
}

TEST(OstrelLayouts, LoadReadsFieldsAsIntegersKeptTo8Bits)
{
    Loadable<ChipLayoutKBX3> layout;
    // (0, 0): the low 8 bits of 300; (0, 1): blanks skipped and the sign read;
    // (0, 2): anything after the digits ignored.
    layout.LoadText(Table(rows, cols, "300, -1,+9x", "7"));
    // 300 is 256 + 44, so 44 is left; -1 becomes 255 in the same way.
    EXPECT_EQ(layout.UnitCellTypeId(0, 0), 44);
    EXPECT_EQ(layout.UnitCellTypeId(0, 1), 255);
    EXPECT_EQ(layout.UnitCellTypeId(0, 2), 9);
    // The second line has a single field, the filler "1".
    EXPECT_EQ(layout.UnitCellTypeId(1, 0), 1);
    EXPECT_EQ(layout.UnitCellTypeId(1207, 1087), 7);

    // Fields without digits or beyond int fail as the number conversion does.
    EXPECT_THROW(layout.LoadText(Table(rows, cols, "a")), std::invalid_argument);
    // The value is beyond the int maximum of 2147483647. The exception type differs from that of a
    // field without digits, so callers can tell the two apart.
    EXPECT_THROW(layout.LoadText(Table(rows, cols, "99999999999")), std::out_of_range);
    // Here the middle field is empty; in the next case the whole first line is.
    EXPECT_THROW(layout.LoadText(Table(rows, cols, "1,,2")), std::invalid_argument);
    EXPECT_THROW(layout.LoadText(Table(rows, cols, "")), std::invalid_argument);
    // A line feed without CR, and a trailing comma, are read like any other line end.
    layout.LoadText("5,6,\n" + Table(rows - 1, cols, "1", "8"));
    // The hand-written line plus 1207 generated ones make the required 1208. Its last comma adds
    // no empty field, which would have thrown.
    EXPECT_EQ(layout.UnitCellTypeId(0, 1), 6);
    EXPECT_EQ(layout.UnitCellTypeId(1207, 0), 8);
}

TEST(OstrelLayouts, TypeNames)
{
    EXPECT_EQ(ChipLayoutKBX2::UnitTypeName(1), "Sequencing");
    EXPECT_EQ(ChipLayoutKBX2::UnitTypeName(25), "LaserScatter");
    // Ids 0 and 26 have no name and yield "Unknown" instead of a failure.
    EXPECT_EQ(ChipLayoutKBX2::UnitTypeName(0), "Unknown");
    EXPECT_EQ(ChipLayoutKBX2::UnitTypeName(26), "Unknown");
}
