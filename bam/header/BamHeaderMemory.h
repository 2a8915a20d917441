#pragma once

#include <htslib/sam.h>

#include <memory>

#include "bam/header/BamHeader.h"

namespace Zelvor::BAM {

struct HtslibHeaderDeleter
{
    void operator()(sam_hdr_t* header) const noexcept
    {
        if (header != nullptr) sam_hdr_destroy(header);
    }
};

// Converts between the header model and htslib's header. Only the SAM text
// crosses over: the model is rebuilt from the text, and htslib's header
// (with its reference list) from the model's ToSam.
class BamHeaderMemory
{
public:
    // Not const: htslib renders its text on demand from the parsed lines.
    static BamHeader FromRawData(sam_hdr_t* rawHeader);
    static std::shared_ptr<sam_hdr_t> MakeRawHeader(const BamHeader& header);
};

}  // namespace Zelvor::BAM
