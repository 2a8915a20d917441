#pragma once

#include <cstdint>
#include <string>

#include "bam/header/ReadGroupVocabulary.h"
#include "postprimary/application/Platform.h"

namespace Zelvor::Primary::Postprimary {

// Facts of the input run, read once from the input read groups (which must
// agree on them) before the workers start, and only read afterwards. The
// driver, the labeller and the result writer share it.
struct RuntimeMetaData
{
    // barcodeMode as the read groups name it.
    BAM::BarcodeModeType BarcodeModeType() const
    {
        constexpr BAM::BarcodeModeType modes[] = {BAM::BarcodeModeType::SYMMETRIC, BAM::BarcodeModeType::ASYMMETRIC,
                                                  BAM::BarcodeModeType::TAILED};
        return barcodeMode >= 0 && barcodeMode < 3 ? modes[barcodeMode] : BAM::BarcodeModeType::NONE;
    }

    std::string bindingKit;
    std::string sequencingKit;
    std::string basecallerVersion;
    Platform platform = Platform::UNKNOWN;
    // Prefix of every output record name.
    std::string movieName;
    // Identity of the output dataset; empty means the writer makes its own.
    std::string datasetCollectionXml;
    std::string datasetUniqueId;
    std::string datasetTimeStampedName;
    std::string datasetCreatedAt;
    std::string datasetName;
    std::string datasetVersion;
    // The input's read groups declare a barcode set (all five barcode keys,
    // the same in every read group that names one); the fields below are
    // then its values, and the outputs declare the same set.
    bool barcodeSetDeclared = false;
    std::string barcodeFile;
    std::string barcodeHash;
    bool barcodeQualityIsScore = false;
    BAM::BarcodeQualityType barcodeQuality = BAM::BarcodeQualityType::NONE;
    // 0 symmetric, 1 asymmetric, 2 tailed.
    int barcodeMode = 0;
    // -1 while not known.
    int32_t barcodeCount = -1;
};

}  // namespace Zelvor::Primary::Postprimary
