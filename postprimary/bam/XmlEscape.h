#pragma once

#include <ostream>
#include <string_view>

namespace Zelvor::Primary::Postprimary {

// Writes text so that it stays one text node or one attribute value, whatever
// it holds: movie names and versions come from the input run and may carry
// markup characters.
void WriteEscapedXml(std::ostream& out, std::string_view text);

}  // namespace Zelvor::Primary::Postprimary
