// Index filters that say which hole numbers they accept: a run takes their
// word for which ZMWs it converts, so the word must be the rows' own.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <vector>

#include "bam/file/Compare.h"
#include "bam/index/ZviColumnFilters.h"
#include "bam/index/ZviFilter.h"
#include "bam/index/ZviRawData.h"

using namespace Zelvor::BAM;

namespace {

class Bytes
{
public:
    Bytes(const uint8_t* data, size_t size) : data_{data}, size_{size} {}
    uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
    bool Done() const { return at_ >= size_; }

    // Mostly small numbers and the ends of the range, where off-by-one
    // faults hide.
    int32_t Hole()
    {
        const uint8_t kind = Next();
        switch (kind % 8) {
            case 0:
                return std::numeric_limits<int32_t>::min() + Next() % 3;
            case 1:
                return std::numeric_limits<int32_t>::max() - Next() % 3;
            case 2: {
                uint32_t raw = 0;
                for (int i = 0; i < 4; ++i) raw = raw << 8 | Next();
                return static_cast<int32_t>(raw);
            }
            default:
                return static_cast<int32_t>(Next() % 40) - 5;
        }
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

Compare::Type Comparison(Bytes& bytes)
{
    // The six orderings, and the two that hole numbers refuse.
    static constexpr Compare::Type types[] = {
        Compare::EQUAL,        Compare::NOT_EQUAL,          Compare::LESS_THAN, Compare::LESS_THAN_EQUAL,
        Compare::GREATER_THAN, Compare::GREATER_THAN_EQUAL, Compare::CONTAINS,  Compare::NOT_CONTAINS};
    return types[bytes.Next() % 8];
}

ZviFilter Make(Bytes& bytes, std::vector<int32_t>& values, const int depth)
{
    const uint8_t kind = bytes.Next() % (depth < 4 ? 6 : 3);
    switch (kind) {
        case 0: {
            const int32_t value = bytes.Hole();
            values.push_back(value);
            return ZviFilter{ZviZmwFilter{value, Comparison(bytes)}};
        }
        case 1: {
            std::vector<int32_t> list(bytes.Next() % 5);
            for (auto& value : list) values.push_back(value = bytes.Hole());
            return ZviFilter{ZviZmwFilter{list, Comparison(bytes)}};
        }
        case 2:
            // Reads another column: never decided by hole numbers alone.
            return bytes.Next() % 2 == 0 ? ZviFilter{ZviReadAccuracyFilter{0.5f, Compare::GREATER_THAN}}
                                         : ZviFilter{};
        default: {
            ZviFilter composite{kind == 3 ? ZviFilter::INTERSECT : ZviFilter::UNION};
            const int members = bytes.Next() % 4;
            for (int i = 0; i < members && !bytes.Done(); ++i) composite.Add(Make(bytes, values, depth + 1));
            return composite;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes bytes{data, size};
    std::vector<int32_t> values;
    const ZviFilter filter = Make(bytes, values, 0);
    const auto accepted = filter.AcceptedHoleNumbers();
    if (!accepted) return 0;

    // Every value the filter names, its neighbours and the ends of the range;
    // each hole twice, with read accuracies on both sides of any threshold.
    std::vector<int32_t> holes = {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                                  0};
    for (const int32_t value : values) {
        holes.push_back(value);
        if (value > std::numeric_limits<int32_t>::min()) holes.push_back(value - 1);
        if (value < std::numeric_limits<int32_t>::max()) holes.push_back(value + 1);
    }
    ZviRawData index;
    for (const int32_t hole : holes) {
        for (const float accuracy : {0.2f, 0.9f}) {
            auto& b = index.basicData_;
            b.rgId_.push_back(0), b.qStart_.push_back(0), b.qEnd_.push_back(10),
                b.holeNumber_.push_back(hole);
            b.readQual_.push_back(accuracy), b.ctxt_flag_.push_back(0), b.fileOffset_.push_back(0);
            ++index.numReads_;
        }
    }
    for (size_t row = 0; row < index.numReads_; ++row) {
        bool rowAccepts = false;
        try {
            rowAccepts = filter.Accepts(index, row);
        } catch (const std::exception&) {
            // A filter whose word is taken never fails on a row.
            std::abort();
        }
        if (rowAccepts != accepted->Contains(index.basicData_.holeNumber_[row])) std::abort();
    }
    return 0;
}
