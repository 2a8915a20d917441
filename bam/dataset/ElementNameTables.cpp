/*
 * Maps the local names of XML elements to the element class that represents them and, separately,
 * to the schema module they belong to. Each table is a static inside its accessor function, filled
 * on the first call and handed out by const reference; an initializer at the end of the code makes
 * that first call for both. ElementTypeFromName wraps the first table and has an answer for every
 * name, while users of the module table must deal with a missing name themselves. The two tables
 * cover different names: "NumRecords" has a module but no class of its own, and "Extensions" has a
 * class but no module row.
 */
#include "bam/dataset/ElementNameTables.h"

#include <initializer_list>

namespace Zelvor::BAM {

// Going through a function rather than a global object lets code that runs during static
// initialization elsewhere use the table, since the first call builds it whatever the order.
const std::unordered_map<std::string, XmlElementType>& ElementTypeLookup()
{
    // The dataset kinds are written out by hand here, not generated from the kind list in
    // DataSetKinds.h. A kind added there also needs an enum value and a row here, or
    // ElementTypeFromName reports it as GENERIC_ELEMENT. Note that "DataSet" is the generic root
    // while "DataSets", one letter longer, is SUBDATASETS.
    static const std::unordered_map<std::string, XmlElementType> lookup = {
        {"DataSetMetadata", XmlElementType::DATASET_METADATA},
        {"ExtensionElement", XmlElementType::EXTENSION_ELEMENT},
        {"Extensions", XmlElementType::EXTENSIONS},
        {"ExternalResource", XmlElementType::EXTERNAL_RESOURCE},
        {"ExternalResources", XmlElementType::EXTERNAL_RESOURCES},
        {"FileIndex", XmlElementType::FILE_INDEX},
        {"FileIndices", XmlElementType::FILE_INDICES},
        {"Filter", XmlElementType::FILTER},
        {"Filters", XmlElementType::FILTERS},
        {"ParentTool", XmlElementType::PARENT_TOOL},
        {"Property", XmlElementType::PROPERTY},
        {"Properties", XmlElementType::PROPERTIES},
        {"Provenance", XmlElementType::PROVENANCE},
        {"DataSet", XmlElementType::DATASET},
        {"AlignmentSet", XmlElementType::ALIGNMENT_SET},
        {"BarcodeSet", XmlElementType::BARCODE_SET},
        {"ConsensusAlignmentSet", XmlElementType::CONSENSUS_ALIGNMENT_SET},
        {"ConsensusReadSet", XmlElementType::CONSENSUS_READ_SET},
        {"ContigSet", XmlElementType::CONTIG_SET},
        {"HdfSubreadSet", XmlElementType::HDF_SUBREAD_SET},
        {"ReferenceSet", XmlElementType::REFERENCE_SET},
        {"SubreadSet", XmlElementType::SUBREAD_SET},
        {"TranscriptSet", XmlElementType::TRANSCRIPT_SET},
        {"TranscriptAlignmentSet", XmlElementType::TRANSCRIPT_ALIGNMENT_SET},
        {"DataSets", XmlElementType::SUBDATASETS},
    };
    return lookup;
}

const std::unordered_map<std::string, XsdType>& ElementXsdLookup()
{
    // The lambda is called on the spot, so the map can be filled in several steps and still be
    // const afterwards. The language runs this initialization once, even if several threads arrive
    // together.
    static const std::unordered_map<std::string, XsdType> lookup = [] {
        std::unordered_map<std::string, XsdType> table;
        const auto add = [&table](XsdType xsd, std::initializer_list<const char*> names) {
            // emplace does not replace an existing key, so a name listed under two modules would
            // silently keep the one added first.
            for (const char* name : names) table.emplace(name, xsd);
        };
        // Resources, indices and properties belong to this module although they appear below
        // dataset elements of the DATASETS module, so one document can mix modules and a child
        // cannot simply take over its parent's.
        add(XsdType::BASE_DATA_MODEL, {"AutomationParameter",
                                       "AutomationParameters",
                                       "BinCount",
                                       "BinCounts",
                                       "BinLabel",
                                       "BinLabels",
                                       "BinWidth",
                                       "ExternalResource",
                                       "ExternalResources",
                                       "FileIndex",
                                       "FileIndices",
                                       "MaxBinValue",
                                       "MaxOutlierValue",
                                       "MetricDescription",
                                       "NumBins",
                                       "Properties",
                                       "Property",
                                       "Sample95thPct",
                                       "SampleMean",
                                       "SampleMed",
                                       "SampleSize",
                                       "SampleStd"});
        // NumRecords and TotalLength matter here because DataSetMetadata sets them by name alone,
        // without giving a module. The kinds, DataSetMetadata, ParentTool and Provenance pass
        // DATASETS in their own constructors, and their rows have to agree with that.
        add(XsdType::DATASETS, {"AdapterDimerFraction",
                                "AlignmentSet",
                                "BarcodeConstruction",
                                "BarcodeSet",
                                "ConsensusAlignmentSet",
                                "ConsensusReadSet",
                                "Contig",
                                "Contigs",
                                "ContigSet",
                                "ControlReadLenDist",
                                "ControlReadQualDist",
                                "DataSetMetadata",
                                "DataSet",
                                "DataSets",
                                "Filter",
                                "Filters",
                                "HdfSubreadSet",
                                "InsertReadLenDist",
                                "InsertReadQualDist",
                                "MedianInsertDist",
                                "NumRecords",
                                "NumSequencingZmws",
                                "Organism",
                                "ParentTool",
                                "Ploidy",
                                "ProdDist",
                                "Provenance",
                                "ReadLenDist",
                                "ReadQualDist",
                                "ReadTypeDist",
                                "ReferenceSet",
                                "ShortInsertFraction",
                                "SubreadSet",
                                "SummaryStats",
                                "TotalLength",
                                "TranscriptSet",
                                "TranscriptAlignmentSet"});
        // The key is the local name alone, with no regard to the parent element, so common words
        // such as "Name" or "Primary" give this module wherever a caller looks them up.
        add(XsdType::COLLECTION_METADATA, {"Automation",
                                           "AutomationName",
                                           "CellIndex",
                                           "CellVex",
                                           "CollectionFileCopy",
                                           "CollectionMetadata",
                                           "CollectionNumber",
                                           "CollectionPathUri",
                                           "Collections",
                                           "Concentration",
                                           "ConfigFileName",
                                           "CopyFiles",
                                           "InstCtrlVer",
                                           "MetricsVerbosity",
                                           "Name",
                                           "OutputOptions",
                                           "PlateId",
                                           "Primary",
                                           "Readout",
                                           "ResultsFolder",
                                           "RunDetails",
                                           "RunId",
                                           "SampleReuseEnabled",
                                           "SequencingCondition",
                                           "SigProcVer",
                                           "SizeSelectionEnabled",
                                           "StageHotstartEnabled",
                                           "UseCount",
                                           "WellName",
                                           "WellSample"});
        // Matching is exact, so singular and plural forms each need their own entry.
        add(XsdType::SAMPLE_INFO, {"BioSample", "BioSamplePointer", "BioSamplePointers", "BioSamples"});
        return table;
    }();
    return lookup;
}

XmlElementType ElementTypeFromName(const std::string& localName)
{
    const auto& lookup = ElementTypeLookup();
    // find leaves the shared map unchanged, so concurrent lookups need no lock. "SubreadSet" gives
    // SUBREAD_SET, while "subreadset" misses and gives GENERIC_ELEMENT.
    const auto found = lookup.find(localName);
    return found == lookup.end() ? XmlElementType::GENERIC_ELEMENT : found->second;
}

namespace {
// Both tables are read by any thread later on; build them before main runs.
[[maybe_unused]] const bool tablesBuiltAtStartup = (ElementTypeLookup(), ElementXsdLookup(), true);
}  // namespace

}  // namespace Zelvor::BAM
