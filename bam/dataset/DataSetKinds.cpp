/*
 * Generates the constructors of the dataset kinds from the shared kind list, and makes a dataset
 * root from an element name. MakeDataSetRoot finds the name in a table of function pointers, and
 * the MakeKind instance found there picks the default or the reader constructor.
 */
#include "bam/dataset/DataSetKinds.h"

#include <stdexcept>
#include <unordered_map>

namespace Zelvor::BAM {

// For SubreadSet the adjacent literals join into "Zelvor.DataSet.SubreadSet"; the reader
// constructor passes an empty string in that place.
#define ZELVOR_DEFINE_DATASET_KIND(Kind)                                             \
    Kind::Kind() : DataSetBase{"Zelvor.DataSet." #Kind, #Kind, XsdType::DATASETS} {} \
    Kind::Kind(const internal::FromInputXml& fromInputXml)                           \
        : DataSetBase{"", #Kind, fromInputXml, XsdType::DATASETS}                    \
    {                                                                                \
    }
ZELVOR_FOR_EACH_DATASET_KIND(ZELVOR_DEFINE_DATASET_KIND)
#undef ZELVOR_DEFINE_DATASET_KIND

namespace internal {
namespace {

using KindMaker = std::unique_ptr<DataSetBase> (*)(const FromInputXml*);

template <typename Kind>
std::unique_ptr<DataSetBase> MakeKind(const FromInputXml* fromInputXml)
{
    if (fromInputXml != nullptr) return std::make_unique<Kind>(*fromInputXml);
    return std::make_unique<Kind>();
}

}  // namespace

std::unique_ptr<DataSetBase> MakeDataSetRoot(const std::string& typeName, const FromInputXml* fromInputXml)
{
    // The rows come from the list that declares the classes, so a kind added there can be made by
    // name at once.
    static const std::unordered_map<std::string, KindMaker> makers = {
        {"DataSet", &MakeKind<DataSetBase>},
#define ZELVOR_KIND_MAKER(Kind) {#Kind, &MakeKind<Kind>},
        ZELVOR_FOR_EACH_DATASET_KIND(ZELVOR_KIND_MAKER)
#undef ZELVOR_KIND_MAKER
    };
    const auto found = makers.find(typeName);
    if (found == makers.end()) throw std::runtime_error{"unsupported dataset type: " + typeName};
    return found->second(fromInputXml);
}

}  // namespace internal

}  // namespace Zelvor::BAM
