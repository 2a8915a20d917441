#include "common/zelvor/primary/OstrelSparseROI.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "common/api/BackTrace.h"
#include "common/api/ZVExceptionEx.h"
#include "common/api/ipc/JSON.h"

namespace Zelvor::Primary {

namespace {

constexpr std::uint32_t tileCols = 32;

[[noreturn]] void Fail(const std::string& message, int line, const char* function)
{
    throw ZVExceptionEx<std::runtime_error>(message, __FILE__, line, function, GetBackTrace(5));
}

std::uint64_t TileCount(const OstrelSensorROI& sensor)
{
    return std::uint64_t{sensor.PhysicalRows()} * sensor.PhysicalCols() / tileCols;
}

// The content of a regular file (a link to one included) named by `text`, or
// nothing. Devices, pipes and directories are not read: the description may
// come from outside, and naming a file must do no more than read that file.
std::string ReadDescriptionFile(const std::string& text)
{
    if (text.empty() || text.find('\0') != std::string::npos) return {};
    std::error_code ec;
    if (!std::filesystem::is_regular_file(text, ec)) return {};
    std::ifstream in(text, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

OstrelSparseROI::OstrelSparseROI(const OstrelSensorROI& sensor)
    : OstrelROI(sensor), tiles_(TileCount(sensor), false), tileOffsets_(tiles_.size(), -1)
{
}

OstrelSparseROI::OstrelSparseROI(const OstrelSparseROI& other)
    : OstrelROI(other),
      tiles_(other.tiles_),
      tileOffsets_(other.tileOffsets_),
      totalPixels_(other.totalPixels_),
      everything_(other.everything_),
      json_(other.json_)
{
}

OstrelSparseROI::OstrelSparseROI(const Json::Value& json, const OstrelSensorROI& sensor)
    : OstrelSparseROI(sensor)
{
    ImportJson(json);
}

OstrelSparseROI::OstrelSparseROI(const std::string& text, const OstrelSensorROI& sensor)
    : OstrelSparseROI(sensor)
{
    if (text == "all") {
        AddRectangle(RowPixels(0), ColPixels(0), RowPixels(sensor.PhysicalRows()),
                     ColPixels(sensor.PhysicalCols()));
        return;
    }
    std::string jsonText = ReadDescriptionFile(text);
    if (jsonText.empty()) jsonText = text;
    const Json::Value json = ParseJSON(jsonText);
    dirty_ = true;
    ImportJson(json);
}

void OstrelSparseROI::AddRectangle(RowPixels minRow, ColPixels minCol, RowPixels numRows, ColPixels numCols)
{
    dirty_ = true;
    sensorROI_.CheckProposedROI(minRow, minCol, numRows, numCols);
    const std::uint64_t cols = sensorROI_.PhysicalCols();
    const std::uint64_t firstRow = minRow.Value() - sensorROI_.PhysicalRowOffset();
    const std::uint64_t firstCol = minCol.Value() - sensorROI_.PhysicalColOffset();
    for (std::uint64_t i = 0; i < numRows.Value(); ++i) {
        for (std::uint64_t f = 0; f < numCols.Value(); f += tileCols) {
            const std::uint64_t tile = ((firstRow + i) * cols + firstCol + f) / tileCols;
            // Only a sensor whose width is not a whole number of tiles can
            // reach past the last tile; such a pixel has no tile to select.
            if (tile < tiles_.size() && !tiles_[tile]) {
                tiles_[tile] = true;
                totalPixels_ += tileCols;
            }
        }
    }
    if (numRows.Value() != 0 && numCols.Value() != 0) {
        Json::Value rect(Json::arrayValue);
        rect.append(Json::UInt(minRow.Value()));
        rect.append(Json::UInt(minCol.Value()));
        rect.append(Json::UInt(numRows.Value()));
        rect.append(Json::UInt(numCols.Value()));
        json_.append(rect);
    }
    UpdateEverything();
}

void OstrelSparseROI::UpdateEverything()
{
    everything_ = sensorROI_.PhysicalRows() * sensorROI_.PhysicalCols() == totalPixels_;
}

void OstrelSparseROI::SelectAll()
{
    AddRectangle(RowPixels(0), ColPixels(0), RowPixels(sensorROI_.PhysicalRows()),
                 ColPixels(sensorROI_.PhysicalCols()));
}

void OstrelSparseROI::AddZMW(const PixelCoord& pixel)
{
    const std::uint32_t alignment = sensorROI_.ColAlignment();
    AddRectangle(pixel.row, ColPixels(pixel.col.Value() - pixel.col.Value() % alignment), RowPixels(1),
                 ColPixels(alignment));
}

void OstrelSparseROI::ImportJson(const Json::Value& json)
{
    dirty_ = true;
    const auto addRect = [this](const Json::Value& rect) {
        AddRectangle(RowPixels(rect[0].asUInt()), ColPixels(rect[1].asUInt()), RowPixels(rect[2].asUInt()),
                     ColPixels(rect[3].asUInt()));
    };
    if (json.size() == 4 && json.isArray() && json[0].isNumeric()) {
        addRect(json);
        return;
    }
    for (const Json::Value& rect : json) addRect(rect);
}

void OstrelSparseROI::PostAddRectangle()
{
    json_ = Condense();
}

bool OstrelSparseROI::Contains(const PixelCoord& pixel) const
{
    if (pixel.row.Value() < sensorROI_.PhysicalRowOffset() ||
        pixel.col.Value() < sensorROI_.PhysicalColOffset())
        return false;
    const std::uint64_t row = pixel.row.Value() - sensorROI_.PhysicalRowOffset();
    const std::uint64_t col = pixel.col.Value() - sensorROI_.PhysicalColOffset();
    const std::uint64_t tile = (row * sensorROI_.PhysicalCols() + col) / tileCols;
    return tile <= std::numeric_limits<std::uint32_t>::max() &&
           ContainsTileOffset(static_cast<std::uint32_t>(tile), nullptr);
}

OstrelSparseROI OstrelSparseROI::Intersect(const OstrelSparseROI& other) const
{
    OstrelSparseROI result(sensorROI_);
    if (tiles_.size() != other.tiles_.size()) Fail("ROIs have different sensor ROIs", __LINE__, "Intersect");
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        if (tiles_[i] && other.tiles_[i]) {
            result.tiles_[i] = true;
            result.totalPixels_ += tileCols;
        }
    }
    result.json_ = result.Condense();
    result.UpdateEverything();
    return result;
}

std::vector<OstrelSparseROI::Rect> OstrelSparseROI::CondensedRects() const
{
    // Open rectangles keyed by (end column << 32) | start column: a rectangle
    // grows downwards only while the next row has a run with exactly its columns.
    std::map<std::uint64_t, Rect> open;
    std::vector<Rect> rects;
    const std::uint32_t rows = sensorROI_.PhysicalRows();
    const std::uint32_t cols = sensorROI_.PhysicalCols();
    const auto tileAt = [&](std::uint32_t r, std::uint32_t c) {
        return TileSelected((std::uint64_t{r} * cols + c) / tileCols);
    };
    for (std::uint32_t r = 0; r < rows; ++r) {
        std::uint32_t c = 0;
        while (c < cols) {
            if (!tileAt(r, c)) {
                c += tileCols;
                continue;
            }
            const std::uint32_t start = c;
            while (c < cols && tileAt(r, c)) c += tileCols;
            const std::uint32_t end = std::min(c, cols);
            const std::uint64_t key = (std::uint64_t{end} << 32) | start;
            const auto it = open.find(key);
            if (it != open.end())
                it->second.maxRow = r + 1;
            else
                open.emplace(key, Rect{r, start, r + 1, end});
        }
        for (auto it = open.begin(); it != open.end();) {
            if (it->second.maxRow != r + 1) {
                rects.push_back(it->second);
                it = open.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& [key, rect] : open) rects.push_back(rect);
    return rects;
}

Json::Value OstrelSparseROI::Condense() const
{
    Json::Value json;
    for (const Rect& r : CondensedRects()) {
        Json::Value rect(Json::arrayValue);
        rect.append(Json::UInt(r.minRow));
        rect.append(Json::UInt(r.minCol));
        rect.append(Json::UInt(r.maxRow - r.minRow));
        rect.append(Json::UInt(r.maxCol - r.minCol));
        json.append(rect);
    }
    return json;
}

void OstrelSparseROI::Recache() const
{
    rowPixelMinCache_ = std::numeric_limits<std::uint32_t>::max();
    colPixelMinCache_ = std::numeric_limits<std::uint32_t>::max();
    for (const Rect& r : CondensedRects()) {
        rowPixelMinCache_ = std::min(rowPixelMinCache_, r.minRow);
        colPixelMinCache_ = std::min(colPixelMinCache_, r.minCol);
    }
    std::fill(tileOffsets_.begin(), tileOffsets_.end(), -1);
    std::int32_t next = 0;
    for (std::size_t j = 0; j < tiles_.size(); ++j) {
        if (tiles_[j]) tileOffsets_[j] = next++;
    }
    dirty_ = false;
}

bool OstrelSparseROI::ContainsTileOffset(std::uint32_t tileOffset, std::uint32_t* internalOffset) const
{
    if (!TileSelected(tileOffset)) return false;
    if (internalOffset) {
        if (dirty_) Recache();
        const std::int32_t offset = tileOffsets_[tileOffset];
        if (offset < 0) Fail("internal inconsistency", __LINE__, "ContainsTileOffset");
        *internalOffset = static_cast<std::uint32_t>(offset);
    }
    return true;
}

void OstrelSparseROI::ToStream(std::ostream& os) const
{
    os << ToString() << " (Sensor ROI:" << sensorROI_ << ")\n" << CompactJSON(Condense());
}

std::string OstrelSparseROI::ToString() const
{
    return "OstrelSparseROI, totalPixels:" + std::to_string(totalPixels_);
}

void OstrelSparseROI::CheckROI() const
{
    if (sensorROI_.PhysicalColOffset() % tileCols != 0) {
        Fail("ROI phys pixel col is not divisible by 32: " + std::to_string(sensorROI_.PhysicalColOffset()),
             __LINE__, "CheckROI");
    }
}

std::unique_ptr<OstrelROI> OstrelSparseROI::Clone() const
{
    return std::make_unique<OstrelSparseROI>(*this);
}

bool OstrelSparseROI::operator==(const OstrelSparseROI& other) const
{
    return TotalPixels() == other.TotalPixels() && Everything() == other.Everything() &&
           tiles_.size() == other.tiles_.size() && tiles_ == other.tiles_;
}

bool OstrelSparseROI::operator==(const OstrelROI& other) const
{
    if (other.Type() != Sparse) return false;
    return *this == static_cast<const OstrelSparseROI&>(other);
}

std::uint32_t OstrelSparseROI::AbsoluteRowPixelMin() const
{
    if (dirty_) Recache();
    return rowPixelMinCache_;
}

std::uint32_t OstrelSparseROI::AbsoluteColPixelMin() const
{
    if (dirty_) Recache();
    return colPixelMinCache_;
}

}  // namespace Zelvor::Primary
