/*
 * Escapes text in one pass, copying the stretches between markup characters whole rather than
 * character by character.
 */
#include "postprimary/bam/XmlEscape.h"

namespace Zelvor::Primary::Postprimary {

void WriteEscapedXml(std::ostream& out, std::string_view text)
{
    std::size_t plainFrom = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity = nullptr;
        switch (text[i]) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '"': entity = "&quot;"; break;
            case '\'': entity = "&apos;"; break;
            default: continue;
        }
        // For a<b this writes a and the entity and moves plainFrom to 2; b follows after the loop.
        out << text.substr(plainFrom, i - plainFrom) << entity;
        plainFrom = i + 1;
    }
    out << text.substr(plainFrom);
}

}  // namespace Zelvor::Primary::Postprimary
