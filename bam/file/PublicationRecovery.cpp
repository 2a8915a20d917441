#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "bam/file/FileError.h"
#include "bam/file/Publication.h"

namespace Zelvor::BAM {
namespace {

using Phase = PublicationJournal::Phase;

// Where one move of a publication cut short stands, as the files show it.
struct Found
{
    std::optional<FileId> staged;
    std::optional<FileId> final;
    std::optional<FileId> kept;
    const PublicationJournal::Move* move = nullptr;

    bool NewAtStaged() const { return staged == move->newFile; }
    bool NewAtFinal() const { return final == move->newFile; }
    bool EarlierAtFinal() const { return move->earlier && final == move->earlier; }
    bool EarlierAtKept() const { return move->earlier && !move->kept.empty() && kept == move->earlier; }

    // The move can be made, or is made: the new file is in place, or it is
    // still at its temporary name and the final name holds nothing that is
    // not the earlier file.
    bool CanComplete() const { return NewAtFinal() || (NewAtStaged() && (!final || EarlierAtFinal())); }

    // The final name can be given back what it held: the earlier file is at
    // the final name or kept, with nothing at the final name but the new
    // file; and the new file, when at the final name, can go back to its
    // temporary name.
    bool CanUndo() const
    {
        if (NewAtFinal() && staged && !NewAtStaged()) return false;
        if (!move->earlier) return true;
        return EarlierAtFinal() || (EarlierAtKept() && (!final || NewAtFinal()));
    }
};

std::optional<FileId> KeptFile(const PublicationJournal::Move& move)
{
    return move.kept.empty() ? std::nullopt : FileIdOf(move.kept);
}

[[noreturn]] void NotItsFile(const std::string& journalName, const std::string& file, const std::string& why)
{
    throw std::runtime_error(
        FileError("the publication that", journalName, 0) + " tells of cannot be settled: " + "'" + file +
        "' " + why +
        "; nothing was changed (a folder copied, or seen through another mount or from another "
        "machine, holds its files under other identities: settle it where it was written)");
}

// Every file the journal says its owner made, and that is still there, must
// be a file (not a link) and, when the journal recorded it, that very file:
// checked before anything is done, so that a journal that does not match the
// folder changes nothing.
void CheckOwned(const std::string& journalName, const PublicationJournal::Contents& contents,
                const std::function<bool(const std::string&)>& mayRemove)
{
    for (const auto& name : contents.owned) {
        struct stat status
        {
        };
        if (::lstat(name.c_str(), &status) != 0) {
            if (errno == ENOENT) continue;
            throw std::runtime_error(FileError("could not look at", name, errno));
        }
        if (!mayRemove(name)) continue;
        if (!S_ISREG(status.st_mode))
            NotItsFile(journalName, name, "is not a regular file, which its run makes");
        const auto made = contents.made.find(name);
        if (made != contents.made.end() && made->second != FileId{status.st_dev, status.st_ino}) {
            NotItsFile(journalName, name, "is not the file its run recorded making there");
        }
    }
}

// Every name of a move holds nothing or a file the journal recorded there.
void CheckMoves(const std::string& journalName, const std::vector<Found>& found)
{
    for (const auto& f : found) {
        const auto& move = *f.move;
        const auto is = [](const std::optional<FileId>& at, const std::optional<FileId>& recorded) {
            return recorded && at == recorded;
        };
        if (f.staged && !is(f.staged, move.newFile)) {
            NotItsFile(journalName, move.staged, "is not the new file it recorded there");
        }
        if (f.final && !is(f.final, move.newFile) && !is(f.final, move.earlier)) {
            NotItsFile(journalName, move.final,
                       "holds neither the new nor the earlier file it recorded there");
        }
        if (f.kept && !is(f.kept, move.earlier)) {
            NotItsFile(journalName, move.kept, "is not the earlier file it recorded there");
        }
    }
}

}  // namespace

std::optional<Publication::Recovery> Publication::Recover(
    const std::string& journalName, const PublicationJournal::Names& names,
    const std::function<bool(const std::string&)>& mayRemove)
{
    if (!FileIdOf(journalName)) return std::nullopt;
    PublicationJournal::Contents contents;
    PublicationJournal journal = PublicationJournal::Open(journalName, names, &contents);
    CheckOwned(journalName, contents, mayRemove);
    Publication publication(std::move(journal), contents);

    Recovery recovery;
    for (const auto& move : contents.moves) recovery.finals.push_back(move.final);
    if (contents.phase == Phase::Moving || contents.phase == Phase::Undoing) {
        std::vector<Found> found;
        bool canComplete = true;
        bool canUndo = true;
        std::string missingNew;
        std::string missingEarlier;
        for (const auto& move : contents.moves) {
            Found f{FileIdOf(move.staged), FileIdOf(move.final), KeptFile(move), &move};
            if (!f.CanComplete()) {
                canComplete = false;
                missingNew += (missingNew.empty() ? "" : ", ") + move.final;
            }
            if (!f.CanUndo()) {
                canUndo = false;
                missingEarlier += (missingEarlier.empty() ? "" : ", ") + move.final;
            }
            found.push_back(f);
        }
        CheckMoves(journalName, found);
        if (!canComplete && !canUndo) {
            throw std::runtime_error(
                FileError("the publication that", journalName, 0) +
                " tells of was cut short, and it can be neither completed nor undone: the new files of " +
                missingNew + " are not all where it left them, nor the earlier files of " + missingEarlier +
                "; nothing was changed");
        }
        const bool complete = canComplete && (contents.phase == Phase::Moving || !canUndo);

        // The state each move is in, for the same steps a publication takes.
        for (const auto& f : found) {
            Entry entry;
            entry.staged = f.move->staged;
            entry.final = f.move->final;
            entry.newFile = f.move->newFile;
            entry.earlier = f.move->earlier;
            entry.kept = f.move->kept;
            entry.keptThere = f.EarlierAtKept();
            entry.movedAside = entry.keptThere && !f.EarlierAtFinal();
            entry.moved = f.NewAtFinal();
            // Both names lead to the new file (an undo had begun): the
            // temporary one goes, and the move counts as made.
            if (f.NewAtFinal() && f.NewAtStaged() && ::unlink(entry.staged.c_str()) != 0) {
                throw std::runtime_error(FileError("could not remove", entry.staged, errno));
            }
            publication.entries_.push_back(std::move(entry));
        }
        if (complete) {
            publication.MoveAll(nullptr);
            recovery.outcome = Recovery::Outcome::Completed;
        } else {
            const std::string problems = publication.UndoAndRecord();
            if (!problems.empty()) {
                throw std::runtime_error("could not undo the publication that '" + journalName + "' tells of" +
                                         problems);
            }
            recovery.outcome = Recovery::Outcome::Undone;
        }
    }
    // After an undo no earlier file is kept aside; after a completion, and
    // when nothing was moved, only the owner's files are left over.
    recovery.removed = publication.Settle(mayRemove, &recovery.kept);
    recovery.warnings = publication.warnings_;
    return recovery;
}

}  // namespace Zelvor::BAM
