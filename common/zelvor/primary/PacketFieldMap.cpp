/*
 * Defines the two constant tables that pair each exportable packet field with its two-letter BAM
 * tag and value packing.
 */
#include "common/zelvor/primary/PacketFieldMap.h"

namespace Zelvor::Primary {

// Iteration follows the field numbers, so IPD_LL (11) comes before IPD_V1 (14). A tag alone does
// not identify a field here: "ip" and "pw" each appear twice, with different widths.
const PacketFieldMap::Table PacketFieldMap::packetBaseFieldToBamID = {
    {PacketFieldName::DEL_TAG, {"dt", FieldType::CHAR}},  {PacketFieldName::SUB_TAG, {"st", FieldType::CHAR}},
    {PacketFieldName::DEL_QV, {"dq", FieldType::CHAR}},   {PacketFieldName::SUB_QV, {"sq", FieldType::CHAR}},
    {PacketFieldName::INS_QV, {"iq", FieldType::CHAR}},   {PacketFieldName::MRG_QV, {"mq", FieldType::CHAR}},
    {PacketFieldName::IPD_LL, {"ip", FieldType::UINT16}}, {PacketFieldName::IPD_V1, {"ip", FieldType::UINT8}},
    {PacketFieldName::PW_LL, {"pw", FieldType::UINT16}},  {PacketFieldName::PW_V1, {"pw", FieldType::UINT8}},
};

// No tag repeats here or matches one in the base table, so a record can carry both sets without a
// clash.
const PacketFieldMap::Table PacketFieldMap::packetPulseFieldToBamID = {
    {PacketFieldName::ALT_LABEL, {"pt", FieldType::CHAR}},
    {PacketFieldName::LAB_QV, {"pq", FieldType::CHAR}},
    {PacketFieldName::ALT_QV, {"pv", FieldType::CHAR}},
    {PacketFieldName::PKMEAN_LL, {"pa", FieldType::UINT16}},
    {PacketFieldName::PKMID_LL, {"pm", FieldType::UINT16}},
    {PacketFieldName::PX_LL, {"px", FieldType::UINT16}},
    {PacketFieldName::PD_LL, {"pd", FieldType::UINT16}},
    {PacketFieldName::PULSE_MRG_QV, {"pg", FieldType::CHAR}},
    {PacketFieldName::START_FRAME, {"sf", FieldType::UINT32}},
    {PacketFieldName::PKMEAN2_LL, {"ps", FieldType::UINT32}},
    {PacketFieldName::PKMID2_LL, {"pi", FieldType::UINT32}},
};

}  // namespace Zelvor::Primary
