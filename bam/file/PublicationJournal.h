#pragma once

#include <sys/types.h>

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

// The record a Publication keeps on disk, so that whoever finds it after its
// owner was killed can tell which files the owner made and how far its moves
// went. Every record is one line, appended and synced to disk before the step
// it announces; a last line that a kill cut short is not read.
//
// Names are kept as what follows a stem shared by every file of the set (an
// output prefix), so a journal can name no file outside that set, whatever
// it holds: a name whose rest is empty, holds a '/' or a blank, or does not
// start with '.', is refused on the way in and on the way out.
class PublicationJournal
{
public:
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
        std::vector<Move> moves;
        Phase phase = Phase::Preparing;
    };

    // Creates the journal; a file already at the name makes it fail.
    // Throws std::runtime_error naming the file and the system's reason.
    static PublicationJournal Create(const std::string& name, const std::string& stem);
    // Opens an existing journal to go on with it, with what it holds so far.
    // Throws std::runtime_error when it cannot be read or is not a journal.
    static PublicationJournal Open(const std::string& name, const std::string& stem, Contents* contents);

    PublicationJournal(PublicationJournal&& other) noexcept;
    PublicationJournal& operator=(PublicationJournal&& other) noexcept;
    PublicationJournal(const PublicationJournal&) = delete;
    PublicationJournal& operator=(const PublicationJournal&) = delete;
    ~PublicationJournal();

    // Each call is one write, synced before it returns.
    void RecordOwned(const std::vector<std::string>& names);
    void RecordMoves(const std::vector<Move>& moves);
    // A new name to keep the earlier file of move `index` under, the one
    // recorded having been taken meanwhile.
    void RecordKept(size_t index, const std::string& kept);
    void RecordPhase(Phase phase);

    // Makes the moves and removals made so far in the journal's folder
    // durable.
    void SyncFolder() const;
    // Removes the journal, which is then closed: the set it describes is
    // settled. Throws std::runtime_error naming it when it cannot be removed.
    void Remove();

    const std::string& Name() const { return name_; }

private:
    PublicationJournal(std::string name, std::string stem, int fd)
        : name_(std::move(name)), stem_(std::move(stem)), fd_(fd)
    {
    }

    std::string Rest(const std::string& name) const;
    void Append(const std::string& text);

    std::string name_;
    std::string stem_;
    int fd_ = -1;
};

}  // namespace Zelvor::BAM
