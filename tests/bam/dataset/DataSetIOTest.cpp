/*
 * Checks how input names become dataset trees. The extension selects the treatment: a BAM header
 * is read to choose the kind of set, XML is parsed, FASTA names are wrapped unopened, and a FOFN
 * is expanded into the names it lists. Several names are merged into the first one's dataset,
 * which keeps each resource once and records the later inputs as sub-datasets. The fixture
 * supplies small BAM files, and failures are compared by exact message.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <typeinfo>

#include "bam/dataset/DataSetIO.h"
#include "bam/dataset/DataSetKinds.h"
#include "bam/file/BamFile.h"
#include "tests/bam/dataset/DataSetTestSupport.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;
using namespace Zelvor::BAM::Test;
using Zelvor::Test::TempDir;
using Zelvor::Test::WriteFile;

namespace {

// Lists direct children in document order, so a comparison checks presence and order together.
std::vector<std::string> Labels(const internal::DataSetElement& element)
{
    std::vector<std::string> labels;
    for (const auto& child : element.Children()) labels.push_back(child->Label());
    return labels;
}

// A directory holding subreads BAMs a.bam, b.bam, c.bam, the coordinate-sorted
// aligned.bam and the upper-case UPPER.BAM.
class InputFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {"a.bam", "b.bam", "c.bam", "UPPER.BAM"}) WriteHeaderOnlyBam(dir_.File(name));
        // The sort order is what sets this file apart from the others, and it makes FromUri return
        // an AlignmentSet.
        WriteHeaderOnlyBam(dir_.File("aligned.bam"), "coordinate");
    }

    std::string File(const std::string& name) const { return dir_.File(name); }

    TempDir dir_;
};

}  // namespace

TEST_F(InputFiles, BamNamesGiveASubreadSetOrAnAlignmentSet)
{
    const auto subreads = DataSetIO::FromUri(File("a.bam"));
    EXPECT_EQ(typeid(*subreads), typeid(SubreadSet));
    ASSERT_EQ(subreads->ExternalResources().Size(), 1u);
    EXPECT_EQ(subreads->ExternalResources()[0].ResourceId(), File("a.bam"));
    EXPECT_EQ(subreads->ExternalResources()[0].MetaType(), SUBREAD_BAM);
    // A single name goes through no merge, so none of the other blocks are created.
    EXPECT_EQ(Labels(*subreads), std::vector<std::string>{"ExternalResources"});

    const auto aligned = DataSetIO::FromUri(File("aligned.bam"));
    EXPECT_EQ(typeid(*aligned), typeid(AlignmentSet));
    // The kind of set follows the header, but the resource keeps the subreads meta type.
    EXPECT_EQ(aligned->ExternalResources()[0].MetaType(), SUBREAD_BAM);

    // The extension is matched without regard to case.
    EXPECT_EQ(typeid(*DataSetIO::FromUri(File("UPPER.BAM"))), typeid(SubreadSet));
    // The kind depends on the header, so a BAM file has to be opened and a missing one fails at
    // once.
    EXPECT_EQ(ErrorOf([&] { DataSetIO::FromUri(File("missing.bam")); }),
              "could not open BAM file: '" + File("missing.bam") + "': No such file or directory");
}

TEST_F(InputFiles, OtherExtensions)
{
    // inner.bam does not exist: loading a document does not open its resources, and the id comes
    // back as written.
    SubreadSet document;
    document.ExternalResources().Add(ExternalResource{SUBREAD_BAM, "inner.bam"});
    document.Save(File("doc.XML"));
    // The last extension decides, so this is read as XML despite the ".bam" before it.
    document.Save(File("a.bam.xml"));
    EXPECT_EQ(DataSetIO::FromUri(File("doc.XML"))->ExternalResources()[0].ResourceId(), "inner.bam");
    EXPECT_EQ(DataSetIO::FromUri(File("a.bam.xml"))->ExternalResources()[0].ResourceId(), "inner.bam");

    for (const std::string name : {"ref.fasta", "ref.FA", "dir/ref.Fasta"}) {
        const auto reference = DataSetIO::FromUri(name);  // not opened
        EXPECT_EQ(typeid(*reference), typeid(ReferenceSet)) << name;
        EXPECT_EQ(reference->ExternalResources()[0].ResourceId(), name);
        EXPECT_EQ(reference->ExternalResources()[0].MetaType(), "Zelvor.ReferenceFile.ReferenceFastaFile");
    }

    // "bam" has no dot and therefore no extension; the empty name fails the same way, with nothing
    // after the colon.
    const std::vector<std::pair<std::string, std::string>> failures = {
        {"reads.txt", "unsupported extension on input file: reads.txt"},
        {"", "unsupported extension on input file: "},
        {"bam", "unsupported extension on input file: bam"},
        // With the system's reason, as a missing BAM file is reported.
        {File("none.xml"),
         "could not open XML file for reading: " + File("none.xml") + ": No such file or directory"},
        {File("none.fofn"),
         "could not open FOFN for reading: " + File("none.fofn") + ": No such file or directory"},
    };
    // A lambda in C++17 cannot capture a structured binding by name, hence the init-capture.
    for (const auto& [name, message] : failures)
        EXPECT_EQ(ErrorOf([&name = name] { DataSetIO::FromUri(name); }), message);
    EXPECT_EQ(ErrorOf([] { DataSetIO::FromUris({}); }), "empty input URI list");
}

TEST_F(InputFiles, SeveralNamesMergeIntoTheFirst)
{
    // a.bam is given twice to show that a repeated resource is dropped from the merged list.
    const auto merged = DataSetIO::FromUris({File("a.bam"), File("b.bam"), File("a.bam")});
    EXPECT_EQ(typeid(*merged), typeid(SubreadSet));
    // Unlike a single input, a merged set has these four blocks even where they are empty.
    EXPECT_EQ(Labels(*merged),
              (std::vector<std::string>{"ExternalResources", "DataSetMetadata", "Filters", "DataSets"}));
    EXPECT_EQ(Ids(merged->ExternalResources()), (std::vector<std::string>{File("a.bam"), File("b.bam")}));
    // Missing counts stay empty text and are not added up to "0".
    EXPECT_EQ(merged->Metadata().TotalLength(), "");
    EXPECT_EQ(merged->Metadata().NumRecords(), "");
    EXPECT_EQ(merged->Filters().Size(), 0u);
    // The two later inputs become sub-datasets, the repeated a.bam included; the first input is
    // the merged root itself.
    ASSERT_EQ(merged->SubDataSets().Size(), 2u);
    EXPECT_EQ(Ids(merged->SubDataSets()[0].ExternalResources()), std::vector<std::string>{File("b.bam")});

    EXPECT_EQ(ErrorOf([&] {
                  DataSetIO::FromUris({File("a.bam"), File("aligned.bam")});
              }),
              "cannot merge different dataset types");

    // An absent resource list is not treated as an empty one when merging.
    DataSetBase{}.Save(File("bare.xml"));  // no resource list
    EXPECT_THROW(DataSetIO::FromUris({File("a.bam"), File("bare.xml")}), std::out_of_range);
}

TEST_F(InputFiles, FofnInASubdirectoryResolvesAgainstItsDirectory)
{
    std::filesystem::create_directory(File("run"));
    std::filesystem::copy_file(File("a.bam"), File("run/a.bam"));
    std::filesystem::copy_file(File("b.bam"), File("run/b.bam"));
    // The three entries cover a plain name, a "./" prefix and an absolute path, and the last line
    // has no newline.
    WriteFile(File("run/list.fofn"), "a.bam\n./b.bam\n" + File("c.bam"));

    // The FOFN is named by a relative path below, so the working directory has to be the temporary
    // one.
    const WorkingDirectory cwd{dir_.Path()};
    const auto dataset = DataSetIO::FromUri("run/list.fofn");
    EXPECT_EQ(typeid(*dataset), typeid(SubreadSet));
    // Entries take on the FOFN's own directory: "./b.bam" loses its prefix and becomes
    // "run/b.bam", while the absolute path is left alone.
    EXPECT_EQ(Ids(dataset->ExternalResources()),
              (std::vector<std::string>{"run/a.bam", "run/b.bam", File("c.bam")}));
    EXPECT_EQ(Labels(*dataset),
              (std::vector<std::string>{"ExternalResources", "DataSetMetadata", "Filters", "DataSets"}));
    EXPECT_EQ(dataset->SubDataSets().Size(), 2u);

    dataset->Save("out.xml");
    // xmllint checks here that the saved text is well-formed; --noout keeps it from printing the
    // document.
    const auto lint = Zelvor::Test::RunCommand(XMLLINT_EXECUTABLE, {"--noout", "out.xml"});
    EXPECT_EQ(lint.exitStatus, 0) << lint.err;
    EXPECT_EQ(lint.err, "");

    // Named without a directory: entries resolve against ".".
    WriteFile(File("top.fofn"), "a.bam\n");
    EXPECT_EQ(Ids(DataSetIO::FromUri("top.fofn")->ExternalResources()), std::vector<std::string>{"./a.bam"});
    // Saved with CRLF line ends: the same files.
    WriteFile(File("crlf.fofn"), "a.bam\r\nb.bam\r\n");
    // A carriage return left on the name would spoil the extension, so it has to be removed with
    // the line end.
    EXPECT_EQ(Ids(DataSetIO::FromUri("crlf.fofn")->ExternalResources()),
              (std::vector<std::string>{"./a.bam", "./b.bam"}));
}

TEST_F(InputFiles, FofnFailures)
{
    // An empty FOFN fails like an empty list of names. A blank line is not skipped but counts as
    // an entry with an empty name. The scheme is accepted at the start of an entry, not after a
    // directory.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "empty input URI list"},
        {"a.bam\n\n", "unsupported extension on input file: "},
        {"x/file://a.bam\n", "Malformed URI: scheme not at beginning"},
    };
    for (const auto& [content, message] : cases) {
        WriteFile(File("bad.fofn"), content);
        EXPECT_EQ(ErrorOf([&] { DataSetIO::FromUri(File("bad.fofn")); }), message) << content;
    }
    // What follows the scheme is still a relative path and resolves against the FOFN's directory.
    WriteFile(File("uri.fofn"), "file://a.bam\n");
    EXPECT_EQ(Ids(DataSetIO::FromUri(File("uri.fofn"))->ExternalResources()),
              std::vector<std::string>{File("a.bam")});
}

TEST_F(InputFiles, FofnThatListsItselfFailsInsteadOfRecursing)
{
    WriteFile(File("self.fofn"), "a.bam\nself.fofn\n");
    EXPECT_EQ(ErrorOf([&] { DataSetIO::FromUri(File("self.fofn")); }),
              "FOFN lists itself, directly or through other FOFNs: " + File("self.fofn"));

    WriteFile(File("ping.fofn"), "b.bam\npong.fofn\n");
    // The way back is spelled "./ping.fofn", so the cycle must be recognised although the entry's
    // text differs from the name first opened.
    WriteFile(File("pong.fofn"), "c.bam\n./ping.fofn\n");
    EXPECT_EQ(ErrorOf([&] { DataSetIO::FromUri(File("ping.fofn")); }),
              "FOFN lists itself, directly or through other FOFNs: " + File("ping.fofn"));

    // Reaching one list twice without a cycle is fine.
    WriteFile(File("leaf.fofn"), "a.bam\n");
    // A list counts as a cycle while it is still being expanded, not once it is finished. The
    // second leaf.fofn is therefore read again, and its a.bam is dropped as a duplicate.
    WriteFile(File("twice.fofn"), "leaf.fofn\nleaf.fofn\nb.bam\n");
    EXPECT_EQ(Ids(DataSetIO::FromUri(File("twice.fofn"))->ExternalResources()),
              (std::vector<std::string>{File("a.bam"), File("b.bam")}));
}

TEST_F(InputFiles, ResourceListOpensEveryEntryAsWritten)
{
    ExternalResources resources;
    EXPECT_TRUE(resources.BamFiles().empty());

    // The id and the subreads meta type are both taken from the opened file, as the checks below
    // confirm.
    resources.Add(ExternalResource{BamFile{File("a.bam")}});
    resources.Add(ExternalResource{"Zelvor.Anything", File("b.bam")});  // meta type does not matter
    const auto files = resources.BamFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].Filename(), File("b.bam"));
    EXPECT_EQ(resources[0].MetaType(), SUBREAD_BAM);
    EXPECT_EQ(resources[0].ToBamFile().Filename(), File("a.bam"));

    // The list knows no base directory, so the name is opened relative to the working directory.
    // One missing file makes the whole call fail, although the first two could be opened.
    resources.Add(ExternalResource{SUBREAD_BAM, "relative/missing.bam"});  // not resolved here
    EXPECT_EQ(ErrorOf([&] { resources.BamFiles(); }),
              "could not open BAM file: 'relative/missing.bam': No such file or directory");
}
