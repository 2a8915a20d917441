/*
 * Constructs the two extension elements under their fixed labels in the base data model schema,
 * either as program-made elements or, through the FromInputXml tag, as elements read from a
 * document.
 */
#include "bam/dataset/Extensions.h"

namespace Zelvor::BAM {

Extensions::Extensions() : DataSetElement{"Extensions", XsdType::BASE_DATA_MODEL} {}

Extensions::Extensions(const internal::FromInputXml& fromInputXml)
    : DataSetElement{"Extensions", fromInputXml, XsdType::BASE_DATA_MODEL}
{
}

ExtensionElement::ExtensionElement() : DataSetElement{"ExtensionElement", XsdType::BASE_DATA_MODEL} {}

ExtensionElement::ExtensionElement(const internal::FromInputXml& fromInputXml)
    : DataSetElement{"ExtensionElement", fromInputXml, XsdType::BASE_DATA_MODEL}
{
}

}  // namespace Zelvor::BAM
