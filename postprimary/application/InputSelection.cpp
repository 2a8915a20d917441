#include "postprimary/application/InputSelection.h"

#include <cctype>
#include <fstream>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "bam/dataset/DataSet.h"
#include "bam/dataset/DataSetBase.h"
#include "bam/dataset/ExternalResource.h"
#include "bam/dataset/NamespaceRegistry.h"
#include "bam/dataset/TextMatching.h"
#include "bam/file/BamFile.h"
#include "bam/file/FileUtils.h"
#include "bam/index/ZviFilter.h"
#include "bam/stitch/ZmwFilterSelection.h"
#include "postprimary/application/FileIdentity.h"

namespace Zelvor::Primary::Postprimary {

using BAM::RecordType;

namespace {

const std::string subreadMetaType = "Zelvor.SubreadFile.SubreadBamFile";
const std::string hqRegionMetaType = "Zelvor.SubreadFile.HqRegionBamFile";

std::string UpperCase(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// What the read groups of a file declare as their read type: the value all
// of them agree on, upper-cased (empty when the file has none or declares
// none), and for messages the read group that declared it, as written.
struct DeclaredReadType
{
    std::string value;
    std::string readGroup;
    std::string written;
    bool anyReadGroup = false;
};

DeclaredReadType ReadTypeOf(const std::string& path)
{
    const BAM::BamFile file{path};
    DeclaredReadType declared;
    for (const auto& readGroup : file.Header().ReadGroups()) {
        const std::string readType = UpperCase(readGroup.ReadType());
        if (!declared.anyReadGroup || (declared.value.empty() && !readType.empty())) {
            declared.readGroup = readGroup.Id();
            declared.written = readGroup.ReadType();
        }
        declared.anyReadGroup = true;
        if (declared.value.empty()) {
            declared.value = readType;
        } else if (declared.value != readType) {
            throw std::runtime_error("Multiple read groups in " + path + ". Could not identify bam type.");
        }
    }
    return declared;
}

// What a file declares that is not a read type of the inputs, as the
// refusal adds it to its message.
std::string FoundReadType(const std::string& path, const DeclaredReadType& declared)
{
    const std::string expected = "expected SUBREAD, HQREGION or SCRAP";
    if (!declared.anyReadGroup) return path + ": read groups: " + expected + ", found no read group";
    return path + ": read group " + declared.readGroup + ": READTYPE: " + expected + ", found " +
           (declared.written.empty() ? "none" : declared.written);
}

RecordType TypeOf(const std::string& path, const DeclaredReadType& declared)
{
    const std::string& readType = declared.value;
    if (readType == "SUBREAD") return RecordType::SUBREAD;
    if (readType == "HQREGION") return RecordType::HQREGION;
    if (readType == "SCRAP") return RecordType::SCRAP;
    if (readType == "POLYMERASE" || readType == "ZMW") return RecordType::ZMW;
    throw std::runtime_error("Read type unknown. " + FoundReadType(path, declared));
}

// A white list and a dataset filter find their ZMWs through the read index.
// Without this check a missing one ends the run with the index reader's bare
// open failure.
void RequireReadIndex(const std::string& path, const std::string& whatNeedsIt)
{
    const BAM::BamFile file{path};
    if (!file.ZelvorIndexExists()) {
        throw std::runtime_error(whatNeedsIt +
                                 " needs the read index beside each input BAM file; there is no " +
                                 file.ZelvorIndexFilename());
    }
}

const std::string whiteListNeedsIndex = "A hole-number white list (--whitelistZmwNum)";

// The kind of the first top-level resource that is a primary BAM file.
RecordType DataSetInputType(const BAM::DataSet& dataset)
{
    for (const auto& resource : dataset.Root().ExternalResources()) {
        const std::string& metaType = resource.MetaType();
        if (metaType == subreadMetaType) return RecordType::SUBREAD;
        if (metaType == hqRegionMetaType) return RecordType::HQREGION;
    }
    return RecordType::UNKNOWN;
}

}  // namespace

RecordType InputSelection::ExpectedInputType(const UserParameters& user)
{
    try {
        if (user.scrapsInputFile.empty()) return DataSetInputType(BAM::DataSet{user.primaryInputFile});
        // As in Select: the later file of a primary kind is the primary input.
        RecordType type = RecordType::UNKNOWN;
        for (const auto& path : {user.primaryInputFile, user.scrapsInputFile}) {
            const RecordType found = ConvertBamType(path);
            if (found == RecordType::SUBREAD || found == RecordType::HQREGION) type = found;
        }
        return type;
    } catch (const std::exception&) {
        return RecordType::UNKNOWN;
    }
}

RecordType InputSelection::ConvertBamType(const std::string& path)
{
    return TypeOf(path, ReadTypeOf(path));
}

void InputSelection::SetBamFile(const std::string& path)
{
    PlaceBamFile(path);
}

std::string InputSelection::PlaceBamFile(const std::string& path)
{
    const DeclaredReadType declared = ReadTypeOf(path);
    const RecordType type = TypeOf(path, declared);
    switch (type) {
        case RecordType::SUBREAD:
        case RecordType::HQREGION:
            inputType_ = type;
            primaryBamFile_ = path;
            break;
        case RecordType::SCRAP:
            scrapsBamFile_ = path;
            break;
        case RecordType::ZMW:
            throw std::runtime_error("ZMW not allowed as input BAM file. " + FoundReadType(path, declared));
        default:
            throw std::runtime_error("Read type unknown. " + FoundReadType(path, declared));
    }
    return declared.value;
}

void InputSelection::Select(UserParameters& user)
{
    // Without this the empty name would be refused for its missing extension.
    if (user.primaryInputFile.empty() && user.scrapsInputFile.empty()) {
        throw std::runtime_error(
            "No input files given: name the primary BAM file (subreads or hqregions) and its scraps BAM file, "
            "or a SubreadSet dataset XML that names them.");
    }
    if (user.scrapsInputFile.empty()) {
        SelectDataSet(user);
    } else {
        SelectBamPair(user);
    }
    ApplyHqRegionOutputRule(user, inputType_);
}

void InputSelection::SelectBamPair(const UserParameters& user)
{
    if (user.primaryInputFile == user.scrapsInputFile) throw std::runtime_error("Input files are identical!");
    const std::string firstType = PlaceBamFile(user.primaryInputFile);
    const std::string secondType = PlaceBamFile(user.scrapsInputFile);
    if (primaryBamFile_.empty() || scrapsBamFile_.empty()) {
        // Two files of one kind, often one file under two names.
        const bool sameFile = FileIdentity{user.primaryInputFile} == FileIdentity{user.scrapsInputFile};
        const std::string given =
            "Expected a primary BAM file (READTYPE SUBREAD or HQREGION) and its scraps BAM "
            "file (READTYPE SCRAP), found " +
            user.primaryInputFile + " (" + firstType + ") and " + user.scrapsInputFile + " (" + secondType +
            ")" + (sameFile ? ", the same file twice" : "");
        if (primaryBamFile_.empty())
            throw std::runtime_error("Primary BAM file not set (subreads or hqregion)! " + given);
        throw std::runtime_error("Scraps BAM file not set! " + given);
    }

    filePairs_ = {{primaryBamFile_, scrapsBamFile_}};
    useWhitelist_ = !user.whiteListZmwNumbers.Empty();
    if (useWhitelist_) {
        RequireReadIndex(primaryBamFile_, whiteListNeedsIndex);
        RequireReadIndex(scrapsBamFile_, whiteListNeedsIndex);
        whitelistStitcher_ = std::make_unique<BAM::WhitelistedZmwReadStitcher>(user.whiteListZmwNumbers,
                                                                               primaryBamFile_, scrapsBamFile_);
    } else {
        stitcher_ = std::make_unique<BAM::ZmwReadStitcher>(primaryBamFile_, scrapsBamFile_);
    }
}

namespace {

using FilePair = std::pair<std::string, std::string>;

// A file named twice would have its records read twice: every ZMW of a
// primary file converted and written twice, the scraps of a ZMW joined to
// it twice. Another path to the same file (a hard link, a symlink, "./")
// counts as the same name.
void RefuseRepeatedFiles(const std::string& dataset, const std::vector<FilePair>& pairs)
{
    struct Named
    {
        std::string path;
        const char* role;
        FileIdentity identity;
    };
    std::vector<Named> seen;
    for (const auto& [primary, scraps] : pairs) {
        for (const auto& [path, role] : {std::pair{&primary, "primary"}, std::pair{&scraps, "scraps"}}) {
            const FileIdentity identity{*path};
            for (const auto& earlier : seen) {
                if (!(earlier.identity == identity)) continue;
                const std::string kind = std::string{earlier.role} == role ? std::string{role} + " " : "";
                throw std::runtime_error("dataset " + dataset + " names the " + kind + "BAM file " +
                                         earlier.path + " more than once" +
                                         (earlier.path == *path ? "" : " (again as " + *path + ")"));
            }
            seen.push_back({*path, role, identity});
        }
    }
}

// The distinct read types the read groups of a file declare, upper-cased.
std::string DeclaredReadTypes(const std::string& path)
{
    const BAM::BamFile file{path};
    std::set<std::string> readTypes;
    for (const auto& readGroup : file.Header().ReadGroups())
        readTypes.insert(UpperCase(readGroup.ReadType()));
    std::string text;
    for (const auto& readType : readTypes) text += (text.empty() ? "" : "/") + readType;
    return text.empty() ? "no read type" : text;
}

// The run writes every ZMW as the kind of the first pair: the reads of a
// pair of another kind would come out relabelled (HQ regions cut as
// subreads, or subreads joined into HQ regions across their adapters).
void RefuseMixedReadTypes(const std::string& dataset, const std::vector<FilePair>& pairs)
{
    if (pairs.size() < 2) return;
    const std::string first = DeclaredReadTypes(pairs.front().first);
    for (size_t k = 1; k < pairs.size(); ++k) {
        const std::string other = DeclaredReadTypes(pairs[k].first);
        if (other != first) {
            throw std::runtime_error("file pairs of the dataset " + dataset + " hold different read types: " +
                                     pairs.front().first + " is " + first + ", " + pairs[k].first + " is " +
                                     other + "; convert each read type in a run of its own");
        }
    }
}

// A file of file names given as the input lists datasets. The dataset
// reader would take a BAM file listed there for a dataset of its own, the
// scraps file for a primary file, and neither would have the scraps it
// needs: said here for what it is.
void RefuseListedBamFiles(const std::string& path)
{
    if (!BAM::internal::EndsWithIgnoringCase(path, ".fofn")) return;
    std::ifstream in{path};
    // One that cannot be read is named by the dataset reader, with the reason.
    if (!in) return;
    for (const auto& listed : BAM::FofnReader::Files(in)) {
        if (!BAM::internal::EndsWithIgnoringCase(listed, ".bam")) continue;
        throw std::runtime_error(
            path + ": lists the BAM file " + listed +
            "; a .fofn given as the input names dataset XML files (SubreadSets, each naming a primary BAM file "
            "and its scraps BAM file), one per line. Give the primary and the scraps BAM file on the command "
            "line instead, or list a dataset XML that names them");
    }
}

// A dataset of another kind (an AlignmentSet, a ReferenceSet...) describes
// other data than the subreads and scraps this tool converts, whatever its
// resources look like. The generic kind declares no data of its own and
// merges into any kind, so it is taken as it stands.
void RefuseOtherKinds(const BAM::DataSet& dataset, const std::string& path)
{
    const std::string kind = dataset.Root().LocalName();
    if (kind == "SubreadSet" || kind == "DataSet") return;
    throw std::runtime_error(path + ": root element: expected a SubreadSet (a dataset of subreads or HQ regions "
                                    "with their scraps), found " +
                             kind + "; this tool converts subreads or HQ regions and their scraps only");
}

// A root in a namespace of its own is no SubreadSet of ours, although its
// names read like one: it is read by those names, and the user is told. A
// document that declares no namespace is plain XML, read by its names alone.
std::string ForeignNamespace(const BAM::DataSet& dataset, const std::string& path)
{
    const auto& root = dataset.Root();
    const std::string prefix = root.Prefix();
    const auto& attributes = root.Attributes();
    const auto declared = attributes.find(prefix.empty() ? "xmlns" : "xmlns:" + prefix);
    if (declared == attributes.end() || declared->second.empty()) return "";
    const std::string expected = BAM::DefaultNamespaceUri(BAM::XsdType::DATASETS);
    if (declared->second == expected) return "";
    return path + ": the root element " + root.Label() + " is in the namespace " + declared->second +
           ", not in the namespace of a SubreadSet (" + expected +
           "); it is read as a SubreadSet all the same, by the names of its elements";
}

}  // namespace

void InputSelection::SelectDataSet(const UserParameters& user)
{
    // Processing every ZMW of a dataset when the user asked for a few would
    // hand back far more than was asked for, and without a word.
    if (!user.whiteListZmwNumbers.Empty()) {
        throw std::runtime_error(
            "A hole-number white list (--whitelistZmwNum) cannot be used with dataset input; give the "
            "primary and the scraps BAM file instead.");
    }

    RefuseListedBamFiles(user.primaryInputFile);
    const BAM::DataSet dataset{user.primaryInputFile};
    RefuseOtherKinds(dataset, user.primaryInputFile);
    if (std::string foreign = ForeignNamespace(dataset, user.primaryInputFile); !foreign.empty())
        warnings_.push_back(std::move(foreign));
    std::vector<FilePair> listed;
    try {
        listed = BAM::ZmwReadStitcher::ListedPairs(dataset);
    } catch (const std::runtime_error& e) {
        // The resources are named as the dataset resolves them; the dataset
        // itself is named here, the one place that knows its file.
        throw std::runtime_error(user.primaryInputFile + ": " + e.what());
    }
    RefuseRepeatedFiles(user.primaryInputFile, listed);
    RefuseMixedReadTypes(user.primaryInputFile, listed);
    // The filter comes first: its errors are reported before those of the files.
    const BAM::ZviFilter filter = BAM::ZviFilter::FromDataSet(dataset);
    // In hole-number order; pairs whose ZMWs repeat or interleave are refused
    // here or by the stitcher.
    auto pairs = BAM::ZmwReadStitcher::FilePairs(dataset);
    if (!filter.IsEmpty()) {
        const std::string filterNeedsIndex =
            "The filter " + DataSetFilterText(dataset.Root().Filters()) + " of " + user.primaryInputFile;
        for (const auto& [primary, scraps] : pairs) {
            RequireReadIndex(primary, filterNeedsIndex);
            RequireReadIndex(scraps, filterNeedsIndex);
        }
    }
    BAM::ZmwFilterSelection selection{std::move(pairs), filter};
    dataSetFilter_ = CheckDataSetFilter(dataset, user.primaryInputFile, selection);
    stitcher_ = std::make_unique<BAM::ZmwReadStitcher>(std::move(selection), BAM::DefaultDecompressionThreads,
                                                       user.primaryInputFile);
    filePairs_ = stitcher_->Pairs();

    for (const auto& resource : dataset.Root().ExternalResources()) {
        const std::string& metaType = resource.MetaType();
        if (BAM::ZmwReadStitcher::HoldsNoReads(metaType))
            passedOver_.emplace_back(dataset.ResolvePath(resource.ResourceId()), metaType);
    }
    inputType_ = DataSetInputType(dataset);
}

void InputSelection::ApplyHqRegionOutputRule(UserParameters& user, const RecordType inputType)
{
    if (WritesHqRegions(user, inputType)) user.hqRegionMode = true;
}

bool InputSelection::WritesHqRegions(const UserParameters& user, const RecordType inputType)
{
    return user.adapters.empty() && user.controls.empty() && inputType == RecordType::HQREGION &&
           !user.polymeraseReadMode;
}

BAM::BamHeader InputSelection::PrimaryHeader() const
{
    if (useWhitelist_) return whitelistStitcher_->PrimaryHeader();
    if (stitcher_ && stitcher_->HasNext()) return stitcher_->PrimaryHeader();
    return BAM::BamFile{filePairs_.front().first}.Header().DeepCopy();
}

BAM::BamHeader InputSelection::ScrapsHeader() const
{
    if (useWhitelist_) return whitelistStitcher_->ScrapsHeader();
    if (stitcher_ && stitcher_->HasNext()) return stitcher_->ScrapsHeader();
    return BAM::BamFile{filePairs_.front().second}.Header().DeepCopy();
}

}  // namespace Zelvor::Primary::Postprimary
