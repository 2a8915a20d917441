#include "bam/file/Publication.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "bam/file/FileError.h"

namespace Zelvor::BAM {
namespace {

bool Move(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

// Moves without replacing anything that holds the target name.
bool MoveToFreeName(const std::string& from, const std::string& to)
{
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

std::string KeptName(const std::string& finalName, int n)
{
    return PublicationJournal::Names::Kept(finalName, n);
}

// The first kept name from number `n` on that holds nothing now.
std::string FreeKeptName(const std::string& finalName, int* n)
{
    while (FileIdOf(KeptName(finalName, *n))) ++*n;
    return KeptName(finalName, *n);
}

bool Everything(const std::string&) { return true; }

}  // namespace

Publication::Publication(std::string journalName, PublicationJournal::Names names)
    : journalName_(std::move(journalName)), names_(std::move(names))
{
}

Publication::Publication(PublicationJournal journal, const PublicationJournal::Contents& contents)
    : journal_(std::move(journal)), owned_(contents.owned), made_(contents.made)
{
}

Publication::~Publication()
{
    watch_.reset();
}

std::string Publication::KeptNameFor(const std::string& finalName)
{
    int n = 0;
    return FreeKeptName(finalName, &n);
}

void Publication::Own(const std::vector<std::string>& names)
{
    bool created = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!journal_ && !journalName_.empty()) {
            // Born with the first names: a journal never tells of nothing.
            journal_ = PublicationJournal::Create(journalName_, names_, names);
            created = true;
        } else if (journal_) {
            journal_->RecordOwned(names);
        }
        owned_.insert(owned_.end(), names.begin(), names.end());
    }
    // Outside the lock: a file made meanwhile takes the watchers' lock, then ours.
    if (created) {
        watch_ = std::make_unique<NewFileWatch>(
            [this](const std::string& name, int fd) { return RecordMade(name, fd); });
    }
}

int Publication::RecordMade(const std::string& name, int fd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!journal_ || std::find(owned_.begin(), owned_.end(), name) == owned_.end()) return 0;
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0) return errno;
    const FileId id{status.st_dev, status.st_ino};
    // A failure leaves with the journal's name; the file goes again, since
    // one the journal does not know would be removed by the next run by its
    // name alone.
    journal_->RecordMade(name, id);
    made_[name] = id;
    return 0;
}

void Publication::Add(std::string stagedName, std::string finalName)
{
    Entry entry;
    entry.staged = std::move(stagedName);
    entry.final = std::move(finalName);
    entries_.push_back(std::move(entry));
}

void Publication::Prepare()
{
    std::vector<PublicationJournal::Move> moves;
    for (auto& entry : entries_) {
        const auto staged = FileIdOf(entry.staged);
        if (!staged) {
            throw std::runtime_error{FileError("could not move '" + entry.staged + "' to", entry.final, ENOENT)};
        }
        entry.newFile = *staged;
        struct stat status{};
        if (::lstat(entry.final.c_str(), &status) == 0) {
            // Only a file or a link is ever replaced; anything else makes the move fail.
            if (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) {
                entry.earlier = FileId{status.st_dev, status.st_ino};
                entry.kept = FreeKeptName(entry.final, &entry.keptNumber);
            }
        } else if (errno != ENOENT) {
            throw std::runtime_error{FileError("could not look at", entry.final, errno)};
        }
        if (journal_) {
            SyncToDisk(entry.staged, false);
            moves.push_back({entry.staged, entry.final, entry.newFile, entry.earlier, entry.kept});
        }
    }
    if (journal_) {
        std::lock_guard<std::mutex> lock(mutex_);
        journal_->RecordMoves(moves);
    }
}

void Publication::KeepEarlier(size_t index)
{
    Entry& entry = entries_[index];
    if (!entry.earlier || entry.keptThere) return;
    while (true) {
        if (::link(entry.final.c_str(), entry.kept.c_str()) == 0) {
            entry.keptThere = true;
            return;
        }
        if (errno != EEXIST) {
            if (MoveToFreeName(entry.final, entry.kept)) {
                entry.keptThere = true;
                entry.movedAside = true;
                return;
            }
            if (errno != EEXIST) {
                throw std::runtime_error{FileError("could not keep the earlier file", entry.final, errno)};
            }
        }
        // Taken since it was chosen: a file there is not ours to replace.
        ++entry.keptNumber;
        entry.kept = FreeKeptName(entry.final, &entry.keptNumber);
        if (journal_) {
            std::lock_guard<std::mutex> lock(mutex_);
            journal_->RecordKept(index, entry.kept);
        }
    }
}

bool Publication::Publish(const std::function<bool()>& stop)
{
    Prepare();
    if (!MoveAll(stop)) return false;
    // Every move is made and stays made: nothing can fail the publication
    // now. What could not be tidied away stays named in the journal, for the
    // next holder of the names to tidy.
    try {
        std::vector<std::string> left;
        Settle(Everything, &left);
    } catch (const std::exception&) {
    }
    return true;
}

bool Publication::MoveAll(const std::function<bool()>& stop)
{
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        if (entry.moved) continue;
        try {
            KeepEarlier(i);
            if (!Move(entry.staged, entry.final)) {
                throw std::runtime_error{FileError("could not move '" + entry.staged + "' to", entry.final, errno)};
            }
        } catch (const std::exception& e) {
            Fail(e.what());
        }
        entry.moved = true;
        if (stop && stop()) {
            const std::string problems = UndoAndRecord();
            if (!problems.empty()) throw std::runtime_error{"stopped while moving the files into place" + problems};
            return false;
        }
    }
    return true;
}

void Publication::Fail(const std::string& failure) { throw std::runtime_error{failure + UndoAndRecord()}; }

std::string Publication::UndoAndRecord()
{
    // The journal is written on the way, but never at the cost of the undo.
    std::string journalFailure;
    const auto record = [&](PublicationJournal::Phase phase) {
        if (!journal_ || !journalFailure.empty()) return;
        try {
            std::lock_guard<std::mutex> lock(mutex_);
            journal_->RecordPhase(phase);
        } catch (const std::exception& e) {
            journalFailure = std::string("; ") + e.what();
        }
    };
    record(PublicationJournal::Phase::Undoing);
    const std::string undo = Undo();
    if (undo.empty()) record(PublicationJournal::Phase::Undone);
    return undo + journalFailure;
}

std::string Publication::Undo()
{
    std::string problems;
    const auto note = [&problems](const std::string& what, const std::string& file) {
        problems += "; " + FileError(what, file, errno);
    };
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        Entry& entry = *it;
        const bool wasMoved = entry.moved;
        if (wasMoved) {
            // A second link under the temporary name keeps the final name
            // filled until the earlier file replaces it; without one, the
            // name is empty in between.
            const bool linked = entry.keptThere && ::link(entry.final.c_str(), entry.staged.c_str()) == 0;
            if (!linked && !Move(entry.final, entry.staged)) {
                note("could not move back", entry.final);
                continue;
            }
            entry.moved = false;
        }
        if (!entry.keptThere) continue;
        const bool earlierInPlace = !wasMoved && !entry.movedAside;
        if (earlierInPlace) {
            ::unlink(entry.kept.c_str());
        } else if (!Move(entry.kept, entry.final)) {
            note("could not put back the earlier file", entry.final);
            continue;
        }
        entry.keptThere = false;
        entry.movedAside = false;
    }
    return problems;
}

void Publication::SyncFolder()
{
    // Every move is made: a folder that cannot be synced leaves its new
    // names at the mercy of a crash of the machine, which the user is told
    // of, but the publication stands and is tidied up as any other.
    const int error = journal_->TrySyncFolder();
    if (error == 0) return;
    const std::string warning =
        "The outputs are in place, but the folder " + journal_->FolderName() +
        " could not be synced to disk (" + std::strerror(error) +
        "): a crash of the machine before the system writes it could lose their new names";
    if (std::find(warnings_.begin(), warnings_.end(), warning) == warnings_.end())
        warnings_.push_back(warning);
}

std::vector<std::string> Publication::Settle(const std::function<bool(const std::string&)>& mayRemove,
                                             std::vector<std::string>* left)
{
    watch_.reset();
    // The journal goes last, once the moves are on disk, so that a crash in
    // between finds it and tidies the rest.
    if (journal_) SyncFolder();
    std::vector<std::string> removed;
    for (const auto& entry : entries_) {
        if (!entry.keptThere) continue;
        if (!mayRemove(entry.kept)) {
            left->push_back(entry.kept);
        } else if (FileIdOf(entry.kept) == entry.earlier && ::unlink(entry.kept.c_str()) == 0) {
            removed.push_back(entry.kept);
        }
    }
    const auto owned = RemoveOwned(mayRemove, left);
    removed.insert(removed.end(), owned.begin(), owned.end());
    if (journal_) {
        SyncFolder();
        journal_->Remove();
    }
    return removed;
}

std::vector<std::string> Publication::RemoveOwned(const std::function<bool(const std::string&)>& mayRemove,
                                                  std::vector<std::string>* kept)
{
    std::vector<std::string> removed;
    for (const auto& name : owned_) {
        struct stat status{};
        // What the owner made is a file, the one it recorded; anything else
        // at its name is not its own.
        if (::lstat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        const auto made = made_.find(name);
        if (made != made_.end() && made->second != FileId{status.st_dev, status.st_ino}) continue;
        if (!mayRemove(name)) {
            kept->push_back(name);
        } else if (::unlink(name.c_str()) == 0) {
            removed.push_back(name);
        }
    }
    return removed;
}

std::vector<std::string> Publication::Discard()
{
    watch_.reset();
    std::vector<std::string> left;
    auto removed = RemoveOwned(Everything, &left);
    // A journal that cannot go leads the next holder of the names to the
    // same files, which are gone by then.
    try {
        if (journal_) journal_->Remove();
    } catch (const std::exception&) {
    }
    return removed;
}

}  // namespace Zelvor::BAM
