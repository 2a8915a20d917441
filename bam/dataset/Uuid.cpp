/*
 * Makes random UUID text from 16 bytes of the system's random device. GenerateUuid gets the
 * process-wide RandomSource from Source, fills its bytes, overwrites the version and variant bits
 * and then writes hex digits with hyphens. The device is opened on first use, and a failed open or
 * read leaves as an exception, so no UUID is made from partly filled bytes.
 */
#include "bam/dataset/Uuid.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace Zelvor::BAM::internal {
namespace {

constexpr const char* RANDOM_DEVICE = "/dev/urandom";

// The system random source, opened once and kept open until exit.
class RandomSource
{
public:
    // O_CLOEXEC keeps the descriptor from leaking into programs started through exec.
    RandomSource() : fd_{::open(RANDOM_DEVICE, O_RDONLY | O_CLOEXEC)}
    {
        if (fd_ < 0)
            throw std::system_error{errno, std::generic_category(),
                                    std::string{"could not open random source "} + RANDOM_DEVICE};
    }
    ~RandomSource() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    RandomSource(const RandomSource&) = delete;
    RandomSource& operator=(const RandomSource&) = delete;

    void Fill(uint8_t* data, size_t size) const
    {
        size_t done = 0;
        while (done < size) {
            // read may deliver fewer bytes than asked, so the loop goes on from where it stopped;
            // a call interrupted by a signal is simply repeated.
            const ssize_t n = ::read(fd_, data + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                throw std::system_error{errno, std::generic_category(),
                                        std::string{"could not read from random source "} + RANDOM_DEVICE};
            // Zero bytes would otherwise keep the loop running forever. read sets no errno in this
            // case, so EIO is given explicitly.
            if (n == 0)
                throw std::system_error{
                    EIO, std::generic_category(),
                    std::string{"could not read from random source "} + RANDOM_DEVICE + ": no data"};
            done += static_cast<size_t>(n);
        }
    }

private:
    int fd_;
};

// A constructor that throws leaves the static uninitialised, so a later call tries again.
const RandomSource& Source()
{
    static const RandomSource source;
    return source;
}

}  // namespace

std::string GenerateUuid()
{
    std::array<uint8_t, 16> bytes{};
    Source().Fill(bytes.data(), bytes.size());
    // The high half of byte 6 is replaced, so 0xAB becomes 0x4B. In byte 8 the top two bits are:
    // 0xFF becomes 0xBF, and its first digit is always 8, 9, a or b. The other 122 bits stay
    // random.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant

    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    // 32 hex digits and 4 hyphens.
    text.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += HEX[bytes[i] >> 4];
        text += HEX[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace Zelvor::BAM::internal
