/*
 * Translates record types to names and read type texts to record types through two fixed tables.
 * They are not exact inverses: "POLYMERASE" becomes ZMW, which is written back as "ZMW".
 */
#include "bam/record/RecordType.h"

#include <map>
#include <stdexcept>

namespace Zelvor::BAM {

std::string ToString(const RecordType type)
{
    // A new enumerator needs an entry here, or ToString throws for it.
    static const std::map<RecordType, std::string> names = {
        {RecordType::ZMW, "ZMW"},
        {RecordType::HQREGION, "HQREGION"},
        {RecordType::SUBREAD, "SUBREAD"},
        {RecordType::CCS, "CCS"},
        {RecordType::SCRAP, "SCRAP"},
        {RecordType::UNKNOWN, "UNKNOWN"},
        {RecordType::TRANSCRIPT, "TRANSCRIPT"},
    };
    const auto found = names.find(type);
    if (found == names.end()) throw std::runtime_error{"error: unknown RecordType encountered"};
    return found->second;
}

RecordType RecordTypeFromReadType(const std::string& readType)
{
    static const std::map<std::string, RecordType> types = {
        {"ZMW", RecordType::ZMW},
        {"POLYMERASE", RecordType::ZMW},
        {"HQREGION", RecordType::HQREGION},
        {"SUBREAD", RecordType::SUBREAD},
        {"CCS", RecordType::CCS},
        {"SCRAP", RecordType::SCRAP},
        {"TRANSCRIPT", RecordType::TRANSCRIPT},
    };
    // The match is exact and case-sensitive, so "subread" gives UNKNOWN. The text "UNKNOWN" has no
    // entry and gets there by the same fallback.
    const auto found = types.find(readType);
    return found == types.end() ? RecordType::UNKNOWN : found->second;
}

}  // namespace Zelvor::BAM
