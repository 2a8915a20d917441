#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bam/header/ProgramInfo.h"
#include "bam/header/ReadGroupInfo.h"
#include "bam/header/SequenceInfo.h"

namespace Zelvor::BAM {

// The SAM header of a BAM file: @HD fields, @SQ sequences in file order, @RG
// and @PG entries keyed by id, and @CO comments.
//
// A BamHeader is a handle: copies share one record, so a change through one
// copy is seen through all. Use DeepCopy for a header of one's own. A header
// that several threads read must not be changed meanwhile.
class BamHeader
{
public:
    BamHeader();
    // Parses SAM header text. Throws what the line parsers and the zv check
    // throw; nothing of a half-read header survives.
    explicit BamHeader(const std::string& samHeaderText);

    BamHeader DeepCopy() const;

    // The whole header as SAM text, every line ended by '\n': @HD (with
    // defaults for fields not set), @SQ in list order, @RG and @PG in id
    // order, @CO in list order. Throws std::runtime_error for a value that
    // would break the text (see CheckedSamTag).
    std::string ToSam() const;

    // Merges another header's read groups, programs (ids this one lacks) and
    // comments into this one, after checking that sort orders, zv versions
    // and (for coordinate-sorted headers) sequence lists agree.
    BamHeader& operator+=(const BamHeader& other);

    // --- @HD
    const std::string& Version() const;
    BamHeader& Version(std::string version);
    const std::string& SortOrder() const;
    BamHeader& SortOrder(std::string sortOrder);
    const std::string& ZelvorBamVersion() const;
    // Stores the text, then refuses (std::runtime_error, text kept) a version
    // that does not parse or is older than the oldest we read.
    BamHeader& ZelvorBamVersion(std::string version);

    // --- @RG
    ReadGroupInfo ReadGroup(const std::string& id) const;
    // The header's own entry, not a copy: valid while the header is neither
    // changed nor destroyed. Throws as ReadGroup does for an unknown id.
    const ReadGroupInfo& ReadGroupEntry(const std::string& id) const;
    std::vector<ReadGroupInfo> ReadGroups() const;
    std::vector<std::string> ReadGroupIds() const;
    BamHeader& AddReadGroup(const ReadGroupInfo& readGroup);
    BamHeader& ReadGroups(const std::vector<ReadGroupInfo>& readGroups);

    // --- @PG
    ProgramInfo Program(const std::string& id) const;
    std::vector<ProgramInfo> Programs() const;
    std::vector<std::string> ProgramIds() const;
    BamHeader& AddProgram(const ProgramInfo& program);
    BamHeader& Programs(const std::vector<ProgramInfo>& programs);

    // --- @SQ; a sequence's position in the list is the reference id records use
    SequenceInfo Sequence(const std::string& name) const;  // empty when absent
    SequenceInfo Sequence(int32_t index) const;            // throws std::out_of_range
    int32_t SequenceId(const std::string& name) const;
    std::vector<std::string> SequenceNames() const;
    BamHeader& AddSequence(const SequenceInfo& sequence);
    BamHeader& Sequences(const std::vector<SequenceInfo>& sequences);
    BamHeader& ClearSequences();

    // --- @CO
    const std::vector<std::string>& Comments() const;

private:
    class BamHeaderPrivate;
    explicit BamHeader(std::shared_ptr<BamHeaderPrivate> d);

    std::shared_ptr<BamHeaderPrivate> d_;
};

}  // namespace Zelvor::BAM
