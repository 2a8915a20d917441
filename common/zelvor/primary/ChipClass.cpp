/*
 * Builds the value-to-name table by parsing one definition text and serves name lookups and stream
 * output from it. One mutex guards both the first fill and the lookups.
 */
#include "common/zelvor/primary/ChipClass.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <sstream>

namespace Zelvor::Primary {

namespace {

const char* const chipClassDefinition = "UNKNOWN=0, Ostrel=1, Tolvek=2, DONT_CARE=999999";

std::mutex& NameMapMutex()
{
    // Created on first use, so it is ready even for calls made during static initialisation.
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::map<long, std::string> ParseEnumDefinition(const std::string& text)
{
    std::string definition = text;
    // With '=' turned into a blank, >> splits a piece into name and value and drops the blanks
    // around them.
    std::replace(definition.begin(), definition.end(), '=', ' ');
    std::map<long, std::string> map;
    std::istringstream pieces(definition);
    std::string piece;
    long next = 0;
    while (std::getline(pieces, piece, ',')) {
        std::istringstream words(piece);
        std::string name;
        std::string valueText;
        words >> name >> valueText;
        const long value = valueText.empty() ? next : std::atol(valueText.c_str());
        map[value] = name;
        // After Tolvek=2 a bare name would take 3.
        next = value + 1;
    }
    return map;
}

void ChipClass::initMap(std::map<RawEnum, std::string>& map)
{
    for (const auto& [value, name] : ParseEnumDefinition(chipClassDefinition))
        map[static_cast<RawEnum>(value)] = name;
}

const std::map<ChipClass::RawEnum, std::string>& ChipClass::nameMap()
{
    static std::map<RawEnum, std::string> map;
    std::lock_guard<std::mutex> lock(NameMapMutex());
    if (map.empty()) initMap(map);
    return map;
}

std::string ChipClass::toString(RawEnum value)
{
    // nameMap takes the same non-recursive mutex, so it must return before the lock below; locking
    // first would deadlock.
    const auto& map = nameMap();
    std::lock_guard<std::mutex> lock(NameMapMutex());
    const auto it = map.find(value);
    return it == map.end() ? std::string() : it->second;
}

std::string ChipClass::toString() const
{
    return toString(value_);
}

std::ostream& operator<<(std::ostream& os, const ChipClass& chipClass)
{
    return os << chipClass.toString();
}

}  // namespace Zelvor::Primary
