/*
 * Keeps a small text journal on disk that tells how far a set of file moves has gone, so that an
 * interrupted set can be completed or undone later. Create writes the header under a staged name
 * and renames it into place; RecordMoves and RecordPhase then add lines through Append, which
 * syncs them before returning. Open goes the other way: it checks the file's kind, owner,
 * permissions and size, lets Parse turn the text into moves and a phase, and cuts off an
 * unfinished last line. Each file is recorded by the identity FileIdOf reads, written by IdText
 * and read back by ParseId.
 */
#include "bam/file/PublicationJournal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "bam/file/FileError.h"

namespace Zelvor::BAM {
namespace {

// Parse compares the first line with this text exactly, so a change to the records needs a new
// number here and the old header added to earlierHeaders.
const std::string header = "publication journal 3";
// What an earlier version kept beside the outputs starts with one of these.
const std::vector<std::string> earlierHeaders = {"publication journal 1", "publication journal 2"};
// A journal names a handful of files; anything far larger is not one.
constexpr off_t largestJournal = off_t{1} << 20;

std::string IdText(const FileId& id)
{
    std::string text = std::to_string(static_cast<unsigned long long>(id.device)) + ":" +
                       std::to_string(static_cast<unsigned long long>(id.inode));
    if (id.hasBirth) {
        char nanoseconds[16];
        // Padded to nine digits because ParseId takes no other length: 5 s and 1200 ns become
        // ":5.000001200". Unpadded, "5.1200" could not be told from a decimal fraction.
        std::snprintf(nanoseconds, sizeof nanoseconds, "%09u", static_cast<unsigned>(id.birthNanoseconds));
        text += ":" + std::to_string(static_cast<long long>(id.birthSeconds)) + "." + nanoseconds;
    }
    return text;
}

bool ParseNumber(const std::string& text, unsigned long long* value)
{
    // std::stoull alone would take leading blanks and a sign, so anything but digits is refused
    // first. Twenty digits is the length of the largest 64-bit number; a larger number of that
    // length makes stoull throw, which also ends in false.
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    try {
        *value = std::stoull(text);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// device:inode, then :seconds.nanoseconds of the birth time where there is one.
bool ParseId(const std::string& text, FileId* id)
{
    // "2049:77" gives two parts and "2049:77:5.000001200" three. A doubled or trailing colon
    // leaves an empty part, which is refused by the count or by ParseNumber.
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if ((parts.size() != 2 && parts.size() != 3) || !ParseNumber(parts[0], &device) ||
        !ParseNumber(parts[1], &inode)) {
        return false;
    }
    // Filled apart from the caller's id, which stays untouched when the text is refused.
    FileId parsed;
    parsed.device = static_cast<dev_t>(device);
    parsed.inode = static_cast<ino_t>(inode);
    if (parts.size() == 3) {
        const auto dot = parts[2].find('.');
        unsigned long long seconds = 0;
        unsigned long long nanoseconds = 0;
        // Exactly nine digits after the dot also keeps the nanoseconds below 1000000000, so the
        // cast to 32 bits loses nothing.
        if (dot == std::string::npos || parts[2].size() - dot - 1 != 9 ||
            !ParseNumber(parts[2].substr(0, dot), &seconds) || !ParseNumber(parts[2].substr(dot + 1), &nanoseconds) ||
            seconds > static_cast<unsigned long long>(INT64_MAX)) {
            return false;
        }
        parsed.hasBirth = true;
        parsed.birthSeconds = static_cast<int64_t>(seconds);
        parsed.birthNanoseconds = static_cast<uint32_t>(nanoseconds);
    }
    *id = parsed;
    return true;
}

// The fields of a record, which are written one space apart; any other
// spacing makes an empty field, and the line is no record.
std::vector<std::string> Words(const std::string& line)
{
    // Holds at least one word, even for an empty line, so Parse may look at words[0] unchecked.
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
    // A text shorter than the start compares unequal and does not throw.
    return text.compare(0, start.size(), start) == 0;
}

std::string Folder(const std::string& name)
{
    // A bare name such as "run.journal" has no parent; "." stands for it so that the result can be
    // opened and synced.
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

// The whole text of an open file, which is no larger than a journal.
std::string ReadAll(int fd, const std::string& name, off_t size)
{
    std::string text(static_cast<size_t>(size), '\0');
    // pread may return less than was asked, so the loop goes on from what has arrived. Reaching
    // the end early, when the file shrank after its size was taken, cuts the text to the bytes
    // read.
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

}  // namespace

std::string Escaped(const std::string& text)
{
    std::string shown;
    for (const char c : text) {
        // As a signed char, a byte from 0x80 up would be negative and print as more than two hex
        // digits. A tab comes out as \x09.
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

bool PublicationJournal::Names::IsFinal(const std::string& name) const
{
    // The stem is checked first, as substr would throw on a name shorter than it.
    return StartsWith(name, stem) &&
           std::find(finals.begin(), finals.end(), name.substr(stem.size())) != finals.end();
}

// Runs as a small state machine. Move lines count only while Preparing; "moving" ends that phase,
// and "undoing" and "undone" are taken only after it. Move lines without a closing "moving" are
// returned, but with the phase still Preparing.
PublicationJournal::Contents PublicationJournal::Parse(const std::string& name, const Names& names,
                                                       const std::string& text)
{
    Contents contents;
    // Only text up to the last newline is read. In "publication journal 3\nmov" the newline is at
    // 21, so whole is 22 and "mov" is ignored.
    const auto end = text.rfind('\n');
    const size_t whole = end == std::string::npos ? 0 : end + 1;
    size_t at = 0;
    size_t lineNumber = 0;
    const auto nextLine = [&](std::string* line) {
        if (at >= whole) return false;
        // Always finds one, since the text before whole ends in a newline.
        const size_t newline = text.find('\n', at);
        *line = text.substr(at, newline - at);
        at = newline + 1;
        ++lineNumber;
        return true;
    };
    std::string line;
    if (!nextLine(&line) || line != header) NotAJournal(name, "does not start as one");
    // Captures by reference, so the message shows the line being read when it is called, escaped
    // because a damaged file may hold any bytes.
    const auto refuse = [&](const std::string& why) {
        throw std::runtime_error(FileError("a publication journal is expected at", name, 0) +
                                 ", but its line " + std::to_string(lineNumber) + " ('" + Escaped(line) +
                                 "') " + why);
    };
    std::set<std::string> finals;
    while (nextLine(&line)) {
        const auto words = Words(line);
        const std::string& kind = words[0];
        // A full line reads "move .bam 2049:77:5.000001200 -": the final name without its stem,
        // the new file, and the earlier file or "-" for none.
        if (kind == "move" && words.size() == 4 && contents.phase == Phase::Preparing) {
            Move move;
            move.final = names.stem + words[1];
            if (std::find(names.finals.begin(), names.finals.end(), words[1]) == names.finals.end())
                refuse("names a file that is no output of this prefix");
            if (!finals.insert(move.final).second) refuse("names a file that an earlier line moves already");
            if (!ParseId(words[2], &move.newFile)) refuse("is damaged");
            if (words[3] != "-") {
                FileId earlier;
                if (!ParseId(words[3], &earlier)) refuse("is damaged");
                move.earlier = earlier;
            }
            contents.moves.push_back(std::move(move));
        } else if (kind == "moving" && words.size() == 1 && contents.phase == Phase::Preparing) {
            contents.phase = Phase::Moving;
        } else if (kind == "undoing" && words.size() == 1 && contents.phase != Phase::Preparing) {
            // Taken again after an earlier "undoing" or "undone", so an undo that is started over
            // may append its line once more.
            contents.phase = Phase::Undoing;
        } else if (kind == "undone" && words.size() == 1 && contents.phase != Phase::Preparing) {
            contents.phase = Phase::Undone;
        } else {
            refuse("is not one of its records");
        }
    }
    return contents;
}

std::optional<FileId> FileIdOf(const std::string& name, mode_t* mode)
{
    struct statx status
    {
    };
    // Looks at a link itself, not at what it leads to.
    if (::statx(AT_FDCWD, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MODE | STATX_INO | STATX_BTIME,
                &status) != 0) {
        // Only a missing name counts as nothing there; any other failure throws, so that it is not
        // mistaken for an absent file.
        if (errno == ENOENT) return std::nullopt;
        throw std::runtime_error(FileError("could not look at", name, errno));
    }
    FileId id;
    id.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    id.inode = static_cast<ino_t>(status.stx_ino);
    // The mask tells whether the file system gave a birth time. Without this check zeros would
    // pass for a real one, and FileId's comparison would no longer fall back to device and inode
    // alone.
    if ((status.stx_mask & STATX_BTIME) != 0) {
        id.hasBirth = true;
        id.birthSeconds = status.stx_btime.tv_sec;
        id.birthNanoseconds = status.stx_btime.tv_nsec;
    }
    if (mode) *mode = status.stx_mode;
    return id;
}

// Mode 0600 or 0644 passes, 0664 and 0666 do not. The message says that nothing was changed, so
// callers must check before they change anything.
void PublicationJournal::CheckWriters(const std::string& what, const std::string& name, uid_t owner, mode_t mode)
{
    const auto refuse = [&](const std::string& why) {
        throw std::runtime_error(what + " '" + name + "' " + why +
                                 ", and only one that no one else could have written is acted on; nothing was "
                                 "changed");
    };
    if (owner != ::geteuid()) refuse("belongs to another user (uid " + std::to_string(owner) + ")");
    if ((mode & S_IWOTH) != 0) refuse("may be written by any user");
    if ((mode & S_IWGRP) != 0) refuse("may be written by its group");
}

bool PublicationJournal::IsJournalBeingCreated(const std::string& text)
{
    // The arguments are turned round on purpose: the text must be a start of the header line.
    // Empty text and "publ" pass; a header followed by a record does not.
    return text.size() <= header.size() + 1 && StartsWith(header + "\n", text);
}

bool PublicationJournal::IsEarlierVersions(const std::string& name)
{
    // A pipe or a device at the name would block the open or the read: only
    // a regular file is ever opened, and without waiting.
    struct stat named
    {
    };
    if (::lstat(name.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
    // The name may lead elsewhere since lstat looked, so the flags still refuse a link and keep a
    // pipe from blocking. A file that cannot be opened or read is reported as no journal.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    std::string start(64, '\0');
    const ssize_t n = ::pread(fd, start.data(), start.size(), 0);
    ::close(fd);
    if (n <= 0) return false;
    start.resize(static_cast<size_t>(n));
    // The newline is part of the match, or "publication journal 10" would pass for "publication
    // journal 1".
    return std::any_of(earlierHeaders.begin(), earlierHeaders.end(),
                       [&start](const std::string& h) { return StartsWith(start, h + "\n"); });
}

PublicationJournal PublicationJournal::Create(const std::string& name, const Names& names)
{
    const std::string staged = StagedName(name);
    // O_EXCL makes a leftover staged file an error. Mode 0600 gives group and others no write
    // access, as CheckWriters demands when the journal is opened again.
    const int fd = ::open(staged.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error(FileError("could not create the publication journal", staged, errno));
    // Owns the descriptor from here on and closes it when a later step throws.
    PublicationJournal journal(name, names, fd);
    // Tells the cleanup which name is this journal's. Removing `name` after a failed rename could
    // delete a journal that was there before.
    bool inPlace = false;
    try {
        journal.Append(header + "\n");
        // Append has synced the header by now, so the final name never leads to unsynced contents.
        // RENAME_NOREPLACE fails where a plain rename would replace an existing file.
        if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0) {
            throw std::runtime_error(
                FileError("could not move the publication journal into place at", name, errno));
        }
        inPlace = true;
        // Syncing the file does not cover its new name, which is an entry of the folder.
        SyncToDisk(Folder(name), true);
    } catch (...) {
        ::unlink((inPlace ? name : staged).c_str());
        throw;
    }
    return journal;
}

PublicationJournal PublicationJournal::Open(const std::string& name, const Names& names, Contents* contents)
{
    struct stat named
    {
    };
    if (::lstat(name.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        NotAJournal(name, S_ISLNK(named.st_mode) ? "is a symbolic link" : "is not a regular file");
    }
    // Opened for writing too, since a cut-off line is removed below and later records are appended
    // through this descriptor.
    const int fd = ::open(name.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) NotAJournal(name, "is a symbolic link");
        throw std::runtime_error(FileError("could not open the publication journal", name, errno));
    }
    PublicationJournal journal(name, names, fd);
    struct stat status{};
    // Asked of the open descriptor, so the checks hold for the very file that is read, even if the
    // name was changed after lstat.
    if (::fstat(fd, &status) != 0) throw std::runtime_error(FileError("could not look at", name, errno));
    if (!S_ISREG(status.st_mode)) NotAJournal(name, "is not a regular file");
    CheckWriters("the publication journal", name, status.st_uid, status.st_mode);
    if (status.st_size > largestJournal) NotAJournal(name, "is far larger than one");

    const std::string text = ReadAll(fd, name, status.st_size);
    *contents = Parse(name, names, text);
    // A line cut short by a kill would run into the next record.
    const size_t whole = text.rfind('\n') + 1;
    // Comes after Parse, so a refused journal is left as it was found.
    if (whole < text.size() && ::ftruncate(fd, static_cast<off_t>(whole)) != 0) {
        throw std::runtime_error(FileError("could not write", name, errno));
    }
    return journal;
}

PublicationJournal::PublicationJournal(PublicationJournal&& other) noexcept
    : name_(std::move(other.name_)), names_(std::move(other.names_)), fd_(other.fd_)
{
    // Leaves one owner of the descriptor; otherwise both destructors would close it.
    other.fd_ = -1;
}

PublicationJournal& PublicationJournal::operator=(PublicationJournal&& other) noexcept
{
    // Assigning a journal to itself would otherwise close the descriptor it goes on using.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        name_ = std::move(other.name_);
        names_ = std::move(other.names_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

PublicationJournal::~PublicationJournal()
{
    // Closes the descriptor but leaves the file on disk, where a later run can find it; deleting
    // it is left to Remove.
    if (fd_ >= 0) ::close(fd_);
}

std::string PublicationJournal::Rest(const std::string& name) const
{
    // Refusing a foreign name here keeps out a record that Parse would reject on reading.
    if (!names_.IsFinal(name)) {
        throw std::logic_error("'" + name + "' is no final name of the set of files that starts with '" +
                               names_.stem + "'");
    }
    return name.substr(names_.stem.size());
}

void PublicationJournal::Append(const std::string& text)
{
    // The length to cut back to if a write fails partway; -1 when it cannot be told, and then
    // nothing is cut.
    const off_t before = ::lseek(fd_, 0, SEEK_END);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved before ftruncate, which may change errno. A write of zero bytes sets no errno,
            // so EIO stands in for it.
            const int error = n < 0 ? errno : EIO;
            // Part of a record would run into the next one written; a
            // journal that cannot even be cut back is refused when read.
            if (before >= 0) {
                [[maybe_unused]] const int cut = ::ftruncate(fd_, before);
            }
            throw std::runtime_error(FileError("could not write", name_, error));
        }
        done += static_cast<size_t>(n);
    }
    // Callers take the step a record announces once this returns, so the record has to be on disk
    // by then.
    if (::fsync(fd_) != 0) throw std::runtime_error(FileError("could not write", name_, errno));
}

void PublicationJournal::RecordMoves(const std::vector<Move>& moves)
{
    // Gathered in full before anything is written, so a name that Rest refuses leaves the journal
    // unchanged.
    std::string text;
    for (const auto& move : moves) {
        text += "move " + Rest(move.final) + " " + IdText(move.newFile) + " " +
                (move.earlier ? IdText(*move.earlier) : "-") + "\n";
    }
    // The moves begin only once this line is on disk: a journal without it
    // tells of no move at all, however many move lines made it.
    Append(text + "moving\n");
}

// RecordMoves already ends with "moving", and Parse refuses a second such line, so Phase::Moving
// must not be recorded after it. Preparing has no line: it is what a journal without a phase
// record means.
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
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (folder ? O_DIRECTORY : O_NOFOLLOW));
    const std::string what = folder ? " the folder" : "";
    if (fd < 0) throw std::runtime_error(FileError("could not open" + what, name, errno));
    // errno is looked at only when fsync has failed, so an old EINVAL cannot count as success.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    // Kept because close may overwrite errno before the message is made.
    const int error = errno;
    ::close(fd);
    if (!synced) throw std::runtime_error(FileError("could not write" + what, name, error));
}

void PublicationJournal::Remove()
{
    // A journal already gone counts as removed. On any other failure the descriptor stays open and
    // the journal can still be written to.
    if (::unlink(name_.c_str()) != 0 && errno != ENOENT) {
        throw std::runtime_error(FileError("could not remove", name_, errno));
    }
    ::close(fd_);
    // Keeps the destructor from closing the number again, which may belong to another file by
    // then. Nothing can be recorded after this.
    fd_ = -1;
}

}  // namespace Zelvor::BAM
