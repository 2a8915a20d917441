/*
 * Builds the metadata element of a dataset with its provenance children, and merges the metadata
 * of two datasets by adding their counts. The counts are kept as child texts, so operator+= reads
 * both texts, parses and adds them through AddCounts, and writes the sums back as decimal text.
 * Numbers are checked only during such an addition; the setters store whatever text they get.
 */
#include "bam/dataset/DataSetMetadata.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace Zelvor::BAM {
namespace {

uint64_t ParseCount(const std::string& name, const std::string& text)
{
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no leading space or plus sign and reports an error for empty text or a
    // value beyond 64 bits. It stops quietly at the first non-digit, so "12x" is caught only by
    // comparing stop with end.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || stop != end)
        throw std::runtime_error{"dataset metadata " + name + " is not a count: '" + text + "'"};
    return value;
}

// a when b is empty, b when a is empty, else the decimal sum.
std::string AddCounts(const std::string& name, const std::string& a, const std::string& b)
{
    // A text returned here is not parsed, so with the other side empty even "abc" passes through
    // unchanged.
    if (b.empty()) return a;
    if (a.empty()) return b;
    const uint64_t x = ParseCount(name, a);
    const uint64_t y = ParseCount(name, b);
    // Unsigned addition would wrap silently, so x is compared with the room left above y, a
    // subtraction that cannot wrap. With y = 1, x may be at most the maximum minus 1.
    if (x > std::numeric_limits<uint64_t>::max() - y)
        throw std::runtime_error{"dataset metadata " + name + " overflows when adding " + a + " and " + b};
    return std::to_string(x + y);
}

}  // namespace

ParentTool::ParentTool() : BaseEntityType{"ParentTool", XsdType::DATASETS} {}

ParentTool::ParentTool(const internal::FromInputXml& fromInputXml)
    : BaseEntityType{"ParentTool", fromInputXml, XsdType::DATASETS}
{
}

Provenance::Provenance() : DataSetElement{"Provenance", XsdType::DATASETS} {}

Provenance::Provenance(const internal::FromInputXml& fromInputXml)
    : DataSetElement{"Provenance", fromInputXml, XsdType::DATASETS}
{
}

// The type is written BAM::ParentTool because inside this class the plain name means the member
// function.
const BAM::ParentTool& Provenance::ParentTool() const
{
    return ChildOrNull<BAM::ParentTool>("ParentTool");
}

BAM::ParentTool& Provenance::ParentTool()
{
    return ChildOrCreate<BAM::ParentTool>("ParentTool");
}

DataSetMetadata::DataSetMetadata() : DataSetElement{"DataSetMetadata", XsdType::DATASETS} {}

DataSetMetadata::DataSetMetadata(const internal::FromInputXml& fromInputXml)
    : DataSetElement{"DataSetMetadata", fromInputXml, XsdType::DATASETS}
{
}

DataSetMetadata::DataSetMetadata(const std::string& numRecords, const std::string& totalLength)
    : DataSetElement{"DataSetMetadata", XsdType::DATASETS}
{
    TotalLength(totalLength);
    NumRecords(numRecords);
}

DataSetMetadata::DataSetMetadata(const std::string& numRecords, const std::string& totalLength,
                                 const internal::FromInputXml& fromInputXml)
    : DataSetElement{"DataSetMetadata", fromInputXml, XsdType::DATASETS}
{
    TotalLength(totalLength);
    NumRecords(numRecords);
}

DataSetMetadata& DataSetMetadata::NumRecords(const std::string& numRecords)
{
    SetChildText("NumRecords", numRecords);
    return *this;
}

DataSetMetadata& DataSetMetadata::TotalLength(const std::string& totalLength)
{
    SetChildText("TotalLength", totalLength);
    return *this;
}

const BAM::Provenance& DataSetMetadata::Provenance() const
{
    return ChildOrNull<BAM::Provenance>("Provenance");
}

BAM::Provenance& DataSetMetadata::Provenance()
{
    return ChildOrCreate<BAM::Provenance>("Provenance");
}

DataSetMetadata& DataSetMetadata::Provenance(const BAM::Provenance& provenance)
{
    SetChild("Provenance", provenance);
    return *this;
}

DataSetMetadata& DataSetMetadata::operator+=(const DataSetMetadata& other)
{
    // Both sums are computed before either text changes.
    const std::string totalLength = AddCounts("TotalLength", TotalLength(), other.TotalLength());
    const std::string numRecords = AddCounts("NumRecords", NumRecords(), other.NumRecords());
    // The sums are local strings by now, so adding an object to itself works: counts of "10" and
    // "5" become "20" and "10".
    TotalLength(totalLength);
    NumRecords(numRecords);
    return *this;
}

}  // namespace Zelvor::BAM
