/*
 * Converts between spreadsheet-style names and zero-based cell coordinates. Building a cell from a
 * name reads the number and the letters in two independent passes, each throwing when its part is
 * absent, then subtracts one from both. ExcelCell goes the other way, so AB12 becomes x = 11, y =
 * 27 and prints as AB12 again.
 */
#include "common/zelvor/primary/UnitCell.h"

#include <cstdlib>
#include <stdexcept>

#include "common/api/BackTrace.h"
#include "common/api/ZVExceptionEx.h"

namespace Zelvor::Primary {

namespace {

bool IsCapital(char c)
{
    return c >= 'A' && c <= 'Z';
}

}  // namespace

int Excel::GetRow(const char* name)
{
    for (const char* p = name; *p != '\0'; ++p) {
        // strtol rather than atol: the same reading, but defined for numbers
        // beyond the range of long.
        if (!IsCapital(*p)) return static_cast<int>(std::strtol(p, nullptr, 10));
    }
    throw ZVExceptionEx<std::runtime_error>(std::string("not a number ") + name, __FILE__, __LINE__, "GetRow",
                                            GetBackTrace(5));
}

int Excel::GetCol(const char* name)
{
    const std::string text(name);
    int total = 0;
    int weight = 1;
    int letters = 0;
    // Letters are taken from the right, so the weight grows 1, 26, 676: ABC gives 3 + 2 * 26 + 1 *
    // 676 = 731.
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        if (!IsCapital(*it)) continue;
        // Three letters reach at most 18278, which keeps y within 16 bits.
        if (++letters > 3)
            throw ZVExceptionEx<std::runtime_error>("too many letters " + text, __FILE__, __LINE__, "GetCol",
                                                    GetBackTrace(5));
        total += (*it - 'A' + 1) * weight;
        weight *= 26;
    }
    if (total == 0)
        throw ZVExceptionEx<std::runtime_error>("no letters " + text, __FILE__, __LINE__, "GetCol",
                                                GetBackTrace(5));
    return total;
}

UnitCell::UnitCell(const char* name) : y(0), x(0)
{
    // The row is read first so that a name failing both checks reports the row.
    const long row = Excel::GetRow(name);
    const long column = Excel::GetCol(name);
    x = static_cast<std::int16_t>(row - 1);
    y = static_cast<std::int16_t>(column - 1);
}

std::string UnitCell::ExcelCell() const
{
    const int column = y;
    std::string name;
    if (column < 26) {
        name += static_cast<char>('A' + column);
    } else if (column - 26 < 676) {
        name += static_cast<char>('A' + (column - 26) / 26);
        name += static_cast<char>('A' + (column - 26) % 26);
    } else {
        // One- and two-letter names cover the first 26 + 676 = 702 columns. Column 730 leaves d =
        // 28, hence A, B, C.
        const int d = column - 702;
        name += static_cast<char>('A' + d / 676);
        name += static_cast<char>('A' + (d % 676) / 26);
        name += static_cast<char>('A' + d % 26);
    }
    return name + std::to_string(x + 1);
}

}  // namespace Zelvor::Primary
