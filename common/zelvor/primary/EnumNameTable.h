#pragma once

#include <map>
#include <mutex>
#include <string>

namespace Zelvor::Primary {

// Enters every name of an enumeration's declaration text ("A = 0, B , C = 5,
// GAP = -1") with its value. Names without a value take the one after the
// previous name; "GAP" only moves that running value. The map is not cleared
// first, so existing entries of other values stay.
void ParseEnumDeclaration(const std::string& declaration, std::map<int, std::string>& map);

// The value-to-name map of an enumeration type E (one with a static initMap),
// built once on first use. Readers iterate it without a lock afterwards.
template <typename E>
std::map<int, std::string>& LazyEnumNameMap()
{
    static std::map<int, std::string> map;
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (map.empty()) E::initMap(map);
    return map;
}

}  // namespace Zelvor::Primary
