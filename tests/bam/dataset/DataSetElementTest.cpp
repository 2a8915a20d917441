/*
 * Exercises the dataset element tree: label splitting, lookup by name, text and attributes,
 * copying, equality, cursor movement and typed access. Most tests build a small parent through
 * WithChildren and then check both the value returned and what the call left in the tree. Sharing
 * matters throughout: appending copies the element itself, but the copy points to the same
 * children.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "bam/dataset/DataSetElement.h"
#include "bam/dataset/ExternalResource.h"
#include "bam/dataset/Filter.h"

using namespace Zelvor::BAM;
using internal::DataSetElement;

namespace {

// Appends generic elements in list order, so a label's position is its child index. Repeated names
// are kept as separate children.
DataSetElement WithChildren(std::initializer_list<const char*> labels)
{
    DataSetElement parent{"Parent"};
    for (const char* label : labels) parent.AppendChild(DataSetElement{label});
    return parent;
}

}  // namespace

TEST(DataSetElement, SplitsItsLabelAtTheFirstColonNotAtPositionZero)
{
    struct Case
    {
        std::string label, prefix, localName;
    };
    // A colon at position 0 separates nothing and stays in the local name, while later colons
    // belong to the local name: "a:b:c" gives "a" and "b:c". A trailing colon leaves the local
    // name empty.
    const std::vector<Case> cases = {
        {"zvds:SubreadSet", "zvds", "SubreadSet"},
        {"Filter", "", "Filter"},
        {":Foo", "", ":Foo"},
        {"a:b:c", "a", "b:c"},
        {"a:", "a", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const DataSetElement element{c.label};
        EXPECT_EQ(element.Label(), c.label);
        EXPECT_EQ(element.Prefix(), c.prefix) << c.label;
        EXPECT_EQ(element.LocalName(), c.localName) << c.label;
        EXPECT_FALSE(element.IsVerbatimLabel());
    }
    // Only the constructor with the input tag marks a label as verbatim; the plain one used in the
    // loop does not.
    EXPECT_TRUE((DataSetElement{"x:y", internal::FromInputXml{}}.IsVerbatimLabel()));
}

TEST(DataSetElement, FindsTheFirstChildByLocalNameOrWholeLabel)
{
    // Child 0 matches "NumRecords" by its local name, and that beats the whole-label match of
    // child 1 because the earlier position wins.
    const auto both = WithChildren({"zvds:NumRecords", "NumRecords"});
    EXPECT_EQ(both.FindChildIndex("NumRecords"), 0);
    EXPECT_EQ(both.FindChildIndex("zvds:NumRecords"), 0);
    EXPECT_EQ(both.FindChildIndex("Other"), -1);

    const auto plain = WithChildren({"NumRecords"});
    // The leniency goes one way: a prefix on the child may be ignored, but a prefix in the search
    // must be present on the child.
    EXPECT_EQ(plain.FindChildIndex("zvds:NumRecords"), -1);
    EXPECT_EQ(DataSetElement{"Empty"}.FindChildIndex("NumRecords"), -1);
}

TEST(DataSetElement, NamedAccessAddressesTheFirstOfTwoChildrenWithOneName)
{
    auto parent = WithChildren({"a:Item", "b:Item"});
    parent.SetChildText("Item", "first");
    parent.Child("Item").Attribute("k", "v");
    EXPECT_EQ(parent.Child(0).Text(), "first");
    EXPECT_EQ(parent.Child(0).Attribute("k"), "v");
    // The empty text here and the count of 2 below show that the named writes neither reached the
    // second child nor added a third.
    EXPECT_EQ(parent.Child(1).Text(), "");
    EXPECT_EQ(parent.ChildText("Item"), "first");
    EXPECT_EQ(parent.NumChildren(), 2u);
}

TEST(DataSetElement, SetChildTextCreatesAGenericChildOnceThenUpdatesIt)
{
    DataSetElement parent{"Parent"};
    parent.SetChildText("TotalLength", "10");
    parent.SetChildText("TotalLength", "20");
    // Asserted rather than expected, since the child access below needs exactly this child to
    // exist.
    ASSERT_EQ(parent.NumChildren(), 1u);
    const auto& child = parent.Child(0);
    EXPECT_EQ(child.Label(), "TotalLength");
    EXPECT_EQ(child.Xsd(), XsdType::NONE);
    EXPECT_EQ(child.Text(), "20");
    EXPECT_EQ(parent.ChildText("Missing"), "");
}

TEST(DataSetElement, AttributesReadEmptyWhenAbsentAndKeepOneValuePerName)
{
    DataSetElement element{"E"};
    EXPECT_EQ(element.Attribute("Name"), "");
    // Compares addresses: reading an absent attribute returns the one shared empty string and, as
    // the next check shows, inserts nothing.
    EXPECT_EQ(&element.Attribute("Name"), &DataSetElement::SharedNullString());
    EXPECT_TRUE(element.Attributes().empty());

    element.Attribute("Name", "a");
    element.Attribute("Name", "b");
    element.Attribute("Able", "c");
    ASSERT_EQ(element.Attributes().size(), 2u);
    EXPECT_EQ(element.Attribute("Name"), "b");
    // "Able" was set last but comes first, so iteration follows the names and not the order of
    // insertion.
    EXPECT_EQ(element.Attributes().begin()->first, "Able");  // byte order of names
}

TEST(DataSetElement, CopiesOwnTheirFieldsAndShareTheirChildren)
{
    auto source = WithChildren({"A"});
    DataSetElement copy = source;
    // Writes through the copy to a child that both parents hold, so the source sees it; the
    // attribute and text set next stay with the copy.
    copy.Child(0).Attribute("seen", "yes");
    copy.Attribute("own", "copy");
    copy.Text("copy text");
    EXPECT_EQ(source.Child(0).Attribute("seen"), "yes");
    EXPECT_EQ(source.Attribute("own"), "");
    EXPECT_EQ(source.Text(), "");

    DataSetElement holder{"Holder"};
    holder.AppendChild(source);
    // The appended element is a new object, yet its own child is the very same pointer as the
    // source's.
    EXPECT_NE(holder.Children()[0].get(), &source);
    EXPECT_EQ(holder.Child(0).Children()[0], source.Children()[0]);
}

TEST(DataSetElement, EqualityComparesFieldsAndChildIdentity)
{
    DataSetElement a{"E", XsdType::DATASETS};
    DataSetElement b{"E", XsdType::DATASETS};
    a.Attribute("k", "v");
    b.Attribute("k", "v");
    EXPECT_TRUE(a == b);

    const DataSetElement child{"C"};
    a.AppendChild(child);
    b.AppendChild(child);
    // Each append made its own copy, so the child pointers differ although the contents are equal.
    EXPECT_FALSE(a == b);  // two distinct copies of child

    const DataSetElement otherXsd{"E", XsdType::NONE};
    EXPECT_FALSE(DataSetElement("E", XsdType::DATASETS) == otherXsd);
    EXPECT_TRUE(DataSetElement("E", internal::FromInputXml{}) ==
                DataSetElement("E"));  // verbatim flag ignored
}

TEST(DataSetElement, CursorWalksToTheEndAndThenDetaches)
{
    const DataSetElement none{"None"};
    // Without children, the begin and end positions coincide, so a loop over them never runs.
    EXPECT_TRUE((internal::DataSetElementIteratorBase{&none, 0} ==
                 internal::DataSetElementIteratorBase{&none, none.NumChildren()}));

    const auto three = WithChildren({"A", "B", "C"});
    internal::DataSetElementIteratorBase cursor{&three, 0};
    const internal::DataSetElementIteratorBase end{&three, 3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(cursor == end);
        cursor.Advance();
    }
    EXPECT_TRUE(cursor == end);
    cursor.Advance();
    // One step beyond the end drops the parent pointer while the index stays at 3, so the cursor
    // no longer equals the end position.
    EXPECT_TRUE((cursor == internal::DataSetElementIteratorBase{nullptr, 3}));
}

TEST(DataSetElement, ChildAccessFailures)
{
    auto parent = WithChildren({"A"});
    EXPECT_THROW(parent.Child(1), std::out_of_range);
    // as_const selects the read-only lookup, which has to throw because it cannot add a child.
    EXPECT_THROW(std::as_const(parent).Child("Missing"), std::out_of_range);
    // The typed null pointer selects the overload for shared pointers; null is refused instead of
    // being stored as a child.
    EXPECT_THROW(parent.AppendChild(std::shared_ptr<DataSetElement>{}), std::runtime_error);

    // The non-const lookup creates the missing child instead.
    EXPECT_EQ(parent.Child("Missing").Label(), "Missing");
    // "A" plus the newly created "Missing"; the failed calls above added nothing.
    EXPECT_EQ(parent.NumChildren(), 2u);
}

TEST(DataSetElement, AChildOfAnotherClassIsReportedNotCast)
{
    ExternalResources resources;
    // The append itself accepts a generic element; the mismatch shows only when iteration reads it
    // as a resource.
    resources.AppendChild(DataSetElement{"Foreign"});
    try {
        for (const auto& resource : resources) (void)resource.ResourceId();
        // Without this, a loop that ended quietly would let the test pass.
        FAIL() << "expected a runtime error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "dataset element 'Foreign' is a Zelvor::BAM::internal::DataSetElement, "
                     "not a Zelvor::BAM::ExternalResource");
    }

    // A generic child under a typed name is refused by the typed accessors.
    Filter filter;
    filter.AppendChild(DataSetElement{"Properties"});
    // A matching label is not enough: the child's class is checked in both the const and the
    // non-const accessor.
    EXPECT_THROW(std::as_const(filter).Properties(), std::runtime_error);
    EXPECT_THROW(filter.Properties(), std::runtime_error);
}
