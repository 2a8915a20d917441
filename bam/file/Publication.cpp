#include "bam/file/Publication.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "bam/file/FileError.h"
#include "bam/file/StagingFolder.h"

namespace Zelvor::BAM {
namespace {

bool Everything(const std::string&) { return true; }

// A move that never replaces what holds the target name.
bool MoveToFreeName(const std::string& from, const std::string& to)
{
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool Exchange(const std::string& a, const std::string& b)
{
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// The file system cannot swap two names in one step.
bool NoExchange(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

bool Holds(const std::string& name, const FileId& id)
{
    try {
        return FileIdOf(name) == id;
    } catch (const std::exception&) {
        return false;
    }
}

std::string ParentFolder(const std::string& name)
{
    const std::filesystem::path parent = std::filesystem::path(name).parent_path();
    return parent.empty() ? "." : parent.string();
}

std::string MoveFailure(const std::string& from, const std::string& to, int error)
{
    return FileError("could not move '" + from + "' to", to, error);
}

std::string Changed(const std::string& from, const std::string& to)
{
    return "could not move '" + from + "' to '" + to +
           "': the file there changed while the outputs were moved into place, and it is left as it is";
}

}  // namespace

Publication::Publication(std::string prefix, PublicationJournal::Names names, bool journalled)
    : prefix_(std::move(prefix)), names_(std::move(names)), journalled_(journalled)
{
}

Publication::Publication(PublicationJournal journal, std::string folder, std::string prefix)
    : journal_(std::move(journal)), prefix_(std::move(prefix)), journalled_(true), folder_(std::move(folder))
{
}

Publication::~Publication() = default;

std::string Publication::JournalName(const std::string& folder, const std::string& prefix)
{
    return folder + "/" + StagingFolder::LastPart(prefix) + ".journal";
}

std::vector<std::string> Publication::StagingFolders(const std::string& prefix)
{
    return StagingFolder::Find(prefix);
}

void Publication::Begin()
{
    if (!folder_.empty() || prefix_.empty()) return;
    folder_ = StagingFolder::Make(prefix_);
    if (!journalled_) return;
    try {
        journal_ = PublicationJournal::Create(JournalName(folder_, prefix_), names_);
    } catch (...) {
        ::rmdir(folder_.c_str());
        folder_.clear();
        throw;
    }
}

std::string Publication::StagedPrefix() const
{
    if (folder_.empty()) throw std::logic_error("a publication without a staging folder has no staged prefix");
    return folder_ + "/" + StagingFolder::LastPart(prefix_);
}

const std::string& Publication::Entry::Name(At at) const
{
    static const std::string none;
    switch (at) {
        case At::Staged:
            return staged;
        case At::Final:
            return final;
        case At::Kept:
            return kept;
        case At::Nowhere:
            break;
    }
    return none;
}

Publication::At Publication::Entry::Spare(At taken) const
{
    if (kept.empty()) return At::Nowhere;
    return taken == At::Staged ? At::Kept : At::Staged;
}

void Publication::Add(std::string stagedName, std::string finalName)
{
    Entry entry;
    entry.staged = std::move(stagedName);
    entry.final = std::move(finalName);
    if (!folder_.empty()) {
        const std::string tmp = ".tmp";
        const bool temporary = entry.staged.size() > tmp.size() && entry.staged.ends_with(tmp);
        entry.kept = (temporary ? entry.staged.substr(0, entry.staged.size() - tmp.size()) : entry.staged) + ".prev";
    }
    entries_.push_back(std::move(entry));
}

void Publication::Prepare()
{
    std::vector<PublicationJournal::Move> moves;
    for (auto& entry : entries_) {
        mode_t mode = 0;
        const auto staged = FileIdOf(entry.staged, &mode);
        if (!staged || !S_ISREG(mode)) {
            throw std::runtime_error{MoveFailure(entry.staged, entry.final, ENOENT)};
        }
        entry.newFile = *staged;
        entry.newAt = At::Staged;
        const auto earlier = FileIdOf(entry.final, &mode);
        // Only a file or a link is ever replaced; anything else makes the move fail.
        if (earlier && (S_ISREG(mode) || S_ISLNK(mode))) {
            entry.earlier = earlier;
            entry.earlierAt = At::Final;
        }
        if (journal_) {
            SyncToDisk(entry.staged, false);
            moves.push_back({entry.final, entry.newFile, entry.earlier});
        }
    }
    if (journal_) journal_->RecordMoves(moves);
}

void Publication::SwapOntoFinal(Entry& entry, At from, const FileId& expected, At* moved, At* there)
{
    const std::string& source = entry.Name(from);
    if (Exchange(source, entry.final)) {
        // What came off the final name is in the staging folder now, where
        // nothing else reaches it: checked there, and put back if it is not
        // the file expected.
        if (Holds(source, expected)) {
            *moved = At::Final;
            *there = from;
            return;
        }
        Exchange(entry.final, source);
        throw std::runtime_error{Changed(source, entry.final)};
    }
    if (!NoExchange(errno)) throw std::runtime_error{MoveFailure(source, entry.final, errno)};
    const At spare = entry.Spare(from);
    if (spare == At::Nowhere) {
        // Beside the final names there is no private name to move a file
        // aside to: the earlier file is replaced.
        if (std::rename(source.c_str(), entry.final.c_str()) != 0)
            throw std::runtime_error{MoveFailure(source, entry.final, errno)};
        *moved = At::Final;
        *there = At::Nowhere;
        return;
    }
    const std::string& aside = entry.Name(spare);
    if (!MoveToFreeName(entry.final, aside)) throw std::runtime_error{MoveFailure(source, entry.final, errno)};
    if (!Holds(aside, expected)) {
        MoveToFreeName(aside, entry.final);
        throw std::runtime_error{Changed(source, entry.final)};
    }
    if (!MoveToFreeName(source, entry.final)) {
        const int error = errno;
        // Something took the final name meanwhile: the file aside stays in
        // the staging folder, where the undo finds it.
        if (!MoveToFreeName(aside, entry.final)) *there = spare;
        throw std::runtime_error{MoveFailure(source, entry.final, error)};
    }
    *moved = At::Final;
    *there = spare;
}

void Publication::MoveIntoPlace(Entry& entry)
{
    if (entry.newAt == At::Final) return;
    if (entry.earlierAt == At::Final) {
        SwapOntoFinal(entry, entry.newAt, *entry.earlier, &entry.newAt, &entry.earlierAt);
        // Kept under its own name, so that the temporary name of the new file is free again.
        if (entry.earlierAt == At::Staged && !entry.kept.empty() && MoveToFreeName(entry.staged, entry.kept))
            entry.earlierAt = At::Kept;
        return;
    }
    const std::string& source = entry.Name(entry.newAt);
    if (!MoveToFreeName(source, entry.final)) throw std::runtime_error{MoveFailure(source, entry.final, errno)};
    entry.newAt = At::Final;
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
    for (auto& entry : entries_) {
        if (entry.newAt == At::Final) continue;
        try {
            MoveIntoPlace(entry);
        } catch (const std::exception& e) {
            Fail(e.what());
        }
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
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        Entry& entry = *it;
        try {
            const bool earlierAside = entry.earlierAt == At::Staged || entry.earlierAt == At::Kept;
            if (entry.newAt == At::Final && earlierAside) {
                SwapOntoFinal(entry, entry.earlierAt, entry.newFile, &entry.earlierAt, &entry.newAt);
                // Back under its temporary name, where a failed run leaves its files.
                if (entry.newAt == At::Kept && MoveToFreeName(entry.kept, entry.staged)) entry.newAt = At::Staged;
            } else if (entry.newAt == At::Final) {
                // Taken off the final name into the staging folder, checked
                // there, and put back if it is not the new file.
                const std::string& back = entry.staged;
                if (!MoveToFreeName(entry.final, back))
                    throw std::runtime_error{FileError("could not move back", entry.final, errno)};
                if (!Holds(back, entry.newFile)) {
                    MoveToFreeName(back, entry.final);
                    throw std::runtime_error{"could not move back '" + entry.final +
                                             "': it holds a file this run did not put there, which is left as it is"};
                }
                entry.newAt = At::Staged;
            } else if (earlierAside) {
                const std::string& aside = entry.Name(entry.earlierAt);
                if (!MoveToFreeName(aside, entry.final))
                    throw std::runtime_error{FileError("could not put back the earlier file", entry.final, errno)};
                entry.earlierAt = At::Final;
            }
        } catch (const std::exception& e) {
            problems += std::string("; ") + e.what();
        }
    }
    return problems;
}

void Publication::SyncFinalFolder()
{
    // Every move is made: a folder that cannot be synced leaves its new
    // names at the mercy of a crash of the machine, which the user is told
    // of, but the publication stands and is tidied up as any other.
    const std::string folder = ParentFolder(entries_.empty() ? prefix_ : entries_.front().final);
    if (const int error = StagingFolder::TrySync(folder); error != 0) {
        const std::string warning = "The outputs are in place, but the folder " + folder +
                                    " could not be synced to disk (" + std::strerror(error) +
                                    "): a crash of the machine before the system writes it could lose their new names";
        if (std::find(warnings_.begin(), warnings_.end(), warning) == warnings_.end())
            warnings_.push_back(warning);
    }
}

std::vector<std::string> Publication::Settle(const std::function<bool(const std::string&)>& mayRemove,
                                             std::vector<std::string>* left)
{
    if (!journal_ && folder_.empty()) {
        // Beside the final names, only an earlier file swapped onto a
        // temporary name is left, and only it goes.
        std::vector<std::string> removed;
        for (const auto& entry : entries_) {
            if (entry.earlierAt == At::Staged && Holds(entry.staged, *entry.earlier) &&
                ::unlink(entry.staged.c_str()) == 0) {
                removed.push_back(entry.staged);
            }
        }
        return removed;
    }
    // The journal goes last, once the moves are on disk, so that a crash in
    // between finds it and tidies the rest.
    if (journal_) SyncFinalFolder();
    StagingFolder::Contents contents =
        StagingFolder::Empty(folder_, journal_ ? journal_->Name() : std::string(), mayRemove);
    left->insert(left->end(), contents.kept.begin(), contents.kept.end());
    if (journal_) journal_->Remove();
    StagingFolder::Remove(folder_, contents, &warnings_);
    return contents.removed;
}

std::vector<std::string> Publication::Discard()
{
    if (folder_.empty()) return {};
    std::vector<std::string> left;
    // A journal that cannot go leads the next holder of the names to the
    // same folder, which is settled then.
    try {
        StagingFolder::Contents contents =
            StagingFolder::Empty(folder_, journal_ ? journal_->Name() : std::string(), Everything);
        if (journal_) journal_->Remove();
        StagingFolder::Remove(folder_, contents, &warnings_);
        return contents.removed;
    } catch (const std::exception&) {
    }
    return {};
}

}  // namespace Zelvor::BAM
