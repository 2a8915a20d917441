#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "bam/dataset/XsdType.h"

namespace Zelvor::BAM {

// The element classes the XML reader can build, by element local name.
enum class XmlElementType : int32_t
{
    GENERIC_ELEMENT = 0,
    DATASET_METADATA,
    EXTENSION_ELEMENT,
    EXTENSIONS,
    EXTERNAL_RESOURCE,
    EXTERNAL_RESOURCES,
    FILE_INDEX,
    FILE_INDICES,
    FILTER,
    FILTERS,
    PARENT_TOOL,
    PROPERTY,
    PROPERTIES,
    PROVENANCE,
    DATASET,
    ALIGNMENT_SET,
    BARCODE_SET,
    CONSENSUS_ALIGNMENT_SET,
    CONSENSUS_READ_SET,
    CONTIG_SET,
    HDF_SUBREAD_SET,
    REFERENCE_SET,
    SUBREAD_SET,
    TRANSCRIPT_SET,
    TRANSCRIPT_ALIGNMENT_SET,
    SUBDATASETS
};

// Local name -> element class (every named class; GENERIC_ELEMENT has no row).
const std::unordered_map<std::string, XmlElementType>& ElementTypeLookup();

// Local name -> schema module, for elements that carry no module of their own.
const std::unordered_map<std::string, XsdType>& ElementXsdLookup();

// Exact, case-sensitive lookup; GENERIC_ELEMENT for unknown names.
XmlElementType ElementTypeFromName(const std::string& localName);

}  // namespace Zelvor::BAM
