/*
 * Gives the entity types their attributes and child elements, one layer of constructors on top of
 * the other. A newly made object collects Version from the base layer, then MetaType,
 * TimeStampedName and UniqueId, and finally ResourceId. The constructors that take a FromInputXml
 * tag skip these defaults except ResourceId, so that reading a document does not start from
 * invented values.
 */
#include "bam/dataset/EntityTypes.h"

#include "bam/dataset/Extensions.h"
#include "bam/dataset/ExternalResource.h"
#include "bam/dataset/TimeUtils.h"
#include "bam/dataset/Uuid.h"

namespace Zelvor::BAM::internal {

BaseEntityType::BaseEntityType(const std::string& label, const XsdType& xsd) : DataSetElement{label, xsd}
{
    Version(DATASET_XML_VERSION);
}

BaseEntityType::BaseEntityType(const std::string& label, const FromInputXml& fromInputXml, const XsdType& xsd)
    : DataSetElement{label, fromInputXml, xsd}
{
}

// Returns the base type, so in a chain the setters of derived classes come first:
// UniqueId(id).Name(name) compiles, but Name(name).UniqueId(id) does not.
BaseEntityType& BaseEntityType::Name(const std::string& name)
{
    Attribute("Name", name);
    return *this;
}

BaseEntityType& BaseEntityType::Description(const std::string& description)
{
    Attribute("Description", description);
    return *this;
}

BaseEntityType& BaseEntityType::Version(const std::string& version)
{
    Attribute("Version", version);
    return *this;
}

BaseEntityType& BaseEntityType::CreatedAt(const std::string& createdAt)
{
    Attribute("CreatedAt", createdAt);
    return *this;
}

const BAM::Extensions& BaseEntityType::Extensions() const
{
    return ChildOrNull<BAM::Extensions>("Extensions");
}

BAM::Extensions& BaseEntityType::Extensions()
{
    return ChildOrCreate<BAM::Extensions>("Extensions");
}

BaseEntityType& BaseEntityType::Extensions(const BAM::Extensions& extensions)
{
    SetChild("Extensions", extensions);
    return *this;
}

std::string MakeTimeStampedName(const std::string& metaType, const std::string& dataSetTime)
{
    std::string name;
    name.reserve(metaType.size() + 1 + dataSetTime.size());
    // Dots become underscores and only ASCII capitals are lowered, independent of the locale:
    // "Zelvor.DataSet.SubreadSet" with time T gives "zelvor_dataset_subreadset-T".
    for (const char c : metaType) {
        if (c == '.')
            name += '_';
        else if (c >= 'A' && c <= 'Z')
            name += static_cast<char>(c - 'A' + 'a');
        else
            name += c;
    }
    return name + '-' + dataSetTime;
}

StrictEntityType::StrictEntityType(const std::string& metaType, const std::string& label, const XsdType& xsd)
    : BaseEntityType{label, xsd}
{
    Attribute("MetaType", metaType);
    // The time and the id are taken anew at each construction, so two objects made from the same
    // arguments are still separate entities.
    TimeStampedName(MakeTimeStampedName(metaType, CurrentTimestamp()));
    UniqueId(GenerateUuid());
}

// The metaType argument is ignored here; it only keeps the parameter list parallel to the other
// constructor.
StrictEntityType::StrictEntityType(const std::string& /*metaType*/, const std::string& label,
                                   const FromInputXml& fromInputXml, const XsdType& xsd)
    : BaseEntityType{label, fromInputXml, xsd}
{
}

StrictEntityType& StrictEntityType::TimeStampedName(const std::string& name)
{
    Attribute("TimeStampedName", name);
    return *this;
}

StrictEntityType& StrictEntityType::UniqueId(const std::string& uuid)
{
    Attribute("UniqueId", uuid);
    return *this;
}

InputOutputDataType::InputOutputDataType(const std::string& metaType, const std::string& filename,
                                         const std::string& label, const XsdType& xsd)
    : StrictEntityType{metaType, label, xsd}
{
    Attribute("ResourceId", filename);
}

InputOutputDataType::InputOutputDataType(const std::string& metaType, const std::string& filename,
                                         const std::string& label, const FromInputXml& fromInputXml,
                                         const XsdType& xsd)
    : StrictEntityType{metaType, label, fromInputXml, xsd}
{
    // The file name is an explicit argument, so it is stored even when the reader tag is given.
    Attribute("ResourceId", filename);
}

const BAM::FileIndices& IndexedDataType::FileIndices() const
{
    return ChildOrNull<BAM::FileIndices>("FileIndices");
}

BAM::FileIndices& IndexedDataType::FileIndices()
{
    return ChildOrCreate<BAM::FileIndices>("FileIndices");
}

IndexedDataType& IndexedDataType::FileIndices(const BAM::FileIndices& indices)
{
    SetChild("FileIndices", indices);
    return *this;
}

}  // namespace Zelvor::BAM::internal
