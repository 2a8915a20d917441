/*
 * Computes the uncompressed size of a header or record from its fields alone, so that a writer can
 * tell where the next record will start.
 */
#include "bam/index/BamStreamPositions.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "bam/header/BamHeaderMemory.h"

namespace Zelvor::BAM {

int64_t EncodedHeaderSize(const BamHeader& header)
{
    const auto raw = BamHeaderMemory::MakeRawHeader(header);
    const size_t textLength = sam_hdr_length(raw.get());
    if (textLength == SIZE_MAX) throw std::runtime_error{"null header"};
    // Magic, text length and reference count take four bytes each.
    auto size = static_cast<int64_t>(12 + textLength);
    const int numReferences = sam_hdr_nref(raw.get());
    for (int i = 0; i < numReferences; ++i) {
        // Two four-byte lengths and the NUL make 9, so "chr1" adds 13.
        size += 9 + static_cast<int64_t>(std::strlen(sam_hdr_tid2name(raw.get(), i)));
    }
    return size;
}

int64_t EncodedRecordSize(const bam1_t& record)
{
    int64_t size = 4 + 32 + record.l_data - record.core.l_extranul;
    // The placeholder's two operations take 8 bytes; the tag's name, type, element type and count
    // take another 8.
    if (record.core.n_cigar > 0xFFFF) size += 16;
    return size;
}

}  // namespace Zelvor::BAM
