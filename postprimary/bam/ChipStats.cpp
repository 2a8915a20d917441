#include "postprimary/bam/ChipStats.h"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "bam/file/FileError.h"
#include "postprimary/bam/ChipStatsWriter.h"

namespace Zelvor::Primary::Postprimary {

namespace {

template <typename Value>
void AppendAnalogs(ChipMetricsCollection::AnalogSeries& to, const AnalogMetricData<Value>& from)
{
    to.A.push_back(static_cast<float>(from.A));
    to.C.push_back(static_cast<float>(from.C));
    to.G.push_back(static_cast<float>(from.G));
    to.T.push_back(static_cast<float>(from.T));
}

// A and C are seen in the red channel, G and T in the green one.
void AppendByChannel(ChipMetricsCollection::AnalogSeries& to, const FilterMetricData<float>& from)
{
    to.A.push_back(from.red);
    to.C.push_back(from.red);
    to.G.push_back(from.green);
    to.T.push_back(from.green);
}

void AppendFilters(ChipMetricsCollection::FilterSeries& to, const FilterMetricData<float>& from)
{
    to.green.push_back(from.green);
    to.red.push_back(from.red);
}

bool IsScatteringMetrologyCell(const ChipLayout& layout, uint32_t holeNumber)
{
    const auto x = static_cast<uint16_t>(holeNumber >> 16);
    const auto y = static_cast<uint16_t>(holeNumber & 0xFFFF);
    try {
        return layout.IsScatteringMetrology(x, y);
    } catch (const std::exception&) {
        // A hole the layout has no cell for: an exception here would end the
        // writer thread and lose the run's output over one statistic.
        return false;
    }
}

}  // namespace

void ChipStats::AddData(const ZmwMetrics& metrics, const ChipLayout& layout)
{
    const ProductivityInfo& prod = metrics.Productivity();
    productivity.push_back(static_cast<float>(prod.productivity));
    loading.push_back(static_cast<float>(prod.loading));
    readType.push_back(static_cast<float>(prod.readType));

    const ControlMetrics& control = metrics.Control();
    if (control.isControl) {
        controlReadLength.push_back(static_cast<float>(control.length));
        controlReadScore.push_back(control.score);
        return;
    }

    const ReadMetrics& read = metrics.Read();
    internalMode.push_back(read.internalMode ? 1.0f : 0.0f);
    isRead.push_back(read.baseCompositionPass);
    isSequencing.push_back(prod.isSequencing ? 1.0f : 0.0f);
    failedSnr.push_back(prod.failedSnrFilter ? 1.0f : 0.0f);
    failedDme.push_back(prod.failedDme ? 1.0f : 0.0f);

    const FilterMetricData<float>& wholeReadBaseline = metrics.ZmwSignal().baseline;
    if (prod.isSequencing) AppendFilters(sequencingBaseline, wholeReadBaseline);
    if (IsScatteringMetrologyCell(layout, read.zmwNumber))
        AppendFilters(scatteringMetrologyBaseline, wholeReadBaseline);

    if (prod.productivity != ProductivityClass::P1) return;

    // A productive ZMW normally carries every HQ-region group; one that lacks
    // a group leaves that group's series alone rather than adding zeros that
    // would pull the distributions down.
    if (const auto& base = metrics.HqBase()) AppendAnalogs(numBasesByAnalog, base->baseCounts);
    if (const auto& hqSignal = metrics.HqSignal()) {
        AppendAnalogs(angleEstimate, hqSignal->angle);
        AppendByChannel(baselineLevel, hqSignal->baseline);
        AppendByChannel(baselineSd, hqSignal->baselineSD);
        AppendAnalogs(hqSnr, hqSignal->snr);
        AppendAnalogs(hqPkmid, hqSignal->pkMid);
    }
    AppendAnalogs(snr, metrics.ZmwSignal().snr);
    if (const auto& base = metrics.HqBase()) {
        baseRate.push_back(base->baseRate);
        baseWidth.push_back(base->baseWidth);
        baseIpd.push_back(base->ipd);
        localBaseRate.push_back(base->localBaseRate);
        hqBaseFraction.push_back(base->hqRegionFraction);
        pausiness.push_back(base->pausiness);
    }
    numUnfilteredBases.push_back(static_cast<float>(read.readLength));
    hqReadLength.push_back(static_cast<float>(read.hqLength));
    if (const auto& pulse = metrics.HqPulse()) {
        pulseRate.push_back(pulse->pulseRate);
        pulseWidth.push_back(pulse->pulseWidth);
    }
    readAccuracy.push_back(prod.readAccuracy);

    if (const auto& subreads = metrics.Subreads()) {
        // The longest subread stands for the insert length here.
        if (subreads->maxSubreadLength > 0) {
            insertReadLength.push_back(static_cast<float>(subreads->maxSubreadLength));
            insertReadQuality.push_back(static_cast<float>(subreads->insertReadQuality));
        }
        if (subreads->medianInsertLength > 0)
            medianInsertLength.push_back(static_cast<float>(subreads->medianInsertLength));
    }
}

void ChipStats::WriteDocument(const std::string& fileName, bool controls, const FileHeader& fileHeader,
                              const std::string& datasetVersion)
{
    bool written = false;
    int error = 0;
    std::string tmpFileName;
    {
        ChipStatsWriter writer(fileName, controls);
        tmpFileName = writer.tmpFileName;
        writer.WriteChip(*this, fileHeader, datasetVersion);
        errno = 0;
        writer.out.flush();
        written = writer.out.good();
        if (!written) error = errno;
    }
    // The document writer only logs its failures; the result writer must
    // learn of them to keep a dataset from naming a missing document. A
    // temporary file still there means the move to the final name failed.
    if (!written) {
        // Whatever part of it reached the final name is not a document.
        std::error_code ignored;
        std::filesystem::remove(fileName, ignored);
    }
    if (!written)
        throw std::runtime_error(BAM::FileError("could not write chip statistics document", tmpFileName, error));
    if (std::filesystem::exists(tmpFileName))
        throw std::runtime_error("could not move '" + tmpFileName + "' to '" + fileName + "'");
}

}  // namespace Zelvor::Primary::Postprimary
