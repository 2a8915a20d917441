/*
 * Builds the XML data set that lists a run's output files and writes it under a temporary name.
 * CreateDataSet starts fullDataSet afresh, so it has to run before resources are added to it.
 * DataSetText then puts in the read and base counts gathered while batches are written, and merges
 * the input's collection XML if there is one. WriteDataset stores that text, so it belongs after
 * the last batch.
 */
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

#include <pugixml.hpp>

#include "bam/dataset/DataSetBase.h"
#include "bam/dataset/DataSetMetadata.h"
#include "bam/dataset/NamespaceRegistry.h"
#include "bam/file/FileError.h"
#include "bam/file/NewFile.h"
#include "common/api/BackTrace.h"
#include "common/api/ZVExceptionEx.h"
#include "common/api/ZVXml.h"
#include "common/api/logging/ZVLogger.h"
#include "postprimary/bam/BamConfig.h"
#include "postprimary/bam/OutputFiles.h"
#include "postprimary/bam/ResultWriter.h"

namespace Zelvor::Primary::Postprimary {
namespace {

std::string SchemaUri(const std::string& fileName)
{
    return std::string("http://") + BAM::SCHEMA_NAMESPACE_HOST + "/" + fileName;
}

// The whole text, or a failure naming the file and the system's reason.
void WriteWholeFile(const std::string& name, const std::string& text)
{
    const int fd = BAM::CreateNewFile(name);
    if (fd < 0) throw std::runtime_error(BAM::FileError("could not open", name, errno));
    size_t done = 0;
    while (done < text.size()) {
        // A write may take fewer bytes than offered: if 4096 of 10000 go out, done becomes 4096
        // and the next call offers the other 5904.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved before close, which may overwrite errno. A return of 0 sets no errno, so EIO
            // stands in and the loop cannot spin.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            throw std::runtime_error(BAM::FileError("could not write", name, error));
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) throw std::runtime_error(BAM::FileError("could not close", name, errno));
}

}  // namespace

// An empty datasetCollectionXml selects a fixed name, tag and version; otherwise name, version,
// creation time and unique id are carried over from runtimeMetaData. DataSetText makes its choice
// by the same test.
void ResultWriter::CreateDataSet()
{
    fullDataSet = BAM::DataSet(BAM::DataSet::TypeEnum::SUBREAD);
    const RuntimeMetaData& rmd = *runtimeMetaData;
    if (rmd.datasetCollectionXml.empty()) {
        fullDataSet.Name("DataSet_ZPA").Tags("ZPA").Version("2.3.0");
    } else {
        // The XML writer escapes attribute values itself.
        fullDataSet.Name(rmd.datasetName).Tags("subreadset").Version(rmd.datasetVersion);
        auto& root = fullDataSet.Root();
        root.CreatedAt(rmd.datasetCreatedAt);
        root.TimeStampedName(rmd.datasetTimeStampedName);
        root.UniqueId(rmd.datasetUniqueId);
    }
    fullDataSet.Attribute("xmlns", SchemaUri("ZelvorDatasets.xsd"));
    fullDataSet.Attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
    fullDataSet.Attribute("xmlns:zvbase", SchemaUri("ZelvorBaseDataModel.xsd"));
    // The same URI as the default xmlns, so prefixed and unprefixed element names fall in one
    // namespace.
    fullDataSet.Attribute("xmlns:zvds", SchemaUri("ZelvorDatasets.xsd"));
    fullDataSet.Attribute("xmlns:zvdm", SchemaUri("ZelvorDataModel.xsd"));
    fullDataSet.Attribute("xmlns:zvmeta", SchemaUri("ZelvorCollectionMetadata.xsd"));
    fullDataSet.Attribute("xmlns:zvpn", SchemaUri("ZelvorPartNumbers.xsd"));
    fullDataSet.Attribute("xmlns:zvrk", SchemaUri("ZelvorReagentKit.xsd"));
    fullDataSet.Attribute("xmlns:zvsample", SchemaUri("ZelvorSampleInfo.xsd"));
    fullDataSet.Attribute("xsi:schemaLocation", SchemaUri("ZelvorSecondaryDataModel.xsd"));
}

// Returns the resource without adding it to fullDataSet, which is left to the caller. Base name m1
// and suffix subreads give m1.subreads.bam and the index m1.subreads.bam.zvi.
BAM::ExternalResource ResultWriter::CreateResourceBam(const std::string& suffix, const std::string& metaType) const
{
    BAM::ExternalResource resource(metaType, outputBaseName + "." + suffix + ".bam");
    resource.Name(suffix + " bam");
    resource.Description("Points to the " + suffix + " bam file.");
    resource.Version(runtimeMetaData->datasetVersion);
    BAM::FileIndex index("Zelvor.Index.ZelvorIndex", outputBaseName + "." + suffix + ".bam.zvi");
    index.Version(runtimeMetaData->datasetVersion);
    resource.FileIndices().Add(index);
    return resource;
}

void ResultWriter::CreateAndAddResourceStsXml(BAM::ExternalResource* parent) const
{
    BAM::ExternalResource resource(chipStatsMetaType, outputBaseName + ".sts.xml");
    resource.Name("Chipstats XML");
    resource.Description("Points to the summary sts.xml file.");
    resource.Version(runtimeMetaData->datasetVersion);
    parent->ExternalResources().Add(resource);
}

// An empty adapters path leaves the parent unchanged. Otherwise just the file name is stored:
// /ref/adapters.fasta becomes adapters.fasta.
void ResultWriter::CreateAndAddResourceAdapterFile(BAM::ExternalResource* parent) const
{
    if (userParameters->adapters.empty()) return;
    BAM::ExternalResource resource(adapterFastaMetaType, RelativizePath(userParameters->adapters));
    resource.Name("Adapters FASTA");
    resource.Description("Points to the adapters.fasta file.");
    resource.Version(runtimeMetaData->datasetVersion);
    parent->ExternalResources().Add(resource);
}

void ResultWriter::CreateAndAddResourceControlFile(BAM::ExternalResource* parent) const
{
    if (userParameters->controls.empty()) return;
    BAM::ExternalResource resource(controlFastaMetaType, userParameters->controls);
    resource.Name("Control FASTA");
    resource.Description("Points to the control.fasta file.");
    resource.Version(runtimeMetaData->datasetVersion);
    parent->ExternalResources().Add(resource);
}

// Goes to the top level of fullDataSet, not under a BAM resource, and would be lost if
// CreateDataSet ran afterwards.
void ResultWriter::AddResourceFastx(const std::string& kind)
{
    BAM::ExternalResource resource("SubreadFile.SubreadFastxFile", outputBaseName + "." + kind + ".gz");
    resource.Name(kind + " gz");
    resource.Description("Points to the " + kind + " gz file.");
    resource.Version(runtimeMetaData->datasetVersion);
    fullDataSet.Root().ExternalResources().Add(resource);
}

std::string ResultWriter::RelativizePath(const std::string& path)
{
    // A path without a slash comes back whole; one ending in a slash gives an empty string.
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ResultWriter::DataSetText() const
{
    std::ostringstream text;
    if (!writeChipStats) {
        bamDataSet.SaveToStream(text);
        return text.str();
    }

    // Set at save time because WriteBatch raises both counters as it goes; control reads are not
    // in them.
    fullDataSet.Root().Metadata(BAM::DataSetMetadata(std::to_string(numRecords.load()),
                                                     std::to_string(totalLength.load())));
    fullDataSet.SaveToStream(text);
    if (runtimeMetaData->datasetCollectionXml.empty()) return text.str();

    // The collection is ready-made XML, so the saved text is parsed again to let it be grafted in
    // as nodes.
    std::istringstream serialised(text.str());
    Text::ZVXml dataset(serialised);
    const pugi::xml_node root = Text::ZVXml::ChildIgnoreNamespace(dataset.CurrentNode(), "zvds:SubreadSet");
    pugi::xml_node metadata = Text::ZVXml::ChildIgnoreNamespace(root, "zvds:DataSetMetadata");

    pugi::xml_document collection;
    if (!collection.load_string(runtimeMetaData->datasetCollectionXml.c_str())) {
        throw ZVExceptionEx<std::runtime_error>("failure to parse datasetcollection",
                                                "postprimary/bam/ResultWriterDataset", __LINE__, "WriteDataset",
                                                GetBackTrace(5));
    }
    // Turns the order NumRecords, TotalLength into TotalLength, NumRecords: the copy goes in
    // behind TotalLength before the original is removed. If either is missing, nothing is moved.
    const pugi::xml_node numRecordsNode = metadata.child("zvds:NumRecords");
    const pugi::xml_node totalLengthNode = metadata.child("zvds:TotalLength");
    if (numRecordsNode && totalLengthNode) {
        metadata.insert_copy_after(numRecordsNode, totalLengthNode);
        metadata.remove_child(numRecordsNode);
    }
    // A deep copy, since collection owns its nodes and is destroyed on return. Taking the document
    // element leaves out an XML declaration.
    metadata.append_copy(collection.document_element());

    std::ostringstream merged;
    dataset.CurrentNode().root().print(merged, "    ", pugi::format_indent, pugi::encoding_auto);
    return merged.str();
}

void ResultWriter::WriteDataset()
{
    const std::string name = OutputFiles::TemporaryName(OutputFiles::DataSetName(stagedPrefix));
    try {
        // The text is complete before the file is created, so a collection that does not parse
        // leaves no file behind.
        WriteWholeFile(name, DataSetText());
    } catch (const std::exception&) {
        ZV_LOG(ERROR) << "[ResultWriter] Failed writing to " << name;
        throw;
    }
}

}  // namespace Zelvor::Primary::Postprimary
