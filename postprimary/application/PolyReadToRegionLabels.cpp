/*
 * Reads back from a ZMW's stitched record the calls and metrics that an earlier run left in it, so
 * that labelling can go on from them. The control test decides, along with the adapter list,
 * whether the record's own regions are copied into the labels. Productivity takes the HQ region as
 * an argument, so that region has to be settled first. The functions share no state; whatever the
 * record lacks stays at its default or unset.
 */
#include "postprimary/application/PolyReadToRegionLabels.h"

#include <algorithm>

#include "postprimary/bam/ProductivityMetrics.h"

namespace Zelvor::Primary::Postprimary {

using BAM::VirtualRegionType;

RegionLabels PolyReadToRegionLabels(const UserParameters& user, const BAM::VirtualZmwBamRecord& record,
                                    const EventData& events)
{
    RegionLabels labels;
    if (user.polymeraseReadMode) return labels;

    // The input's own calls are kept when no adapters are called anew, and
    // for a control ZMW, which is never searched for adapters: its records
    // go back to the scraps file as they came.
    if (user.adapters.empty() || PolyReadToIsControl(user, record)) {
        if (record.HasBarcodes()) labels.inputBarcodes = record.Barcodes();
        int32_t leftBarcode = -1;
        int32_t rightBarcode = -1;
        // front() needs a non-empty table, hence the test; without subreads both barcodes stay -1.
        if (record.HasVirtualRegionType(VirtualRegionType::SUBREAD)) {
            const auto subreads = record.VirtualRegionsTable(VirtualRegionType::SUBREAD);
            leftBarcode = subreads.front().leftBarcode;
            rightBarcode = subreads.front().rightBarcode;
            // In HQ region mode only the barcode pair is taken over, not the flags or the region
            // tables.
            if (!user.hqRegionMode) {
                for (const auto& subread : subreads) labels.contextFlags.push_back(subread.contextFlags);
            }
        }
        if (!user.hqRegionMode) {
            for (const auto& adapter : record.VirtualRegionsTable(VirtualRegionType::ADAPTER))
                labels.adapters.emplace_back(adapter.begin, adapter.end, 42, 0, RegionLabelType::ADAPTER);
            const auto barcodes = record.VirtualRegionsTable(VirtualRegionType::BARCODE);
            for (size_t i = 0; i < barcodes.size(); ++i) {
                // With a first subread of barcodes 3 and 7, three barcode regions get 3, 7, 3; the
                // alternation rests on the table's order alone.
                const int32_t barcode = i % 2 == 0 ? leftBarcode : rightBarcode;
                labels.barcodes.emplace_back(barcodes[i].begin, barcodes[i].end, 1, barcode,
                                             RegionLabelType::BARCODE);
            }
            for (const auto& filtered : record.VirtualRegionsTable(VirtualRegionType::FILTERED))
                labels.filtered.emplace_back(filtered.begin, filtered.end, 42, 0, RegionLabelType::FILTERED);
        }
    }

    // Unless the input's HQ region is to be used, the whole read counts as one: 1200 bases give 0
    // to 1200.
    if (!user.hqRegionFromInput) {
        labels.hqRegion = RegionLabel(0, events.NumBases(), 42, 0, RegionLabelType::HQREGION);
    } else if (record.HasVirtualRegionType(VirtualRegionType::HQREGION)) {
        // If the table holds several HQ regions, the last one is used.
        const auto hq = record.VirtualRegionsTable(VirtualRegionType::HQREGION).back();
        labels.hqRegion = RegionLabel(hq.begin, hq.end, 42, 0, RegionLabelType::HQREGION);
    }
    return labels;
}

std::optional<double> PolyReadToBarcodeScore(const BAM::VirtualZmwBamRecord& record)
{
    // An absent score stays distinct from a score of 0.
    if (!record.HasBarcodeQuality()) return std::nullopt;
    return static_cast<double>(record.BarcodeQuality());
}

bool PolyReadToIsControl(const UserParameters& user, const BAM::VirtualZmwBamRecord& record)
{
    // The presence test comes before ScrapZmwType() in the chain, so the type is read only from a
    // record that has one.
    return user.controls.empty() && !user.polymeraseReadMode && record.HasScrapZmwType() &&
           user.inputControlFlags && record.ScrapZmwType() == BAM::ZmwType::CONTROL;
}

ProductivityInfo PolyReadToProductivityInfo(const UserParameters& user, const BAM::VirtualZmwBamRecord& record,
                                            const RegionLabel& hqRegion)
{
    ProductivityInfo info;
    info.isSequencing = false;
    info.failedSnrFilter = false;
    info.failedDme = false;
    info.readAccuracy = 0.0f;
    info.readType = ReadTypeClass::UNDEFINED;
    info.loading = LoadingClass::UNDEFINED;

    if (record.HasReadAccuracy()) info.readAccuracy = record.ReadAccuracy();

    if (record.HasSignalToNoise()) {
        const auto snr = record.SignalToNoise();
        if (snr.size() >= 4) {
            // The tag lists the analogs A, C, G, T; the slots run A, C, T, G.
            AnalogMetricData<float> slots;
            // Values 5, 6, 7, 8 give A=5, C=6, T=8, G=7.
            slots.A = snr[0];
            slots.C = snr[1];
            slots.T = snr[3];
            slots.G = snr[2];
            info.snr = slots;
            const float lowest = *std::min_element(snr.begin(), snr.end());
            // The SNR verdict replaces any accuracy read above: with a threshold of 4, a lowest
            // value of 4 gives 0.8 and 3.9 gives 0.
            info.readAccuracy = lowest >= user.minSnr ? 0.8f : 0.0f;
        } else {
            // Without a value for every analog the ZMW has no valid SNR.
            info.readAccuracy = 0.0f;
        }
    }

    // Equal ends mean there is no HQ region, which gives P0 whatever the accuracy.
    const bool hasHqRegion = hqRegion.begin != hqRegion.end;
    info.productivity = hasHqRegion && ProductivityMetrics::IsP1(hqRegion, info.readAccuracy) ? ProductivityClass::P1
                                                                                              : ProductivityClass::P0;
    info.isSequencing = true;
    return info;
}

}  // namespace Zelvor::Primary::Postprimary
