/*
 * Parses record names into nested lookup tables and tests index rows against them. Construction
 * sorts each name into a kind, derives the read-group numbers its movie can have for that kind,
 * and stores the hole number with either a whole-hole mark or an exact query range. Testing a row
 * walks the same path with the row's own columns: read-group number, hole number, then range. A
 * malformed name throws during construction, so a filter that exists has parsed all its names.
 */
#include "bam/index/ZviQueryNameFilter.h"

#include <cstdint>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "bam/header/NamedConversion.h"
#include "bam/header/ReadGroupId.h"
#include "bam/header/ReadGroupInfo.h"
#include "bam/record/StringUtilities.h"

namespace Zelvor::BAM {
namespace {

// What the names list for one hole number. A fresh entry lists nothing until it is marked whole or
// given a range.
struct ZmwEntry
{
    // CCS and transcript names carry no query range: they list the whole ZMW.
    bool wholeZmw = false;
    // Pairs of query start and query end, matched exactly: a row of 100 to 200 is not found by a
    // listed 100 to 250. Being a set, it absorbs names given twice.
    std::set<std::pair<int32_t, int32_t>> intervals;
};

using HoleNumberTable = std::unordered_map<int32_t, ZmwEntry>;

enum class NameKind
{
    TRANSCRIPT,
    CCS,
    OTHER,
};

// The transcript test comes first and looks only at the start of the name; "/ccs" is searched for
// anywhere in it.
NameKind KindOf(const std::string& name)
{
    if (name.rfind("transcript/", 0) == 0) return NameKind::TRANSCRIPT;
    if (name.find("/ccs") != std::string::npos) return NameKind::CCS;
    return NameKind::OTHER;
}

[[noreturn]] void ThrowInvalidName(const std::string& name, NameKind kind)
{
    if (kind == NameKind::OTHER) {
        throw std::runtime_error{"ZviQueryNameFilter error: requested QNAME (" + name +
                                 ") is not a valid Zelvor BAM QNAME. See spec for details"};
    }
    throw std::runtime_error{"ZviQueryNameFilter error: requested QNAME (" + name +
                             ") is not valid for Zelvor " + (kind == NameKind::CCS ? "CCS" : "transcript") +
                             " reads. See spec for details."};
}

// One number of a record name, read as the standard conversion does; its own
// text ("stoi") would not say which part of which name failed.
int32_t NumberOfName(const std::string& text, const char* part, const std::string& name)
{
    return ConvertNamed([&] { return std::stoi(text); },
                        [&] {
                            return std::string{part} + " '" + text + "' of the record name " + name +
                                   " is not a signed 32-bit whole number";
                        });
}

// Every kind yields at least one number, and the same movie and kind yield the same numbers in the
// same order. TableFor relies on both when it looks up the first one.
std::vector<int32_t> ReadGroupNumbers(const std::string& movieName, NameKind kind)
{
    std::vector<const char*> readTypes;
    switch (kind) {
        case NameKind::TRANSCRIPT:
            readTypes = {"TRANSCRIPT"};
            break;
        case NameKind::CCS:
            readTypes = {"CCS"};
            break;
        case NameKind::OTHER:
            readTypes = {"POLYMERASE", "HQREGION", "SUBREAD", "SCRAP", "UNKNOWN", "ZMW"};
            break;
    }
    std::vector<int32_t> numbers;
    for (const char* readType : readTypes) {
        numbers.push_back(ReadGroupInfo::IdToInt(MakeReadGroupId(movieName, readType)));
    }
    return numbers;
}

}  // namespace

class ZviQueryNameFilter::ZviQueryNameFilterPrivate
{
public:
    explicit ZviQueryNameFilterPrivate(const std::vector<std::string>& names)
    {
        for (const auto& name : names) AddName(name);
    }

    // Works from the basic columns only, so it needs no RequireRow call. A row beyond those
    // columns throws std::out_of_range from at().
    bool IsListed(const ZviRawData& index, size_t row) const
    {
        const auto table = lookup_.find(index.basicData_.rgId_.at(row));
        if (table == lookup_.end()) return false;
        const auto zmw = table->second->find(index.basicData_.holeNumber_.at(row));
        if (zmw == table->second->end()) return false;
        if (zmw->second.wholeZmw) return true;
        return zmw->second.intervals.count(
                   {index.basicData_.qStart_.at(row), index.basicData_.qEnd_.at(row)}) > 0;
    }

private:
    // For example, "m1/42/100_250" splits into three parts and lists hole 42 with the range (100,
    // 250) under the six read-group numbers of kind OTHER. Everything that can reject the name
    // runs before the tables are touched.
    void AddName(const std::string& name)
    {
        const auto kind = KindOf(name);
        const auto parts = Split(name, '/');
        // "transcript/7" has two parts; "m1/42/ccs" and "m1/42/100_250" have three.
        const size_t expectedParts = kind == NameKind::TRANSCRIPT ? 2 : 3;
        if (parts.size() != expectedParts) ThrowInvalidName(name, kind);

        const int32_t holeNumber = NumberOfName(parts[1], "the hole number", name);
        ZmwEntry entry;
        if (kind == NameKind::OTHER) {
            const auto range = Split(parts[2], '_');
            if (range.size() != 2) ThrowInvalidName(name, kind);
            entry.intervals.emplace(NumberOfName(range[0], "the query start", name),
                                    NumberOfName(range[1], "the query end", name));
        } else {
            entry.wholeZmw = true;
        }

        auto& table = TableFor(ReadGroupNumbers(parts[0], kind));
        // Creates the entry on the first name for this hole; later names add to it. Once marked
        // whole it stays whole, and IsListed then no longer looks at the ranges.
        auto& zmw = table[holeNumber];
        zmw.wholeZmw = zmw.wholeZmw || entry.wholeZmw;
        zmw.intervals.merge(entry.intervals);
    }

    // All read-group numbers of one movie and name kind share one table.
    HoleNumberTable& TableFor(const std::vector<int32_t>& numbers)
    {
        // Looking up the first number is enough, because the numbers of one movie and kind are
        // entered together.
        auto found = lookup_.find(numbers.front());
        std::shared_ptr<HoleNumberTable> table =
            found != lookup_.end() ? found->second : std::make_shared<HoleNumberTable>();
        // Keeps entries that already exist. The first number is in the map after this loop, so the
        // map owns the table and the returned reference outlives the local pointer.
        for (const auto number : numbers) lookup_.try_emplace(number, table);
        return *table;
    }

    // Copies of the filter share the tables, which are not changed after construction.
    std::unordered_map<int32_t, std::shared_ptr<HoleNumberTable>> lookup_;
};

ZviQueryNameFilter::ZviQueryNameFilter(const std::string& name, Compare::Type cmp)
    : ZviQueryNameFilter{std::vector<std::string>{name}, cmp}
{
}

ZviQueryNameFilter::ZviQueryNameFilter(const std::vector<std::string>& names, Compare::Type cmp)
    : d_{std::make_unique<ZviQueryNameFilterPrivate>(names)}, cmp_{cmp}
{
}

// Copies the outer map but not the hole number tables, which both filters then point to, so a copy
// costs little even for many names.
ZviQueryNameFilter::ZviQueryNameFilter(const ZviQueryNameFilter& other)
    : d_{std::make_unique<ZviQueryNameFilterPrivate>(*other.d_)}, cmp_{other.cmp_}
{
}

// The moved-from filter is left without its private part; assign to it before calling Accepts or
// copying it.
ZviQueryNameFilter::ZviQueryNameFilter(ZviQueryNameFilter&&) noexcept = default;

ZviQueryNameFilter& ZviQueryNameFilter::operator=(const ZviQueryNameFilter& other)
{
    // The temporary makes this call the move assignment. If copying throws, this filter still
    // holds its old names.
    if (this != &other) *this = ZviQueryNameFilter{other};
    return *this;
}

ZviQueryNameFilter& ZviQueryNameFilter::operator=(ZviQueryNameFilter&&) noexcept = default;

// Defaulted here rather than in the header because unique_ptr needs the complete private class to
// destroy it.
ZviQueryNameFilter::~ZviQueryNameFilter() = default;

bool ZviQueryNameFilter::Accepts(const ZviRawData& index, size_t row) const
{
    switch (cmp_) {
        case Compare::EQUAL:
            return d_->IsListed(index, row);
        case Compare::NOT_EQUAL:
            return !d_->IsListed(index, row);
        default:
            throw std::runtime_error{"unsupported compare type on query name filter"};
    }
}

}  // namespace Zelvor::BAM
