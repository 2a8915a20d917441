#include "bam/file/PublicationJournal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "bam/file/FileError.h"

namespace Zelvor::BAM {
namespace {

// Version 1 named no file as made; it is still read, its names checked as
// strictly as the current version's.
const std::string header = "publication journal 2";
const std::string firstHeader = "publication journal 1";
// A journal names a handful of files; anything far larger is not one.
constexpr off_t largestJournal = off_t{1} << 20;
// Far more earlier files than any folder keeps under one name.
constexpr size_t longestKeptNumber = 9;

std::string IdText(const FileId& id)
{
    return std::to_string(static_cast<unsigned long long>(id.device)) + ":" +
           std::to_string(static_cast<unsigned long long>(id.inode));
}

bool ParseNumber(const std::string& text, unsigned long long* value)
{
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    try {
        *value = std::stoull(text);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool ParseId(const std::string& text, FileId* id)
{
    const auto colon = text.find(':');
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (colon == std::string::npos || !ParseNumber(text.substr(0, colon), &device) ||
        !ParseNumber(text.substr(colon + 1), &inode)) {
        return false;
    }
    id->device = static_cast<dev_t>(device);
    id->inode = static_cast<ino_t>(inode);
    return true;
}

bool ValidRest(const std::string& rest)
{
    return rest.size() > 1 && rest[0] == '.' && rest.find_first_of("/ \t\n\r\v\f") == std::string::npos &&
           rest.find('\0') == std::string::npos;
}

// The fields of a record, which are written one space apart; any other
// spacing makes an empty field, and the line is no record.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    size_t start = 0;
    while (true) {
        const size_t space = line.find(' ', start);
        words.push_back(line.substr(start, space == std::string::npos ? std::string::npos : space - start));
        if (space == std::string::npos) break;
        start = space + 1;
    }
    return words;
}

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

std::string Folder(const std::string& name)
{
    const std::filesystem::path parent = std::filesystem::path(name).parent_path();
    return parent.empty() ? "." : parent.string();
}

std::string Expected(const std::string& name)
{
    return FileError("a publication journal is expected at", name, 0) + ", but it ";
}

[[noreturn]] void NotAJournal(const std::string& name, const std::string& why)
{
    throw std::runtime_error(Expected(name) + why);
}

}  // namespace

std::string Escaped(const std::string& text)
{
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            shown += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7f) {
            shown += c;
        } else {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            shown += code;
        }
    }
    return shown;
}

bool PublicationJournal::Names::MayOwn(const std::string& name) const
{
    if (!StartsWith(name, stem)) return false;
    const std::string rest = name.substr(stem.size());
    return std::any_of(finals.begin(), finals.end(), [&](const auto& f) { return rest == Temporary(f); }) ||
           std::find(workFiles.begin(), workFiles.end(), rest) != workFiles.end();
}

bool PublicationJournal::Names::IsFinal(const std::string& name) const
{
    return StartsWith(name, stem) &&
           std::find(finals.begin(), finals.end(), name.substr(stem.size())) != finals.end();
}

bool PublicationJournal::Names::IsKeptNameOf(const std::string& name, const std::string& final) const
{
    if (!IsFinal(final) || !StartsWith(name, Kept(final, 0))) return false;
    const std::string number = name.substr(Kept(final, 0).size());
    if (number.empty()) return true;
    // As Kept writes it: a dot and a number from 1 up, without leading zeros.
    return number.size() >= 2 && number.size() <= longestKeptNumber + 1 && number[0] == '.' &&
           number[1] != '0' && number.find_first_not_of("0123456789", 1) == std::string::npos;
}

PublicationJournal::Contents PublicationJournal::Parse(const std::string& name, const Names& names,
                                                       const std::string& text)
{
    Contents contents;
    const auto end = text.rfind('\n');
    const size_t whole = end == std::string::npos ? 0 : end + 1;
    size_t at = 0;
    size_t lineNumber = 0;
    const auto nextLine = [&](std::string* line) {
        if (at >= whole) return false;
        const size_t newline = text.find('\n', at);
        *line = text.substr(at, newline - at);
        at = newline + 1;
        ++lineNumber;
        return true;
    };
    std::string line;
    if (!nextLine(&line) || (line != header && line != firstHeader))
        NotAJournal(name, "does not start as one");
    const bool tellsMade = line == header;
    const auto refuse = [&](const std::string& why) {
        throw std::runtime_error(FileError("a publication journal is expected at", name, 0) +
                                 ", but its line " + std::to_string(lineNumber) + " ('" + Escaped(line) +
                                 "') " + why);
    };
    const auto nameOf = [&](const std::string& rest) {
        if (!ValidRest(rest)) refuse("names a file outside its set");
        return names.stem + rest;
    };
    const std::string notInRole = "names a file that a run on this prefix never makes in that role";
    std::set<std::string> owned;
    std::set<std::string> finals;
    while (nextLine(&line)) {
        const auto words = Words(line);
        const std::string& kind = words[0];
        if (kind == "own" && words.size() == 2) {
            const std::string file = nameOf(words[1]);
            if (!names.MayOwn(file)) refuse(notInRole);
            if (owned.insert(file).second) contents.owned.push_back(file);
        } else if (kind == "made" && words.size() == 3 && tellsMade) {
            const std::string file = nameOf(words[1]);
            if (owned.count(file) == 0) refuse("names a file it did not record as its own");
            FileId id;
            if (!ParseId(words[2], &id)) refuse("is damaged");
            contents.made[file] = id;
        } else if (kind == "move" && words.size() == 6 && contents.phase == Phase::Preparing) {
            Move move;
            move.staged = nameOf(words[1]);
            move.final = nameOf(words[2]);
            if (!names.IsFinal(move.final) || move.staged != Names::Temporary(move.final)) refuse(notInRole);
            if (!finals.insert(move.final).second) refuse("names a file that an earlier line moves already");
            if (!ParseId(words[3], &move.newFile)) refuse("is damaged");
            if (words[4] != "-") {
                FileId earlier;
                if (!ParseId(words[5], &earlier)) refuse("is damaged");
                move.earlier = earlier;
                move.kept = nameOf(words[4]);
                if (!names.IsKeptNameOf(move.kept, move.final)) refuse(notInRole);
            } else if (words[5] != "-") {
                refuse("is damaged");
            }
            contents.moves.push_back(std::move(move));
        } else if (kind == "keep" && words.size() == 3) {
            unsigned long long index = 0;
            if (!ParseNumber(words[1], &index) || index >= contents.moves.size() ||
                !contents.moves[index].earlier) {
                refuse("is damaged");
            }
            auto& move = contents.moves[index];
            move.kept = nameOf(words[2]);
            if (!names.IsKeptNameOf(move.kept, move.final)) refuse(notInRole);
        } else if (kind == "moving" && words.size() == 1 && contents.phase == Phase::Preparing) {
            contents.phase = Phase::Moving;
        } else if (kind == "undoing" && words.size() == 1 && contents.phase != Phase::Preparing) {
            contents.phase = Phase::Undoing;
        } else if (kind == "undone" && words.size() == 1 && contents.phase != Phase::Preparing) {
            contents.phase = Phase::Undone;
        } else {
            refuse("is not one of its records");
        }
    }
    return contents;
}

std::optional<FileId> FileIdOf(const std::string& name)
{
    struct stat status{};
    if (::lstat(name.c_str(), &status) != 0) {
        if (errno == ENOENT) return std::nullopt;
        throw std::runtime_error(FileError("could not look at", name, errno));
    }
    return FileId{status.st_dev, status.st_ino};
}

namespace {

// The whole text of an open file, which is no larger than a journal.
std::string ReadAll(int fd, const std::string& name, off_t size)
{
    std::string text(static_cast<size_t>(size), '\0');
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(FileError("could not read", name, errno));
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    text.resize(done);
    return text;
}

// A journal is believed only when no one but the user running the tool could
// have written it.
void CheckWriters(const std::string& name, const struct stat& status)
{
    if (status.st_uid != ::geteuid()) {
        NotAJournal(name, "belongs to another user (uid " + std::to_string(status.st_uid) +
                              "), and only the user's own journal is acted on");
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        NotAJournal(name, std::string("may be written by ") +
                              ((status.st_mode & S_IWOTH) != 0 ? "any user" : "its group") +
                              ", and only a journal no one else could have written is acted on");
    }
}

// A journal that a run was killed in writing, before it was moved into
// place: any start of one that names no file made.
bool StagedJournalLeftBehind(const std::string& staged, const PublicationJournal::Names& names)
{
    // A pipe or a device at the name would block the open or the read: only
    // a regular file is ever opened, and without waiting.
    struct stat named
    {
    };
    if (::lstat(staged.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
    const int fd = ::open(staged.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool leftBehind = false;
    try {
        struct stat status
        {
        };
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= largestJournal) {
            CheckWriters(staged, status);
            const std::string text = ReadAll(fd, staged, status.st_size);
            if (text.find('\n') == std::string::npos) {
                leftBehind = StartsWith(header, text);
            } else {
                const auto contents = PublicationJournal::Parse(staged, names, text);
                leftBehind = contents.made.empty() && contents.moves.empty() &&
                             contents.phase == PublicationJournal::Phase::Preparing;
            }
        }
    } catch (const std::exception&) {
    }
    ::close(fd);
    return leftBehind;
}

}  // namespace

PublicationJournal PublicationJournal::Create(const std::string& name, const Names& names,
                                              const std::vector<std::string>& owned)
{
    const std::string staged = StagedName(name);
    const auto create = [&staged] {
        return ::open(staged.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    };
    const int fd = create();
    if (fd < 0 && errno == EEXIST) {
        throw std::runtime_error(
            FileError("could not create the publication journal", staged, EEXIST) +
            "; the file there is not one this tool left, so it is left alone: move it away, "
            "or choose another output prefix (-o)");
    }
    if (fd < 0)
        throw std::runtime_error(FileError("could not create the publication journal", staged, errno));
    PublicationJournal journal(name, names, fd);
    bool inPlace = false;
    try {
        std::string text = header + "\n";
        for (const auto& file : owned) text += "own " + journal.Rest(file, Role::Own) + "\n";
        journal.Append(text);
        if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0) {
            throw std::runtime_error(
                FileError("could not move the publication journal into place at", name, errno));
        }
        inPlace = true;
        journal.SyncFolder();
    } catch (...) {
        ::unlink((inPlace ? name : staged).c_str());
        throw;
    }
    return journal;
}

bool PublicationJournal::RemoveStagedLeftBehind(const std::string& name, const Names& names)
{
    const std::string staged = StagedName(name);
    return StagedJournalLeftBehind(staged, names) && ::unlink(staged.c_str()) == 0;
}

PublicationJournal PublicationJournal::Open(const std::string& name, const Names& names, Contents* contents)
{
    struct stat named
    {
    };
    if (::lstat(name.c_str(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISLNK(named.st_mode))
        NotAJournal(name, "is not a regular file");
    const int fd = ::open(name.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) NotAJournal(name, "is a symbolic link");
        throw std::runtime_error(FileError("could not open the publication journal", name, errno));
    }
    PublicationJournal journal(name, names, fd);
    struct stat status{};
    if (::fstat(fd, &status) != 0) throw std::runtime_error(FileError("could not look at", name, errno));
    if (!S_ISREG(status.st_mode)) NotAJournal(name, "is not a regular file");
    CheckWriters(name, status);
    if (status.st_size > largestJournal) NotAJournal(name, "is far larger than one");

    const std::string text = ReadAll(fd, name, status.st_size);
    *contents = Parse(name, names, text);
    // A line cut short by a kill would run into the next record.
    const size_t whole = text.rfind('\n') + 1;
    if (whole < text.size() && ::ftruncate(fd, static_cast<off_t>(whole)) != 0) {
        throw std::runtime_error(FileError("could not write", name, errno));
    }
    return journal;
}

PublicationJournal::PublicationJournal(PublicationJournal&& other) noexcept
    : name_(std::move(other.name_)),
      names_(std::move(other.names_)),
      fd_(other.fd_),
      lastError_(other.lastError_)
{
    other.fd_ = -1;
}

PublicationJournal& PublicationJournal::operator=(PublicationJournal&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        name_ = std::move(other.name_);
        names_ = std::move(other.names_);
        fd_ = other.fd_;
        lastError_ = other.lastError_;
        other.fd_ = -1;
    }
    return *this;
}

PublicationJournal::~PublicationJournal()
{
    if (fd_ >= 0) ::close(fd_);
}

std::string PublicationJournal::Rest(const std::string& name, Role role) const
{
    const std::string rest = StartsWith(name, names_.stem) ? name.substr(names_.stem.size()) : "";
    const bool allowed = ValidRest(rest) && (role == Role::Own     ? names_.MayOwn(name)
                                             : role == Role::Final ? names_.IsFinal(name)
                                                                   : true);
    if (!allowed) {
        throw std::logic_error("'" + name + "' is not a name of the set of files that starts with '" +
                               names_.stem + "' in the role it is given");
    }
    return rest;
}

void PublicationJournal::Append(const std::string& text)
{
    const off_t before = ::lseek(fd_, 0, SEEK_END);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            lastError_ = n < 0 ? errno : EIO;
            // Part of a record would run into the next one written; a
            // journal that cannot even be cut back is refused when read.
            if (before >= 0) {
                [[maybe_unused]] const int cut = ::ftruncate(fd_, before);
            }
            throw std::runtime_error(FileError("could not write", name_, lastError_));
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd_) != 0) {
        lastError_ = errno;
        throw std::runtime_error(FileError("could not write", name_, lastError_));
    }
}

void PublicationJournal::RecordOwned(const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& name : names) text += "own " + Rest(name, Role::Own) + "\n";
    Append(text);
}

void PublicationJournal::RecordMade(const std::string& name, const FileId& id)
{
    Append("made " + Rest(name, Role::Own) + " " + IdText(id) + "\n");
}

void PublicationJournal::RecordMoves(const std::vector<Move>& moves)
{
    std::string text;
    for (const auto& move : moves) {
        const std::string final = Rest(move.final, Role::Final);
        if (move.staged != Names::Temporary(move.final) ||
            (move.earlier && !names_.IsKeptNameOf(move.kept, move.final))) {
            throw std::logic_error("'" + move.staged + "' to '" + move.final + "' is no move of its set");
        }
        text += "move " + Rest(move.staged, Role::Own) + " " + final + " " + IdText(move.newFile);
        text += move.earlier ? " " + Rest(move.kept, Role::Any) + " " + IdText(*move.earlier) : " - -";
        text += "\n";
    }
    // The moves begin only once this line is on disk: a journal without it
    // tells of no move at all, however many move lines made it.
    Append(text + "moving\n");
}

void PublicationJournal::RecordKept(size_t index, const std::string& kept)
{
    Append("keep " + std::to_string(index) + " " + Rest(kept, Role::Any) + "\n");
}

void PublicationJournal::RecordPhase(Phase phase)
{
    switch (phase) {
        case Phase::Moving:
            Append("moving\n");
            break;
        case Phase::Undoing:
            Append("undoing\n");
            break;
        case Phase::Undone:
            Append("undone\n");
            break;
        case Phase::Preparing:
            break;
    }
}

void SyncToDisk(const std::string& name, const bool folder)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : O_NOFOLLOW));
    const std::string what = folder ? " the folder" : "";
    if (fd < 0) throw std::runtime_error(FileError("could not open" + what, name, errno));
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    if (!synced) throw std::runtime_error(FileError("could not write" + what, name, error));
}

void PublicationJournal::SyncFolder() const
{
    SyncToDisk(Folder(name_), true);
}

int PublicationJournal::TrySyncFolder() const
{
    const int fd = ::open(Folder(name_).c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd < 0) return errno;
    const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return error;
}

std::string PublicationJournal::FolderName() const
{
    return Folder(name_);
}

void PublicationJournal::Remove()
{
    if (::unlink(name_.c_str()) != 0 && errno != ENOENT) {
        throw std::runtime_error(FileError("could not remove", name_, errno));
    }
    ::close(fd_);
    fd_ = -1;
}

}  // namespace Zelvor::BAM
