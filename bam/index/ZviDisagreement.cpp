/*
 * Words the refusals of input indexes and decides whether two virtual offsets mean the same
 * record.
 */
#include "bam/index/ZviDisagreement.h"

#include "bam/file/FileUtils.h"
#include "bam/index/ZviRawData.h"

namespace Zelvor::BAM {

std::string ZviIndexAdvice()
{
    return " (the BAM file may be sound: run without the white list or dataset filter, which reads no "
           "index, and take the ZMWs wanted from that run's outputs, which carry an index of their own)";
}

ZviRawData LoadInputIndex(const std::string& indexFilename)
{
    try {
        return ZviRawData{indexFilename};
    } catch (const std::exception& e) {
        // A missing index keeps its original exception, type included; other failures are rethrown
        // as a runtime_error with the advice added.
        if (!FileUtils::Exists(indexFilename.c_str())) throw;
        throw std::runtime_error{e.what() + ZviIndexAdvice()};
    }
}

std::runtime_error ZviDisagreement(const std::string& what)
{
    return std::runtime_error{"index and BAM file disagree: " + what + ZviIndexAdvice()};
}

bool SameRecordPlace(const int64_t read, const int64_t listed)
{
    if (read == listed) return true;
    // The low 16 bits are the offset within a block, the rest the block's file position. Listed
    // (100, 500) thus matches read (600, 0).
    const int64_t within = listed & 0xFFFF;
    return (read & 0xFFFF) == 0 && within > 0 && (listed >> 16) < (read >> 16);
}

}  // namespace Zelvor::BAM
