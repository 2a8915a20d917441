#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace Zelvor::Primary {

// A large 2-D grid in which almost every cell holds one default value. Only
// runs of equal values along x (spans) are kept, grouped by y; a lookup is one
// map search on y and a scan of that y's spans.
template <typename T>
class Sparse2DArray
{
public:
    struct Span
    {
        std::int16_t first;  // inclusive
        std::int16_t last;   // inclusive
        T value;
    };

    // Fills the array from n listed cells (parallel arrays). The cells must
    // come sorted by y, then x: a y that comes back after another y replaces
    // the spans it had. The input is not referenced afterwards.
    void CompressSparseArray(int n, const std::int16_t* xs, const std::int16_t* ys, const T* values,
                             T defaultValue)
    {
        defaultValue_ = defaultValue;
        if (n <= 0) return;
        std::vector<Span> list;
        Span span{xs[0], xs[0], values[0]};
        for (int i = 1; i < n; ++i) {
            const bool continues = xs[i] == xs[i - 1] + 1 && ys[i] == ys[i - 1] && values[i] == values[i - 1];
            if (continues) continue;
            span.last = xs[i - 1];
            list.push_back(span);
            if (ys[i] != ys[i - 1]) {
                spans_[ys[i - 1]] = std::move(list);
                list.clear();
            }
            span = Span{xs[i], xs[i], values[i]};
        }
        span.last = xs[n - 1];
        list.push_back(span);
        spans_[ys[n - 1]] = std::move(list);
    }

    T Value(std::int16_t x, std::int16_t y) const
    {
        const auto it = spans_.find(y);
        if (it == spans_.end()) return defaultValue_;
        for (const Span& span : it->second) {
            if (span.first <= x && x <= span.last) return span.value;
        }
        return defaultValue_;
    }

    const std::map<std::int16_t, std::vector<Span>>& Spans() const { return spans_; }

private:
    T defaultValue_{};
    std::map<std::int16_t, std::vector<Span>> spans_;
};

}  // namespace Zelvor::Primary
