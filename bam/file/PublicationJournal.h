#pragma once

#include <sys/types.h>

#include <map>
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

// Which file a name leads to, without following a link: its device and inode.
struct FileId
{
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const FileId& other) const { return device == other.device && inode == other.inode; }
    bool operator!=(const FileId& other) const { return !(*this == other); }
};

// The file at `name`; none when nothing is there. Throws std::runtime_error
// naming the file when it cannot be looked at.
std::optional<FileId> FileIdOf(const std::string& name);

// The text with every byte that is not printable ASCII shown as \xNN (and a
// backslash as \\), so that a message can show whatever a file holds.
std::string Escaped(const std::string& text);

// The record a Publication keeps on disk, so that whoever finds it after its
// owner was killed can tell which files the owner made and how far its moves
// went. It comes into being whole, with the first files its owner is about to
// make; after that every record is one line, appended and synced to disk
// before the step it announces (or, for a file made, right after it); a last
// line that a kill cut short is not read.
//
// A journal lies in a folder that others may write to, so it is believed
// only as far as it can be checked: it must belong to the user reading it
// and be writable by no one else, and it may name only the files of its set
// (see Names), each in the one role it can have there. Any other line makes
// the whole journal refused, before anything is done.
class PublicationJournal
{
public:
    // The files a journal may name: those of one set, each a stem shared by
    // the whole set (an output prefix) followed by a rest of its own.
    struct Names
    {
        std::string stem;
        // Rests of the names files get once published (".subreads.bam").
        std::vector<std::string> finals;
        // Rests of the files made and removed on the way besides the
        // temporaries (".subreads.bam.zvi.tmp.build").
        std::vector<std::string> workFiles;

        // Where a file to become `final` is written until it is moved there.
        static std::string Temporary(const std::string& final) { return final + ".tmp"; }
        // The name an earlier file at `final` is kept under: the nth of
        // final.prev, final.prev.1, final.prev.2 ...
        static std::string Kept(const std::string& final, int n)
        {
            return final + ".prev" + (n == 0 ? "" : "." + std::to_string(n));
        }
        // Whether a full name is one its owner may make and remove: a
        // temporary of a final name, or a work file.
        bool MayOwn(const std::string& name) const;
        bool IsFinal(const std::string& name) const;
        bool IsKeptNameOf(const std::string& name, const std::string& final) const;
    };

    // One move of the publication: the new file with the identity it had
    // when the moves began, and the earlier file of the final name, if any,
    // with the name it is kept under until every move has succeeded.
    struct Move
    {
        std::string staged;
        std::string final;
        FileId newFile;
        std::optional<FileId> earlier;
        std::string kept;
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
        std::vector<std::string> owned;
        // The files the owner made, as it made them; an owned name missing
        // here was killed before it was told (a journal of an earlier
        // version tells none).
        std::map<std::string, FileId> made;
        std::vector<Move> moves;
        Phase phase = Phase::Preparing;
    };

    // Creates the journal, naming the first files its owner is about to
    // make: written under another name, synced, then moved to `name`, so it
    // is never seen half written. A file already at the name makes it fail;
    // so does any step, which then leaves nothing behind. Throws
    // std::runtime_error naming the file and the system's reason.
    static PublicationJournal Create(const std::string& name, const Names& names,
                                     const std::vector<std::string>& owned);
    // Opens an existing journal to go on with it, with what it holds so far.
    // Throws std::runtime_error when it cannot be read, is not a journal or
    // cannot be believed.
    static PublicationJournal Open(const std::string& name, const Names& names, Contents* contents);
    // What a journal holds, without acting on it; throws as Open.
    static Contents Parse(const std::string& name, const Names& names, const std::string& text);

    PublicationJournal(PublicationJournal&& other) noexcept;
    PublicationJournal& operator=(PublicationJournal&& other) noexcept;
    PublicationJournal(const PublicationJournal&) = delete;
    PublicationJournal& operator=(const PublicationJournal&) = delete;
    ~PublicationJournal();

    // Each call is one write, synced before it returns. A failed one leaves
    // its system error in LastError.
    void RecordOwned(const std::vector<std::string>& names);
    void RecordMade(const std::string& name, const FileId& id);
    void RecordMoves(const std::vector<Move>& moves);
    // A new name to keep the earlier file of move `index` under, the one
    // recorded having been taken meanwhile.
    void RecordKept(size_t index, const std::string& kept);
    void RecordPhase(Phase phase);
    int LastError() const { return lastError_; }

    // Makes the moves and removals made so far in the journal's folder
    // durable.
    void SyncFolder() const;
    // The same without throwing: 0, or the system's error.
    int TrySyncFolder() const;
    std::string FolderName() const;
    // Removes the journal, which is then closed: the set it describes is
    // settled. Throws std::runtime_error naming it when it cannot be removed.
    void Remove();

    const std::string& Name() const { return name_; }
    // The name a journal is written under before it is moved to `name`.
    static std::string StagedName(const std::string& name) { return name + ".tmp"; }
    // Removes what a run killed while it wrote the journal `name` left under
    // StagedName: it tells of no file, since none is made before the journal
    // is in place. Anything else there (not the user's own file, or not the
    // start of a journal that names no file made) stays. True when removed.
    static bool RemoveStagedLeftBehind(const std::string& name, const Names& names);

private:
    PublicationJournal(std::string name, Names names, int fd)
        : name_(std::move(name)), names_(std::move(names)), fd_(fd)
    {
    }

    enum class Role
    {
        Own,    // a file its owner makes
        Final,  // a name files are published under
        Any,    // any name of the set
    };
    // What follows the stem in a name given in `role`; a name the role does
    // not allow is a fault of the caller (std::logic_error).
    std::string Rest(const std::string& name, Role role) const;
    void Append(const std::string& text);

    std::string name_;
    Names names_;
    int fd_ = -1;
    int lastError_ = 0;
};

}  // namespace Zelvor::BAM
