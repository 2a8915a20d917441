#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bam/file/PublicationJournal.h"

namespace Zelvor::BAM {

// Gives a set of files, each complete under a temporary name, their final
// names together: afterwards either every file is in place, or none is and
// every final name holds again what it held before (an earlier run's file,
// or nothing).
//
// The files are made in a staging folder of their own, beside the final
// names (so on the same file system) and open to no one but the user: no one
// else can put, swap or link anything there, so whatever the folder holds is
// the owner's. A file that held a final name is kept in the folder until
// every move has succeeded, so that a failure can put it back; a final name
// held by anything but a file or a link (a folder, a pipe) is never touched:
// the move onto it fails. Whatever is taken off a final name is first moved
// into the folder and only then checked (by device, inode and birth time)
// to be the file expected there; anything else goes back where it was.
//
// With a journal, the publication survives its process being killed: the
// journal, in the staging folder, records every move before the moves begin
// and each change of direction; Recover, run by whoever next holds the set's
// names, completes or undoes a publication that was cut short, then removes
// the folder with everything in it.
class Publication
{
public:
    // Files staged beside their final names (`final`.tmp), without a
    // journal: for a file on its own. A kill can leave a mix, and an earlier
    // file can be put back only where the file system swaps two names in
    // one step.
    Publication() = default;
    // Files staged in "<prefix>.staging.XXXXXX" (made by Begin), with a
    // journal there when `journalled`. Every final name added is one of
    // `names`.
    Publication(std::string prefix, PublicationJournal::Names names, bool journalled = true);
    ~Publication();

    Publication(const Publication&) = delete;
    Publication& operator=(const Publication&) = delete;

    // Makes the staging folder (mode 0700 whatever the umask) and, with a
    // journal, the journal in it; does nothing after the first call. Throws
    // std::runtime_error naming what could not be made.
    void Begin();
    // The staging folder; empty before Begin, and for files staged beside
    // their final names.
    const std::string& Folder() const { return folder_; }
    // What the owner writes its files under in the staging folder: the
    // folder and the last part of the prefix, so that a file for
    // "<prefix>.x" is made as StagedPrefix() + ".x.tmp". Needs Begin.
    std::string StagedPrefix() const;

    // A file written as `stagedName` that is to become `finalName`. Files
    // are moved in the order they were added.
    void Add(std::string stagedName, std::string finalName);

    // Moves every file into place. `stop` is asked after every move; when
    // it says yes, or a move fails, every move made is undone: the new files
    // go back into the staging folder and the earlier ones to their final
    // names. Returns false when stopped; throws std::runtime_error naming the
    // file and the system's reason when a move fails. Runs once. Once every
    // file is in place, the staging folder goes with everything in it; what
    // could not be made durable on the way is told in Warnings.
    bool Publish(const std::function<bool()>& stop = nullptr);

    // What went wrong after every file was in place, which changed nothing
    // of the outcome: a folder whose new entries could not be synced to disk.
    const std::vector<std::string>& Warnings() const { return warnings_; }

    // For an owner that gives up before publishing: removes the staging
    // folder with everything in it. Returns the files removed.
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
        // Files of the staging folder that were removed, and those that
        // `mayRemove` kept.
        std::vector<std::string> removed;
        std::vector<std::string> kept;
        // As Publication::Warnings, and a folder that was left as it was.
        std::vector<std::string> warnings;
    };

    // The staging folders beside `prefix` ("<prefix>.staging." and six
    // letters or digits, as Begin makes them) that are folders, in name
    // order. Anything else at such a name is no staging folder.
    static std::vector<std::string> StagingFolders(const std::string& prefix);
    // Where the journal of a staging folder of `prefix` is.
    static std::string JournalName(const std::string& folder, const std::string& prefix);

    // Settles the staging folder `folder` of `prefix`: the publication its
    // journal tells of is completed when every new file is still there
    // (undone first when its owner had begun to undo it), else undone; then
    // every file of the folder that `mayRemove` allows is removed, the
    // journal last, and the folder. A folder without a journal is one whose
    // owner was killed while it made the journal: it goes when it holds
    // nothing else; otherwise it is left as it is, which a warning says.
    // Throws std::runtime_error, changing nothing, when the folder or its
    // journal could have been written by someone else, when the journal
    // cannot be believed (see PublicationJournal), when a name it tells of
    // holds a file other than the ones it recorded (a folder copied, or seen
    // from another mount, has files of other identities), or when neither
    // the new files nor the files they replace are all there; and, the
    // journal kept for a later try, when a step fails. None when nothing is
    // at `folder`.
    static std::optional<Recovery> Recover(const std::string& folder, const std::string& prefix,
                                           const PublicationJournal::Names& names,
                                           const std::function<bool(const std::string&)>& mayRemove);

private:
    // Where one of the two files of a move is.
    enum class At
    {
        Nowhere,
        Staged,
        Final,
        Kept,
    };

    struct Entry
    {
        std::string staged;
        std::string final;
        // Where the earlier file goes when it cannot be swapped with the new
        // one in one step; empty for a file staged beside its final name.
        std::string kept;
        FileId newFile;
        // The final name's earlier file, as the moves began; none when the
        // name held nothing (or held something that is never replaced).
        std::optional<FileId> earlier;
        At newAt = At::Staged;
        At earlierAt = At::Nowhere;

        const std::string& Name(At at) const;
        // The name in the staging folder that holds neither file.
        At Spare(At taken) const;
    };

    Publication(PublicationJournal journal, std::string folder, std::string prefix);

    // Looks at every file, syncs the new ones and records the moves.
    void Prepare();
    // Makes every move not made yet; see Publish.
    bool MoveAll(const std::function<bool()>& stop);
    void MoveIntoPlace(Entry& entry);
    // Undoes every move and throws `failure` with what could not be undone.
    [[noreturn]] void Fail(const std::string& failure);
    // Undoes every move, saying so in the journal; returns what could not
    // be undone or written, if anything.
    std::string UndoAndRecord();
    // Undoes every move; returns what could not be undone, if anything.
    std::string Undo();
    // Puts the file at `entry`'s name `from` onto its final name, which
    // holds the file `expected`, found at `*there`; that file goes into the
    // staging folder, where `*there` says. Throws std::runtime_error, with
    // both files where they were, when a step fails or the final name no
    // longer holds `expected`.
    void SwapOntoFinal(Entry& entry, At from, const FileId& expected, At* moved, At* there);
    // After the last move: makes the moves durable and removes the staging
    // folder with everything in it but what `mayRemove` keeps (added to
    // `left`); returns what it removed. A folder that cannot be synced is
    // told in warnings_. Throws when the journal cannot be removed; it then
    // stays, naming what is left.
    std::vector<std::string> Settle(const std::function<bool(const std::string&)>& mayRemove,
                                    std::vector<std::string>* left);
    void SyncFinalFolder();

    std::optional<PublicationJournal> journal_;
    std::string prefix_;
    PublicationJournal::Names names_;
    bool journalled_ = false;
    std::string folder_;
    std::vector<Entry> entries_;
    std::vector<std::string> warnings_;
};

}  // namespace Zelvor::BAM
