/*
 * Parses SAM header text into a record of fields, maps and lists, answers lookups on it, merges
 * another header into it and writes it back as text. Handles share the record through d_, so
 * setters and operator+= act on what other copies see, while DeepCopy makes a separate one. Read
 * groups and programs live in maps keyed by id and come out in id order. Sequences keep their list
 * order, since the position is the reference id, and a name lookup is kept in step with that list.
 */
#include "bam/header/BamHeader.h"

#include <htslib/hts.h>

#include <stdexcept>

#include "bam/header/ReadGroupRefused.h"
#include "bam/header/SamHeaderFields.h"
#include "bam/header/SamHeaderKeys.h"
#include "bam/header/Version.h"
#include "bam/record/StringUtilities.h"

namespace Zelvor::BAM {

namespace Keys = SamHeaderKeys;

// Its members are held by value, so copying it copies the maps and lists themselves, which
// DeepCopy relies on.
class BamHeader::BamHeaderPrivate
{
public:
    std::string version_;
    // Empty until set; ToSam then writes the current version in its place, without storing it
    // here.
    std::string zelvorBamVersion_;
    std::string sortOrder_;
    std::map<std::string, std::string> customHdTags_;
    std::map<std::string, ReadGroupInfo> readGroups_;
    std::map<std::string, ProgramInfo> programs_;
    std::vector<std::string> comments_;
    std::vector<SequenceInfo> sequences_;
    // Maps a name to its position in sequences_, so the two must change together.
    std::map<std::string, int32_t> sequenceIdLookup_;
};

namespace {

// The version's own errors name the value but not the field it came from.
BAM::Version ZelvorBamVersionOf(const std::string& text)
{
    try {
        return BAM::Version{text};
    } catch (const std::runtime_error& e) {
        throw std::runtime_error{"Malformed Zelvor BAM version zv '" + text + "' in the @HD line: " + e.what()};
    }
}

// Refuses a version below the minimum; one equal to it passes. Text that does not parse is refused
// with the field named.
void CheckZelvorBamVersion(const std::string& text)
{
    const BAM::Version version = ZelvorBamVersionOf(text);
    if (version < BAM::Version::Minimum)
        throw std::runtime_error{"invalid Zelvor BAM version number (" + version.ToString() +
                                 ") is older than the minimum supported version (" +
                                 BAM::Version::Minimum.ToString() + ")"};
}

// Returns false for a version that is too old, but text that BAM::Version refuses throws from here
// instead.
bool IsMergeableVersion(const std::string& text)
{
    return BAM::Version{text} >= BAM::Version::Minimum;
}

}  // namespace

BamHeader::BamHeader() : d_{std::make_shared<BamHeaderPrivate>()} {}

BamHeader::BamHeader(std::shared_ptr<BamHeaderPrivate> d) : d_{std::move(d)} {}

BamHeader::BamHeader(const std::string& samHeaderText) : BamHeader{}
{
    for (const auto& line : Split(samHeaderText, '\n')) {
        // A type such as "@CO" and its tab take four characters, so a line this short carries no
        // content. This also passes over empty lines.
        if (line.size() <= 4) continue;
        const auto type = line.substr(0, 3);
        if (type == Keys::HeaderLine) {
            for (auto& [tag, value] : SplitHeaderLine(line)) {
                if (tag == Keys::Version)
                    d_->version_ = std::move(value);
                else if (tag == Keys::SortOrder)
                    d_->sortOrder_ = std::move(value);
                else if (tag == Keys::ZelvorBamVersion)
                    ZelvorBamVersion(std::move(value));
            }
            // Checked after all the tags, so a version given anywhere in the line wins. Without an
            // @HD line the field stays empty and ToSam fills in the default.
            if (d_->version_.empty()) d_->version_ = hts_version();
        } else if (type == Keys::SequenceLine) {
            AddSequence(SequenceInfo::FromSam(line));
        } else if (type == Keys::ReadGroupLine) {
            // Records name their read group by ID: of two lines with one
            // ID, one would be dropped and its facts with it.
            ReadGroupInfo readGroup = ReadGroupInfo::FromSam(line);
            if (d_->readGroups_.contains(readGroup.Id())) {
                throw ReadGroupRefused{"", readGroup.Id(), "ID", "one @RG line with this ID", "two"};
            }
            AddReadGroup(readGroup);
        } else if (type == Keys::ProgramLine) {
            // Unlike @RG lines, a second @PG line with the same ID replaces the first.
            AddProgram(ProgramInfo::FromSam(line));
        } else if (type == Keys::CommentLine) {
            // Drops "@CO" and the tab, which ToSam puts back.
            d_->comments_.push_back(line.substr(4));
        }
    }
}

BamHeader BamHeader::DeepCopy() const
{
    return BamHeader{std::make_shared<BamHeaderPrivate>(*d_)};
}

std::string BamHeader::ToSam() const
{
    const auto& hd = Keys::HeaderLine;
    std::string out = hd;
    // Defaults go into the text only; the stored fields stay empty, so the getters still show that
    // nothing was set.
    out += CheckedSamTag(hd, Keys::Version, d_->version_.empty() ? hts_version() : d_->version_);
    out += CheckedSamTag(hd, Keys::SortOrder, d_->sortOrder_.empty() ? "unknown" : d_->sortOrder_);
    out += CheckedSamTag(
        hd, Keys::ZelvorBamVersion,
        d_->zelvorBamVersion_.empty() ? BAM::Version::Current.ToString() : d_->zelvorBamVersion_);
    out += '\n';
    for (const auto& sequence : d_->sequences_) out += sequence.ToSam() + '\n';
    for (const auto& [id, readGroup] : d_->readGroups_) out += readGroup.ToSam() + '\n';
    for (const auto& [id, program] : d_->programs_) out += program.ToSam() + '\n';
    for (const auto& comment : d_->comments_) {
        // Checked here rather than when stored, so a comment that cannot be written makes the
        // whole call throw and no partial text is returned.
        CheckCommentText(comment);
        out += Keys::CommentLine + '\t' + comment + '\n';
    }
    return out;
}

BamHeader& BamHeader::operator+=(const BamHeader& other)
{
    const auto& mine = *d_;
    const auto& theirs = *other.d_;

    // Mismatches are collected so that one error names them all. Every check comes before the
    // first change, so a refused merge leaves this header as it was.
    std::string problems;
    if (mine.sortOrder_ != theirs.sortOrder_)
        problems +=
            "  mismatched sort orders (@HD:SO) : (" + mine.sortOrder_ + ", " + theirs.sortOrder_ + ")\n";
    if (!IsMergeableVersion(mine.zelvorBamVersion_) || !IsMergeableVersion(theirs.zelvorBamVersion_))
        problems += "  incompatible Zelvor BAM versions (@HD:zv) : (" + mine.zelvorBamVersion_ + ", " +
                    theirs.zelvorBamVersion_ + ")\n";
    // Sequence lists are compared for coordinate order only, as that order rests on the reference
    // ids. This header's own list is kept either way.
    if (mine.sortOrder_ == "coordinate" && mine.sequences_ != theirs.sequences_)
        problems += "  mismatched sequence lists (@SQ entries)\n";
    if (!problems.empty()) throw std::runtime_error{"could not merge BAM headers:\n" + problems};

    // Copy first: the other header may be this one.
    const auto readGroups = theirs.readGroups_;
    const auto programs = theirs.programs_;
    const auto comments = theirs.comments_;
    // Map insert skips ids already present, so this header's entry wins over the other's. Comments
    // are appended without such a test: merging a header with two comments into itself leaves
    // four.
    d_->readGroups_.insert(readGroups.begin(), readGroups.end());
    d_->programs_.insert(programs.begin(), programs.end());
    d_->comments_.insert(d_->comments_.end(), comments.begin(), comments.end());
    return *this;
}

const std::string& BamHeader::Version() const
{
    return d_->version_;
}

BamHeader& BamHeader::Version(std::string version)
{
    d_->version_ = std::move(version);
    return *this;
}

const std::string& BamHeader::SortOrder() const
{
    return d_->sortOrder_;
}

BamHeader& BamHeader::SortOrder(std::string sortOrder)
{
    d_->sortOrder_ = std::move(sortOrder);
    return *this;
}

const std::string& BamHeader::ZelvorBamVersion() const
{
    return d_->zelvorBamVersion_;
}

BamHeader& BamHeader::ZelvorBamVersion(std::string version)
{
    // Stored before the check, so a caller who catches the error still finds the refused text in
    // the getter. While parsing, the error ends the constructor instead.
    d_->zelvorBamVersion_ = std::move(version);
    CheckZelvorBamVersion(d_->zelvorBamVersion_);
    return *this;
}

ReadGroupInfo BamHeader::ReadGroup(const std::string& id) const
{
    return ReadGroupEntry(id);
}

// The reference points into the shared record, so a change made through another copy of the handle
// can also invalidate it.
const ReadGroupInfo& BamHeader::ReadGroupEntry(const std::string& id) const
{
    const auto found = d_->readGroups_.find(id);
    if (found == d_->readGroups_.end()) throw std::runtime_error{"read group ID not found"};
    return found->second;
}

std::vector<ReadGroupInfo> BamHeader::ReadGroups() const
{
    std::vector<ReadGroupInfo> readGroups;
    for (const auto& [id, readGroup] : d_->readGroups_) readGroups.push_back(readGroup);
    return readGroups;
}

std::vector<std::string> BamHeader::ReadGroupIds() const
{
    std::vector<std::string> ids;
    for (const auto& [id, readGroup] : d_->readGroups_) ids.push_back(id);
    return ids;
}

BamHeader& BamHeader::AddReadGroup(const ReadGroupInfo& readGroup)
{
    // Replaces an entry with the same id, where a merge would keep the old one.
    d_->readGroups_.insert_or_assign(readGroup.Id(), readGroup);
    return *this;
}

BamHeader& BamHeader::ReadGroups(const std::vector<ReadGroupInfo>& readGroups)
{
    // The old entries go first, so the result is just the given list; where two share an id, the
    // later one stays.
    d_->readGroups_.clear();
    for (const auto& readGroup : readGroups) AddReadGroup(readGroup);
    return *this;
}

ProgramInfo BamHeader::Program(const std::string& id) const
{
    const auto found = d_->programs_.find(id);
    if (found == d_->programs_.end()) throw std::runtime_error{"program ID not found"};
    return found->second;
}

std::vector<ProgramInfo> BamHeader::Programs() const
{
    std::vector<ProgramInfo> programs;
    for (const auto& [id, program] : d_->programs_) programs.push_back(program);
    return programs;
}

std::vector<std::string> BamHeader::ProgramIds() const
{
    std::vector<std::string> ids;
    for (const auto& [id, program] : d_->programs_) ids.push_back(id);
    return ids;
}

BamHeader& BamHeader::AddProgram(const ProgramInfo& program)
{
    // Keyed by the program's own id; an existing entry with that id is replaced whole.
    d_->programs_.insert_or_assign(program.Id(), program);
    return *this;
}

BamHeader& BamHeader::Programs(const std::vector<ProgramInfo>& programs)
{
    d_->programs_.clear();
    for (const auto& program : programs) AddProgram(program);
    return *this;
}

SequenceInfo BamHeader::Sequence(const std::string& name) const
{
    const auto found = d_->sequenceIdLookup_.find(name);
    // An unknown name gives a default-made SequenceInfo, whereas SequenceId throws for it.
    if (found == d_->sequenceIdLookup_.end()) return {};
    return d_->sequences_.at(found->second);
}

SequenceInfo BamHeader::Sequence(const int32_t index) const
{
    // A negative index turns into a huge unsigned one, so at() throws for -1 just as it does past
    // the end.
    return d_->sequences_.at(index);
}

int32_t BamHeader::SequenceId(const std::string& name) const
{
    const auto found = d_->sequenceIdLookup_.find(name);
    if (found == d_->sequenceIdLookup_.end()) throw std::runtime_error{"sequence not found"};
    return found->second;
}

std::vector<std::string> BamHeader::SequenceNames() const
{
    std::vector<std::string> names;
    for (const auto& sequence : d_->sequences_) names.push_back(sequence.Name());
    return names;
}

BamHeader& BamHeader::AddSequence(const SequenceInfo& sequence)
{
    d_->sequences_.push_back(sequence);
    // The id is the position just filled: the third sequence makes the size 3 and gets id 2. If a
    // name is added twice, both stay in the list and the lookup gives the later one.
    d_->sequenceIdLookup_[sequence.Name()] = static_cast<int32_t>(d_->sequences_.size() - 1);
    return *this;
}

BamHeader& BamHeader::Sequences(const std::vector<SequenceInfo>& sequences)
{
    // Clears the lookup along with the list; names left from the old list would otherwise give
    // positions that now belong to other sequences or to none.
    ClearSequences();
    for (const auto& sequence : sequences) AddSequence(sequence);
    return *this;
}

BamHeader& BamHeader::ClearSequences()
{
    d_->sequences_.clear();
    d_->sequenceIdLookup_.clear();
    return *this;
}

const std::vector<std::string>& BamHeader::Comments() const
{
    // A reference to the shared list itself, so a later merge into this header shows up in it and
    // may invalidate iterators held on it.
    return d_->comments_;
}

}  // namespace Zelvor::BAM
