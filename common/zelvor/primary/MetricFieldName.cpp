#include "common/zelvor/primary/MetricFieldName.h"

#include "common/zelvor/primary/EnumNameTable.h"

namespace Zelvor::Primary {

void MetricFieldName::initMap(std::map<int, std::string>& map)
{
    ParseEnumDeclaration(declaration, map);
}

std::map<int, std::string>& MetricFieldName::nameMap()
{
    return LazyEnumNameMap<MetricFieldName>();
}

}  // namespace Zelvor::Primary
