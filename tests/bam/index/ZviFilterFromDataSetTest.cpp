#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bam/dataset/Filter.h"
#include "bam/index/ZviFilterFromDataSet.h"
#include "tests/bam/index/ZviTestIndex.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;
using Zelvor::Test::AcceptedRows;
using Zelvor::Test::IndexOf;
using Zelvor::Test::Rg;
using Zelvor::Test::TempDir;
using Rows = std::vector<size_t>;

namespace {

// An index of five records beside a BAM file whose header lists chr1 and chr2.
// Hole numbers 1, 2, 65537, 65536 and 0 have the hash-combine remainders
// 2, 2, 4, 0 and 6 modulo 10.
class DataSetFilterFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto sam = dir_.File("ref.sam");
        Zelvor::Test::WriteFile(sam,
                                "@HD\tVN:1.6\tSO:unknown\n@SQ\tSN:chr1\tLN:1000\n@SQ\tSN:chr2\tLN:2000\n");
        const auto bam = dir_.File("ref.bam");
        const auto result = Zelvor::Test::RunCommand(SAMTOOLS_EXECUTABLE, {"view", "-b", "-o", bam, sam});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        Zelvor::Test::WriteFile(dir_.File("names.txt"), "movie1/2/100_300\nmovie2/65536/10_20\n");
        // A directory is never a file of names, even when a name spells its path.
        std::filesystem::create_directories(dir_.File("movie1/1/0_100"));

        const int32_t movie1Subread = Rg("3f58e5b8");
        index_ = IndexOf({
            {.rgId = movie1Subread,
             .hole = 1,
             .qStart = 0,
             .qEnd = 100,
             .rq = 0.95f,
             .cx = 1,
             .tId = 0,
             .tStart = 10,
             .tEnd = 110,
             .aStart = 0,
             .aEnd = 100,
             .nM = 95,
             .nMM = 5,
             .bcForward = 2,
             .bcReverse = 5,
             .bcQual = 40},
            {.rgId = movie1Subread,
             .hole = 2,
             .qStart = 100,
             .qEnd = 300,
             .rq = 0.5f,
             .cx = 9,
             .tId = 1,
             .tStart = 500,
             .tEnd = 700,
             .aStart = 100,
             .aEnd = 300,
             .nM = 180,
             .nMM = 20,
             .bcForward = 5,
             .bcReverse = 2,
             .bcQual = 20},
            {.rgId = Rg("176cc14e"), .hole = 65537, .qStart = 0, .qEnd = 50, .rq = 0.8f, .cx = 2},  // movie1
                                                                                                    // scrap
            {.rgId = Rg("fcb0fe8e"),
             .hole = 65536,
             .qStart = 10,
             .qEnd = 20,
             .rq = 0.99f,
             .cx = 0,  // movie2
             .bcForward = 3,
             .bcReverse = 3,
             .bcQual = 60},
            {.rgId = Rg("74a79dfd"), .hole = 0, .qStart = 0, .qEnd = 1000, .rq = 0.999f, .cx = 48},  // movie1
                                                                                                     // ccs
        });
        index_.filename_ = bam + ".zvi";
    }

    std::string Resolve(const std::string& path) const
    {
        return path.empty() || path[0] == '/' ? path : dir_.File(path);
    }

    TempDir dir_;
    ZviRawData index_;
};

struct Case
{
    const char* name;
    const char* op;
    const char* value;
    Rows accepted;
    const char* modulo = nullptr;
    const char* hash = nullptr;
};

struct FailingCase
{
    const char* name;
    const char* op;
    const char* value;
    std::string reason;
    const char* modulo = nullptr;
    const char* hash = nullptr;
};

Property MakeProperty(const char* name, const char* op, const char* value, const char* modulo,
                      const char* hash)
{
    Property property{name, value, op};
    if (modulo) property.Attribute("Modulo", modulo);
    if (hash) property.Attribute("Hash", hash);
    return property;
}

std::string WrappedError(const FailingCase& c)
{
    return std::string{"error: could not create filter from XML Property element:\n"} +
           "  Name:     " + c.name + "\n  Value:    " + c.value + "\n  Operator: " + c.op +
           "\n  reason:   " + c.reason + "\n";
}

}  // namespace

TEST_F(DataSetFilterFixture, EachPropertySelectsItsRows)
{
    const Case cases[] = {
        {"ae", "==", "100", {0}},
        {"aend", ">", "100", {1, 2, 3, 4}},  // unmapped rows hold 0xFFFFFFFF
        {"alignedlength", ">=", "150", {1}},
        {"as", "<", "50", {0}},
        {"astart", "gte", "100", {1, 2, 3, 4}},
        {"readstart", "==", "100", {1}},
        {"bc", "==", "2", {0, 1}},
        {"barcode", "==", "[2,5]", {0}},
        {"bcf", "==", "5", {1}},
        {"bcf", "!=", "2,3", {0, 3}},  // a list selects its values whatever the operator
        {"bcr", "==", "(2,3)", {1, 3}},
        {"bq", ">=", "40", {0, 2, 3, 4}},  // no barcode data reads as quality 255
        {"bcq", "==", "296", {0}},         // the low 8 bits: 40
        {"accuracy", ">=", "0.94", {0, 2, 3, 4}},
        {"identity", "<", "0.92", {1}},
        {"cx", "&", "ADAPTER_BEFORE | BARCODE_AFTER", {0, 1}},
        {"cx", "~", "FORWARD_PASS|REVERSE_PASS", {0, 1, 2, 3}},
        {"cx", "==", "9", {1}},
        {"cx", "==", "NO_LOCAL_CONTEXT", {3}},
        {"movie", "==", "movie1", {0, 1, 2, 4}},
        {"movie", "!=", "movie1,movie2", {}},
        {"qid", "==", "1062790584", {0, 1}},
        {"qid", "in", "[1062790584,393003342]", {0, 1, 2}},
        {"qe", "<=", "50", {2, 3}},
        {"qend", ">", "500", {4}},
        {"length", "==", "200", {1}},
        {"querylength", ">", "99", {0, 1, 4}},
        {"qname", "==", "movie1/1/0_100", {0}},
        {"qname", "==", "movie1/1/0_100,movie1/0/ccs", {0, 4}},
        {"qname", "!=", "movie1/1/0_100", {1, 2, 3, 4}},
        {"qname", "==", "names.txt", {1, 3}},  // a file beside the dataset holds the names
        {"qname", "!=", "names.txt", {0, 2, 4}},
        {"qname_file", "==", "names.txt", {1, 3}},
        {"qname_file", "!=", "names.txt", {0, 2, 4}},
        {"qs", ">", "-1", {0, 1, 2, 3, 4}},
        {"qstart", "==", "100", {1}},
        {"rq", ">=", "0.95", {0, 3, 4}},
        {"te", "<", "200", {0}},
        {"tend", "&gt;=", "700", {1, 2, 3, 4}},
        {"rname", "==", "chr2", {1}},
        {"rname", "!=", "chr1", {1, 2, 3, 4}},
        {"rname", "==", "[chr1,chr2]", {0, 1}},
        {"ts", ">=", "500", {1, 2, 3, 4}},
        {"tstart", "&lt;", "500", {0}},
        {"pos", "==", "10", {0}},
        {"zm", "==", "[1,2,65537]", {0, 1, 2}},
        {"ZMW", "!=", "[1,2,65537]", {0, 1, 2}},  // names fold case; the list ignores the operator
        {"zm", "!=", "[65537]", {0, 1, 3, 4}},
        {"zmw", "==", "(1,2]", {0, 1}},
        {"zm", "", "2", {0, 1}, "10", "BoostHashCombine"},
        {"zm", "", "6", {3}, "10", "UInt32Cast"},
        {"zm", "<", "0", {3}, "10", "boosthashcombine"},  // the operator is not read
        {"ZM", "==", "1", {0}, "10", "md5"},              // only "zm" selects the hashed subset
    };
    const internal::PathResolver resolve = [this](const std::string& path) { return Resolve(path); };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{c.name} + " " + c.op + " " + c.value);
        const auto filter =
            internal::FilterFromProperty(MakeProperty(c.name, c.op, c.value, c.modulo, c.hash), resolve);
        EXPECT_EQ(AcceptedRows(filter, index_), c.accepted);
    }
}

TEST_F(DataSetFilterFixture, FailuresNameTheProperty)
{
    const FailingCase cases[] = {
        {"foo", "==", "1", "'foo' is not a filter property name"},
        {"rq", "", "0.5", " is not a valid comparison operator."},
        {"rq", "=>", "0.5", "=> is not a valid comparison operator."},
        {"rq", "==", "", "'' is not a number"},
        {"rq", "==", "1e99", "'1e99' is outside the range of a 32-bit floating-point number"},
        {"qs", "==", "x", "'x' is not a whole number"},
        {"qs", "==", "2147483648", "'2147483648' is outside the range of a signed 32-bit number"},
        {"ae", "==", "-", "'-' is not a whole number"},
        {"bq", "==", "99999999999999999999", "'99999999999999999999' is outside the range of an unsigned 64-bit number"},
        {"zm", "==", "1,,2", "'' is not a whole number"},
        {"zm", "==", "", "empty value for ZMW filter property"},
        {"bc", "==", "", "empty value for barcode filter property"},
        {"bcf", "==", "", "empty value for barcode_forward filter property"},
        {"bcr", "==", "", "empty value for barcode_reverse filter property"},
        {"movie", "==", "", "empty value for movie property"},
        {"qid", "==", "", "empty value for qid property"},
        {"qname", "==", "", "empty value for query name property"},
        {"rname", "==", "", "empty value for reference name property"},
        {"cx", "&", "", "empty value for local context filter property"},
        {"cx", "&", "ADAPTER_BEFORE | adapter_after", "'adapter_after' is not a local context flag name"},
        {"bc", "==", "2,5,7", "only 2 barcode values expected"},
        {"bcf", "==", "40000", "bad numeric conversion: positive overflow"},
        {"bcr", "==", "-40000", "bad numeric conversion: negative overflow"},
        {"movie", "<", "a,b", "unsupported compare type on movie property"},
        {"qid", ">", "1,2", "unsupported compare type on qid property"},
        {"qname", "lt", "a/1/0_1,a/2/0_1", "unsupported compare type on query name property"},
        {"rname", "gt", "chr1,chr2", "unsupported compare type on reference name property"},
        {"qid", "<", "1",
         "Unsupported compare type for this property. Read group filter can only compare EQUAL or "
         "NOT_EQUAL"},
        {"rname", "<", "chr1",
         "Compare type: Compare::LESS_THAN not supported for ZviReferenceNameFilter (use one of "
         "Compare::EQUAL or "
         "Compare::NOT_EQUAL)."},
        {"qname", "==", "movie1/x/1_2",
         "the hole number 'x' of the record name movie1/x/1_2 is not a signed 32-bit whole number"},
        {"qname", "==", "movie1/7/1_99999999999",
         "the query end '99999999999' of the record name movie1/7/1_99999999999 is not a signed 32-bit whole "
         "number"},
        {"qname_file", "==", "missing.txt", "could not open query name file: " + Resolve("missing.txt")},
        {"qname_file", "==", "", "could not open query name file: "},
        {"qname_file", ">", "names.txt", "unsupported compare type on query name property"},
        {"qname", ">", "names.txt", "unsupported compare type on query name property"},
        {"zm", "==", "3", "Modulo filter not supported on property: ", "10"},
        {"zm", "==", "3", "unsuppoerted hash type: md5", "10", "md5"},
        {"zm", "==", "3", "ZMW modulo filter: the modulus must not be 0", "0", "UInt32Cast"},
    };
    const internal::PathResolver resolve = [this](const std::string& path) { return Resolve(path); };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{c.name} + " " + c.op + " " + c.value);
        try {
            internal::FilterFromProperty(MakeProperty(c.name, c.op, c.value, c.modulo, c.hash), resolve);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string{e.what()}, WrappedError(c));
        }
    }
}

TEST_F(DataSetFilterFixture, RowTimeFailuresAreNotWrapped)
{
    const internal::PathResolver resolve = [this](const std::string& path) { return Resolve(path); };
    const auto bitTest = internal::FilterFromProperty(Property{"ae", "100", "&"}, resolve);
    try {
        bitTest.Accepts(index_, 0);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "unsupported compare type requested");
    }
    const auto missingReference = internal::FilterFromProperty(Property{"rname", "chrX", "=="}, resolve);
    EXPECT_THROW(
        {
            try {
                missingReference.Accepts(index_, 0);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "sequence not found");
                throw;
            }
        },
        std::runtime_error);
}

TEST_F(DataSetFilterFixture, FilterElementsJoinAsAUnionOfIntersections)
{
    const internal::PathResolver resolve = [this](const std::string& path) { return Resolve(path); };
    auto filterOf = [](const std::vector<Property>& properties) {
        Filter filter;
        for (const auto& property : properties) filter.Properties().Add(property);
        return filter;
    };

    Filters none;
    EXPECT_EQ(AcceptedRows(internal::FilterFromFilters(none, resolve), index_), (Rows{0, 1, 2, 3, 4}));

    Filters two;
    two.Add(filterOf({Property{"rq", "0.9", ">="}, Property{"qs", "0", "=="}}));
    two.Add(filterOf({Property{"zm", "2", "=="}}));
    EXPECT_EQ(AcceptedRows(internal::FilterFromFilters(two, resolve), index_), (Rows{0, 1, 4}));

    // A filter element without properties accepts every record.
    two.Add(Filter{});
    EXPECT_EQ(AcceptedRows(internal::FilterFromFilters(two, resolve), index_), (Rows{0, 1, 2, 3, 4}));

    // An element of another class among the filters is refused, not skipped.
    Filters odd;
    odd.AppendChild(std::make_shared<internal::DataSetElement>("Filter"));
    EXPECT_THROW(internal::FilterFromFilters(odd, resolve), std::runtime_error);
}
