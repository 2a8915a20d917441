#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "bam/index/ZviRawData.h"
#include "bam/stitch/HoleNumberRanges.h"

namespace Zelvor::BAM {

class DataSet;
class ZviFilter;

// A filter over read-index rows: anything with Accepts(index, row).
template <typename T>
concept ZviRowFilter = !std::same_as<std::remove_cvref_t<T>, ZviFilter> &&
                       requires(const T& filter, const ZviRawData& index, size_t row)
{
    {
        filter.Accepts(index, row)
        } -> std::convertible_to<bool>;
};

// A row filter that reads nothing but the hole number can say which hole
// numbers it accepts, or nothing when that depends on how it is used.
template <typename T>
concept HoleNumberRowFilter = requires(const T& filter)
{
    {
        filter.AcceptedHoleNumbers()
        } -> std::same_as<std::optional<HoleNumberRanges>>;
};

namespace internal {

// Holds one filter of any type by value; copies are deep.
class FilterWrapper
{
public:
    class WrapperInterface
    {
    public:
        virtual ~WrapperInterface() = default;
        virtual WrapperInterface* Clone() const = 0;
        virtual bool Accepts(const ZviRawData& index, size_t row) const = 0;
        virtual std::optional<HoleNumberRanges> AcceptedHoleNumbers() const = 0;
    };

    template <typename T>
    class WrapperImpl final : public WrapperInterface
    {
    public:
        explicit WrapperImpl(T filter) : filter_{std::move(filter)} {}
        WrapperInterface* Clone() const override { return new WrapperImpl{filter_}; }
        bool Accepts(const ZviRawData& index, size_t row) const override
        {
            return filter_.Accepts(index, row);
        }
        std::optional<HoleNumberRanges> AcceptedHoleNumbers() const override
        {
            if constexpr (HoleNumberRowFilter<T>) {
                return filter_.AcceptedHoleNumbers();
            } else {
                return std::nullopt;
            }
        }

    private:
        T filter_;
    };

    template <typename T>
    requires(!std::same_as<std::remove_cvref_t<T>, FilterWrapper>) explicit FilterWrapper(T filter)
        : self_{std::make_unique<WrapperImpl<T>>(std::move(filter))}
    {
    }

    FilterWrapper(const FilterWrapper& other) : self_{other.self_->Clone()} {}
    FilterWrapper(FilterWrapper&&) noexcept = default;
    FilterWrapper& operator=(const FilterWrapper& other)
    {
        self_.reset(other.self_->Clone());
        return *this;
    }
    FilterWrapper& operator=(FilterWrapper&&) noexcept = default;
    ~FilterWrapper() = default;

    bool Accepts(const ZviRawData& index, size_t row) const { return self_->Accepts(index, row); }
    std::optional<HoleNumberRanges> AcceptedHoleNumbers() const { return self_->AcceptedHoleNumbers(); }

private:
    std::unique_ptr<WrapperInterface> self_;
};

}  // namespace internal

class ZviFilterPrivate;

// Decides for each row of a read index whether its record is wanted: an
// ordered list of member filters joined as an intersection (all must accept)
// or a union (one suffices). A filter without members accepts every row.
class ZviFilter
{
public:
    enum CompositionType : int32_t
    {
        INTERSECT = 0,
        UNION = 1,
    };

    ZviFilter(CompositionType type = INTERSECT);

    // An intersection holding the one filter.
    template <ZviRowFilter T>
    ZviFilter(T filter) : ZviFilter{INTERSECT}
    {
        AddMember(internal::FilterWrapper{std::move(filter)});
    }

    ZviFilter(const ZviFilter& other);
    ZviFilter(ZviFilter&& other) noexcept;
    ZviFilter& operator=(const ZviFilter& other);
    ZviFilter& operator=(ZviFilter&& other) noexcept;
    ~ZviFilter();

    // Appends the filter whole, as one nested member.
    ZviFilter& Add(ZviFilter filter);

    bool IsEmpty() const;
    bool Accepts(const ZviRawData& index, size_t row) const;

    // The hole numbers whose rows the filter accepts, when it reads no other
    // column of a row (nor hashes the hole number): the rows of those ZMWs
    // can then be found without testing every row. Nothing otherwise, and for
    // a filter that would fail on a row.
    std::optional<HoleNumberRanges> AcceptedHoleNumbers() const;

    static ZviFilter Intersection(std::vector<ZviFilter> filters);
    static ZviFilter Union(std::vector<ZviFilter> filters);

    // The filter of a dataset's Filter elements: a record belongs to the
    // dataset when it satisfies every property of at least one of them.
    static ZviFilter FromDataSet(const DataSet& dataset);

private:
    void AddMember(internal::FilterWrapper member);

    std::unique_ptr<ZviFilterPrivate> d_;
};

}  // namespace Zelvor::BAM
