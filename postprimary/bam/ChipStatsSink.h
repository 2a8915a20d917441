#pragma once

#include <string>

#include "common/zelvor/primary/ChipLayout.h"
#include "common/zelvor/primary/FileHeader.h"
#include "postprimary/bam/ZmwMetrics.h"

namespace Zelvor::Primary::Postprimary {

// What the result writer needs of the chip statistics: it hands over every ZMW
// it writes to the BAM files, and at the close of a successful run asks for the
// statistics document before it writes the dataset XML. The writer holds none
// when statistics are off, so a run without them pays nothing.
class ChipStatsSink
{
public:
    virtual ~ChipStatsSink() = default;

    // Called on the writer thread only.
    virtual void AddData(const ZmwMetrics& metrics, const ChipLayout& layout) = 0;

    // Writes the document as `fileName` (the writer gives the temporary
    // name of "<prefix>.sts.xml" and moves it into place with the other
    // outputs); `controls` tells whether a control reference was given.
    // Throws on failure.
    virtual void WriteDocument(const std::string& fileName, bool controls, const FileHeader& fileHeader,
                               const std::string& datasetVersion) = 0;
};

}  // namespace Zelvor::Primary::Postprimary
