#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/zelvor/primary/FileHeader.h"
#include "postprimary/bam/ChipStats.h"

namespace Zelvor::Primary::Postprimary {

// Writes a run's chip statistics as one XML document on a single line. The
// document is written under fileName + ".tmp" and only takes its final name
// when the writer is destroyed, so a reader never sees half of it. Nothing
// here throws of its own: a file that cannot be written is logged, and the
// run's other outputs are not put at risk for it.
class ChipStatsWriter
{
public:
    using GroupWriter = std::function<void(ChipStatsWriter&, const ChipStats&)>;

    ChipStatsWriter(const std::string& fileName, bool hasControls);
    ~ChipStatsWriter();
    ChipStatsWriter(const ChipStatsWriter&) = delete;
    ChipStatsWriter& operator=(const ChipStatsWriter&) = delete;

    // Opens the temporary file, truncating an old one.
    void Init();
    // The whole document; version is the run's dataset version.
    void WriteChip(const ChipStats& stats, const FileHeader& header, const std::string& version);

    // A distribution element; nothing at all for an empty series.
    void WriteStat(const std::vector<float>& data, const std::string& name, const std::string& description);
    void WriteStatFixedBinWidthNumBins(const std::vector<float>& data, const std::string& name,
                                       const std::string& description, double binWidth, double firstEdge,
                                       double numBins);
    void WriteStatFixedBinWidthVarBins(const std::vector<float>& data, const std::string& name,
                                       const std::string& description, double binWidth, double cap);
    void WriteStatChan(const std::vector<float>& data, const std::string& name, const std::string& channel,
                       const std::string& description);

    std::string fileName;
    std::string tmpFileName;
    // Control references were configured: the control distributions are
    // written even when no ZMW was a control.
    bool hasControls;
    std::ofstream out;
    // Valid while WriteChip runs its groups.
    uint64_t numSequencingZmws = 0;
    // Three bases per second of movie: the upper cap of the read-length distributions.
    uint32_t maxReadLength = 0;
    std::vector<std::string> metricKeys;
    // Groups written only when some ZMW carried pulse-level data.
    std::vector<std::string> internalMetricKeys;
    std::map<std::string, GroupWriter> metricsWriteMap;
};

// A count written by the document: the number of ones in a series of 0/1
// flags (each element's integer part added in turn).
uint64_t IntegerSum(const std::vector<float>& series);

}  // namespace Zelvor::Primary::Postprimary
