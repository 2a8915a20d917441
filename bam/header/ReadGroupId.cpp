/*
 * Derives read-group ids from a movie name and read type by MD5, using htslib's implementation.
 */
#include "bam/header/ReadGroupId.h"

#include <htslib/hts.h>

#include <memory>
#include <stdexcept>

namespace Zelvor::BAM {

std::string MD5Hash(const std::string& text)
{
    // The unique_ptr frees the context on every way out.
    const std::unique_ptr<hts_md5_context, decltype(&hts_md5_destroy)> context{hts_md5_init(),
                                                                               &hts_md5_destroy};
    if (!context) throw std::runtime_error{"could not initialize MD5 context"};
    hts_md5_update(context.get(), text.data(), text.size());
    unsigned char digest[16];
    hts_md5_final(digest, context.get());
    // Holds 32 digits and the terminating null, which the returned string leaves out.
    char hex[33];
    hts_md5_hex(hex, digest);
    return std::string(hex, 32);
}

std::string MakeReadGroupId(const std::string& movieName, const std::string& readType)
{
    return MD5Hash(movieName + "//" + readType).substr(0, 8);
}

}  // namespace Zelvor::BAM
