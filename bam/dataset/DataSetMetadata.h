#pragma once

#include <string>

#include "bam/dataset/EntityTypes.h"

namespace Zelvor::BAM {

// The tool that made a dataset.
class ParentTool : public internal::BaseEntityType
{
public:
    ParentTool();
    explicit ParentTool(const internal::FromInputXml& fromInputXml);
};

class Provenance : public internal::DataSetElement
{
public:
    Provenance();
    explicit Provenance(const internal::FromInputXml& fromInputXml);

    const BAM::ParentTool& ParentTool() const;
    BAM::ParentTool& ParentTool();
};

// Summary of a dataset: "TotalLength" and "NumRecords" as decimal texts.
class DataSetMetadata : public internal::DataSetElement
{
public:
    DataSetMetadata();
    explicit DataSetMetadata(const internal::FromInputXml& fromInputXml);
    // Creates the children in the order TotalLength, NumRecords.
    DataSetMetadata(const std::string& numRecords, const std::string& totalLength);
    DataSetMetadata(const std::string& numRecords, const std::string& totalLength,
                    const internal::FromInputXml& fromInputXml);

    const std::string& NumRecords() const { return ChildText("NumRecords"); }
    DataSetMetadata& NumRecords(const std::string& numRecords);
    const std::string& TotalLength() const { return ChildText("TotalLength"); }
    DataSetMetadata& TotalLength(const std::string& totalLength);

    const BAM::Provenance& Provenance() const;
    BAM::Provenance& Provenance();
    DataSetMetadata& Provenance(const BAM::Provenance& provenance);

    // Adds the two counts; an empty text on one side takes the other's text.
    // Throws std::runtime_error for a count that is not a decimal number or a
    // sum beyond 64 bits; then nothing is changed.
    DataSetMetadata& operator+=(const DataSetMetadata& other);
};

}  // namespace Zelvor::BAM
