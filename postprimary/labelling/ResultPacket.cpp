/*
 * Moves a packet's contents from one object to another and empties the source's strings and staged
 * tags. Construction and assignment both list the fields by hand, so a new field has to be added
 * to each of them or it is silently lost in a move.
 */
#include "postprimary/labelling/ResultPacket.h"

#include <utility>

namespace Zelvor::Primary::Postprimary {

ResultPacket::ResultPacket(ResultPacket&& other) noexcept
    : name{std::move(other.name)},
      bases{std::move(other.bases)},
      qualities{std::move(other.qualities)},
      length{other.length},
      zmwNumber{other.zmwNumber},
      startIndex{other.startIndex},
      spare{other.spare},
      localContext{other.localContext},
      record{std::move(other.record)},
      type{other.type},
      context{other.context},
      isControl{other.isControl},
      newlyFiltered{other.newlyFiltered},
      tags{std::move(other.tags)},
      zmwTypeS{other.zmwTypeS},
      zmwTypeM{other.zmwTypeM}
{
    // A moved-from std::string is valid but its contents are unspecified, so it takes an explicit
    // clear to make the source's strings empty.
    other.name.clear();
    other.bases.clear();
    other.qualities.clear();
    other.tags.clear();
}

ResultPacket& ResultPacket::operator=(ResultPacket&& other) noexcept
{
    // Without this guard a self-assignment would reach the clears below and wipe the packet's own
    // strings and tags.
    if (this == &other) return *this;
    name = std::move(other.name);
    bases = std::move(other.bases);
    qualities = std::move(other.qualities);
    length = other.length;
    zmwNumber = other.zmwNumber;
    startIndex = other.startIndex;
    spare = other.spare;
    localContext = other.localContext;
    record = std::move(other.record);
    type = other.type;
    context = other.context;
    isControl = other.isControl;
    newlyFiltered = other.newlyFiltered;
    tags = std::move(other.tags);
    zmwTypeS = other.zmwTypeS;
    zmwTypeM = other.zmwTypeM;
    other.name.clear();
    other.bases.clear();
    other.qualities.clear();
    other.tags.clear();
    return *this;
}

}  // namespace Zelvor::Primary::Postprimary
