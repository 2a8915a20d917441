/*
 * Supplies the packet fields' number-to-name map, filled by parsing the enumeration's declaration
 * text.
 */
#include "common/zelvor/primary/PacketFieldName.h"

#include "common/zelvor/primary/EnumNameTable.h"

namespace Zelvor::Primary {

void PacketFieldName::initMap(std::map<int, std::string>& map)
{
    ParseEnumDeclaration(declaration, map);
}

std::map<int, std::string>& PacketFieldName::nameMap()
{
    return LazyEnumNameMap<PacketFieldName>();
}

}  // namespace Zelvor::Primary
