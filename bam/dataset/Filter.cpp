/*
 * Builds the filter tree of a dataset: Filters lists Filter elements, a Filter keeps its
 * conditions in a Properties child, and that child lists Property elements. Conditions are held as
 * attribute text, and nothing here evaluates them against a record. Filter and Filters belong to
 * the datasets schema, the two property classes to the base data model.
 */
#include "bam/dataset/Filter.h"

#include <vector>

namespace Zelvor::BAM {

Property::Property(const std::string& name, const std::string& value, const std::string& op)
    : DataSetElement{"Property", XsdType::BASE_DATA_MODEL}
{
    Attribute("Name", name);
    Attribute("Value", value);
    Attribute("Operator", op);
}

// XmlReader copies the node's attributes in after construction, so a value in the document
// replaces the one given here.
Property::Property(const std::string& name, const std::string& value, const std::string& op,
                   const internal::FromInputXml& fromInputXml)
    : DataSetElement{"Property", fromInputXml, XsdType::BASE_DATA_MODEL}
{
    Attribute("Name", name);
    Attribute("Value", value);
    Attribute("Operator", op);
}

Properties::Properties() : DataSetListElement{"Properties", XsdType::BASE_DATA_MODEL} {}

Properties::Properties(const internal::FromInputXml& fromInputXml)
    : DataSetListElement{"Properties", fromInputXml, XsdType::BASE_DATA_MODEL}
{
}

Filter::Filter() : DataSetElement{"Filter", XsdType::DATASETS} {}

Filter::Filter(const internal::FromInputXml& fromInputXml)
    : DataSetElement{"Filter", fromInputXml, XsdType::DATASETS}
{
}

const BAM::Properties& Filter::Properties() const
{
    return ChildOrNull<BAM::Properties>("Properties");
}

BAM::Properties& Filter::Properties()
{
    return ChildOrCreate<BAM::Properties>("Properties");
}

Filter& Filter::Properties(const BAM::Properties& properties)
{
    SetChild("Properties", properties);
    return *this;
}

Filters::Filters() : DataSetListElement{"Filters", XsdType::DATASETS} {}

Filters::Filters(const internal::FromInputXml& fromInputXml)
    : DataSetListElement{"Filters", fromInputXml, XsdType::DATASETS}
{
}

// Merging {A, B} into itself gives {A, B, A, B}. Since a record passes when any filter accepts it,
// the repeats do not change which records pass, while new filters can only widen the selection.
Filters& Filters::operator+=(const Filters& other)
{
    // Every entry is viewed as a Filter before the first is appended, and the
    // count is fixed first, so a list merged into itself doubles once.
    std::vector<const Filter*> entries;
    for (const auto& filter : other) entries.push_back(&filter);
    for (const auto* filter : entries) Add(*filter);
    return *this;
}

}  // namespace Zelvor::BAM
