/*
 * Makes, finds, checks, empties and removes the folders in which a publication builds its files.
 * Make and Find share one naming rule, the prefix, a marker and six characters, so a later run can
 * find what an earlier one left. Clearing up takes two steps: Empty deletes what its callback
 * allows and reports the rest, then Remove takes that report to explain a folder that would not
 * go. Failures throw, except in Remove, which adds a warning, and TrySync, which returns the error
 * number.
 */
#include "bam/file/StagingFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "bam/file/FileError.h"
#include "bam/file/PublicationJournal.h"

namespace Zelvor::BAM::StagingFolder {
namespace {

const std::string marker = ".staging.";
// As mkdtemp fills in the template's last six characters.
constexpr size_t uniqueLength = 6;

// The folder to open for a prefix: "out/run" gives "out", "/run" gives "/" and a bare "run" gives
// ".".
std::string FolderOf(const std::string& prefix)
{
    const auto slash = prefix.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : prefix.substr(0, slash);
}

bool IsMadeName(const std::string& name, const std::string& start)
{
    // The length is compared first, so the suffix is exactly six characters: for the start
    // "run.staging." (12 characters) a name must have 18.
    if (name.size() != start.size() + uniqueLength || name.compare(0, start.size(), start) != 0) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(start.size()), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

struct DirCloser
{
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::string LastPart(const std::string& prefix)
{
    const auto slash = prefix.rfind('/');
    return slash == std::string::npos ? prefix : prefix.substr(slash + 1);
}

std::string Make(const std::string& prefix)
{
    const std::string pattern = prefix + marker + std::string(uniqueLength, 'X');
    std::string name = pattern;
    // mkdtemp writes the made name into the buffer it is given, so the pattern is kept apart for
    // the error message.
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error(FileError("could not make the staging folder", pattern, errno));
    }
    // mkdtemp asks for 0700, which the umask may narrow further; nothing
    // but the owner's full access will do.
    if (::chmod(name.c_str(), S_IRWXU) != 0) {
        // Saved before rmdir, which may set errno itself.
        const int error = errno;
        ::rmdir(name.c_str());
        throw std::runtime_error(FileError("could not make the staging folder", name, error));
    }
    return name;
}

std::vector<std::string> Find(const std::string& prefix)
{
    const std::string folder = FolderOf(prefix);
    const std::string start = LastPart(prefix) + marker;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) throw std::runtime_error(FileError("could not read the folder", folder, errno));
    std::vector<std::string> found;
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (!IsMadeName(name, start)) continue;
        // Built from the prefix as the caller wrote it: with "out/run", the entry
        // "run.staging.Ab12Cd" loses its first 12 - 9 = 3 characters and becomes
        // "out/run.staging.Ab12Cd".
        const std::string path = prefix + name.substr(start.size() - marker.size());
        struct stat status
        {
        };
        // lstat does not follow links, so a link to a folder is not taken for one; an entry that
        // has vanished since is passed over.
        if (::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) found.push_back(path);
    }
    std::sort(found.begin(), found.end());
    return found;
}

void CheckOwner(const std::string& folder)
{
    struct stat status
    {
    };
    if (::lstat(folder.c_str(), &status) != 0) throw std::runtime_error(FileError("could not look at", folder, errno));
    PublicationJournal::CheckWriters("the staging folder", folder, status.st_uid, status.st_mode);
}

Contents Empty(const std::string& folder, const std::string& journal,
               const std::function<bool(const std::string&)>& mayRemove)
{
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) throw std::runtime_error(FileError("could not read the folder", folder, errno));
    // The names are gathered before anything is unlinked, as readdir makes no promise about
    // entries removed while it runs.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(folder + "/" + name);
    }
    std::sort(names.begin(), names.end());
    Contents contents;
    for (const auto& name : names) {
        // Compared as a whole path, so the journal must be spelled as folder, "/" and name to be
        // spared. It appears in none of the lists.
        if (name == journal) continue;
        struct stat status
        {
        };
        if (::lstat(name.c_str(), &status) != 0) continue;
        // A link is a file's earlier name moved in; removing it touches nothing it leads to.
        if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
            contents.others.push_back(name);
        } else if (!mayRemove(name)) {
            contents.kept.push_back(name);
        } else if (::unlink(name.c_str()) == 0) {
            contents.removed.push_back(name);
        }
    }
    return contents;
}

void Remove(const std::string& folder, const Contents& contents, std::vector<std::string>* warnings)
{
    // A folder that is already gone counts as removed.
    if (::rmdir(folder.c_str()) == 0 || errno == ENOENT) return;
    std::string held;
    for (const auto* names : {&contents.kept, &contents.others}) {
        for (const auto& name : *names) held += (held.empty() ? "" : ", ") + Escaped(name);
    }
    warnings->push_back("The staging folder " + folder + " is left, as it still holds " +
                        (held.empty() ? std::string("what could not be removed") : held) +
                        ": remove it once nothing in it is needed");
}

int TrySync(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd < 0) return errno;
    // EINVAL means the file system cannot sync a folder, which is not counted as a failure. The
    // result is taken before close can change errno.
    const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return error;
}

}  // namespace Zelvor::BAM::StagingFolder
