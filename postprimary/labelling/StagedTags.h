#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "bam/record/Tag.h"

namespace Zelvor::Primary::Postprimary {

// The tags staged on a packet by name, in the byte order of the names in
// which the codecs write them, as a tag collection holds them. A packet is
// built for every record written and stages a dozen tags or more: they are
// kept in one sorted block instead of a tree node each.
class StagedTags
{
public:
    using Entry = std::pair<std::string, BAM::Tag>;
    using const_iterator = std::vector<Entry>::const_iterator;

    // The tag of that name, added blank in its place when absent.
    BAM::Tag& operator[](const std::string& name);
    // Throws std::out_of_range when absent.
    const BAM::Tag& at(const std::string& name) const;
    const_iterator find(const std::string& name) const;
    size_t count(const std::string& name) const { return find(name) == end() ? 0 : 1; }

    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(); }
    void reserve(size_t count) { entries_.reserve(count); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    const std::vector<Entry>& Entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

}  // namespace Zelvor::Primary::Postprimary
