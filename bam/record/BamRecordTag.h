#pragma once

#include <cstdint>

namespace Zelvor::BAM {

// The tags the record accessors know by name. QUAL and SEQ stand for the
// record's own fields, not aux fields.
enum class BamRecordTag : int32_t
{
    ALT_LABEL_QV = 0,
    ALT_LABEL_TAG,
    BARCODE_QUALITY,
    BARCODES,
    LOCAL_CONTEXT_FLAGS,
    DELETION_QV,
    DELETION_TAG,
    HOLE_NUMBER,
    INSERTION_QV,
    IPD,
    LABEL_QV,
    LONG_CIGAR,
    MERGE_QV,
    NUM_PASSES,
    PKMEAN,
    PKMEAN2,
    PKMID,
    PKMID2,
    PRE_PULSE_FRAMES,
    PULSE_CALL,
    PULSE_CALL_WIDTH,
    PULSE_EXCLUSION_REASON,
    PULSE_MERGE_QV,
    PULSE_WIDTH,
    QUERY_END,
    QUERY_START,
    READ_ACCURACY,
    READ_GROUP,
    SCRAP_REGION_TYPE,
    SCRAP_ZMW_TYPE,
    SIGNAL_TO_NOISE,
    START_FRAME,
    SUBSTITUTION_QV,
    SUBSTITUTION_TAG,
    QUAL,
    SEQ
};

}  // namespace Zelvor::BAM
