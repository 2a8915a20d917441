/*
 * Checks that FASTA and FASTQ text, plain or gzip-compressed, parses to the same records, that
 * broken input raises an error with an exact message, and that binary content is recognised. The
 * tests write their input into a temporary directory through WritePlain or WriteGzip, pass the
 * path to the parser or to BinaryContent, and compare the outcome. The two sample texts hold the
 * same two records in different layouts, so one expected list serves both.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "postprimary/labelling/FastaUtilities.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/TempDir.h"

namespace Zelvor::Primary {
namespace {

using Zelvor::Test::ErrorOf;
using namespace std::string_literals;

void WritePlain(const std::string& path, const std::string& text)
{
    // The stream is a temporary that closes at the end of this statement, so the text is written
    // out before a caller opens the path; binary mode keeps "\r\n" as given.
    std::ofstream{path, std::ios::binary} << text;
}

void WriteGzip(const std::string& path, const std::string& text)
{
    gzFile file = gzopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(gzwrite(file, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    // Closing writes the buffered data and the gzip trailer; a file read before this would look
    // cut short.
    gzclose(file);
}

struct Expected
{
    std::string id;
    std::string sequence;
};

void ExpectEntries(const std::vector<FastaEntry>& entries, const std::vector<Expected>& expected)
{
    // This check is fatal because the loop indexes expected by the size of entries.
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].id, expected[i].id) << i;
        EXPECT_EQ(entries[i].sequence, expected[i].sequence) << i;
        EXPECT_EQ(entries[i].number, static_cast<int32_t>(i));
    }
}

// The first sequence comes as "aagTTc" and "GGac", in mixed case, with a CRLF ending and a blank
// line behind it, and must read as AAGTTCGGAC. A space ends the first id and a tab the second.
const std::string fasta =
    ">adapter1 hairpin, lot 7\n"
    "aagTTc\n"
    "GGac\r\n"
    "\n"
    ">adapter2\tsecond\n"
    "TTTT\n";
// The first quality line starts with '@' and has ten characters for ten bases, so its first
// character alone cannot tell it from a header. The second record repeats its name after the '+'.
const std::string fastq =
    "@adapter1 hairpin, lot 7\n"
    "aagTTcGGac\n"
    "+\n"
    "@@@@>>>>++\n"
    "@adapter2\n"
    "TTTT\n"
    "+adapter2\n"
    "IIII\n";
const std::vector<Expected> records{{"adapter1", "AAGTTCGGAC"}, {"adapter2", "TTTT"}};

TEST(FastaUtilitiesTest, FastaAndFastqPlainOrGzipReadTheSame)
{
    const Zelvor::Test::TempDir dir;
    const struct
    {
        std::string file;
        std::string text;
        bool gzip;
    } cases[] = {
        {"a.fasta", fasta, false},
        {"a.fasta.gz", fasta, true},
        {"a.fastq", fastq, false},
        {"a.fastq.gz", fastq, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.File(c.file);
        if (c.gzip)
            WriteGzip(path, c.text);
        else
            WritePlain(path, c.text);
        ExpectEntries(FastaUtilities::ParseSingleFastaFile(path), records);
    }
}

TEST(FastaUtilitiesTest, EmptyFileGivesNoRecords)
{
    const Zelvor::Test::TempDir dir;
    WritePlain(dir.File("empty.fa"), "");
    EXPECT_TRUE(FastaUtilities::ParseSingleFastaFile(dir.File("empty.fa")).empty());
}

TEST(FastaUtilitiesTest, UnreadableOrTruncatedFilesAreErrors)
{
    const Zelvor::Test::TempDir dir;
    const std::string missing = dir.File("missing.fa");
    EXPECT_EQ(ErrorOf([&] { FastaUtilities::ParseSingleFastaFile(missing); }),
              "cannot open FASTA file '" + missing + "': No such file or directory");
    // A directory is expected to fail at the read and not at the open, hence "cannot read" here
    // against "cannot open" for the missing file.
    EXPECT_EQ(ErrorOf([&] { FastaUtilities::ParseSingleFastaFile(dir.Path().string()); }),
              "cannot read FASTA file '" + dir.Path().string() + "': Is a directory");

    // A gzip stream cut in the middle.
    WriteGzip(dir.File("whole.gz"), fasta + std::string(5000, 'A') + "\n");
    std::ifstream in(dir.File("whole.gz"), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>{in}, {}};
    // Half of the compressed bytes still begin with a valid gzip header, so the failure shows up
    // only while reading, and the expected message carries no system reason.
    WritePlain(dir.File("cut.gz"), bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(ErrorOf([&] { FastaUtilities::ParseSingleFastaFile(dir.File("cut.gz")); }),
              "cannot read FASTA file '" + dir.File("cut.gz") + "'");

    // The error must name the record that is incomplete, not the first of the file: in the last
    // case "a" is whole and "b" is reported.
    const struct
    {
        std::string text;
        std::string id;
    } truncated[] = {
        {">a\nACGT\n>b\n", "b"},                // header without bases
        {"@a\nACGT\n", "a"},                    // FASTQ without qualities
        {"@a\nACGT\n+\nII\n", "a"},             // qualities cut short
        {"@a\nACGT\n+\nIIII\n@b\nAC\n+\n", "b"}  // last record cut after '+'
    };
    for (const auto& c : truncated) {
        SCOPED_TRACE(c.text);
        WritePlain(dir.File("t.fa"), c.text);
        EXPECT_EQ(ErrorOf([&] { FastaUtilities::ParseSingleFastaFile(dir.File("t.fa")); }),
                  "truncated record '" + c.id + "' in FASTA file '" + dir.File("t.fa") + "'");
    }
}

TEST(FastaUtilitiesTest, BinaryContentIsToldByTheStartOfTheFile)
{
    const Zelvor::Test::TempDir dir;
    // Byte positions count from 1: in ">a\nAC\0GT\n" three header bytes and two bases come before
    // the zero, which is byte 6. The s suffix keeps the text behind an embedded zero, where a
    // plain literal would end.
    const struct
    {
        std::string text;
        bool gzip;
        std::string found;
    } cases[] = {
        {fasta, false, ""},
        {fasta, true, ""},
        {fastq, false, ""},
        {"", false, ""},
        // A BAM file is BGZF, which reads as gzip.
        {"BAM\1\x20\0\0\0@HD\tVN:1.5"s, true, "it is a BAM file, not text"},
        {">a\nAC\0GT\n"s, false, "it is not text: byte 6 is 0x00"},
        {">a\nACGT\x1b[0m\n", false, "it is not text: byte 8 is 0x1B"},
        // Letters of other alphabets are text; whether they are bases is for the caller.
        {">\xC3\xA9t\xC3\xA9\nACGT\n", false, ""},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.found + " " + std::to_string(k));
        const std::string path = dir.File("f" + std::to_string(k++) + (c.gzip ? ".gz" : ""));
        if (c.gzip) {
            WriteGzip(path, c.text);
        } else {
            WritePlain(path, c.text);
        }
        EXPECT_EQ(FastaUtilities::BinaryContent(path), c.found);
    }
}

}  // namespace
}  // namespace Zelvor::Primary
