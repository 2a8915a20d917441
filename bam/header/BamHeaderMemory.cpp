/*
 * Carries a BAM header between the model and htslib as SAM text, and reports a null header or text
 * htslib cannot parse as std::runtime_error.
 */
#include "bam/header/BamHeaderMemory.h"

#include <stdexcept>

namespace Zelvor::BAM {

BamHeader BamHeaderMemory::FromRawData(sam_hdr_t* rawHeader)
{
    if (rawHeader == nullptr) throw std::runtime_error{"invalid BAM header"};
    const char* text = sam_hdr_str(rawHeader);
    const auto length = sam_hdr_length(rawHeader);
    // A header without text gives an empty model; only a null pointer is an error.
    if (text == nullptr || length == 0) return BamHeader{};
    return BamHeader{std::string(text, length)};
}

std::shared_ptr<sam_hdr_t> BamHeaderMemory::MakeRawHeader(const BamHeader& header)
{
    const auto text = header.ToSam();
    sam_hdr_t* raw = sam_hdr_parse(text.size(), text.c_str());
    if (raw == nullptr) throw std::runtime_error{"could not convert BAM header text for htslib"};
    // The deleter frees the header with sam_hdr_destroy when its last owner goes.
    return std::shared_ptr<sam_hdr_t>{raw, HtslibHeaderDeleter{}};
}

}  // namespace Zelvor::BAM
