// The hole-number white list of the command line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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
    // The set of a list is never expanded, so every list is parsed that way.
    Zelvor::BAM::HoleNumberRanges ranges;
    bool rangesFailed = false;
    try {
        ranges = ParseWhiteListRanges(text);
    } catch (const std::invalid_argument&) {
        rangesFailed = true;
    }
    if (!ExpandsModestly(text)) return -1;
    std::vector<int> numbers;
    bool listFailed = false;
    try {
        numbers = ParseWhiteList(text);
    } catch (const std::invalid_argument&) {
        listFailed = true;
    }
    // Both parses accept the same lists, and the set holds exactly the
    // numbers of the expanded list.
    if (rangesFailed != listFailed) std::abort();
    const std::set<int> distinct(numbers.begin(), numbers.end());
    int64_t held = 0;
    for (const auto& [first, last] : ranges.Ranges()) held += int64_t{last} - first + 1;
    if (held != static_cast<int64_t>(distinct.size())) std::abort();
    for (const int n : distinct)
        if (!ranges.Contains(n)) std::abort();
    return 0;
}
