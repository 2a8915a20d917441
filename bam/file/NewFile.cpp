#include "bam/file/NewFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <htslib/hfile.h>

#include <cerrno>

namespace Zelvor::BAM {
namespace {

// The new file as an htslib stream; null (the file removed again) on failure.
hFILE* CreateNewStream(const std::string& name, AtItsName existing)
{
    const int fd = CreateNewFile(name, existing);
    if (fd < 0) return nullptr;
    hFILE* stream = hdopen(fd, "w");
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        ::unlink(name.c_str());
        errno = error;
    }
    return stream;
}

void Discard(hFILE* stream, const std::string& name)
{
    const int error = errno;
    hclose_abruptly(stream);
    ::unlink(name.c_str());
    errno = error;
}

}  // namespace

int CreateNewFile(const std::string& name, AtItsName existing)
{
    // Something may take the name again between the removal and the create;
    // a few rounds settle any honest race, and the create never opens what
    // it did not make.
    constexpr int attempts = 8;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return fd;
        // Only a file or a link is ever removed; a device, a pipe or a
        // directory named as an output stays, and the create fails.
        struct stat status{};
        if (::lstat(name.c_str(), &status) != 0) {
            if (errno == ENOENT) continue;
            return -1;
        }
        if (existing == AtItsName::Refuse || (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode))) {
            errno = S_ISDIR(status.st_mode) ? EISDIR : EEXIST;
            return -1;
        }
        if (::unlink(name.c_str()) != 0 && errno != ENOENT) return -1;
    }
    errno = EEXIST;
    return -1;
}

htsFile* CreateNewHtsFile(const std::string& name, const std::string& mode, AtItsName existing)
{
    hFILE* stream = CreateNewStream(name, existing);
    if (stream == nullptr) return nullptr;
    htsFile* file = hts_hopen(stream, name.c_str(), mode.c_str());
    if (file == nullptr) Discard(stream, name);
    return file;
}

BGZF* CreateNewBgzfFile(const std::string& name, const std::string& mode, AtItsName existing)
{
    hFILE* stream = CreateNewStream(name, existing);
    if (stream == nullptr) return nullptr;
    BGZF* file = bgzf_hopen(stream, mode.c_str());
    if (file == nullptr) Discard(stream, name);
    return file;
}

}  // namespace Zelvor::BAM
