/*
 * Checks the DataSet handle, which pairs a dataset tree with the base directory its relative names
 * resolve against. The tests cover how that directory is chosen, which attributes are filled in,
 * the exact saved text, copying and merging, and the listings of files and chemistries. The final
 * test ties these together: however a document is reached, merged or saved again, its resources
 * must still name the same files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "bam/dataset/DataSet.h"
#include "bam/file/BamFile.h"
#include "tests/bam/dataset/DataSetTestSupport.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;
using namespace Zelvor::BAM::Test;
using Zelvor::Test::TempDir;
using Zelvor::Test::WriteFile;

namespace {

// Returns the exact bytes a save would write, so two datasets can be compared by their text.
std::string Saved(const DataSet& dataset)
{
    std::ostringstream out;
    dataset.SaveToStream(out);
    return out.str();
}

// A dataset document with a subreads BAM (indexed) holding a nested scraps BAM
// (indexed), a FASTA file, and resources with odd or missing meta types.
const std::string LISTING_DOCUMENT = R"(<SubreadSet>
  <ExternalResources>
    <ExternalResource MetaType="Zelvor.SubreadFile.SubreadBamFile" ResourceId="a.bam">
      <FileIndices><FileIndex MetaType="Zelvor.Index.Zvi" ResourceId="a.bam.zvi"/></FileIndices>
      <ExternalResources>
        <ExternalResource MetaType="Zelvor.SubreadFile.ScrapsBamFile" ResourceId="a.scraps.bam">
          <FileIndices><FileIndex MetaType="Zelvor.Index.Zvi" ResourceId="file:///abs/a.scraps.bam.zvi"/></FileIndices>
        </ExternalResource>
      </ExternalResources>
    </ExternalResource>
    <ExternalResource MetaType="Zelvor.ReferenceFile.ReferenceFastaFile" ResourceId="/abs/ref.fasta"/>
    <ExternalResource MetaType="" ResourceId="./notes.txt"/>
    <ExternalResource MetaType="custom"/>
  </ExternalResources>
</SubreadSet>
)";

}  // namespace

TEST(DataSet, ResolvePathAgainstTheBaseDirectory)
{
    const TempDir dir;
    WriteFile(dir.File("in.subreadset.xml"), "<SubreadSet/>");
    const DataSet dataset{dir.File("in.subreadset.xml")};
    const std::string base = dir.Path().string();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.bam", base + "/a.bam"},
        {"./a.bam", base + "/a.bam"},
        {"sub/a.bam", base + "/sub/a.bam"},
        {"../a.bam", base + "/../a.bam"},
        {"/abs/x.bam", "/abs/x.bam"},
        {"file:///abs/x.bam", "/abs/x.bam"},
        {"file://rel/x.bam", base + "/rel/x.bam"},
        {"", ""},
    };
    for (const auto& [path, resolved] : cases) EXPECT_EQ(dataset.ResolvePath(path), resolved) << path;
    EXPECT_EQ(ErrorOf([&] { dataset.ResolvePath("/abs/file://x.bam"); }),
              "Malformed URI: scheme not at beginning");
    EXPECT_EQ(ErrorOf([&] { dataset.ResolvePath("dir/file:///x.bam"); }),
              "Malformed URI: scheme not at beginning");
}

TEST(DataSet, BaseDirectoryDependsOnTheKindOfInput)
{
    const TempDir dir;
    std::filesystem::create_directory(dir.File("dir"));
    WriteFile(dir.File("dir/in.subreadset.xml"), "<SubreadSet/>");
    WriteHeaderOnlyBam(dir.File("dir/in.bam"));
    WriteHeaderOnlyBam(dir.File("dir/IN.BAM"));

    const WorkingDirectory cwd{dir.Path()};
    // Read back after the change of directory, because the system may report the temporary path in
    // another spelling, for instance when it contains a symbolic link.
    const std::string here = std::filesystem::current_path().string();
    // The base directory keeps the form of the given name: a relative document path gives a
    // relative result.
    EXPECT_EQ(DataSet{"dir/in.subreadset.xml"}.ResolvePath("a.bam"), "dir/a.bam");
    {
        // The change of directory must end with this block, since the names below start again with
        // "dir/".
        const WorkingDirectory inner{"dir"};
        EXPECT_EQ(DataSet{"in.subreadset.xml"}.ResolvePath("a.bam"), "./a.bam");
    }
    // For BAM input the base is the working directory, not the file's own. The resource keeps the
    // name it was given, so resolving "dir/in.bam" against "dir" would give "dir/dir/in.bam".
    EXPECT_EQ(DataSet{"dir/in.bam"}.ResolvePath("a.bam"), here + "/a.bam");
    EXPECT_EQ(DataSet{"dir/IN.BAM"}.ResolvePath("a.bam"), here + "/a.bam");
    EXPECT_EQ(DataSet{std::vector<std::string>{"dir/in.bam"}}.ResolvePath("a.bam"), here + "/a.bam");
    EXPECT_EQ(DataSet{BamFile{"dir/in.bam"}}.ResolvePath("a.bam"), here + "/a.bam");
    // A dataset made from nothing has no file to take a directory from, so it uses the working
    // directory as well.
    EXPECT_EQ(DataSet{DataSet::TypeEnum::SUBREAD}.ResolvePath("a.bam"), here + "/a.bam");
}

TEST(DataSet, DefaultAttributes)
{
    const DataSet subreads{DataSet::TypeEnum::SUBREAD};
    // regex_match has to cover the whole value; the milliseconds are optional.
    EXPECT_TRUE(std::regex_match(subreads.Root().Attribute("CreatedAt"),
                                 std::regex{R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3})?Z)"}))
        << subreads.Root().Attribute("CreatedAt");
    EXPECT_EQ(subreads.Root().Attribute("Version"), "3.0.1");
    EXPECT_EQ(subreads.Root().Label(), "SubreadSet");

    // Parsing fills in Version and CreatedAt where the document lacks them. The next case shows
    // that present values are kept, even a CreatedAt that is no date.
    const auto read = DataSet::FromXml("<SubreadSet/>");
    EXPECT_EQ(read.Root().Attribute("Version"), DEFAULT_DATASET_VERSION);
    EXPECT_FALSE(read.Root().Attribute("CreatedAt").empty());
    const auto kept = DataSet::FromXml("<SubreadSet Version=\"5.0\" CreatedAt=\"then\"/>");
    EXPECT_EQ(kept.Root().Attribute("Version"), "5.0");
    EXPECT_EQ(kept.Root().Attribute("CreatedAt"), "then");
    EXPECT_EQ(ErrorOf([] { DataSet::FromXml(""); }), "empty XML string");

    const DataSet generic;
    EXPECT_EQ(generic.Root().Label(), "DataSet");
}

TEST(DataSet, TypeNames)
{
    // The order has to match the enumerators, because the loop below casts the index to the enum:
    // 0 is DataSet and 10 is TranscriptAlignmentSet.
    const std::vector<std::string> names = {"DataSet",
                                            "AlignmentSet",
                                            "BarcodeSet",
                                            "ConsensusAlignmentSet",
                                            "ConsensusReadSet",
                                            "ContigSet",
                                            "HdfSubreadSet",
                                            "ReferenceSet",
                                            "SubreadSet",
                                            "TranscriptSet",
                                            "TranscriptAlignmentSet"};
    for (size_t i = 0; i < names.size(); ++i) {
        const auto type = static_cast<DataSet::TypeEnum>(i);
        EXPECT_EQ(DataSet::TypeToName(type), names[i]);
        EXPECT_EQ(DataSet::NameToType(names[i]), type);
        EXPECT_EQ(DataSet{type}.Root().Label(), names[i]);
    }
    // One past the last enumerator, which is 10.
    const auto eleven = static_cast<DataSet::TypeEnum>(11);
    EXPECT_EQ(ErrorOf([&] { DataSet::TypeToName(eleven); }), "unsupported dataset type");
    EXPECT_EQ(ErrorOf([&] { DataSet{eleven}; }), "unsupported dataset type");
    // A negative value would slip past a check of the upper bound alone.
    EXPECT_EQ(ErrorOf([] { DataSet::TypeToName(static_cast<DataSet::TypeEnum>(-1)); }),
              "unsupported dataset type");
    // An unknown name is reported by exception type here, and as with Create the case of the
    // letters matters.
    EXPECT_THROW(DataSet::NameToType("subreadset"), std::out_of_range);
}

TEST(DataSet, MinimalSubreadSetBytes)
{
    DataSet dataset{DataSet::TypeEnum::SUBREAD};
    // These three attributes are generated for each new dataset, so they are set to fixed values
    // before the bytes are compared.
    dataset.Root().CreatedAt("2019-04-17T13:15:08.250Z");
    dataset.Root().TimeStampedName("zelvor_dataset_subreadset-190417_131508250");
    dataset.Root().UniqueId("3f2a1c4e-5b6d-4e7f-8a9b-0c1d2e3f4a5b");
    // The prefix and the namespace declarations appear on writing: the label in memory is plain
    // "SubreadSet". A root without children is written as one self-closing element.
    EXPECT_EQ(
        Saved(dataset),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<zvds:SubreadSet CreatedAt=\"2019-04-17T13:15:08.250Z\" MetaType=\"Zelvor.DataSet.SubreadSet\" "
        "TimeStampedName=\"zelvor_dataset_subreadset-190417_131508250\" "
        "UniqueId=\"3f2a1c4e-5b6d-4e7f-8a9b-0c1d2e3f4a5b\" Version=\"3.0.1\" "
        "xmlns=\"http://schemas.morvane.example/ZelvorDatasets.xsd\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:schemaLocation=\"http://schemas.morvane.example/ZelvorDatasets.xsd\" "
        "xmlns:zvds=\"http://schemas.morvane.example/ZelvorDatasets.xsd\" />\n");
}

TEST(DataSet, AttributesAndMerging)
{
    DataSet dataset{DataSet::TypeEnum::SUBREAD};
    // The setters return the dataset, so calls can be chained; a second Name replaces the first.
    dataset.Name("first").Name("second").Tags("t").Version("9");
    EXPECT_EQ(dataset.Root().Attribute("Name"), "second");
    EXPECT_EQ(dataset.Root().Attribute("Tags"), "t");
    EXPECT_EQ(dataset.Root().Attribute("Version"), "9");

    dataset.Root().ExternalResources().Add(ExternalResource{SUBREAD_BAM, "a.bam"});
    DataSet other{DataSet::TypeEnum::SUBREAD};
    other.Root().ExternalResources().Add(ExternalResource{SUBREAD_BAM, "b.bam"});
    // The right-hand side's names are made absolute on merging, while those already in the
    // left-hand side stay as written.
    dataset += other;
    // Both resolve against the working directory; the merged name no longer depends on it.
    EXPECT_EQ(Ids(dataset.Root().ExternalResources()),
              (std::vector<std::string>{"a.bam", std::filesystem::current_path().string() + "/b.bam"}));
    EXPECT_EQ(ErrorOf([&] { dataset += DataSet{DataSet::TypeEnum::ALIGNMENT}; }),
              "cannot merge different dataset types");
}

TEST(DataSet, CopiesAreIndependentAndGoThroughTheTextForm)
{
    DataSet source{DataSet::TypeEnum::SUBREAD};
    source.Root().ExternalResources().Add(ExternalResource{SUBREAD_BAM, "a.bam"});
    source.Root().Metadata(DataSetMetadata{"5", "1000"});
    // Text set directly on the root is not carried through saving and parsing, so its absence from
    // the copy shows which way copying goes.
    source.Root().Text("lost in copying");

    DataSet copy = source;
    // The copy was parsed from saved text, so its label has the prefix that writing added. For the
    // same reason the namespace declaration below has become an ordinary attribute.
    EXPECT_EQ(copy.Root().Label(), "zvds:SubreadSet");
    EXPECT_EQ(copy.Root().Text(), "");
    EXPECT_EQ(copy.Root().Attribute("xmlns:zvds"), DATASETS_URI);
    EXPECT_EQ(copy.Root().Attribute("UniqueId"), source.Root().Attribute("UniqueId"));
    EXPECT_EQ(copy.Root().Metadata().NumRecords(), "5");
    // The base directory is not part of the XML text and has to be copied alongside it.
    EXPECT_EQ(copy.ResolvePath("x"), source.ResolvePath("x"));

    // No child is shared with the source, unlike with DeepCopy on a root, so edits at any depth
    // stay in the copy.
    copy.Root().ExternalResources()[0].Attribute("ResourceId", "changed.bam");
    copy.Root().Metadata().NumRecords("6");
    EXPECT_EQ(source.Root().ExternalResources()[0].ResourceId(), "a.bam");
    EXPECT_EQ(source.Root().Metadata().NumRecords(), "5");

    DataSet assigned{DataSet::TypeEnum::ALIGNMENT};
    // Assignment replaces the whole tree, so the kind changes from AlignmentSet to SubreadSet.
    assigned = source;
    EXPECT_EQ(assigned.Root().Label(), "zvds:SubreadSet");
    const std::string before = Saved(assigned);
    // The reference lets the object be assigned to itself without the compiler warning about an
    // obvious self-assignment.
    const DataSet& self = assigned;
    assigned = self;
    EXPECT_EQ(Saved(assigned), before);

    DataSet moved = std::move(assigned);
    EXPECT_EQ(Saved(moved), before);
}

TEST(DataSet, FileListings)
{
    const TempDir dir;
    // BamFiles opens what it lists, so a.bam has to exist. The other files named in the document
    // are not created, because the remaining listings handle names only.
    WriteHeaderOnlyBam(dir.File("a.bam"));
    WriteFile(dir.File("x.xml"), LISTING_DOCUMENT);
    const DataSet dataset{dir.File("x.xml")};
    const std::string base = dir.Path().string();

    const auto bams = dataset.BamFiles();
    ASSERT_EQ(bams.size(), 1u);  // nested resources are not top-level
    EXPECT_EQ(bams[0].Filename(), base + "/a.bam");
    EXPECT_EQ(dataset.FastaFiles(), std::vector<std::string>{"/abs/ref.fasta"});
    // One entry per top-level resource in document order; a resource without an id gives an empty
    // string and is not left out.
    EXPECT_EQ(dataset.ResolvedResourceIds(),
              (std::vector<std::string>{base + "/a.bam", "/abs/ref.fasta", base + "/notes.txt", ""}));
    // The order is depth-first: a resource, then its indices, then its nested resources with
    // theirs.
    EXPECT_EQ(dataset.AllFiles(),
              (std::vector<std::string>{base + "/a.bam", base + "/a.bam.zvi", base + "/a.scraps.bam",
                                        "/abs/a.scraps.bam.zvi", "/abs/ref.fasta", base + "/notes.txt", ""}));
}

TEST(DataSet, BamListingOpensEveryBamResource)
{
    const TempDir dir;
    WriteHeaderOnlyBam(dir.File("a.bam"));
    WriteFile(dir.File("x.xml"), LISTING_DOCUMENT);
    const DataSet dataset{dir.File("x.xml")};
    // The meta type is searched for "bam" in any case, so this odd one counts as a BAM file. The
    // const handle still allows its tree to be edited.
    dataset.Root().ExternalResources().Add(ExternalResource{"mixed.BaM.type", "missing.bam"});
    // A missing file makes the whole listing fail and is not skipped. The message holds the
    // resolved path, not the relative id.
    EXPECT_EQ(ErrorOf([&] { dataset.BamFiles(); }),
              "could not open BAM file: '" + dir.File("missing.bam") + "': No such file or directory");
}

TEST(DataSet, ListingsOfADatasetWithoutResources)
{
    // A missing resource list counts as empty in these calls, whereas ExternalResources on a const
    // root throws.
    const auto dataset = DataSet::FromXml("<SubreadSet/>");
    EXPECT_TRUE(dataset.BamFiles().empty());
    EXPECT_TRUE(dataset.FastaFiles().empty());
    EXPECT_TRUE(dataset.ResolvedResourceIds().empty());
    EXPECT_TRUE(dataset.AllFiles().empty());
    EXPECT_TRUE(dataset.SequencingChemistries().empty());
    // The saved text has an empty ExternalResources element, indented by one tab, that the input
    // did not contain.
    EXPECT_NE(Saved(dataset).find("\t<zvbase:ExternalResources />\n"), std::string::npos) << Saved(dataset);
}

TEST(DataSet, SequencingChemistriesOfTheReadGroups)
{
    const TempDir dir;
    // Shared by both read groups of one.bam, which therefore differ in basecaller version but not
    // in their kits.
    const std::string description =
        "\tPL:ZELVOR\tDS:READTYPE=SUBREAD;BINDINGKIT=ZB-1105;SEQUENCINGKIT=ZS-2107;";
    WriteHeaderOnlyBam(dir.File("one.bam"), "",
                       "@RG\tID:0001" + description + "BASECALLERVERSION=2.0.1\tPU:m1\n" + "@RG\tID:0002" +
                           description + "BASECALLERVERSION=2.3.0\tPU:m2\n");
    // Keeps the binding kit but changes the sequencing kit and the basecaller version.
    WriteHeaderOnlyBam(
        dir.File("two.bam"), "",
        "@RG\tID:0003\tPL:ZELVOR\tDS:READTYPE=SUBREAD;BINDINGKIT=ZB-1105;SEQUENCINGKIT=ZS-2230;"
        "BASECALLERVERSION=3.0.5\tPU:m3\n");
    WriteHeaderOnlyBam(dir.File("foreign.bam"), "", "", false);

    const DataSet dataset{std::vector<std::string>{dir.File("one.bam"), dir.File("two.bam")}};
    // Three read groups in two files give two names, because the result is a set and equal
    // chemistries collapse.
    EXPECT_EQ(dataset.SequencingChemistries(), (std::set<std::string>{"Alder-1", "Alder-2"}));

    // Opening such a file as a dataset succeeds; the refusal comes when the chemistries are asked
    // for.
    const DataSet foreign{dir.File("foreign.bam")};
    EXPECT_EQ(ErrorOf([&] { foreign.SequencingChemistries(); }), "only Zelvor BAMs are supported");
}

namespace {

// Names files beside itself at every depth: a resource, its index, its nested
// scraps resource and that one's index, and the resource of a nested dataset.
std::string DocumentNaming(const std::string& bamName)
{
    // The first id is the one part that varies. The other relative ids are identical in every
    // document made here, so two documents in different directories use the same text for
    // different files.
    return R"(<SubreadSet>
  <ExternalResources>
    <ExternalResource MetaType="Zelvor.SubreadFile.SubreadBamFile" ResourceId=")" +
           bamName + R"(">
      <FileIndices><FileIndex MetaType="Zelvor.Index.Zvi" ResourceId="x.subreads.bam.zvi"/></FileIndices>
      <ExternalResources>
        <ExternalResource MetaType="Zelvor.SubreadFile.ScrapsBamFile" ResourceId="./x.scraps.bam">
          <FileIndices><FileIndex MetaType="Zelvor.Index.Zvi" ResourceId="file://x.scraps.bam.zvi"/></FileIndices>
        </ExternalResource>
      </ExternalResources>
    </ExternalResource>
    <ExternalResource MetaType="Zelvor.ReferenceFile.ReferenceFastaFile" ResourceId="/abs/ref.fasta"/>
  </ExternalResources>
  <DataSets>
    <SubreadSet>
      <ExternalResources>
        <ExternalResource MetaType="Zelvor.SubreadFile.SubreadBamFile" ResourceId="y.subreads.bam"/>
      </ExternalResources>
    </SubreadSet>
  </DataSets>
</SubreadSet>
)";
}

// The file each "ResourceId" of the tree names, as the handle resolves it.
void CollectResolvedIds(const DataSet& dataset, const internal::DataSetElement& element, std::set<std::string>& ids)
{
    const auto& id = element.Attribute("ResourceId");
    // ResolvePath may return a relative path, so the result is completed from the current
    // directory, which must not change between opening and collecting. Normalising then removes
    // "./" and "../", so that different spellings of one file compare equal. Elements without an
    // id are passed over.
    if (!id.empty()) ids.insert(std::filesystem::absolute(dataset.ResolvePath(id)).lexically_normal().string());
    // Walking the generic children reaches file indices, nested resources and sub-datasets alike.
    for (const auto& child : element.Children()) CollectResolvedIds(dataset, *child, ids);
}

// As a set, this ignores order and repetition, so the resources a merge also keeps in its
// sub-datasets do not disturb the comparison.
std::set<std::string> ResolvedIds(const DataSet& dataset)
{
    std::set<std::string> ids;
    CollectResolvedIds(dataset, dataset.Root(), ids);
    return ids;
}

}  // namespace

TEST(DataSet, RelativeResourcesNameFilesBesideTheirDocumentHoweverItIsReached)
{
    const TempDir dir;
    for (const char* sub : {"mA", "mB"}) std::filesystem::create_directory(dir.File(sub));
    WriteFile(dir.File("mA/a.xml"), DocumentNaming("a.subreads.bam"));
    WriteFile(dir.File("mB/x.xml"), DocumentNaming("x.subreads.bam"));
    // The FOFN lies one level above the document it lists, so their directories differ.
    WriteFile(dir.File("x.fofn"), "mB/x.xml\n");
    // Reaches the same document through a second list in mA, with a step upwards on the way.
    WriteFile(dir.File("mA/nested.fofn"), "../x.fofn\n");

    const WorkingDirectory cwd{dir.Path()};
    const std::string here = std::filesystem::current_path().string();
    const std::set<std::string> filesOfB = {here + "/mB/x.subreads.bam", here + "/mB/x.subreads.bam.zvi",
                                            here + "/mB/x.scraps.bam",   here + "/mB/x.scraps.bam.zvi",
                                            here + "/mB/y.subreads.bam", "/abs/ref.fasta"};
    // Adds the five relative names as seen from mA. The absolute ref.fasta is common to both
    // documents, which makes eleven files and not twelve.
    std::set<std::string> filesOfAAndB = filesOfB;
    filesOfAAndB.insert(
        {here + "/mA/a.subreads.bam", here + "/mA/x.subreads.bam.zvi", here + "/mA/x.scraps.bam",
         here + "/mA/x.scraps.bam.zvi", here + "/mA/y.subreads.bam"});

    // Each way of opening is a function, so nothing is read or saved until its turn. Where a
    // document is reached through a list or merged into another, the result has a different base
    // directory, so ids left as "x.subreads.bam" would point to the wrong place. The saved case
    // writes to mA, where that same id would resolve to mA/x.subreads.bam.
    const std::vector<std::tuple<std::string, std::function<DataSet()>, std::set<std::string>>> cases = {
        {"alone", [] { return DataSet{"mB/x.xml"}; }, filesOfB},
        {"through a FOFN", [] { return DataSet{"x.fofn"}; }, filesOfB},
        {"through nested FOFNs", [] { return DataSet{"mA/nested.fofn"}; }, filesOfB},
        {"as a list of one", [] { return DataSet{std::vector<std::string>{"mB/x.xml"}}; }, filesOfB},
        {"as a list", [] { return DataSet{std::vector<std::string>{"mA/a.xml", "mB/x.xml"}}; }, filesOfAAndB},
        {"merged",
         [] {
             DataSet merged{"mA/a.xml"};
             merged += DataSet{"mB/x.xml"};
             return merged;
         },
         filesOfAAndB},
        {"saved elsewhere after a FOFN",
         [] {
             DataSet{"x.fofn"}.Save("mA/saved.xml");
             return DataSet{"mA/saved.xml"};
         },
         filesOfB},
    };
    // Both the opening and the resolving happen here, while the working directory is still the
    // temporary one.
    for (const auto& [how, open, expected] : cases) EXPECT_EQ(ResolvedIds(open()), expected) << how;

    // The handle merged from is left as it was.
    const DataSet b{"mB/x.xml"};
    DataSet a{"mA/a.xml"};
    a += b;
    // The id is still relative, so making names absolute for the merge was done on something other
    // than b's own tree.
    EXPECT_EQ(b.Root().ExternalResources()[0].ResourceId(), "x.subreads.bam");
}
