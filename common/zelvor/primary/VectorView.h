#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zelvor::Primary {

// A slice [begin, end) of a vector, owned elsewhere.
template <typename T>
struct VectorView
{
    VectorView() = default;
    VectorView(const std::vector<T>& vector, uint64_t first, uint64_t last)
        : data{&vector}, begin{first}, end{last}
    {
    }

    const T& operator[](size_t i) const { return (*data)[begin + i]; }
    size_t size() const { return end - begin; }

    const std::vector<T>* data = nullptr;
    uint64_t begin = 0;
    uint64_t end = 0;
};

}  // namespace Zelvor::Primary
