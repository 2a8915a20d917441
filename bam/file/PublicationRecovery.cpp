#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "bam/file/FileError.h"
#include "bam/file/Publication.h"
#include "bam/file/StagingFolder.h"

namespace Zelvor::BAM {
namespace {

using Phase = PublicationJournal::Phase;

[[noreturn]] void NotItsFile(const std::string& journalName, const std::string& file, const std::string& why)
{
    throw std::runtime_error(
        FileError("the publication that", journalName, 0) + " tells of cannot be settled: " + "'" + file + "' " +
        why +
        "; nothing was changed (a folder copied, or seen through another mount or from another "
        "machine, holds its files under other identities: settle it where it was written)");
}

// What a journal being made holds at most, read without waiting on what is
// not a regular file.
bool IsJournalBeingCreated(const std::string& name)
{
    struct stat status
    {
    };
    if (::lstat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > 64) return false;
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    std::string text(64, '\0');
    const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
    ::close(fd);
    if (n < 0) return false;
    text.resize(static_cast<size_t>(n));
    return PublicationJournal::IsJournalBeingCreated(text);
}

}  // namespace

std::optional<Publication::Recovery> Publication::Recover(const std::string& folder, const std::string& prefix,
                                                          const PublicationJournal::Names& names,
                                                          const std::function<bool(const std::string&)>& mayRemove)
{
    mode_t mode = 0;
    if (!FileIdOf(folder, &mode) || !S_ISDIR(mode)) return std::nullopt;
    StagingFolder::CheckOwner(folder);

    Recovery recovery;
    const std::string journalName = JournalName(folder, prefix);
    if (!FileIdOf(journalName)) {
        // Killed before its journal was in place: the owner made nothing
        // else yet. A folder holding more is no folder this tool can tell
        // the contents of.
        const std::string staged = PublicationJournal::StagedName(journalName);
        StagingFolder::Contents look = StagingFolder::Empty(folder, staged, [](const std::string&) { return false; });
        const bool removable = (mode & 07777) == S_IRWXU && look.kept.empty() && look.others.empty() &&
                               (!FileIdOf(staged) || IsJournalBeingCreated(staged));
        if (!removable) {
            recovery.warnings.push_back("The folder " + folder +
                                        " holds no publication journal, so what it holds cannot be told to be a "
                                        "run's; it is left as it is: remove it once nothing in it is needed");
            return recovery;
        }
        if (FileIdOf(staged) && ::unlink(staged.c_str()) == 0) recovery.removed.push_back(staged);
        StagingFolder::Remove(folder, {}, &recovery.warnings);
        return recovery;
    }

    PublicationJournal::Contents contents;
    PublicationJournal journal = PublicationJournal::Open(journalName, names, &contents);
    Publication publication(std::move(journal), folder, prefix);
    for (const auto& move : contents.moves) recovery.finals.push_back(move.final);

    if (contents.phase == Phase::Moving || contents.phase == Phase::Undoing) {
        const std::string stagedPrefix = publication.StagedPrefix();
        bool canComplete = true;
        bool canUndo = true;
        std::string missingNew;
        std::string missingEarlier;
        for (const auto& move : contents.moves) {
            publication.Add(stagedPrefix + move.final.substr(prefix.size()) + ".tmp", move.final);
            Entry& entry = publication.entries_.back();
            entry.newFile = move.newFile;
            entry.earlier = move.earlier;
            entry.newAt = At::Nowhere;
            entry.earlierAt = At::Nowhere;
            // Each name holds nothing, or one of the two files the journal
            // recorded; no file is at two of them.
            for (const At at : {At::Final, At::Staged, At::Kept}) {
                // A new file was a regular file when recorded: a link made
                // at once under its freed inode, within one tick of the
                // clock that stamps births, is still not it.
                mode_t mode = 0;
                const auto found = FileIdOf(entry.Name(at), &mode);
                if (!found) continue;
                if (*found == move.newFile && S_ISREG(mode) && entry.newAt == At::Nowhere) {
                    entry.newAt = at;
                } else if (move.earlier && *found == *move.earlier && entry.earlierAt == At::Nowhere) {
                    entry.earlierAt = at;
                } else {
                    NotItsFile(journalName, entry.Name(at),
                               at == At::Final ? "holds neither the new nor the earlier file it recorded there"
                                               : "is not a file it recorded");
                }
            }
            if (entry.newAt == At::Nowhere) {
                canComplete = false;
                missingNew += (missingNew.empty() ? "" : ", ") + move.final;
            }
            if (move.earlier && entry.earlierAt == At::Nowhere) {
                canUndo = false;
                missingEarlier += (missingEarlier.empty() ? "" : ", ") + move.final;
            }
        }
        if (!canComplete && !canUndo) {
            throw std::runtime_error(
                FileError("the publication that", journalName, 0) +
                " tells of was cut short, and it can be neither completed nor undone: the new files of " +
                missingNew + " are not all where it left them, nor the earlier files of " + missingEarlier +
                "; nothing was changed");
        }
        const bool complete = canComplete && (contents.phase == Phase::Moving || !canUndo);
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
    // What is left in the folder: the new files when nothing was moved or
    // all was undone, the earlier ones after a completion.
    recovery.removed = publication.Settle(mayRemove, &recovery.kept);
    recovery.warnings = publication.warnings_;
    return recovery;
}

}  // namespace Zelvor::BAM
