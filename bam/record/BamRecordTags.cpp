/*
 * Holds the label and pulse flag of each record tag and finds them by enum value. The table is
 * filled once, during static initialization, and Row does the searching for both LabelFor and
 * IsPulse in the header, which each return one member of the row it finds.
 */
#include "bam/record/BamRecordTags.h"

#include <stdexcept>

namespace Zelvor::BAM {

// A new enumerator needs a row here: code without one still compiles, and the gap shows only when
// Row throws for that value. QUAL and SEQ share one label, so a label can't always be turned back
// into a single tag.
const std::unordered_map<BamRecordTag, BamRecordTags::BamRecordTagData, EnumClassHash>
    BamRecordTags::tagLookup = {
        {BamRecordTag::ALT_LABEL_QV, {"pv", true}},
        {BamRecordTag::ALT_LABEL_TAG, {"pt", true}},
        {BamRecordTag::BARCODE_QUALITY, {"bq", false}},
        {BamRecordTag::BARCODES, {"bc", false}},
        {BamRecordTag::LOCAL_CONTEXT_FLAGS, {"cx", false}},
        {BamRecordTag::DELETION_QV, {"dq", false}},
        {BamRecordTag::DELETION_TAG, {"dt", false}},
        {BamRecordTag::HOLE_NUMBER, {"zm", false}},
        {BamRecordTag::INSERTION_QV, {"iq", false}},
        {BamRecordTag::IPD, {"ip", false}},
        {BamRecordTag::LABEL_QV, {"pq", true}},
        {BamRecordTag::LONG_CIGAR, {"CG", false}},
        {BamRecordTag::MERGE_QV, {"mq", false}},
        {BamRecordTag::NUM_PASSES, {"np", false}},
        {BamRecordTag::PKMEAN, {"pa", true}},
        {BamRecordTag::PKMEAN2, {"ps", true}},
        {BamRecordTag::PKMID, {"pm", true}},
        {BamRecordTag::PKMID2, {"pi", true}},
        {BamRecordTag::PRE_PULSE_FRAMES, {"pd", true}},
        {BamRecordTag::PULSE_CALL, {"pc", true}},
        {BamRecordTag::PULSE_CALL_WIDTH, {"px", true}},
        {BamRecordTag::PULSE_EXCLUSION_REASON, {"pe", true}},
        {BamRecordTag::PULSE_MERGE_QV, {"pg", true}},
        // ip and pw run per base although their names speak of pulses.
        {BamRecordTag::PULSE_WIDTH, {"pw", false}},
        {BamRecordTag::QUERY_END, {"qe", false}},
        {BamRecordTag::QUERY_START, {"qs", false}},
        {BamRecordTag::READ_ACCURACY, {"rq", false}},
        {BamRecordTag::READ_GROUP, {"RG", false}},
        {BamRecordTag::SCRAP_REGION_TYPE, {"sc", false}},
        {BamRecordTag::SCRAP_ZMW_TYPE, {"sz", false}},
        {BamRecordTag::SIGNAL_TO_NOISE, {"sn", false}},
        {BamRecordTag::START_FRAME, {"sf", true}},
        {BamRecordTag::SUBSTITUTION_QV, {"sq", false}},
        {BamRecordTag::SUBSTITUTION_TAG, {"st", false}},
        {BamRecordTag::QUAL, {FIELD_LABEL, false}},
        {BamRecordTag::SEQ, {FIELD_LABEL, false}},
};

const BamRecordTags::BamRecordTagData& BamRecordTags::Row(const BamRecordTag tag)
{
    const auto found = tagLookup.find(tag);
    // The text callers have always seen from the table's checked lookup.
    if (found == tagLookup.end()) throw std::out_of_range{"_Map_base::at"};
    // The reference points into the table itself, not at a copy. As rows are neither changed nor
    // removed, it stays valid until the table is destroyed at program exit.
    return found->second;
}

}  // namespace Zelvor::BAM
