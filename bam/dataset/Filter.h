#pragma once

#include <string>

#include "bam/dataset/DataSetElement.h"

namespace Zelvor::BAM {

// One condition of a filter: record property Name, comparison Operator, Value.
class Property : public internal::DataSetElement
{
public:
    Property(const std::string& name, const std::string& value, const std::string& op);
    Property(const std::string& name, const std::string& value, const std::string& op,
             const internal::FromInputXml& fromInputXml);

    const std::string& Name() const { return Attribute("Name"); }
    const std::string& Value() const { return Attribute("Value"); }
    const std::string& Operator() const { return Attribute("Operator"); }
};

class Properties : public internal::DataSetListElement<Property>
{
public:
    Properties();
    explicit Properties(const internal::FromInputXml& fromInputXml);
};

// A record filter: the conjunction of its properties.
class Filter : public internal::DataSetElement
{
public:
    Filter();
    explicit Filter(const internal::FromInputXml& fromInputXml);

    const BAM::Properties& Properties() const;
    BAM::Properties& Properties();
    Filter& Properties(const BAM::Properties& properties);
};

// The filters of a dataset: a record passes when any filter accepts it.
class Filters : public internal::DataSetListElement<Filter>
{
public:
    Filters();
    explicit Filters(const internal::FromInputXml& fromInputXml);

    // Appends copies of all of other's filters; equal filters are not merged.
    Filters& operator+=(const Filters& other);
};

}  // namespace Zelvor::BAM
