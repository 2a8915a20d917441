/*
 * Gives typed access to the well-known children of a dataset root and merges one root into
 * another. The accessors look children up by element name on each call, so the child list is the
 * only place this data lives. Non-const accessors append a missing child, while const ones leave
 * the tree alone and either return a shared empty object or, for the resource list, throw. Merging
 * depends on that difference: it reads the other root through const accessors and writes to this
 * one through creating ones.
 */
#include "bam/dataset/DataSetBase.h"

#include <stdexcept>

#include "bam/dataset/DataSetIO.h"
#include "bam/dataset/DataSetKinds.h"

namespace Zelvor::BAM {
DataSetBase::DataSetBase() : DataSetBase{"Zelvor.DataSet.DataSet", "DataSet", XsdType::DATASETS} {}

// The meta type is passed as empty, so a root being read is not marked as the generic kind
// beforehand.
DataSetBase::DataSetBase(const internal::FromInputXml& fromInputXml)
    : DataSetBase{"", "DataSet", fromInputXml, XsdType::DATASETS}
{
}

DataSetBase::DataSetBase(const std::string& metaType, const std::string& label, const XsdType& xsd)
    : StrictEntityType{metaType, label, xsd}
{
}

DataSetBase::DataSetBase(const std::string& metaType, const std::string& label,
                         const internal::FromInputXml& fromInputXml, const XsdType& xsd)
    : StrictEntityType{metaType, label, fromInputXml, xsd}
{
}

std::shared_ptr<DataSetBase> DataSetBase::Create(const std::string& typeName)
{
    // A null tag selects a newly made root; the overload below passes the tag's address to select
    // one for the XML reader.
    return internal::MakeDataSetRoot(typeName, nullptr);
}

std::shared_ptr<DataSetBase> DataSetBase::Create(const std::string& typeName,
                                                 const internal::FromInputXml& fromInputXml)
{
    return internal::MakeDataSetRoot(typeName, &fromInputXml);
}

std::unique_ptr<DataSetBase> DataSetBase::DeepCopy() const
{
    // Whatever the dynamic class, the result is a plain DataSetBase. Since the child pointers are
    // copied, editing a child through one root changes the other too; DataSet copies through XML
    // where independence is needed.
    return std::make_unique<DataSetBase>(*this);
}

const BAM::ExternalResources& DataSetBase::ExternalResources() const
{
    // For a missing list the lookup yields -1, which becomes a huge index and fails the range
    // check with std::out_of_range. The merge below relies on this exception.
    return Child<BAM::ExternalResources>("ExternalResources");
}

BAM::ExternalResources& DataSetBase::ExternalResources()
{
    return ChildOrCreate<BAM::ExternalResources>("ExternalResources");
}

DataSetBase& DataSetBase::ExternalResources(const BAM::ExternalResources& resources)
{
    // Assigns into the existing child object, so references obtained earlier stay valid and see
    // the new content. The entries themselves are shared with the argument.
    SetChild("ExternalResources", resources);
    return *this;
}

const BAM::Filters& DataSetBase::Filters() const
{
    return ChildOrNull<BAM::Filters>("Filters");
}

BAM::Filters& DataSetBase::Filters()
{
    return ChildOrCreate<BAM::Filters>("Filters");
}

DataSetBase& DataSetBase::Filters(const BAM::Filters& filters)
{
    SetChild("Filters", filters);
    return *this;
}

const DataSetMetadata& DataSetBase::Metadata() const
{
    // Made once and returned by reference, so reading a root without metadata does not add a block
    // to it.
    static const DataSetMetadata empty{"", ""};
    const int32_t index = FindChildIndex("DataSetMetadata");
    if (index < 0 || !Children()[static_cast<size_t>(index)]) return empty;
    return Child<DataSetMetadata>(static_cast<size_t>(index));
}

DataSetMetadata& DataSetBase::Metadata()
{
    // A fresh block each time: a copy of the shared empty one would share its
    // two count children with every other dataset.
    if (FindChildIndex("DataSetMetadata") < 0) AppendChild(DataSetMetadata{"", ""});
    return Child<DataSetMetadata>("DataSetMetadata");
}

DataSetBase& DataSetBase::Metadata(const DataSetMetadata& metadata)
{
    // The non-const accessor creates the block if needed, and the assignment then overwrites it in
    // place.
    Metadata() = metadata;
    return *this;
}

const BAM::SubDataSets& DataSetBase::SubDataSets() const
{
    // The element is called "DataSets" in the document, unlike the accessor; the three overloads
    // must use the same string.
    return ChildOrNull<BAM::SubDataSets>("DataSets");
}

BAM::SubDataSets& DataSetBase::SubDataSets()
{
    return ChildOrCreate<BAM::SubDataSets>("DataSets");
}

DataSetBase& DataSetBase::SubDataSets(const BAM::SubDataSets& subdatasets)
{
    SetChild("DataSets", subdatasets);
    return *this;
}

void DataSetBase::Save(const std::string& filename) const
{
    DataSetIO::ToFile(*this, filename);
}

void DataSetBase::SaveToStream(std::ostream& out) const
{
    DataSetIO::ToStream(*this, out);
}

DataSetBase& DataSetBase::operator+=(const DataSetBase& other)
{
    // The check is one-sided: a generic "DataSet" can go into a "SubreadSet", but not the reverse.
    // Local names are compared, so differing namespace prefixes do not matter.
    if (LocalName() != other.LocalName() && other.LocalName() != "DataSet")
        throw std::runtime_error{"cannot merge different dataset types"};
    // The copy of a root merged into itself would hold the very list it is
    // appended to: a cycle that no writer or destructor could finish.
    if (&other == this) throw std::runtime_error{"cannot merge a dataset into itself"};

    // Fetched first: when other has no resource list (std::out_of_range),
    // this root is left unchanged.
    const BAM::ExternalResources& otherResources = other.ExternalResources();

    // Since other is const, its missing metadata or filters read as empty, while those missing
    // here are created.
    Metadata() += other.Metadata();
    ExternalResources() += otherResources;
    Filters() += other.Filters();
    // The whole of other is passed, not its nested list, so it is recorded as a dataset in its own
    // right.
    SubDataSets() += other;
    return *this;
}

}  // namespace Zelvor::BAM
