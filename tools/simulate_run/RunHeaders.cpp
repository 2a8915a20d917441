/*
 * Translates the simulation settings into the BAM headers and file type names of a run. MakeHeader
 * wraps the single read group from MakeReadGroup, which in turn takes its kits from
 * KitsOfChemistry. The feature tags and codecs declared here describe what RecordBuilder writes,
 * so the two have to change together.
 */
#include "tools/simulate_run/RunHeaders.h"

#include <sstream>
#include <stdexcept>

#include "BuildInfo.h"
#include "bam/header/ChemistryTable.h"
#include "bam/header/ReadGroupId.h"

namespace Zelvor::Simulation {

ChemistryKits KitsOfChemistry(const std::string& chemistry)
{
    const BAM::ChemistryTableRow* found = nullptr;
    // The loop does not stop at the first match, so the last matching row wins. The row is kept by
    // address, which counts on the table outliving the loop.
    for (const auto& row : BAM::BuiltInChemistryTable())
        if (row[3] == chemistry) found = &row;  // rows run from older to newer releases
    if (found == nullptr) throw std::invalid_argument{"unknown chemistry: " + chemistry};
    // The table's version lacks the patch part, so a row with 5.0 yields 5.0.0.
    return {(*found)[0], (*found)[1], (*found)[2] + ".0"};
}

FileKinds FileKindsOf(const SimulationSettings& settings)
{
    if (settings.hqRegionFiles) {
        return {"HQREGION", "hqregions", "Zelvor.SubreadFile.HqRegionBamFile",
                "Zelvor.SubreadFile.HqScrapsBamFile"};
    }
    return {"SUBREAD", "subreads", "Zelvor.SubreadFile.SubreadBamFile", "Zelvor.SubreadFile.ScrapsBamFile"};
}

BAM::ReadGroupInfo MakeReadGroup(const SimulationSettings& settings, const std::string& readType,
                                 const BarcodeSetInfo& barcodes)
{
    using BAM::BaseFeature;
    const auto kits = KitsOfChemistry(settings.chemistry);
    std::ostringstream frameRate;
    // Stream formatting drops trailing zeros: a rate of 80 is written as 80, where std::to_string
    // on a floating-point value would give 80.000000.
    frameRate << settings.frameRateHz;

    BAM::ReadGroupInfo readGroup;
    // The id is made from movie and read type, so the primary and scraps files of one movie get
    // their own ids through their different read types.
    readGroup.Id(BAM::MakeReadGroupId(settings.movieName, readType))
        .MovieName(settings.movieName)
        .ReadType(readType)
        .PlatformModel(settings.platform)
        .BindingKit(kits.bindingKit)
        .SequencingKit(kits.sequencingKit)
        .BasecallerVersion(kits.basecallerVersion)
        .FrameRateHz(frameRate.str());

    // RAW goes with the full values RecordBuilder stores for ip and pw when losslessFrames is set,
    // V1 with its one-byte values.
    const auto codec = settings.losslessFrames ? BAM::FrameCodec::RAW : BAM::FrameCodec::V1;
    readGroup.IpdCodec(codec).PulseWidthCodec(codec);
    // The six tags here and the thirteen for pulses below are the same names that RecordBuilder
    // fills; a tag added on one side needs its counterpart on the other.
    if (settings.baseQVs) {
        readGroup.BaseFeatureTag(BaseFeature::DELETION_QV, "dq")
            .BaseFeatureTag(BaseFeature::DELETION_TAG, "dt")
            .BaseFeatureTag(BaseFeature::INSERTION_QV, "iq")
            .BaseFeatureTag(BaseFeature::MERGE_QV, "mq")
            .BaseFeatureTag(BaseFeature::SUBSTITUTION_QV, "sq")
            .BaseFeatureTag(BaseFeature::SUBSTITUTION_TAG, "st");
    }
    if (settings.pulses) {
        readGroup.BaseFeatureTag(BaseFeature::PKMID, "pm")
            .BaseFeatureTag(BaseFeature::PKMEAN, "pa")
            .BaseFeatureTag(BaseFeature::PKMID2, "pi")
            .BaseFeatureTag(BaseFeature::PKMEAN2, "ps")
            .BaseFeatureTag(BaseFeature::LABEL_QV, "pq")
            .BaseFeatureTag(BaseFeature::ALT_LABEL, "pt")
            .BaseFeatureTag(BaseFeature::ALT_LABEL_QV, "pv")
            .BaseFeatureTag(BaseFeature::PULSE_MERGE_QV, "pg")
            .BaseFeatureTag(BaseFeature::PULSE_CALL, "pc")
            .BaseFeatureTag(BaseFeature::PRE_PULSE_FRAMES, "pd")
            .BaseFeatureTag(BaseFeature::PULSE_CALL_WIDTH, "px")
            .BaseFeatureTag(BaseFeature::START_FRAME, "sf")
            .BaseFeatureTag(BaseFeature::PULSE_EXCLUSION, "pe");
    }
    // A default BarcodeSetInfo has a count of 0, which leaves the barcode entries out. The
    // symmetric mode fits the pairs from CutRead, which hold the same index twice.
    if (barcodes.count > 0) {
        readGroup.BarcodeFile(barcodes.file)
            .BarcodeHash(barcodes.hash)
            .BarcodeCount(barcodes.count)
            .BarcodeMode(BAM::BarcodeModeType::SYMMETRIC)
            .BarcodeQuality(BAM::BarcodeQualityType::SCORE)
            .HasBarcodeData(true);
    }
    return readGroup;
}

BAM::BamHeader MakeHeader(const SimulationSettings& settings, const std::string& readType,
                          const BarcodeSetInfo& barcodes, const std::string& commandLine)
{
    BAM::BamHeader header;
    header.Version("1.5").SortOrder("unknown");
    header.AddReadGroup(MakeReadGroup(settings, readType, barcodes));
    BAM::ProgramInfo program{"simulate_run"};
    program.Name("simulate_run")
        .Version(Build::VersionText)
        .Description("simulated run with known truth; not sequencing data")
        .CommandLine(commandLine);
    header.AddProgram(program);
    return header;
}

}  // namespace Zelvor::Simulation
