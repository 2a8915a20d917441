#pragma once

#include <memory>
#include <string>

#include "bam/dataset/DataSetBase.h"

namespace Zelvor::BAM {

// The kinds besides the generic "DataSet", each listed once here.
#define ZELVOR_FOR_EACH_DATASET_KIND(X) \
    X(AlignmentSet)                     \
    X(BarcodeSet)                       \
    X(ConsensusAlignmentSet)            \
    X(ConsensusReadSet)                 \
    X(ContigSet)                        \
    X(HdfSubreadSet)                    \
    X(ReferenceSet)                     \
    X(SubreadSet)                       \
    X(TranscriptSet)                    \
    X(TranscriptAlignmentSet)

// Each kind is a DataSetBase with its own element name and "MetaType"
// ("Zelvor.DataSet." + name).
#define ZELVOR_DECLARE_DATASET_KIND(Kind)                          \
    class Kind : public DataSetBase                                \
    {                                                              \
    public:                                                        \
        Kind();                                                    \
        explicit Kind(const internal::FromInputXml& fromInputXml); \
    };
ZELVOR_FOR_EACH_DATASET_KIND(ZELVOR_DECLARE_DATASET_KIND)
#undef ZELVOR_DECLARE_DATASET_KIND

namespace internal {

// A new root of the kind with that element name, reader-made when a tag is
// given; throws "unsupported dataset type: " + name for any other name.
std::unique_ptr<DataSetBase> MakeDataSetRoot(const std::string& typeName, const FromInputXml* fromInputXml);

}  // namespace internal

}  // namespace Zelvor::BAM
