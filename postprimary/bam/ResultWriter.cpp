/*
 * Sets up and tears down the output of a run: BAM files, optional gzipped FASTA and FASTQ, and the
 * datasets that describe them. The constructor begins a publication, opens the outputs under its
 * staged prefix, builds headers and read groups from the file header and the run's metadata, and
 * starts a writer and a cleaner thread last. If a step after staging fails, it closes what is open
 * and discards the staged files. The destructor closes a writer that is still running, then stops
 * and joins the threads before the members go away.
 */
#include "postprimary/bam/ResultWriter.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "bam/header/BamHeader.h"
#include "bam/header/ReadGroupId.h"
#include "common/api/BackTrace.h"
#include "common/api/ZVExceptionEx.h"
#include "common/api/logging/ZVLogger.h"
#include "common/zelvor/primary/ChipLayout.h"
#include "common/zelvor/primary/PacketFieldMap.h"
#include "postprimary/bam/BamConfig.h"
#include "postprimary/bam/OutputFiles.h"

namespace Zelvor::Primary::Postprimary {
namespace {

// Line and function come from the caller, so the error names the place that found the problem.
// Being [[noreturn]], it lets the platform switch in CreateReadGroupInfo() leave its variable
// unset on the failing path.
[[noreturn]] void Throw(const std::string& message, int line, const char* function)
{
    throw ZVExceptionEx<std::runtime_error>(message, "postprimary/bam/ResultWriter", line, function,
                                            GetBackTrace(5));
}

// What follows the last "/"; empty when the path ends with one.
std::string FileNamePart(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// A Publication passed in is used as it is; otherwise the writer makes and owns one. The null test
// on userParameters_ in the initialisers lets a null pointer get as far as the error in the body.
// Members are initialised in declaration order, so the class must declare ownPublication before
// publication and writeChipStats before chipStats, which read them.
ResultWriter::ResultWriter(const UserParameters* userParameters_, std::shared_ptr<RuntimeMetaData>& runtimeMetaData_,
                           const FileHeader& fileHeader_, const std::vector<BAM::ProgramInfo>& programInfos,
                           bool writeChipStats_, std::unique_ptr<ChipStatsSink> chipStats_,
                           BAM::Publication* publication_)
    : userParameters(userParameters_),
      runtimeMetaData(runtimeMetaData_),
      fileHeader(fileHeader_),
      writeChipStats(writeChipStats_ && chipStats_ != nullptr),
      ownPublication(publication_ || !userParameters_
                         ? nullptr
                         : std::make_unique<BAM::Publication>(
                               userParameters_->outputPrefix,
                               OutputFiles::JournalNames(userParameters_->outputPrefix), false)),
      publication(publication_ ? publication_ : ownPublication.get()),
      chipStats(writeChipStats ? std::move(chipStats_) : nullptr),
      bamDataSet(BAM::DataSet::TypeEnum::SUBREAD)
{
    // Both checks come before the body uses either pointer or stages anything, so they need no
    // clean-up and stand outside the try block.
    if (!userParameters) Throw("UserParameters parameters was not allocated (was null)", __LINE__, "ResultWriter");
    if (!runtimeMetaData) Throw("RuntimeMetaData parameters was not allocated (was null)", __LINE__, "ResultWriter");

    outputBaseName = FileNamePart(userParameters->outputPrefix);
    CreateDataSet();
    publication->Begin();
    // Read after Begin(), and needed by CreateBams() and the temporary names below.
    stagedPrefix = publication->StagedPrefix();

    // A writer that could not be built leaves nothing behind: whatever it
    // made so far is closed and goes with its staging folder.
    try {
        if (!userParameters->noBam) {
            const auto programs = CreateProgramInfos(fileHeader, programInfos);
            CreateBams(programs);
            PopulateScrapTags();
        }

        // The final names lie under the output prefix, the temporary ones under the staged prefix.
        // The gzip files are opened under the temporary names.
        fastqFileName = userParameters->outputPrefix + ".fastq.gz";
        fastaFileName = userParameters->outputPrefix + ".fasta.gz";
        fastqTmpFileName = OutputFiles::TemporaryName(stagedPrefix + ".fastq.gz");
        fastaTmpFileName = OutputFiles::TemporaryName(stagedPrefix + ".fasta.gz");

        if (userParameters->outputFasta) {
            fastaGz = CreateGZFile(fastaTmpFileName.c_str());
            AddResourceFastx("fasta");
        }
        if (userParameters->outputFastq) {
            fastqGz = CreateGZFile(fastqTmpFileName.c_str());
            AddResourceFastx("fastq");
        }

        // Last, so that the threads find the outputs ready and a failure in an earlier step has no
        // thread to stop.
        StartThreads();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the clean-up has
        // to happen here. No thread is alive by now, as StartThreads() joins the writer before it
        // reports a missing cleaner. Files and producers are closed before Discard(), so that none
        // is still open in the staging folder.
        abort = true;
        if (fastaGz) gzclose(fastaGz);
        if (fastqGz) gzclose(fastqGz);
        fastaGz = fastqGz = nullptr;
        if (bamProducer) bamProducer->Close(abort);
        if (scrapsBamProducer) scrapsBamProducer->Close(abort);
        bamProducer.reset();
        scrapsBamProducer.reset();
        publication->Discard();
        throw;
    }
}

void ResultWriter::StartThreads()
{
    // Set before the threads exist, so that both start with these values.
    running = true;
    finished = false;
    try {
        writerThread = std::thread([this] { WriteToDiskLoop(); });
    } catch (const std::exception& e) {
        running = false;
        throw std::runtime_error(std::string("could not start the writer thread: ") + e.what());
    }
    try {
        cleanerThread = std::thread([this] { CleanLoop(); });
    } catch (const std::exception& e) {
        // Without a cleaner the buffer would never drain: stop the writer again.
        Abort();
        running = false;
        Signal();
        // The exception goes on to destroy writerThread, and destroying a std::thread that is
        // still joinable ends the process, so the join has to come first.
        writerThread.join();
        throw std::runtime_error(std::string("could not start the cleaner thread: ") + e.what());
    }
}

// Errors from CloseAndValidate() end here, in the log where they carry a message, because an
// exception that leaves a destructor ends the process. The shutdown after it runs in either case.
ResultWriter::~ResultWriter()
{
    try {
        if (writerThread.joinable() && cleanerThread.joinable()) CloseAndValidate();
    } catch (const std::exception& e) {
        ZV_LOG(ERROR) << "[ResultWriter] " << e.what();
    } catch (...) {
    }
    // Never leave a thread running into freed members.
    Abort();
    // Cleared before Signal(), so that a thread woken by it finds the flag already false, and both
    // come before the joins, which wait for the loops to end.
    running = false;
    Signal();
    if (writerThread.joinable()) writerThread.join();
    if (cleanerThread.joinable()) cleanerThread.join();
    if (fastaGz) gzclose(fastaGz);
    if (fastqGz) gzclose(fastqGz);
}

// The input's format and writer come ahead of the programs passed in, and are listed where the
// header states them; a format version of 0.0.0 gets no entry.
std::vector<BAM::ProgramInfo> ResultWriter::CreateProgramInfos(
    const FileHeader& header, const std::vector<BAM::ProgramInfo>& programInfos) const
{
    std::vector<BAM::ProgramInfo> programs;
    if (header.TobVersion() != "0.0.0") {
        BAM::ProgramInfo tob;
        tob.Id("tobFormat").Name("tobformat").Version(header.TobVersion());
        programs.push_back(tob);
    }
    if (!header.tobWriterVersion_.empty()) {
        BAM::ProgramInfo writer;
        writer.Id("tobwriter").Name("tobwriter").Version(header.tobWriterVersion_);
        programs.push_back(writer);
    }
    programs.insert(programs.end(), programInfos.begin(), programInfos.end());
    return programs;
}

void ResultWriter::CreateBams(const std::vector<BAM::ProgramInfo>& programInfos)
{
    const BamConfig& config = BamConfigOf(*userParameters);

    CreateBams(programInfos, config.readType, config.suffix, &readGroupInfo, &bamProducer);
    if (userParameters->saveScraps)
        CreateBams(programInfos, "SCRAP", "scraps", &scrapsReadGroupInfo, &scrapsBamProducer);

    // Copies of a resource share their child elements, so each dataset gets a
    // tree of its own: only the full one lists the statistics document.
    const auto bamTree = [&] {
        BAM::ExternalResource resource = CreateResourceBam(config.suffix, config.bamMetaType);
        // The scraps BAM is nested below the main BAM's resource and does not stand beside it in
        // the dataset.
        if (userParameters->saveScraps)
            resource.ExternalResources().Add(CreateResourceBam("scraps", config.scrapsMetaType));
        CreateAndAddResourceAdapterFile(&resource);
        return resource;
    };
    bamDataSet.Root().ExternalResources().Add(bamTree());
    BAM::ExternalResource full = bamTree();
    CreateAndAddResourceStsXml(&full);
    fullDataSet.Root().ExternalResources().Add(full);
}

// *readGroup is filled first because it goes into the header, which the producer needs when it is
// built. *producer is assigned after construction has succeeded, so if that throws it stays null
// and the ResultWriter constructor has nothing to close for it.
void ResultWriter::CreateBams(const std::vector<BAM::ProgramInfo>& programInfos, const std::string& readType,
                              const std::string& suffix, BAM::ReadGroupInfo* readGroup,
                              std::unique_ptr<BamProducer>* producer)
{
    BAM::BamHeader header;
    header.Version(samFormatVersion).SortOrder(sortOrder);
    header.Programs(programInfos);
    *readGroup = CreateReadGroupInfo(readType, fileHeader);
    header.AddReadGroup(*readGroup);
    *producer = std::make_unique<BamProducer>(userParameters->outputPrefix, suffix, header,
                                              userParameters->createZvi, userParameters->inlineZvi,
                                              userParameters->bamThreads, userParameters->threads, stagedPrefix);
}

BAM::ReadGroupInfo ResultWriter::CreateReadGroupInfo(const std::string& readType, const FileHeader& header) const
{
    BAM::PlatformModelType platform;
    // The platform follows from the chip layout's name, with Tolvek recorded as OSTRELII. Any
    // other class throws, which makes the construction of the whole writer fail when a BAM is
    // being set up.
    switch (ChipLayout::GetChipClass(header.chipLayoutName_)) {
        case ChipClass::Ostrel:
            platform = BAM::PlatformModelType::OSTREL;
            break;
        case ChipClass::Tolvek:
            platform = BAM::PlatformModelType::OSTRELII;
            break;
        default:
            Throw("Invalid platform type", __LINE__, "CreateReadGroupInfo");
    }

    BAM::ReadGroupInfo rg;
    // The read type is part of the ID's input, which is what tells the main and the scraps group
    // of one movie apart.
    rg.Id(BAM::MakeReadGroupId(runtimeMetaData->movieName, readType));
    rg.MovieName(runtimeMetaData->movieName);
    rg.ReadType(readType);
    rg.PlatformModel(platform);
    rg.BasecallerVersion(header.basecallerVersion_);
    // An input that states no frame rate gets none: the "not known" value
    // would read as a rate of -1 Hz.
    if (header.frameRateHz_ != -1.0) {
        char frameRate[64];
        // %f writes six decimals, so 80 becomes 80.000000; snprintf cuts a longer text to fit the
        // buffer.
        std::snprintf(frameRate, sizeof frameRate, "%f", header.frameRateHz_);
        rg.FrameRateHz(frameRate);
    }
    if (!runtimeMetaData->sequencingKit.empty()) rg.SequencingKit(runtimeMetaData->sequencingKit);
    if (!runtimeMetaData->bindingKit.empty()) rg.BindingKit(runtimeMetaData->bindingKit);

    using BAM::BaseFeature;
    using BAM::FrameCodec;
    for (const PacketField& field : header.packetFields_) {
        std::string tag;
        // The base map is asked first, so a field found in both maps gets its base tag. A field in
        // neither map is left out of the read group.
        if (auto it = PacketFieldMap::packetBaseFieldToBamID.find(field.name);
            it != PacketFieldMap::packetBaseFieldToBamID.end()) {
            tag = it->second.first;
        } else if (auto pulse = PacketFieldMap::packetPulseFieldToBamID.find(field.name);
                   pulse != PacketFieldMap::packetPulseFieldToBamID.end()) {
            tag = pulse->second.first;
        } else {
            continue;
        }
        // IPD and pulse width record a codec here instead of a tag: RAW for the LL form, V1 for
        // the other. If the header lists both forms, the one later in packetFields_ is applied
        // last.
        switch (static_cast<PacketFieldName::RawEnum>(field.name)) {
            case PacketFieldName::DEL_TAG: rg.BaseFeatureTag(BaseFeature::DELETION_TAG, tag); break;
            case PacketFieldName::SUB_TAG: rg.BaseFeatureTag(BaseFeature::SUBSTITUTION_TAG, tag); break;
            case PacketFieldName::DEL_QV: rg.BaseFeatureTag(BaseFeature::DELETION_QV, tag); break;
            case PacketFieldName::SUB_QV: rg.BaseFeatureTag(BaseFeature::SUBSTITUTION_QV, tag); break;
            case PacketFieldName::INS_QV: rg.BaseFeatureTag(BaseFeature::INSERTION_QV, tag); break;
            case PacketFieldName::MRG_QV: rg.BaseFeatureTag(BaseFeature::MERGE_QV, tag); break;
            case PacketFieldName::ALT_LABEL: rg.BaseFeatureTag(BaseFeature::ALT_LABEL, tag); break;
            case PacketFieldName::LAB_QV: rg.BaseFeatureTag(BaseFeature::LABEL_QV, tag); break;
            case PacketFieldName::ALT_QV: rg.BaseFeatureTag(BaseFeature::ALT_LABEL_QV, tag); break;
            case PacketFieldName::PKMEAN_LL: rg.BaseFeatureTag(BaseFeature::PKMEAN, tag); break;
            case PacketFieldName::PKMID_LL: rg.BaseFeatureTag(BaseFeature::PKMID, tag); break;
            case PacketFieldName::PKMEAN2_LL: rg.BaseFeatureTag(BaseFeature::PKMEAN2, tag); break;
            case PacketFieldName::PKMID2_LL: rg.BaseFeatureTag(BaseFeature::PKMID2, tag); break;
            case PacketFieldName::IPD_LL: rg.IpdCodec(FrameCodec::RAW); break;
            case PacketFieldName::IPD_V1: rg.IpdCodec(FrameCodec::V1); break;
            case PacketFieldName::PW_LL: rg.PulseWidthCodec(FrameCodec::RAW); break;
            case PacketFieldName::PW_V1: rg.PulseWidthCodec(FrameCodec::V1); break;
            default: break;
        }
        // Per-pulse values travel only with pulse-level records.
        if (header.internalMode_ == 0) continue;
        // The first switch has no case for these fields, so at base level they add nothing to the
        // read group.
        switch (static_cast<PacketFieldName::RawEnum>(field.name)) {
            case PacketFieldName::PD_LL: rg.BaseFeatureTag(BaseFeature::PRE_PULSE_FRAMES, tag); break;
            case PacketFieldName::PX_LL: rg.BaseFeatureTag(BaseFeature::PULSE_CALL_WIDTH, tag); break;
            case PacketFieldName::PULSE_MRG_QV: rg.BaseFeatureTag(BaseFeature::PULSE_MERGE_QV, tag); break;
            case PacketFieldName::START_FRAME: rg.BaseFeatureTag(BaseFeature::START_FRAME, tag); break;
            default: break;
        }
    }
    // Pulse-level records carry their pulse calls and the pulses' exclusion
    // reasons whatever else they hold; base-level records carry neither.
    if (header.internalMode_ != 0) {
        rg.BaseFeatureTag(BaseFeature::PULSE_CALL, "pc");
        rg.BaseFeatureTag(BaseFeature::PULSE_EXCLUSION, "pe");
    }
    // Records that keep the input's barcodes keep the set they refer to; a
    // run that calls adapters anew drops both.
    const RuntimeMetaData& rmd = *runtimeMetaData;
    if (rmd.barcodeSetDeclared && userParameters->adapters.empty()) {
        rg.HasBarcodeData(true)
            .BarcodeFile(rmd.barcodeFile)
            .BarcodeHash(rmd.barcodeHash)
            .BarcodeCount(static_cast<uint64_t>(rmd.barcodeCount))
            .BarcodeMode(rmd.BarcodeModeType())
            .BarcodeQuality(rmd.barcodeQuality);
    }
    return rg;
}

}  // namespace Zelvor::Primary::Postprimary
