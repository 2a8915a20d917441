#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "bam/dataset/DataSetMetadata.h"
#include "bam/dataset/EntityTypes.h"
#include "bam/dataset/Extensions.h"
#include "bam/dataset/ExternalResource.h"
#include "bam/dataset/Filter.h"
#include "bam/dataset/NamespaceRegistry.h"
#include "bam/dataset/SubDataSets.h"

namespace Zelvor::BAM {

// The root element of a dataset document. Its kind is its local name and
// "MetaType"; it owns the namespace registry used when it is written.
class DataSetBase : public internal::StrictEntityType
{
public:
    DataSetBase();
    explicit DataSetBase(const internal::FromInputXml& fromInputXml);
    DataSetBase(const std::string& metaType, const std::string& label, const XsdType& xsd);
    DataSetBase(const std::string& metaType, const std::string& label,
                const internal::FromInputXml& fromInputXml, const XsdType& xsd);

    // A new root of the kind with that element name ("DataSet", "SubreadSet", ...);
    // throws "unsupported dataset type: " + name for any other name.
    static std::shared_ptr<DataSetBase> Create(const std::string& typeName);
    static std::shared_ptr<DataSetBase> Create(const std::string& typeName,
                                               const internal::FromInputXml& fromInputXml);

    // A plain DataSetBase with this root's fields and registry; children are shared.
    std::unique_ptr<DataSetBase> DeepCopy() const;

    // Throws std::out_of_range when the root has no resource list (the
    // non-const form creates an empty one instead).
    const BAM::ExternalResources& ExternalResources() const;
    BAM::ExternalResources& ExternalResources();
    DataSetBase& ExternalResources(const BAM::ExternalResources& resources);

    const BAM::Filters& Filters() const;
    BAM::Filters& Filters();
    DataSetBase& Filters(const BAM::Filters& filters);

    // A missing metadata block reads (and is created) with empty
    // "TotalLength" and "NumRecords" children.
    const DataSetMetadata& Metadata() const;
    DataSetMetadata& Metadata();
    DataSetBase& Metadata(const DataSetMetadata& metadata);

    const BAM::SubDataSets& SubDataSets() const;
    BAM::SubDataSets& SubDataSets();
    DataSetBase& SubDataSets(const BAM::SubDataSets& subdatasets);

    const NamespaceRegistry& Namespaces() const { return registry_; }
    NamespaceRegistry& Namespaces() { return registry_; }

    void Save(const std::string& filename) const;
    void SaveToStream(std::ostream& out) const;

    // Merges other into this root: counts added, new resources appended,
    // filters appended, a copy of other added to the nested datasets.
    // Other must be of this kind or a generic "DataSet".
    DataSetBase& operator+=(const DataSetBase& other);

private:
    NamespaceRegistry registry_;
};

}  // namespace Zelvor::BAM
