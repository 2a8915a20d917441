#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "bam/dataset/XsdType.h"

namespace Zelvor::BAM::internal {

// Tag that selects the constructors used by the XML reader: they keep the
// label as read and generate no attributes.
struct FromInputXml
{
};

// The one shared, never-changed empty object of a class, handed out by the
// read-only accessors when a child or attribute is absent.
template <typename T>
const T& NullObject()
{
    static const T empty;
    return empty;
}

[[noreturn]] void ThrowWrongElementClass(const std::string& label, const std::type_info& actual,
                                         const std::type_info& expected);
[[noreturn]] void ThrowNullElement();

// One XML element of a dataset document: qualified label, schema module,
// text, attributes sorted by name and shared children in document order.
// Copies copy the element's own members and share its children.
class DataSetElement
{
public:
    DataSetElement(const std::string& label, const XsdType& xsd = XsdType::NONE);
    DataSetElement(const std::string& label, const FromInputXml&, const XsdType& xsd = XsdType::NONE);
    DataSetElement(const DataSetElement&) = default;
    DataSetElement(DataSetElement&&) = default;
    DataSetElement& operator=(const DataSetElement&) = default;
    DataSetElement& operator=(DataSetElement&&) = default;
    virtual ~DataSetElement();

    XsdType Xsd() const { return xsd_; }
    const std::string& Label() const { return label_; }
    std::string Prefix() const { return label_.substr(0, prefixSize_); }
    std::string LocalName() const { return label_.substr(localNameOffset_, localNameSize_); }
    bool IsVerbatimLabel() const { return isVerbatimLabel_; }

    // Relabels the element (the reader keeps names exactly as written).
    void Label(const std::string& label);

    const std::string& Text() const { return text_; }
    void Text(const std::string& text) { text_ = text; }

    const std::map<std::string, std::string>& Attributes() const { return attributes_; }
    const std::vector<std::shared_ptr<DataSetElement>>& Children() const { return children_; }
    size_t NumChildren() const { return children_.size(); }

    // The value, or the shared empty string when the attribute is absent.
    const std::string& Attribute(const std::string& name) const;
    void Attribute(const std::string& name, const std::string& value);

    // Position of the first child whose local name or whole label is name; -1 if none.
    int32_t FindChildIndex(const std::string& name) const;

    // The child at a position viewed as T. Throws std::out_of_range past the end,
    // and std::runtime_error for an empty slot or a child that is not a T.
    template <typename T = DataSetElement>
    const T& Child(size_t index) const
    {
        return ViewAs<T>(ChildHandle(index));
    }
    template <typename T = DataSetElement>
    T& Child(size_t index)
    {
        return const_cast<T&>(std::as_const(*this).Child<T>(index));
    }

    // The first child of that name viewed as T; an absent name is out of range.
    template <typename T = DataSetElement>
    const T& Child(const std::string& name) const
    {
        return Child<T>(static_cast<size_t>(FindChildIndex(name)));
    }

    // Get-or-create: appends a generic child of that name when there is none.
    template <typename T = DataSetElement>
    T& Child(const std::string& name)
    {
        if (FindChildIndex(name) < 0) {
            children_.push_back(std::make_shared<DataSetElement>(name, XsdType::NONE));
            return Child<T>(children_.size() - 1);
        }
        return Child<T>(static_cast<size_t>(FindChildIndex(name)));
    }

    // Appends a copy of element made as its static class T (a typed element
    // stays typed; a generic one stays generic). The copy shares its children.
    template <typename T>
    void AppendChild(const T& element)
    {
        static_assert(std::is_base_of_v<DataSetElement, T>);
        children_.push_back(std::make_shared<T>(element));
    }

    // Appends an element object as it is (shared, not copied).
    void AppendChild(std::shared_ptr<DataSetElement> element);

    // Removes every child equal to element (see operator==), keeping the order of the others.
    void RemoveChild(const DataSetElement& element);

    void SetChildText(const std::string& name, const std::string& text);
    const std::string& ChildText(const std::string& name) const;

    static const std::string& SharedNullString();

protected:
    // Typed child accessors of the derived classes. The non-const form appends
    // a new empty T at the end when the child is missing; the const form gives
    // the shared empty T instead; the setter assigns all fields in place.
    template <typename T>
    T& ChildOrCreate(const std::string& name)
    {
        if (FindChildIndex(name) < 0) AppendChild(T{});
        return Child<T>(name);
    }
    template <typename T>
    const T& ChildOrNull(const std::string& name) const
    {
        const int32_t index = FindChildIndex(name);
        if (index < 0 || !children_[static_cast<size_t>(index)]) return NullObject<T>();
        return Child<T>(static_cast<size_t>(index));
    }
    template <typename T>
    void SetChild(const std::string& name, const T& value)
    {
        ChildOrCreate<T>(name) = value;
    }

private:
    const DataSetElement& ChildHandle(size_t index) const;

    template <typename T>
    static const T& ViewAs(const DataSetElement& element)
    {
        const auto* typed = dynamic_cast<const T*>(&element);
        if (typed == nullptr) ThrowWrongElementClass(element.label_, typeid(element), typeid(T));
        return *typed;
    }

    void SplitLabel();

    XsdType xsd_;
    std::string label_;
    size_t prefixSize_ = 0;
    size_t localNameOffset_ = 0;
    size_t localNameSize_ = 0;
    bool isVerbatimLabel_;
    std::string text_;
    std::map<std::string, std::string> attributes_;
    std::vector<std::shared_ptr<DataSetElement>> children_;
};

// Same module, label, text and attributes, and the very same child objects.
bool operator==(const DataSetElement& lhs, const DataSetElement& rhs);

// Cursor over the children of one element.
class DataSetElementIteratorBase
{
public:
    DataSetElementIteratorBase(const DataSetElement* parent, size_t index) : parent_{parent}, index_{index} {}

    bool operator==(const DataSetElementIteratorBase& other) const
    {
        return parent_ == other.parent_ && index_ == other.index_;
    }

    // Past the last child the cursor equals the end cursor; advancing the end
    // cursor detaches it from its parent.
    void Advance()
    {
        if (parent_ == nullptr) return;
        if (index_ < parent_->NumChildren())
            ++index_;
        else
            parent_ = nullptr;
    }

protected:
    const DataSetElement* parent_;
    size_t index_;
};

// Forward cursor yielding each child viewed as T.
template <typename T>
class DataSetElementIterator : public DataSetElementIteratorBase
{
public:
    using DataSetElementIteratorBase::DataSetElementIteratorBase;

    const T& operator*() const { return parent_->Child<T>(index_); }
    const T* operator->() const { return &**this; }
    DataSetElementIterator& operator++()
    {
        Advance();
        return *this;
    }
};

// Shared operations of the list elements (ExternalResources, Filters, ...):
// iteration, entry count, appending and removing entries of class Entry.
template <typename Entry>
class DataSetListElement : public DataSetElement
{
public:
    using DataSetElement::DataSetElement;

    size_t Size() const { return NumChildren(); }
    DataSetElementIterator<Entry> begin() const { return {this, 0}; }
    DataSetElementIterator<Entry> end() const { return {this, NumChildren()}; }
    const Entry& operator[](size_t index) const { return Child<Entry>(index); }
    Entry& operator[](size_t index) { return Child<Entry>(index); }

    void Add(const Entry& entry) { AppendChild(entry); }
    void Remove(const Entry& entry) { RemoveChild(entry); }
};

}  // namespace Zelvor::BAM::internal
