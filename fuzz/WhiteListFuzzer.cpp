// The hole-number white list of the command line.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "postprimary/application/WhiteList.h"

namespace {

// A range is expanded into every number in it, as asked; lists that would
// expand to millions of numbers only test the allocator, so they are left out.
bool ExpandsModestly(const std::string& text)
{
    int64_t total = 0;
    for (const auto& token : SplitStringToArray(text, ',')) {
        const auto parts = SplitStringToArray(token, '-');
        if (parts.size() != 2) continue;
        std::istringstream first(parts[0]);
        std::istringstream last(parts[1]);
        int64_t a = 0;
        int64_t b = 0;
        first >> a;
        last >> b;
        if (!first.fail() && !last.fail() && b > a) total += b - a;
        if (total > 1000000) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!ExpandsModestly(text)) return -1;
    try {
        (void)ParseWhiteList(text);
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
