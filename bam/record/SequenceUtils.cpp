/*
 * Reverses a string in place, then maps each byte through a lookup table built at compile time.
 * One table covers all 256 byte values, the other only 128, so the second function tests the range
 * before it indexes.
 */
#include "bam/record/SequenceUtils.h"

#include <array>
#include <cstdint>

namespace Zelvor::BAM {

namespace {

constexpr std::array<char, 256> BuildComplement()
{
    std::array<char, 256> table{};
    // Position i here pairs with position i below, so both strings need equal length. T and U both
    // give A, so a U complemented twice comes back as T.
    constexpr const char* from = "ABCDGHKMNRSTUVWY";
    constexpr const char* to = "TVGHCDMKNYSAABWR";
    for (int i = 0; from[i] != '\0'; ++i) {
        table[static_cast<uint8_t>(from[i])] = to[i];
        table[static_cast<uint8_t>(from[i] - 'A' + 'a')] = to[i];
    }
    table['*'] = '*';
    table['-'] = '-';
    return table;
}

constexpr char unknownPulse = 0x04;

constexpr std::array<char, 128> BuildCaseSensitiveComplement()
{
    std::array<char, 128> table{};
    for (auto& c : table) c = unknownPulse;
    constexpr const char* from = "ACGTUNacgtu *-";
    constexpr const char* to = "TGCAANtgcaa *-";
    for (int i = 0; from[i] != '\0'; ++i) table[static_cast<uint8_t>(from[i])] = to[i];
    return table;
}

constexpr auto complement = BuildComplement();
constexpr auto caseSensitiveComplement = BuildCaseSensitiveComplement();

}  // namespace

void ReverseComplement(std::string& bases)
{
    Reverse(bases);
    for (auto& c : bases) c = complement[static_cast<uint8_t>(c)];
}

void ReverseComplementCaseSens(std::string& pulses)
{
    Reverse(pulses);
    for (auto& c : pulses) {
        const auto code = static_cast<uint8_t>(c);
        // A byte such as 0xC3 (195) would index past the 128 entries.
        c = code < caseSensitiveComplement.size() ? caseSensitiveComplement[code] : unknownPulse;
    }
}

}  // namespace Zelvor::BAM
