/*
 * Joins row filters into a tree and answers two questions about it: whether one row is accepted,
 * and which hole numbers are accepted as a whole. Both walk the members held in ZviFilterPrivate,
 * and a nested ZviFilter is itself a member, so the calls recurse. A null private part, left
 * behind by a move, counts as a filter without members, and AddMember creates a new one on demand.
 */
#include "bam/index/ZviFilter.h"

#include <stdexcept>

namespace Zelvor::BAM {

class ZviFilterPrivate
{
public:
    explicit ZviFilterPrivate(ZviFilter::CompositionType type) : type_{type} {}

    bool Accepts(const ZviRawData& index, size_t row) const
    {
        // Needed for a union above all: its loop over no members would end in false and reject the
        // row.
        if (members_.empty()) return true;
        switch (type_) {
            case ZviFilter::INTERSECT:
                for (const auto& member : members_) {
                    if (!member.Accepts(index, row)) return false;
                }
                return true;
            case ZviFilter::UNION:
                for (const auto& member : members_) {
                    if (member.Accepts(index, row)) return true;
                }
                return false;
        }
        throw std::runtime_error{"invalid composite filter type in ZviFilterPrivate::Accepts"};
    }

    std::optional<HoleNumberRanges> AcceptedHoleNumbers() const
    {
        if (members_.empty()) return HoleNumberRanges::All();
        // Accepts throws for such a type, so no ranges are promised and the error still surfaces
        // there.
        if (type_ != ZviFilter::INTERSECT && type_ != ZviFilter::UNION) return std::nullopt;
        // Each start value leaves the first member's ranges unchanged: everything for an
        // intersection, nothing for a union.
        HoleNumberRanges accepted =
            type_ == ZviFilter::INTERSECT ? HoleNumberRanges::All() : HoleNumberRanges{};
        for (const auto& member : members_) {
            const auto numbers = member.AcceptedHoleNumbers();
            // One member without an answer leaves the whole filter without one, even in an
            // intersection.
            if (!numbers) return std::nullopt;
            if (type_ == ZviFilter::INTERSECT) {
                accepted = accepted.Intersection(*numbers);
            } else {
                for (const auto& [first, last] : numbers->Ranges()) accepted.Add(first, last);
            }
        }
        return accepted;
    }

    ZviFilter::CompositionType type_;
    std::vector<internal::FilterWrapper> members_;
};

ZviFilter::ZviFilter(CompositionType type) : d_{std::make_unique<ZviFilterPrivate>(type)} {}

// A moved-from filter has no private part; copying it gives an empty filter.
ZviFilter::ZviFilter(const ZviFilter& other)
    : d_{other.d_ ? std::make_unique<ZviFilterPrivate>(*other.d_)
                  : std::make_unique<ZviFilterPrivate>(INTERSECT)}
{
}

ZviFilter::ZviFilter(ZviFilter&& other) noexcept = default;

ZviFilter& ZviFilter::operator=(const ZviFilter& other)
{
    // The copy is complete before the move replaces the old members, so a failed copy leaves this
    // filter as it was.
    if (this != &other) *this = ZviFilter{other};
    return *this;
}

ZviFilter& ZviFilter::operator=(ZviFilter&& other) noexcept = default;

// Defined here because destroying the unique_ptr needs the complete ZviFilterPrivate.
ZviFilter::~ZviFilter() = default;

ZviFilter& ZviFilter::Add(ZviFilter filter)
{
    AddMember(internal::FilterWrapper{std::move(filter)});
    return *this;
}

void ZviFilter::AddMember(internal::FilterWrapper member)
{
    if (!d_) d_ = std::make_unique<ZviFilterPrivate>(INTERSECT);
    d_->members_.push_back(std::move(member));
}

bool ZviFilter::IsEmpty() const
{
    return !d_ || d_->members_.empty();
}

bool ZviFilter::Accepts(const ZviRawData& index, size_t row) const
{
    return !d_ || d_->Accepts(index, row);
}

std::optional<HoleNumberRanges> ZviFilter::AcceptedHoleNumbers() const
{
    if (!d_) return HoleNumberRanges::All();
    return d_->AcceptedHoleNumbers();
}

ZviFilter ZviFilter::Intersection(std::vector<ZviFilter> filters)
{
    ZviFilter result{INTERSECT};
    for (auto& filter : filters) result.Add(std::move(filter));
    return result;
}

ZviFilter ZviFilter::Union(std::vector<ZviFilter> filters)
{
    // An empty argument list gives a union that accepts each row, not one that rejects them.
    ZviFilter result{UNION};
    for (auto& filter : filters) result.Add(std::move(filter));
    return result;
}

}  // namespace Zelvor::BAM
