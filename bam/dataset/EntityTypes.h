#pragma once

#include <string>

#include "bam/dataset/DataSetElement.h"

namespace Zelvor::BAM {

class Extensions;
class FileIndices;

// Default "Version" of every entity element made by a program.
inline constexpr const char* DATASET_XML_VERSION = "3.0.1";

namespace internal {

// An element with the identity attributes of the schema. Program-made
// elements get "Version"; reader-made ones keep only what the document holds.
class BaseEntityType : public DataSetElement
{
public:
    BaseEntityType(const std::string& label, const XsdType& xsd);
    BaseEntityType(const std::string& label, const FromInputXml& fromInputXml, const XsdType& xsd);

    BaseEntityType& Name(const std::string& name);
    BaseEntityType& Description(const std::string& description);
    BaseEntityType& Version(const std::string& version);
    BaseEntityType& CreatedAt(const std::string& createdAt);

    const BAM::Extensions& Extensions() const;
    BAM::Extensions& Extensions();
    BaseEntityType& Extensions(const BAM::Extensions& extensions);
};

class DataEntityType : public BaseEntityType
{
public:
    using BaseEntityType::BaseEntityType;
};

// Program-made: "MetaType", a time-stamped name and a new unique id.
class StrictEntityType : public BaseEntityType
{
public:
    StrictEntityType(const std::string& metaType, const std::string& label, const XsdType& xsd);
    StrictEntityType(const std::string& metaType, const std::string& label, const FromInputXml& fromInputXml,
                     const XsdType& xsd);

    const std::string& MetaType() const { return Attribute("MetaType"); }
    StrictEntityType& TimeStampedName(const std::string& name);
    StrictEntityType& UniqueId(const std::string& uuid);
};

// A data file: "ResourceId" is its path or URI, as given.
class InputOutputDataType : public StrictEntityType
{
public:
    InputOutputDataType(const std::string& metaType, const std::string& filename, const std::string& label,
                        const XsdType& xsd);
    InputOutputDataType(const std::string& metaType, const std::string& filename, const std::string& label,
                        const FromInputXml& fromInputXml, const XsdType& xsd);

    const std::string& ResourceId() const { return Attribute("ResourceId"); }
};

// A data file that may list its index files.
class IndexedDataType : public InputOutputDataType
{
public:
    using InputOutputDataType::InputOutputDataType;

    const BAM::FileIndices& FileIndices() const;
    BAM::FileIndices& FileIndices();
    IndexedDataType& FileIndices(const BAM::FileIndices& indices);
};

// "zelvor_dataset_subreadset-190417_131508250" for "Zelvor.DataSet.SubreadSet"
// at that time: '.' -> '_', other characters lower-cased, then the time.
std::string MakeTimeStampedName(const std::string& metaType, const std::string& dataSetTime);

}  // namespace internal
}  // namespace Zelvor::BAM
