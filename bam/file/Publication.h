#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bam/file/NewFile.h"
#include "bam/file/PublicationJournal.h"

namespace Zelvor::BAM {

// Gives a set of files, each complete under a temporary name, their final
// names together: afterwards either every file is in place, or none is and
// every final name holds again what it held before (an earlier run's file,
// or nothing).
//
// A final name that already holds a file keeps a second link to it (or, where
// the file system has no hard links, the file is moved aside) until every
// move has succeeded, so that a failure can put it back. The name it is kept
// under is one that holds nothing when it is chosen. A final name held by a
// directory is never touched: the move onto it fails.
//
// With a journal, the publication survives its process being killed: the
// journal records, before each step, the files its owner makes and every
// move, and, as soon as each file is made, which file it is; Recover, run by
// whoever next holds the set's names, completes or undoes a publication that
// was cut short and removes exactly the files the journal names as made by
// the owner, once it has found each of them to be the file recorded. Without
// one (a file on its own), a kill can leave a mix.
class Publication
{
public:
    Publication() = default;
    // Every name handed to a publication with a journal is one of `names`,
    // in the role the journal allows it (see PublicationJournal).
    Publication(std::string journalName, PublicationJournal::Names names);
    ~Publication();

    Publication(const Publication&) = delete;
    Publication& operator=(const Publication&) = delete;

    // Files the owner is about to make, recorded before it makes any of them
    // (the first call creates the journal). Throws std::runtime_error naming
    // the journal when it cannot be written.
    void Own(const std::vector<std::string>& names);

    // A file written as `stagedName` that is to become `finalName`. Files
    // are moved in the order they were added.
    void Add(std::string stagedName, std::string finalName);

    // Moves every file into place. `stop` is asked after every move; when
    // it says yes, or a move fails, every move made is undone: the new files
    // go back to their temporary names and the earlier ones to their final
    // names. Returns false when stopped; throws std::runtime_error naming the
    // file and the system's reason when a move fails. Runs once. Once every
    // file is in place, the earlier files kept aside, whatever else of the
    // owner's files is left, and the journal are removed; what could not be
    // made durable on the way is told in Warnings.
    bool Publish(const std::function<bool()>& stop = nullptr);

    // What went wrong after every file was in place, which changed nothing
    // of the outcome: a folder whose new entries could not be synced to disk.
    const std::vector<std::string>& Warnings() const { return warnings_; }

    // For an owner that gives up before publishing: removes every file it
    // recorded as its own that is still there, then the journal. Returns the
    // files removed.
    std::vector<std::string> Discard();

    // What Recover did with what it found.
    struct Recovery
    {
        enum class Outcome
        {
            // The owner had made files but moved none into place.
            NothingMoved,
            // Its moves had begun; they are now all made.
            Completed,
            // Its moves had begun; they are now all undone, and the final
            // names hold what they held before that publication.
            Undone,
        };
        Outcome outcome = Outcome::NothingMoved;
        // The final names of the publication that was settled.
        std::vector<std::string> finals;
        // Files of the owner that were removed, and those that `mayRemove`
        // kept.
        std::vector<std::string> removed;
        std::vector<std::string> kept;
        // As Publication::Warnings.
        std::vector<std::string> warnings;
    };

    // Settles the set of files whose journal is `journalName`, when there is
    // one: the publication it tells of is completed when every new file is
    // still there (undone first when its owner had begun to undo it), else
    // undone; then every file the journal names as the owner's, and that
    // `mayRemove` allows, is removed, and the journal last. Nothing when
    // there is no journal. Throws std::runtime_error, changing nothing, when
    // the file at that name is not a journal that can be believed (see
    // PublicationJournal), when a name it tells of holds a file other than
    // the one it recorded there (a folder copied, or seen from another
    // mount, has files of other identities), or when neither the new files
    // nor the files they replace are all there; and, the journal kept for a
    // later try, when a step fails.
    static std::optional<Recovery> Recover(const std::string& journalName,
                                           const PublicationJournal::Names& names,
                                           const std::function<bool(const std::string&)>& mayRemove);

    // The name an earlier file at `finalName` would be kept under if the
    // moves began now: `finalName`.prev, or .prev.N for the first N whose
    // name holds nothing.
    static std::string KeptNameFor(const std::string& finalName);

private:
    struct Entry
    {
        std::string staged;
        std::string final;
        // The new file, as the moves began.
        FileId newFile;
        // The final name's earlier file, as the moves began; none when the
        // name held nothing (or held something that is never replaced).
        std::optional<FileId> earlier;
        // Where the earlier file is kept, and whether it is there yet.
        std::string kept;
        int keptNumber = 0;
        bool keptThere = false;
        // The earlier file was moved aside, not linked: the final name is empty until the move.
        bool movedAside = false;
        bool moved = false;
    };

    Publication(PublicationJournal journal, const PublicationJournal::Contents& contents);

    // Looks at every file, syncs the new ones and records the moves.
    void Prepare();
    // Makes every move not made yet; see Publish.
    bool MoveAll(const std::function<bool()>& stop);
    void KeepEarlier(size_t index);
    // Undoes every move and throws `failure` with what could not be undone.
    [[noreturn]] void Fail(const std::string& failure);
    // Undoes every move, saying so in the journal; returns what could not
    // be undone or written, if anything.
    std::string UndoAndRecord();
    // Undoes every move; returns what could not be undone, if anything.
    std::string Undo();
    // After the last move: removes the earlier files kept aside and the
    // owner's files left over, then the journal; returns what it removed and
    // adds to `left` what `mayRemove` kept. A folder that cannot be synced is
    // told in warnings_. Throws when the journal cannot be removed; it then
    // stays, naming what is left.
    std::vector<std::string> Settle(const std::function<bool(const std::string&)>& mayRemove,
                                    std::vector<std::string>* left);
    std::vector<std::string> RemoveOwned(const std::function<bool(const std::string&)>& mayRemove,
                                         std::vector<std::string>* kept);
    // Records a file of the owner's just made; see NewFileWatch.
    int RecordMade(const std::string& name, int fd);
    void SyncFolder();

    std::optional<PublicationJournal> journal_;
    std::string journalName_;
    PublicationJournal::Names names_;
    // Guards the journal, owned_ and made_: files are made on several threads.
    std::mutex mutex_;
    std::vector<std::string> owned_;
    // The owner's files as they were made.
    std::map<std::string, FileId> made_;
    std::vector<Entry> entries_;
    std::vector<std::string> warnings_;
    // Last, so that it ends first: nothing is recorded in a publication
    // being taken apart.
    std::unique_ptr<NewFileWatch> watch_;
};

}  // namespace Zelvor::BAM
