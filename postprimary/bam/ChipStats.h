#pragma once

#include "common/zelvor/primary/ChipLayout.h"
#include "postprimary/bam/ChipMetricsCollection.h"
#include "postprimary/bam/ChipStatsSink.h"
#include "postprimary/bam/ZmwMetrics.h"

namespace Zelvor::Primary::Postprimary {

// Gathers the chip statistics ZMW by ZMW. Fed by the result writer's writer
// thread only and read after that thread has ended, so it takes no lock.
class ChipStats : public ChipMetricsCollection, public ChipStatsSink
{
public:
    using ChipMetricsCollection::ChipMetricsCollection;

    // Appends one ZMW's values. Every ZMW counts in the class series; a
    // control ZMW counts only there and in the control series; a productive
    // one also gives its signal, base, pulse and insert values. Never throws
    // of its own: a hole the layout does not know is taken as no
    // scattering-metrology cell, and a metric group the record lacks adds
    // nothing.
    void AddData(const ZmwMetrics& metrics, const ChipLayout& layout) override;

    // Writes the document as `fileName`. Throws when it could not be written
    // completely, so that the run's dataset does not name a file that is not
    // there.
    void WriteDocument(const std::string& fileName, bool controls, const FileHeader& fileHeader,
                       const std::string& datasetVersion) override;
};

}  // namespace Zelvor::Primary::Postprimary
