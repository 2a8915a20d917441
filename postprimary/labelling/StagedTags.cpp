/*
 * Looks up and inserts named tags in a vector kept sorted by name: one binary search serves both
 * the inserting operator[] and the read-only lookups, and it works only while every insertion goes
 * in at the place it finds.
 */
#include "postprimary/labelling/StagedTags.h"

#include <algorithm>
#include <stdexcept>

namespace Zelvor::Primary::Postprimary {
namespace {

// The first entry whose name is not less than `name`.
template <typename Entries>
auto LowerBound(Entries& entries, const std::string& name)
{
    return std::lower_bound(
        entries.begin(), entries.end(), name,
        [](const StagedTags::Entry& entry, const std::string& key) { return entry.first < key; });
}

}  // namespace

BAM::Tag& StagedTags::operator[](const std::string& name)
{
    auto place = LowerBound(entries_, name);
    // The search gives either the name's own entry or its insertion point, so emplacing there
    // keeps the order. An insertion may move other entries, which invalidates references and
    // iterators obtained earlier.
    if (place == entries_.end() || place->first != name) place = entries_.emplace(place, name, BAM::Tag{});
    return place->second;
}

StagedTags::const_iterator StagedTags::find(const std::string& name) const
{
    const auto place = LowerBound(entries_, name);
    if (place == entries_.end() || place->first != name) return end();
    return place;
}

const BAM::Tag& StagedTags::at(const std::string& name) const
{
    const auto place = find(name);
    if (place == end()) throw std::out_of_range{"no staged tag " + name};
    return place->second;
}

}  // namespace Zelvor::Primary::Postprimary
