#pragma once

#include <cstdint>
#include <string>

#include "postprimary/application/Platform.h"

namespace Zelvor::Primary::Postprimary {

// Facts of the input run, read once from the input read groups (which must
// agree on them) before the workers start, and only read afterwards. The
// driver, the labeller and the result writer share it.
struct RuntimeMetaData
{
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
    std::string barcodeFile;
    std::string barcodeHash;
    bool barcodeQualityIsScore = false;
    // 0 symmetric, 1 asymmetric, 2 tailed.
    int barcodeMode = 0;
    // -1 while not known.
    int32_t barcodeCount = -1;
};

}  // namespace Zelvor::Primary::Postprimary
