#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace Zelvor::BAM {

// Three-part version number (major.minor.revision), as carried by the @HD zv
// tag. Versions order lexicographically, the first differing number deciding.
class Version
{
public:
    static const Version Minimum;  // oldest zv a header accepts
    static const Version Current;  // zv written when a header states none

    constexpr Version() = default;
    constexpr Version(int32_t major, int32_t minor, int32_t revision)
        : major_{major}, minor_{minor}, revision_{revision}
    {
    }

    // Reads "major[.minor[.revision]]"; numbers past the third are ignored.
    // Throws std::runtime_error on text it cannot read or on a negative number.
    explicit Version(const std::string& text);

    int32_t Major() const { return major_; }
    int32_t Minor() const { return minor_; }
    int32_t Revision() const { return revision_; }

    std::string ToString() const;

    friend auto operator<=>(const Version&, const Version&) = default;

private:
    int32_t major_ = 0;
    int32_t minor_ = 0;
    int32_t revision_ = 0;
};

}  // namespace Zelvor::BAM
