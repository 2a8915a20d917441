/*
 * Builds the table of row ranges per reference while records arrive in file order. All entries
 * exist from construction on, in a map ordered by reference id, and AddRecord only widens their
 * ranges. Result and WriteData therefore also give the references that received no records.
 */
#include "bam/index/ZviReferenceDataBuilder.h"

#include "bam/index/ZviFormat.h"

namespace Zelvor::BAM {

ZviReferenceDataBuilder::ZviReferenceDataBuilder(size_t numReferenceSequences)
{
    for (size_t i = 0; i < numReferenceSequences; ++i) {
        const auto tId = static_cast<uint32_t>(i);
        entries_.emplace(tId, ZviReferenceEntry{tId});
    }
    // The record id -1 cast to uint32_t is this key, so unmapped records find their entry by the
    // same lookup as mapped ones.
    entries_.emplace(ZviReferenceEntry::UNMAPPED_ID, ZviReferenceEntry{});
}

bool ZviReferenceDataBuilder::AddRecord(int32_t referenceId, int32_t referenceStart, uint32_t rowNumber)
{
    // Looked up first, so that an unknown id changes nothing.
    auto& entry = entries_.at(static_cast<uint32_t>(referenceId));

    // References 0, 2, -1 in turn are accepted; a following 1 fails as afterUnmapped. In 0, 2, 0
    // the last fails as seenBefore. Each refusal leaves the state untouched.
    if (referenceId == lastRefId_) {
        if (referenceId >= 0 && referenceStart < lastPosition_) return false;
    } else if (referenceId >= 0) {
        const bool afterUnmapped =
            entries_.at(ZviReferenceEntry::UNMAPPED_ID).beginRow_ != ZviReferenceEntry::UNSET_ROW;
        const bool seenBefore = entry.beginRow_ != ZviReferenceEntry::UNSET_ROW;
        if (afterUnmapped || seenBefore) return false;
    }

    lastRefId_ = referenceId;
    if (entry.beginRow_ == ZviReferenceEntry::UNSET_ROW) entry.beginRow_ = rowNumber;
    // The end is exclusive: rows 4, 5 and 6 give [4, 7).
    entry.endRow_ = rowNumber + 1;
    lastPosition_ = referenceStart;
    return true;
}

std::vector<ZviReferenceEntry> ZviReferenceDataBuilder::Result() const
{
    std::vector<ZviReferenceEntry> result;
    result.reserve(entries_.size());
    for (const auto& [tId, entry] : entries_) result.push_back(entry);
    return result;
}

void ZviReferenceDataBuilder::WriteData(BGZF* fp) const
{
    WriteLittleEndian(fp, static_cast<uint32_t>(entries_.size()));
    for (const auto& [tId, entry] : entries_) {
        const uint32_t fields[3] = {entry.tId_, entry.beginRow_, entry.endRow_};
        WriteLittleEndian(fp, fields, 3);
    }
}

}  // namespace Zelvor::BAM
