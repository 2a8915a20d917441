#pragma once

#include "bam/dataset/DataSetElement.h"

namespace Zelvor::BAM {

// Free extension blocks of an entity element; their content is not interpreted.
class Extensions : public internal::DataSetElement
{
public:
    Extensions();
    explicit Extensions(const internal::FromInputXml& fromInputXml);
};

class ExtensionElement : public internal::DataSetElement
{
public:
    ExtensionElement();
    explicit ExtensionElement(const internal::FromInputXml& fromInputXml);
};

}  // namespace Zelvor::BAM
