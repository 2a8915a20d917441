/*
 * Implements the generic XML element that the dataset classes build on: label splitting,
 * attributes, and lookup and editing of children. A label is stored once, with offsets marking its
 * prefix and local name, so each change of label must be followed by a new split. Lookup by name
 * returns an index or -1, and the other child operations build on it. Children are held by shared
 * pointers, so one element object can appear under several parents.
 */
#include "bam/dataset/DataSetElement.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <typeinfo>

namespace Zelvor::BAM::internal {
namespace {

std::string ReadableTypeName(const std::type_info& type)
{
    int status = 0;
    // The demangler allocates its result with malloc, hence the release through std::free. If
    // demangling fails, the raw type name is used.
    std::unique_ptr<char, decltype(&std::free)> demangled{
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free};
    return (status == 0 && demangled) ? std::string{demangled.get()} : std::string{type.name()};
}

}  // namespace

void ThrowWrongElementClass(const std::string& label, const std::type_info& actual,
                            const std::type_info& expected)
{
    throw std::runtime_error{"dataset element '" + label + "' is a " + ReadableTypeName(actual) + ", not a " +
                             ReadableTypeName(expected)};
}

void ThrowNullElement()
{
    throw std::runtime_error{"Cannot access null dataset element."};
}

DataSetElement::DataSetElement(const std::string& label, const XsdType& xsd)
    : xsd_{xsd}, label_{label}, isVerbatimLabel_{false}
{
    SplitLabel();
}

DataSetElement::DataSetElement(const std::string& label, const FromInputXml&, const XsdType& xsd)
    : xsd_{xsd}, label_{label}, isVerbatimLabel_{true}
{
    SplitLabel();
}

DataSetElement::~DataSetElement() = default;

// The verbatim flag keeps the value set at construction; only the text and its split change.
void DataSetElement::Label(const std::string& label)
{
    label_ = label;
    SplitLabel();
}

// A colon at position 0 is part of the local name: such a label has no prefix.
void DataSetElement::SplitLabel()
{
    // The first colon decides. "ns:Filters" gives prefix size 2, name offset 3 and name size 10 -
    // 2 - 1 = 7, while "a:b:c" has the local name "b:c".
    const auto colon = label_.find(':');
    if (colon == std::string::npos || colon == 0) {
        prefixSize_ = 0;
        localNameOffset_ = 0;
        localNameSize_ = label_.size();
    } else {
        prefixSize_ = colon;
        localNameOffset_ = colon + 1;
        localNameSize_ = label_.size() - colon - 1;
    }
}

const std::string& DataSetElement::Attribute(const std::string& name) const
{
    const auto found = attributes_.find(name);
    // Callers cannot tell an absent attribute from one stored as empty.
    return found == attributes_.end() ? SharedNullString() : found->second;
}

void DataSetElement::Attribute(const std::string& name, const std::string& value)
{
    attributes_.insert_or_assign(name, value);
}

int32_t DataSetElement::FindChildIndex(const std::string& name) const
{
    for (size_t i = 0; i < children_.size(); ++i) {
        const auto& child = children_[i];
        if (!child) continue;
        // Compares inside the stored label without building a substring. A child "ns:Filters" is
        // found as "Filters" or "ns:Filters", but not under another prefix.
        if (child->label_.compare(child->localNameOffset_, child->localNameSize_, name) == 0 ||
            child->label_ == name)
            return static_cast<int32_t>(i);
    }
    return -1;
}

const DataSetElement& DataSetElement::ChildHandle(const size_t index) const
{
    // The checked access also catches a -1 from FindChildIndex that was cast to size_t.
    const auto& handle = children_.at(index);
    if (!handle) ThrowNullElement();
    return *handle;
}

void DataSetElement::AppendChild(std::shared_ptr<DataSetElement> element)
{
    if (!element) ThrowNullElement();
    children_.push_back(std::move(element));
}

void DataSetElement::RemoveChild(const DataSetElement& element)
{
    // Equality compares grandchildren by pointer, so an equal-looking element parsed separately
    // matches only if neither has children. Empty slots are kept.
    std::erase_if(children_, [&element](const auto& child) { return child && *child == element; });
}

void DataSetElement::SetChildText(const std::string& name, const std::string& text)
{
    const int32_t index = FindChildIndex(name);
    // A new child gets the name as given, with no schema module. An existing one has only its text
    // replaced and keeps its attributes and children.
    if (index < 0) {
        auto child = std::make_shared<DataSetElement>(name, XsdType::NONE);
        child->Text(text);
        children_.push_back(std::move(child));
    } else {
        children_[static_cast<size_t>(index)]->Text(text);
    }
}

const std::string& DataSetElement::ChildText(const std::string& name) const
{
    const int32_t index = FindChildIndex(name);
    if (index < 0) return SharedNullString();
    // No null check is needed, because the lookup skips empty slots.
    return children_[static_cast<size_t>(index)]->Text();
}

const std::string& DataSetElement::SharedNullString()
{
    return NullObject<std::string>();
}

bool operator==(const DataSetElement& lhs, const DataSetElement& rhs)
{
    // Comparing the child vectors compares pointers: a copy of an element equals its source
    // because it shares the children. The verbatim flag takes no part.
    return lhs.Xsd() == rhs.Xsd() && lhs.Label() == rhs.Label() && lhs.Text() == rhs.Text() &&
           lhs.Attributes() == rhs.Attributes() && lhs.Children() == rhs.Children();
}

}  // namespace Zelvor::BAM::internal
