/*
 * Holds the type id of each unit cell in one row-major byte matrix and answers the type queries
 * from it. A derived constructor calls LoadEmbedded, which allocates the matrix and streams a
 * compressed CSV table into it through Load. Later lookups go through GetUnitCellIntType_Common,
 * which throws when the cell is out of range or no matrix exists.
 */
#include "common/zelvor/primary/ChipLayoutOstrel.h"

#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include "common/api/BackTrace.h"
#include "common/api/ZVExceptionEx.h"
#include "common/api/imemstream.h"

namespace Zelvor::Primary {

namespace {

// Being noreturn lets GetUnitCellIntType_Common end in a call to it without a return statement.
[[noreturn]] void Fail(const std::string& message, int line, const char* function)
{
    throw ZVExceptionEx<std::runtime_error>(message, __FILE__, line, function, GetBackTrace(5));
}

// The maxima double as the matrix's row and column counts, so its last cell is (1207, 1087).
const ChipLayout::Params ostrelParams = {0, 0, 1208, 1088, 1, 2, 32, 32};

}  // namespace

ChipLayoutOstrel::ChipLayoutOstrel() : ChipLayout(ostrelParams) {}

void ChipLayoutOstrel::InitFullMatrix()
{
    // The matrix describes grids that start at unit cell (0, 0) only.
    if (minUnitCellX_ != 0 || minUnitCellY_ != 0) Fail("Misconfiguration", __LINE__, "InitFullMatrix");
    // make_unique zeroes the array, so a cell not yet loaded reads as type 0. The size is 1208 *
    // 1088 = 1314304 bytes.
    fullMatrix_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(maxUnitCellX_) * maxUnitCellY_);
}

void ChipLayoutOstrel::LoadEmbedded(const unsigned char* table, std::uint32_t length)
{
    // Allocating here gives a fresh, cleared matrix, while Load alone writes into one that already
    // exists.
    InitFullMatrix();
    // Read in place: the table is part of the program and outlives the stream.
    Text::imemstream in(reinterpret_cast<const char*>(table), length);
    Load(in);
}

void ChipLayoutOstrel::Load(std::istream& in)
{
    // The text is decompressed and parsed as a stream, never held whole. A
    // decompression failure shows as a failed read, like the end of the text.
    if (!fullMatrix_) InitFullMatrix();
    boost::iostreams::filtering_istream text;
    // The filter must be pushed before the source, because pushing the source completes the chain.
    text.push(boost::iostreams::gzip_decompressor());
    text.push(in);

    int lines = 0;
    int fields = 0;
    std::string line;
    while (std::getline(text, line)) {
        fields = 0;
        std::istringstream pieces(line);
        std::string piece;
        while (std::getline(pieces, piece, ',')) {
            // stoi stops at the first non-digit, so the CR of a CR LF line end is ignored.
            const int value = std::stoi(piece);
            // Surplus lines and fields are parsed and counted but not stored, so an oversized
            // table cannot write past the matrix and the counts are still there to be checked
            // below.
            if (lines < maxUnitCellX_ && fields < maxUnitCellY_)
                fullMatrix_[static_cast<std::size_t>(lines) * maxUnitCellY_ + fields] =
                    static_cast<std::uint8_t>(value);
            ++fields;
        }
        ++lines;
    }
    // These checks come after the matrix has been written, so a failed Load leaves it partly or
    // wholly overwritten.
    if (lines != maxUnitCellX_) Fail("unexpected number of rows: " + std::to_string(lines), __LINE__, "Load");
    if (fields != maxUnitCellY_)
        Fail("unexpected number of cols: " + std::to_string(fields), __LINE__, "Load");
}

std::uint8_t ChipLayoutOstrel::GetUnitCellIntType_Common(std::uint16_t x, std::uint16_t y) const
{
    // Cell (2, 3) is at index 2 * 1088 + 3 = 2179.
    if (x < maxUnitCellX_ && y < maxUnitCellY_ && fullMatrix_)
        return fullMatrix_[static_cast<std::size_t>(x) * maxUnitCellY_ + y];
    Fail("out of range ", __LINE__, "GetUnitCellIntType_Common");
}

bool ChipLayoutOstrel::IsSequencing(std::uint16_t x, std::uint16_t y) const
{
    return GetUnitCellIntType_Common(x, y) == 1;
}

bool ChipLayoutOstrel::IsPorSequencing(std::uint16_t x, std::uint16_t y) const
{
    return GetUnitCellIntType_Common(x, y) == 1;
}

bool ChipLayoutOstrel::IsLaserScatter(std::uint16_t x, std::uint16_t y) const
{
    return GetUnitCellIntType_Common(x, y) == 25;
}

bool ChipLayoutOstrel::IsScatteringMetrology(std::uint16_t x, std::uint16_t y) const
{
    return IsLaserScatter(x, y);
}

std::uint8_t ChipLayoutOstrel::UnitCellTypeId(std::uint16_t x, std::uint16_t y) const
{
    return GetUnitCellIntType_Common(x, y);
}

int ChipLayoutOstrel::GetUnitCellIntType(const UnitCell& cell) const
{
    // A negative coordinate turns into a large 16-bit one, -1 into 65535, and so fails the range
    // check.
    return GetUnitCellIntType_Common(static_cast<std::uint16_t>(cell.x), static_cast<std::uint16_t>(cell.y));
}

std::vector<std::uint16_t> ChipLayoutOstrel::FilterMap() const
{
    // Two entries for the two pixel columns of a cell: the first has filter 1, the second filter
    // 0.
    return {1, 0};
}

OstrelSensorROI ChipLayoutOstrel::GetSensorROI() const
{
    // The size follows from the 32-cell offsets: 1208 - 64 = 1144 rows, and (1088 - 64) * 2 = 2048
    // columns. The sensor thus covers unit rows 32 to 1175 and unit columns 32 to 1055.
    return OstrelSensorROI(0, 0, 1144, 2048, 1, 2, 32);
}

ChipClass ChipLayoutOstrel::GetChipClass() const
{
    return ChipClass::Ostrel;
}

}  // namespace Zelvor::Primary
