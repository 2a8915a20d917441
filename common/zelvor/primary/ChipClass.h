#pragma once

#include <iosfwd>
#include <map>
#include <string>

namespace Zelvor::Primary {

// Reads an enumeration's definition text ("NAME=value, NAME, ...") into a
// value-to-name map. A name without a value takes the previous value plus one
// (0 for the first); a later name with the same value replaces the earlier one.
std::map<long, std::string> ParseEnumDefinition(const std::string& text);

// Chip generation of a layout; selects the sensor geometry.
class ChipClass
{
public:
    enum RawEnum
    {
        UNKNOWN = 0,
        Ostrel = 1,
        Tolvek = 2,
        DONT_CARE = 999999
    };

    ChipClass(RawEnum value) : value_(value) {}

    operator RawEnum() const { return value_; }
    bool operator==(const ChipClass& other) const { return value_ == other.value_; }
    bool operator==(RawEnum other) const { return value_ == other; }

    // The name of the value; empty for a value the definition does not name.
    std::string toString() const;
    static std::string toString(RawEnum value);

    // The value-to-name table, filled from the definition text on first use.
    static const std::map<RawEnum, std::string>& nameMap();

private:
    static void initMap(std::map<RawEnum, std::string>& map);

    RawEnum value_;
};

std::ostream& operator<<(std::ostream& os, const ChipClass& chipClass);

}  // namespace Zelvor::Primary
