/*
 * Checks how a binding kit, a sequencing kit and a basecaller version are turned into a chemistry
 * name. The lookup cuts the version to major.minor, then searches the rows of chemistry.xml in the
 * directory named by an environment variable, then the built-in rows, and the first match wins.
 * That variable belongs to the whole process, so each test sets and clears it around its own
 * lookups. A directory's table is kept after its first good read, which is why tests use a new
 * TempDir for new rows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <thread>

#include "bam/header/ChemistryExceptions.h"
#include "bam/header/ChemistryTable.h"
#include "bam/header/ReadGroupInfo.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;
using Zelvor::Test::TempDir;
using Zelvor::Test::WriteFile;

namespace {

// The expected text for a missing file spells this name out again, so a change here needs one
// there.
constexpr const char* bundleVariable = "VRAX_CHEMISTRY_BUNDLE_DIR";

// Points the lookup at a directory for the life of the object.
class BundleDir
{
public:
    explicit BundleDir(const std::string& path) { ::setenv(bundleVariable, path.c_str(), 1); }
    // Removes the variable instead of restoring an earlier value, so the lifetimes of two such
    // objects must not overlap.
    ~BundleDir() { ::unsetenv(bundleVariable); }
};

// The arguments go into the XML unescaped, so they must not contain characters such as < or &.
std::string Mapping(const std::string& bindingKit, const std::string& sequencingKit,
                    const std::string& version, const std::string& chemistry)
{
    return "<Mapping><BindingKit>" + bindingKit + "</BindingKit><SequencingKit>" + sequencingKit +
           "</SequencingKit><SoftwareVersion>" + version + "</SoftwareVersion><SequencingChemistry>" +
           chemistry + "</SequencingChemistry></Mapping>";
}

std::string MappingTable(const std::string& mappings)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MappingTable>" + mappings + "</MappingTable>\n";
}

// Runs one lookup that is expected to fail on the bundle and returns the error text for the caller
// to compare. A lookup that succeeds gives "no error", and an exception of another type escapes to
// the test.
std::string BundleError(const std::string& directory)
{
    try {
        ReadGroupInfo::SequencingChemistryFromTriple("ZB-1105", "ZS-2107", "2.1");
    } catch (const BundleChemistryMappingException& e) {
        EXPECT_EQ(e.MappingXml(), directory + "/chemistry.xml");
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(SequencingChemistry, BuiltInLookupUsesMajorMinorOnly)
{
    ::unsetenv(bundleVariable);
    // The version is cut at its second dot, giving the key 5.0, so the word at its end does no
    // harm.
    EXPECT_EQ(ReadGroupInfo::SequencingChemistryFromTriple("ZB-1460", "ZS-2590", "5.0.1.SNAPSHOT"),
              "Dogwood-3");
    EXPECT_EQ(ReadGroupInfo::SequencingChemistryFromTriple("ZB-1460", "ZS-2590", "4.2"), "Dogwood-2");
    // Each of these lacks a minor number. "5." has the dot but nothing after it, and must be
    // refused as too short instead of being looked up.
    for (const std::string version : {"5", "5.", ""}) {
        try {
            ReadGroupInfo::SequencingChemistryFromTriple("ZB-1460", "ZS-2590", version);
            ADD_FAILURE() << version;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string{e.what()}, "basecaller version too short: " + version);
        }
    }
}

TEST(SequencingChemistry, UnknownCombinationNamesAllThree)
{
    ::setenv(bundleVariable, "", 1);  // empty counts as unset
    try {
        ReadGroupInfo::SequencingChemistryFromTriple("ZB-1460", "ZS-2107", "4.1.0.1");
        FAIL();
    } catch (const InvalidSequencingChemistryException& e) {
        EXPECT_STREQ(e.what(),
                     "unsupported sequencing chemistry combination:\n"
                     "    binding kit:        ZB-1460\n"
                     "    sequencing kit:     ZS-2107\n"
                     "    basecaller version: 4.1.0.1\n");
        EXPECT_EQ(e.BasecallerVersion(), "4.1.0.1");
    }
    ::unsetenv(bundleVariable);
}

TEST(SequencingChemistry, BuiltInTableHasNoShadowedRows)
{
    const auto& table = BuiltInChemistryTable();
    // The size is pinned, so adding or removing a built-in row means changing this number too.
    EXPECT_EQ(table.size(), 44u);
    std::set<std::string> keys;
    for (const auto& row : table) {
        // insert reports false for a repeated triple; since the first match wins, the later row
        // could not be reached. The '|' keeps the fields apart, so that "ab" with "c" differs from
        // "a" with "bc".
        EXPECT_TRUE(keys.insert(row[0] + '|' + row[1] + '|' + row[2]).second) << row[0] << ' ' << row[2];
        // Lookups use a major.minor key, so a row whose version had no dot, or two, would not be
        // found.
        EXPECT_EQ(std::count(row[2].begin(), row[2].end(), '.'), 1) << row[2];
        for (const auto& field : row) EXPECT_FALSE(field.empty());
    }
}

TEST(SequencingChemistry, BundleRowsComeBeforeBuiltInRows)
{
    TempDir dir;
    WriteFile(dir.File("chemistry.xml"),
              MappingTable("<Comment>skipped</Comment>" + Mapping("ZB-1105", "ZS-2107", "2.1", "Bundled-1") +
                           Mapping("ZB-1105", "ZS-2107", "2.2", "Bundled-2") +
                           Mapping("ZB-1105", "ZS-2107", "2.2", "Shadowed") +
                           Mapping("NEW-1", "NEW-2", "9.9.9", "ThreeParts") +
                           Mapping("NEW-1", "NEW-2", "9.8", "New")));
    const BundleDir bundle{dir.Path().string()};
    EXPECT_EQ(ReadGroupInfo::SequencingChemistryFromTriple("ZB-1105", "ZS-2107", "2.1.4"), "Bundled-1");
    // Two bundle rows share this key; the one that stands first in the file is taken.
    EXPECT_EQ(ReadGroupInfo::SequencingChemistryFromTriple("ZB-1105", "ZS-2107", "2.2"), "Bundled-2");
    // The bundle has no row for 2.3, so the search goes on to the built-in rows.
    EXPECT_EQ(ReadGroupInfo::SequencingChemistryFromTriple("ZB-1105", "ZS-2107", "2.3"), "Alder-1");
    EXPECT_EQ(ReadGroupInfo::SequencingChemistryFromTriple("NEW-1", "NEW-2", "9.8.0"), "New");
    // a three-part SoftwareVersion never matches a major.minor key
    EXPECT_THROW(ReadGroupInfo::SequencingChemistryFromTriple("NEW-1", "NEW-2", "9.9.9"),
                 InvalidSequencingChemistryException);

    // a directory's table is read once
    WriteFile(dir.File("chemistry.xml"), MappingTable(Mapping("ZB-1105", "ZS-2107", "2.1", "Edited")));
    // The edited file is not seen, because the table is remembered by its directory.
    EXPECT_EQ(ReadGroupInfo::SequencingChemistryFromTriple("ZB-1105", "ZS-2107", "2.1"), "Bundled-1");
}

TEST(SequencingChemistry, MissingChildElementsGiveEmptyFields)
{
    TempDir dir;
    WriteFile(dir.File("chemistry.xml"),
              MappingTable("<Mapping><SequencingKit>S</SequencingKit><SoftwareVersion>1.0</SoftwareVersion>"
                           "<SequencingChemistry>NoBindingKit</SequencingChemistry></Mapping>"));
    const BundleDir bundle{dir.Path().string()};
    // Counts the bundle's rows alone, without the built-in ones. The row without a BindingKit is
    // kept, with an empty string in that field, and an empty kit then matches it.
    EXPECT_EQ(GetChemistryTableFromEnv().size(), 1u);
    EXPECT_EQ(ReadGroupInfo::SequencingChemistryFromTriple("", "S", "1.0"), "NoBindingKit");
}

TEST(SequencingChemistry, BadBundleFailsEveryLookupWithItsReason)
{
    struct Case
    {
        std::string contents;  // empty: no file at all
        std::string reason;
    };
    // In order: no file, an element left open, a document without any element, which pugixml
    // refuses, and well-formed XML whose root has the wrong name.
    const std::vector<Case> cases = {
        {"", "VRAX_CHEMISTRY_BUNDLE_DIR defined but file not found"},
        {"<MappingTable><Mapping>", "unparseable XML, error code:"},
        {"<!-- nothing but a comment -->", "unparseable XML, error code:"},
        {"<Table>" + Mapping("ZB-1105", "ZS-2107", "2.1", "X") + "</Table>", "MappingTable not found"},
    };
    for (const auto& c : cases) {
        // Each case needs its own directory, because the good read at the end of the loop is
        // remembered. It is declared before the variable's guard, so the variable is cleared
        // before the directory goes.
        TempDir dir;
        if (!c.contents.empty()) WriteFile(dir.File("chemistry.xml"), c.contents);
        const BundleDir bundle{dir.Path().string()};
        const auto message = BundleError(dir.Path().string());
        const auto expected = "invalid " + dir.File("chemistry.xml") + ": " + c.reason;
        // a parse failure ends with pugixml's status number
        EXPECT_EQ(message.substr(0, expected.size()), expected) << c.contents;
        if (c.reason.ends_with(':')) {
            EXPECT_GT(message.size(), expected.size());
            // Everything after the expected prefix must be digits, so the search for another
            // character starts where the prefix ends.
            EXPECT_EQ(message.find_first_not_of("0123456789", expected.size()), std::string::npos) << message;
        } else {
            EXPECT_EQ(message, expected);
        }

        // nothing is cached after a failure: a mended file is read next time
        WriteFile(dir.File("chemistry.xml"), MappingTable(Mapping("ZB-1105", "ZS-2107", "2.1", "Mended")));
        EXPECT_EQ(ReadGroupInfo::SequencingChemistryFromTriple("ZB-1105", "ZS-2107", "2.1"), "Mended");
    }
}

TEST(SequencingChemistry, RecordCachesUntilAnInputChanges)
{
    TempDir dir;
    WriteFile(dir.File("chemistry.xml"), MappingTable(Mapping("ZB-1220", "ZS-2350", "3.1", "Bundled")));
    ReadGroupInfo readGroup;
    readGroup.BindingKit("ZB-1220").SequencingKit("ZS-2350").BasecallerVersion("3.1.0");
    // No bundle is set yet, so the built-in name is found and stored in the record.
    EXPECT_EQ(readGroup.SequencingChemistry(), "Birch-2");
    {
        const BundleDir bundle{dir.Path().string()};
        EXPECT_EQ(readGroup.SequencingChemistry(), "Birch-2");  // cached
        // 3.1.5 shortens to the same 3.1 as before, but setting it still drops the stored name,
        // and the new lookup sees the bundle.
        readGroup.BasecallerVersion("3.1.5");
        EXPECT_EQ(readGroup.SequencingChemistry(), "Bundled");
    }
    // Decoding a description drops the stored name just as the setters do.
    readGroup.DecodeSamDescription("BINDINGKIT=ZB-1340");
    EXPECT_EQ(readGroup.SequencingChemistry(), "Cedar-1");
    readGroup.SequencingKit("nope");
    EXPECT_THROW(readGroup.SequencingChemistry(), InvalidSequencingChemistryException);
}

TEST(SequencingChemistry, FirstBundleReadIsSafeFromManyThreads)
{
    TempDir dir;
    std::string rows;
    for (int i = 0; i < 200; ++i)
        rows += Mapping("B" + std::to_string(i), "S", "1.0", "C" + std::to_string(i));
    WriteFile(dir.File("chemistry.xml"), MappingTable(rows));
    const BundleDir bundle{dir.Path().string()};

    // The vector gets its full size before a thread starts, so each thread writes its own element
    // without a lock and nothing is reallocated.
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    // Thread t asks for row 190 + t, so thread 7 expects C197. These rows lie near the end of the
    // 200, where a partly filled table would lack them; the exception would then end the process.
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&results, t] {
            results[t] =
                ReadGroupInfo::SequencingChemistryFromTriple("B" + std::to_string(190 + t), "S", "1.0.0");
        });
    for (auto& thread : threads) thread.join();
    for (std::size_t t = 0; t < results.size(); ++t) EXPECT_EQ(results[t], "C" + std::to_string(190 + t));
}
