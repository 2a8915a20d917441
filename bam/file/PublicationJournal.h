#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Zelvor::BAM {

// Writes the data of a file, or the entries of a folder, to disk, so that
// what a journal says of them holds after a crash of the machine as well. A
// file system that cannot sync them (EINVAL) keeps them by other means.
// Throws std::runtime_error naming the file or folder.
void SyncToDisk(const std::string& name, bool folder);

// Which file a name leads to, without following a link: its device and
// inode and, where the file system keeps one, its birth time. An inode
// number is taken again at once by the next file made on a quiet file
// system; the birth time tells the two apart.
struct FileId
{
    dev_t device = 0;
    ino_t inode = 0;
    bool hasBirth = false;
    int64_t birthSeconds = 0;
    uint32_t birthNanoseconds = 0;

    bool operator==(const FileId& other) const
    {
        return device == other.device && inode == other.inode &&
               (!hasBirth || !other.hasBirth ||
                (birthSeconds == other.birthSeconds && birthNanoseconds == other.birthNanoseconds));
    }
    bool operator!=(const FileId& other) const { return !(*this == other); }
};

// The file at `name` (and, when asked, its type and permission bits); none
// when nothing is there. Throws std::runtime_error naming the file when it
// cannot be looked at.
std::optional<FileId> FileIdOf(const std::string& name, mode_t* mode = nullptr);

// The text with every byte that is not printable ASCII shown as \xNN (and a
// backslash as \\), so that a message can show whatever a file holds.
std::string Escaped(const std::string& text);

// The record a Publication keeps in its staging folder, so that whoever
// finds it after its owner was killed can tell how far the moves of the
// owner's files onto their final names went. It comes into being whole;
// after that every record is one line, appended and synced to disk before
// the step it announces; a last line that a kill cut short is not read.
//
// It is believed only as far as it can be checked: it must belong to the
// user reading it and be writable by no one else, and it may name only the
// final names of its set (see Names). Any other line makes the whole journal
// refused, before anything is done.
class PublicationJournal
{
public:
    // The final names a journal may name: a stem shared by the whole set (an
    // output prefix) followed by a rest of each file's own.
    struct Names
    {
        std::string stem;
        // Rests of the names files get once published (".subreads.bam").
        std::vector<std::string> finals;

        bool IsFinal(const std::string& name) const;
    };

    // One move of the publication: the new file onto its final name, with
    // the identity it had when the moves began, and the earlier file of the
    // final name, if any, which stays in the staging folder until every move
    // has succeeded.
    struct Move
    {
        std::string final;
        FileId newFile;
        std::optional<FileId> earlier;
    };

    enum class Phase
    {
        Preparing,  // files are being made; no move has begun
        Moving,     // the moves may have begun
        Undoing,    // a failed or stopped publication is putting things back
        Undone,     // every move was undone
    };

    struct Contents
    {
        std::vector<Move> moves;
        Phase phase = Phase::Preparing;
    };

    // Creates the journal: written under StagedName, synced, then moved to
    // `name`, so it is never seen half written. A file already at the name
    // makes it fail; so does any step, which then leaves nothing behind.
    // Throws std::runtime_error naming the file and the system's reason.
    static PublicationJournal Create(const std::string& name, const Names& names);
    // Opens an existing journal to go on with it, with what it holds so far.
    // Throws std::runtime_error when it cannot be read, is not a journal or
    // cannot be believed.
    static PublicationJournal Open(const std::string& name, const Names& names, Contents* contents);
    // What a journal holds, without acting on it; throws as Open.
    static Contents Parse(const std::string& name, const Names& names, const std::string& text);

    // Whether the file at `name` is a journal an earlier version of this
    // tool kept beside the outputs (it is a regular file that starts as
    // one). Only looks; never blocks on what is not a regular file.
    static bool IsEarlierVersions(const std::string& name);

    PublicationJournal(PublicationJournal&& other) noexcept;
    PublicationJournal& operator=(PublicationJournal&& other) noexcept;
    PublicationJournal(const PublicationJournal&) = delete;
    PublicationJournal& operator=(const PublicationJournal&) = delete;
    ~PublicationJournal();

    // Each call is one write, synced before it returns.
    void RecordMoves(const std::vector<Move>& moves);
    void RecordPhase(Phase phase);

    // Removes the journal, which is then closed: the set it describes is
    // settled. Throws std::runtime_error naming it when it cannot be removed.
    void Remove();

    const std::string& Name() const { return name_; }
    // The name a journal is written under before it is moved to `name`.
    static std::string StagedName(const std::string& name) { return name + ".tmp"; }
    // Whether `text` is what a journal being created holds at some moment
    // before it is moved into place (nothing, or a start of its header).
    static bool IsJournalBeingCreated(const std::string& text);

    // A journal, or a folder holding one, is acted on only when no one but
    // the user running the tool could have written it: throws
    // std::runtime_error saying what is wrong (`what` names it) otherwise.
    static void CheckWriters(const std::string& what, const std::string& name, uid_t owner, mode_t mode);

private:
    PublicationJournal(std::string name, Names names, int fd)
        : name_(std::move(name)), names_(std::move(names)), fd_(fd)
    {
    }

    // What follows the stem in a final name; any other name is a fault of
    // the caller (std::logic_error).
    std::string Rest(const std::string& name) const;
    void Append(const std::string& text);

    std::string name_;
    Names names_;
    int fd_ = -1;
};

}  // namespace Zelvor::BAM
