/*
 * Writes raw bytes and the index header to a BGZF stream, turning a failed write into an
 * exception.
 */
#include "bam/index/ZviFormat.h"

#include <cerrno>
#include <stdexcept>

namespace Zelvor::BAM {

void bgzf_write_safe(BGZF* fp, const void* data, size_t length)
{
    // Cleared so that the exception does not carry a value left by an earlier call.
    errno = 0;
    if (bgzf_write(fp, data, length) < 0) {
        throw BgzfWriteError{"Non-zero returned from bgzf_write(). Out of disk space?", errno};
    }
}

void WriteZviHeader(BGZF* fp, uint32_t version, uint16_t sections, uint32_t numReads)
{
    bgzf_write_safe(fp, ZviFormat::Magic, sizeof(ZviFormat::Magic));
    WriteLittleEndian(fp, version);
    WriteLittleEndian(fp, sections);
    WriteLittleEndian(fp, numReads);
    // Fills the header up to HeaderSize: 4 + 4 + 2 + 4 + 18 = 32 bytes.
    const char reserved[ZviFormat::ReservedSize] = {};
    bgzf_write_safe(fp, reserved, sizeof(reserved));
}

}  // namespace Zelvor::BAM
