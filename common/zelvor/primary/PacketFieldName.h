#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Zelvor::Primary {

// The per-event fields the base caller records. The value is the index of the
// field's array in the raw event data, so the numbering must never change.
class PacketFieldName
{
public:
    enum RawEnum : int32_t
    {
        READOUT = 0,
        DEL_TAG = 1,
        SUB_TAG,
        LABEL,
        ALT_LABEL,
        DEL_QV,
        SUB_QV,
        INS_QV,
        MRG_QV,
        LAB_QV,
        ALT_QV,
        IPD_LL,
        IPD16_LL,
        IPD32_LL,
        IPD_V1,
        PW_LL,
        PW16_LL,
        PW32_LL,
        PW_V1,
        PKMEAN_LL,
        PKMEAN16_LL,
        PKMID_LL,
        PKMID16_LL,
        IS_BASE,
        IS_PULSE,
        PX_LL,
        PX16_LL,
        PX32_LL,
        PD_LL,
        PD16_LL,
        PD32_LL,
        OVERALL_QV,
        PULSE_MRG_QV,
        START_FRAME,
        PKMEAN2_LL,
        PKMID2_LL,
        GAP = -1
    };

    // The enumeration as text; the name map is parsed from it.
    static constexpr const char* declaration =
        "READOUT = 0, DEL_TAG = 1, SUB_TAG , LABEL , ALT_LABEL , DEL_QV , SUB_QV , INS_QV , MRG_QV , LAB_QV "
        ", "
        "ALT_QV , IPD_LL , IPD16_LL , IPD32_LL , IPD_V1 , PW_LL , PW16_LL , PW32_LL , PW_V1 , PKMEAN_LL , "
        "PKMEAN16_LL , PKMID_LL , PKMID16_LL , IS_BASE , IS_PULSE , PX_LL , PX16_LL , PX32_LL , PD_LL , "
        "PD16_LL , PD32_LL , OVERALL_QV , PULSE_MRG_QV , START_FRAME , PKMEAN2_LL , PKMID2_LL , GAP = -1";

    // The number of fields, and so of packet arrays in a ZMW's event data.
    static constexpr int32_t count = PKMID2_LL + 1;

    constexpr PacketFieldName() = default;
    constexpr PacketFieldName(RawEnum value) : value_{value} {}
    constexpr operator RawEnum() const { return value_; }

    static void initMap(std::map<int, std::string>& map);
    static std::map<int, std::string>& nameMap();

private:
    RawEnum value_ = READOUT;
};

// How a packet field's values are packed into a BAM tag.
enum class FieldType : int32_t
{
    CHAR = 0,    // text, one character per value, at most 127
    UINT8 = 1,   // array of 8-bit integers, at most 255
    UINT16 = 2,  // array of 16-bit integers, at most 65535
    UINT32 = 3   // array of 32-bit integers
};

// One packet field present in a run. Only the name is ever read; the rest
// describes the base-call file's own encoding and keeps its defaults here.
struct PacketField
{
    PacketField() = default;
    PacketField(PacketFieldName fieldName) : name{fieldName} {}

    PacketFieldName name;
    int32_t encoding = -1;
    uint8_t bitsPerValue = 0;
    uint8_t signedness = 0;
    uint8_t scaling = 0;
    uint8_t offset = 0;
    uint8_t reserved1 = 0;
    uint8_t reserved2 = 0;
};

}  // namespace Zelvor::Primary
