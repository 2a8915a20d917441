/*
 * Keeps one temporary file whose name stays fixed while each write replaces its contents; the
 * destructor deletes it. A failed write aborts, so that no partial input goes on to a reader.
 */
#include "fuzz/FuzzInput.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <unistd.h>

#include <htslib/bgzf.h>

namespace Zelvor::Fuzz {

namespace {

std::string TempDirectory()
{
    if (::access("/dev/shm", W_OK) == 0) return "/dev/shm";
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

}  // namespace

FuzzFile::FuzzFile(const std::string& suffix)
{
    std::string pattern = TempDirectory() + "/morvane-fuzz-XXXXXX" + suffix;
    // mkstemps fills in the X's in place and needs the suffix length to leave the ending alone.
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
    if (fd < 0) throw std::runtime_error{"cannot create fuzz input file " + pattern};
    ::close(fd);
    name_ = pattern;
}

FuzzFile::~FuzzFile() { std::remove(name_.c_str()); }

void FuzzFile::WriteRaw(const uint8_t* data, const size_t size)
{
    FILE* out = std::fopen(name_.c_str(), "wb");
    if (!out) std::abort();
    if (size && std::fwrite(data, 1, size, out) != size) std::abort();
    if (std::fclose(out) != 0) std::abort();
}

void FuzzFile::WriteBgzf(const uint8_t* data, const size_t size)
{
    BGZF* out = bgzf_open(name_.c_str(), "wb1");
    if (!out) std::abort();
    if (size && bgzf_write(out, data, size) != static_cast<ssize_t>(size)) std::abort();
    // Closing flushes what is still buffered, so a write error may surface only here.
    if (bgzf_close(out) != 0) std::abort();
}

}  // namespace Zelvor::Fuzz
