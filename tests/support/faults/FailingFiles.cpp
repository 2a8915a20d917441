// A library preloaded into a program under test (LD_PRELOAD) that makes some
// file operations fail as a full disk or a failing file system would, so that
// a test can pick the exact file and step that fails:
//
//   FAIL_WRITES_TO=text   every write to a file whose path contains `text`
//                         fails with ENOSPC ("No space left on device");
//   FAIL_WRITES_FROM=n    with FAIL_WRITES_TO: the first n-1 writes to such
//                         files pass, the nth and every later one fails, so
//                         that a test can make each write in turn the first
//                         to fail;
//   FAIL_FOLDER_SYNCS=n   the nth and every later fsync of a folder fails
//                         with EIO;
//   FAIL_RENAMES_TO=text  every rename onto a path that ends with `text`
//                         fails with EIO;
//   STOP_AT_RENAMES_TO=text
//                         before every rename onto a path that ends with
//                         `text` the process stops itself (SIGSTOP), so that
//                         a test can act at that exact step, signals above
//                         all. Once continued, the rename waits until the
//                         program has taken every SIGINT, SIGTERM and SIGHUP
//                         sent meanwhile, and 200 ms more, so that a program
//                         that would end on one of them ends before the
//                         rename rather than after it;
//   STOP_AFTER_CREATING=text
//                         once a file whose path ends with `text` has been
//                         created (an open with O_CREAT), the process stops
//                         itself (SIGSTOP), so that a test can, say, kill it
//                         at that exact step;
//   STOP_AT_UNLINKS_OF=text
//                         before every removal (unlink) of a path that ends
//                         with `text` the process stops itself (SIGSTOP);
//   FAIL_LINKS=1          every hard link fails with EPERM, as on a file
//                         system that has none;
//   FAIL_EXCHANGES=1      every swap of two names in one step
//                         (renameat2 with RENAME_EXCHANGE) fails with
//                         EINVAL, as on a file system that has none, before
//                         any other setting is looked at;
//   FAIL_THREADS_FROM=N   starting a thread fails with EAGAIN, as at the
//                         system's limit of threads, once the process has N
//                         threads.
//
// Everything else passes straight through to the C library.

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <unistd.h>
#include <atomic>

namespace {

template <typename Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The number a setting holds; 0 when it is not set.
long NumberSetting(const char* setting)
{
    const char* text = getenv(setting);
    return text == nullptr ? 0 : strtol(text, nullptr, 10);
}

// Whether this is the nth or a later of the calls counted by `count`, n
// being the setting's number (1 when it is not set).
bool FromNth(std::atomic<long>& count, const char* setting)
{
    const long from = NumberSetting(setting);
    return ++count >= (from < 1 ? 1 : from);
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
    if (strstr(path, text) == nullptr) return false;
    static std::atomic<long> writes{0};
    return FromNth(writes, "FAIL_WRITES_FROM");
}

bool FolderSyncFails(int fd)
{
    if (NumberSetting("FAIL_FOLDER_SYNCS") < 1) return false;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    static std::atomic<long> syncs{0};
    return FromNth(syncs, "FAIL_FOLDER_SYNCS");
}

bool EndsWithSetting(const char* path, const char* setting)
{
    const char* text = getenv(setting);
    if (text == nullptr || *text == '\0' || path == nullptr) return false;
    const size_t length = strlen(path);
    const size_t tail = strlen(text);
    return length >= tail && strcmp(path + length - tail, text) == 0;
}

bool RenameFails(const char* to) { return EndsWithSetting(to, "FAIL_RENAMES_TO"); }

bool StopSignalPending()
{
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 ||
           sigismember(&pending, SIGHUP) == 1;
}

void StopBeforeRename(const char* to)
{
    if (!EndsWithSetting(to, "STOP_AT_RENAMES_TO")) return;
    kill(getpid(), SIGSTOP);
    // Blocked in every thread, the signals stay pending until the program's
    // own watcher takes them.
    for (int waited = 0; waited < 10000 && StopSignalPending(); ++waited) usleep(1000);
    usleep(200000);
}

void StopBeforeUnlink(const char* path)
{
    if (EndsWithSetting(path, "STOP_AT_UNLINKS_OF")) kill(getpid(), SIGSTOP);
}

bool LinksFail()
{
    const char* setting = getenv("FAIL_LINKS");
    return setting != nullptr && strcmp(setting, "1") == 0;
}

bool ExchangesFail()
{
    const char* setting = getenv("FAIL_EXCHANGES");
    return setting != nullptr && strcmp(setting, "1") == 0;
}

bool ThreadsFail()
{
    const char* setting = getenv("FAIL_THREADS_FROM");
    if (setting == nullptr || *setting == '\0') return false;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return false;
    long threads = 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.') ++threads;
    }
    closedir(tasks);
    return threads >= atol(setting);
}

// Opens through the C library's own function of that name.
template <typename Open>
int OpenAndMaybeStop(const char* name, const char* path, int flags, mode_t mode)
{
    static const auto next = Next<Open>(name);
    const int fd = next(path, flags, mode);
    if (fd >= 0 && (flags & O_CREAT) != 0 && EndsWithSetting(path, "STOP_AFTER_CREATING")) kill(getpid(), SIGSTOP);
    return fd;
}

mode_t ModeOf(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto next = Next<Create>("pthread_create");
    if (ThreadsFail()) return EAGAIN;
    return next(thread, attributes, start, argument);
}

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return OpenAndMaybeStop<int (*)(const char*, int, ...)>("open", path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return OpenAndMaybeStop<int (*)(const char*, int, ...)>("open64", path, flags, mode);
}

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

int fsync(int fd)
{
    if (FolderSyncFails(fd)) {
        errno = EIO;
        return -1;
    }
    static const auto next = Next<int (*)(int)>("fsync");
    return next(fd);
}

int rename(const char* from, const char* to)
{
    StopBeforeRename(to);
    if (RenameFails(to)) {
        errno = EIO;
        return -1;
    }
    static const auto next = Next<int (*)(const char*, const char*)>("rename");
    return next(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    StopBeforeRename(to);
    if (RenameFails(to)) {
        errno = EIO;
        return -1;
    }
    static const auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
    return next(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    if ((flags & RENAME_EXCHANGE) != 0 && ExchangesFail()) {
        errno = EINVAL;
        return -1;
    }
    StopBeforeRename(to);
    if (RenameFails(to)) {
        errno = EIO;
        return -1;
    }
    static const auto next = Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return next(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to)
{
    if (LinksFail()) {
        errno = EPERM;
        return -1;
    }
    static const auto next = Next<int (*)(const char*, const char*)>("link");
    return next(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    if (LinksFail()) {
        errno = EPERM;
        return -1;
    }
    static const auto next = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
    return next(fromDir, from, toDir, to, flags);
}

int unlink(const char* path)
{
    StopBeforeUnlink(path);
    static const auto next = Next<int (*)(const char*)>("unlink");
    return next(path);
}

int unlinkat(int dir, const char* path, int flags)
{
    StopBeforeUnlink(path);
    static const auto next = Next<int (*)(int, const char*, int)>("unlinkat");
    return next(dir, path, flags);
}

}  // extern "C"
