#include "bam/file/PublicationJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "bam/file/FileError.h"

namespace Zelvor::BAM {
namespace {

const std::string header = "publication journal 1";
// A journal names a handful of files; anything far larger is not one.
constexpr off_t largestJournal = off_t{1} << 20;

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

std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::string Folder(const std::string& name)
{
    const std::filesystem::path parent = std::filesystem::path(name).parent_path();
    return parent.empty() ? "." : parent.string();
}

[[noreturn]] void NotAJournal(const std::string& name, const std::string& why)
{
    throw std::runtime_error(FileError("a publication journal is expected at", name, 0) + ", but it " + why);
}

// What the journal holds, up to its last whole line; `whole` is the length
// of that part.
PublicationJournal::Contents Parse(const std::string& name, const std::string& stem, const std::string& text,
                                   size_t* whole)
{
    using Contents = PublicationJournal::Contents;
    using Phase = PublicationJournal::Phase;
    Contents contents;
    const auto end = text.rfind('\n');
    *whole = end == std::string::npos ? 0 : end + 1;
    std::istringstream lines(text.substr(0, *whole));
    std::string line;
    if (!std::getline(lines, line) || line != header) NotAJournal(name, "does not start as one");
    const auto nameOf = [&](const std::string& rest) {
        if (!ValidRest(rest)) NotAJournal(name, "names a file outside its set: '" + rest + "'");
        return stem + rest;
    };
    while (std::getline(lines, line)) {
        const auto words = Words(line);
        const std::string kind = words.empty() ? "" : words[0];
        if (kind == "own" && words.size() == 2) {
            contents.owned.push_back(nameOf(words[1]));
        } else if (kind == "move" && words.size() == 6 && contents.phase == Phase::Preparing) {
            PublicationJournal::Move move;
            move.staged = nameOf(words[1]);
            move.final = nameOf(words[2]);
            if (!ParseId(words[3], &move.newFile)) NotAJournal(name, "holds a damaged line: " + line);
            if (words[4] != "-") {
                FileId earlier;
                if (!ParseId(words[5], &earlier)) NotAJournal(name, "holds a damaged line: " + line);
                move.earlier = earlier;
                move.kept = nameOf(words[4]);
            }
            contents.moves.push_back(std::move(move));
        } else if (kind == "keep" && words.size() == 3) {
            unsigned long long index = 0;
            if (!ParseNumber(words[1], &index) || index >= contents.moves.size() ||
                !contents.moves[index].earlier) {
                NotAJournal(name, "holds a damaged line: " + line);
            }
            contents.moves[index].kept = nameOf(words[2]);
        } else if (kind == "moving" && words.size() == 1 && contents.phase == Phase::Preparing) {
            contents.phase = Phase::Moving;
        } else if (kind == "undoing" && words.size() == 1 && contents.phase != Phase::Preparing) {
            contents.phase = Phase::Undoing;
        } else if (kind == "undone" && words.size() == 1 && contents.phase != Phase::Preparing) {
            contents.phase = Phase::Undone;
        } else {
            NotAJournal(name, "holds a line that is not one of its records: " + line);
        }
    }
    return contents;
}

}  // namespace

std::optional<FileId> FileIdOf(const std::string& name)
{
    struct stat status{};
    if (::lstat(name.c_str(), &status) != 0) {
        if (errno == ENOENT) return std::nullopt;
        throw std::runtime_error(FileError("could not look at", name, errno));
    }
    return FileId{status.st_dev, status.st_ino};
}

PublicationJournal PublicationJournal::Create(const std::string& name, const std::string& stem)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) throw std::runtime_error(FileError("could not create the publication journal", name, errno));
    PublicationJournal journal(name, stem, fd);
    journal.Append(header + "\n");
    journal.SyncFolder();
    return journal;
}

PublicationJournal PublicationJournal::Open(const std::string& name, const std::string& stem, Contents* contents)
{
    const int fd = ::open(name.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) NotAJournal(name, "is a symbolic link");
        throw std::runtime_error(FileError("could not open the publication journal", name, errno));
    }
    PublicationJournal journal(name, stem, fd);
    struct stat status{};
    if (::fstat(fd, &status) != 0) throw std::runtime_error(FileError("could not look at", name, errno));
    if (!S_ISREG(status.st_mode)) NotAJournal(name, "is not a regular file");
    if (status.st_size > largestJournal) NotAJournal(name, "is far larger than one");

    std::string text(static_cast<size_t>(status.st_size), '\0');
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(FileError("could not read", name, errno));
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    text.resize(done);
    size_t whole = 0;
    *contents = Parse(name, stem, text, &whole);
    // A line cut short by a kill would run into the next record.
    if (whole < text.size() && ::ftruncate(fd, static_cast<off_t>(whole)) != 0) {
        throw std::runtime_error(FileError("could not write", name, errno));
    }
    return journal;
}

PublicationJournal::PublicationJournal(PublicationJournal&& other) noexcept
    : name_(std::move(other.name_)), stem_(std::move(other.stem_)), fd_(other.fd_)
{
    other.fd_ = -1;
}

PublicationJournal& PublicationJournal::operator=(PublicationJournal&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        name_ = std::move(other.name_);
        stem_ = std::move(other.stem_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

PublicationJournal::~PublicationJournal()
{
    if (fd_ >= 0) ::close(fd_);
}

std::string PublicationJournal::Rest(const std::string& name) const
{
    const std::string rest = name.compare(0, stem_.size(), stem_) == 0 ? name.substr(stem_.size()) : "";
    if (!ValidRest(rest)) {
        throw std::logic_error("'" + name + "' is not a name of the set of files that starts with '" + stem_ + "'");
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
    if (::fsync(fd_) != 0) throw std::runtime_error(FileError("could not write", name_, errno));
}

void PublicationJournal::RecordOwned(const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& name : names) text += "own " + Rest(name) + "\n";
    Append(text);
}

void PublicationJournal::RecordMoves(const std::vector<Move>& moves)
{
    std::string text;
    for (const auto& move : moves) {
        text += "move " + Rest(move.staged) + " " + Rest(move.final) + " " + IdText(move.newFile);
        text += move.earlier ? " " + Rest(move.kept) + " " + IdText(*move.earlier) : " - -";
        text += "\n";
    }
    // The moves begin only once this line is on disk: a journal without it
    // tells of no move at all, however many move lines made it.
    Append(text + "moving\n");
}

void PublicationJournal::RecordKept(size_t index, const std::string& kept)
{
    Append("keep " + std::to_string(index) + " " + Rest(kept) + "\n");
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

void PublicationJournal::Remove()
{
    if (::unlink(name_.c_str()) != 0 && errno != ENOENT) {
        throw std::runtime_error(FileError("could not remove", name_, errno));
    }
    ::close(fd_);
    fd_ = -1;
}

}  // namespace Zelvor::BAM
