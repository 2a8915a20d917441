#include "bam/file/BgzfReadHandle.h"

#include <htslib/hfile.h>

namespace Zelvor::BAM {

// Resets the errors held by the stream and its file before closing; null counts as closed.
bool CloseBgzfReader(BGZF* bgzf)
{
    if (bgzf == nullptr) return true;
    if (bgzf->fp != nullptr) hclearerr(bgzf->fp);
    bgzf->errcode = 0;
    return bgzf_close(bgzf) == 0;
}

}  // namespace Zelvor::BAM
