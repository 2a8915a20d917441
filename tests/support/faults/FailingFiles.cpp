// A library preloaded into a program under test (LD_PRELOAD) that makes some
// file operations fail as a full disk or a failing file system would, so that
// a test can pick the exact file and step that fails:
//
//   FAIL_WRITES_TO=text   every write to a file whose path contains `text`
//                         fails with ENOSPC ("No space left on device");
//   FAIL_RENAMES_TO=text  every rename onto a path that ends with `text`
//                         fails with EIO.
//
// Everything else passes straight through to the C library.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

template <typename Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool WriteFails(int fd)
{
    const char* text = getenv("FAIL_WRITES_TO");
    if (text == nullptr || *text == '\0' || fd <= 2) return false;
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    return strstr(path, text) != nullptr;
}

bool RenameFails(const char* to)
{
    const char* text = getenv("FAIL_RENAMES_TO");
    if (text == nullptr || *text == '\0' || to == nullptr) return false;
    const size_t length = strlen(to);
    const size_t tail = strlen(text);
    return length >= tail && strcmp(to + length - tail, text) == 0;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t size)
{
    if (WriteFails(fd)) {
        errno = ENOSPC;
        return -1;
    }
    static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
    return next(fd, data, size);
}

ssize_t writev(int fd, const struct iovec* vectors, int count)
{
    if (WriteFails(fd)) {
        errno = ENOSPC;
        return -1;
    }
    static const auto next = Next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    return next(fd, vectors, count);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    if (WriteFails(fd)) {
        errno = ENOSPC;
        return -1;
    }
    static const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return next(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset)
{
    if (WriteFails(fd)) {
        errno = ENOSPC;
        return -1;
    }
    static const auto next = Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    return next(fd, data, size, offset);
}

int rename(const char* from, const char* to)
{
    if (RenameFails(to)) {
        errno = EIO;
        return -1;
    }
    static const auto next = Next<int (*)(const char*, const char*)>("rename");
    return next(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    if (RenameFails(to)) {
        errno = EIO;
        return -1;
    }
    static const auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
    return next(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    if (RenameFails(to)) {
        errno = EIO;
        return -1;
    }
    static const auto next = Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return next(fromDir, from, toDir, to, flags);
}

}  // extern "C"
