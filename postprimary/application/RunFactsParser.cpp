#include "postprimary/application/RunFactsParser.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "bam/file/BamFile.h"
#include "bam/header/NamedConversion.h"
#include "bam/record/RecordFault.h"
#include "postprimary/application/InputSelection.h"

namespace Zelvor::Primary::Postprimary {

using BAM::BaseFeature;

namespace {

Platform PlatformOf(const BAM::PlatformModelType model)
{
    switch (model) {
        case BAM::PlatformModelType::NIMRA:
            throw std::runtime_error("NIMRA not supported in TRELLAN");
        case BAM::PlatformModelType::VD:
            return Platform::VD;
        case BAM::PlatformModelType::OSTREL:
            return Platform::OSTREL;
        case BAM::PlatformModelType::OSTRELII:
            return Platform::OSTRELII;
    }
    throw std::runtime_error("Unsupported source platform");
}

// The features noted for the packet fields. Pulse calls (pc) and pulse
// exclusions (pe) have none: they go with the pulse level of the run.
constexpr std::array<BaseFeature, 20> notedFeatures = {
    BaseFeature::DELETION_QV,
    BaseFeature::DELETION_TAG,
    BaseFeature::INSERTION_QV,
    BaseFeature::MERGE_QV,
    BaseFeature::SUBSTITUTION_QV,
    BaseFeature::SUBSTITUTION_TAG,
    BaseFeature::IPD,
    BaseFeature::PULSE_WIDTH,
    BaseFeature::PKMID,
    BaseFeature::PKMEAN,
    BaseFeature::PKMID2,
    BaseFeature::PKMEAN2,
    BaseFeature::LABEL,
    BaseFeature::LABEL_QV,
    BaseFeature::ALT_LABEL,
    BaseFeature::ALT_LABEL_QV,
    BaseFeature::PULSE_MERGE_QV,
    BaseFeature::PRE_PULSE_FRAMES,
    BaseFeature::PULSE_CALL_WIDTH,
    BaseFeature::START_FRAME,
};

PacketFieldName PacketFieldOf(const BaseFeature feature, const BAM::FrameCodec ipdCodec,
                              const BAM::FrameCodec pulseWidthCodec)
{
    switch (feature) {
        case BaseFeature::DELETION_QV:
            return PacketFieldName::DEL_QV;
        case BaseFeature::DELETION_TAG:
            return PacketFieldName::DEL_TAG;
        case BaseFeature::INSERTION_QV:
            return PacketFieldName::INS_QV;
        case BaseFeature::MERGE_QV:
            return PacketFieldName::MRG_QV;
        case BaseFeature::SUBSTITUTION_QV:
            return PacketFieldName::SUB_QV;
        case BaseFeature::SUBSTITUTION_TAG:
            return PacketFieldName::SUB_TAG;
        case BaseFeature::IPD:
            return ipdCodec == BAM::FrameCodec::RAW ? PacketFieldName::IPD_LL : PacketFieldName::IPD_V1;
        case BaseFeature::PULSE_WIDTH:
            return pulseWidthCodec == BAM::FrameCodec::RAW ? PacketFieldName::PW_LL : PacketFieldName::PW_V1;
        case BaseFeature::PKMID:
            return PacketFieldName::PKMID_LL;
        case BaseFeature::PKMEAN:
            return PacketFieldName::PKMEAN_LL;
        case BaseFeature::PKMID2:
            return PacketFieldName::PKMID2_LL;
        case BaseFeature::PKMEAN2:
            return PacketFieldName::PKMEAN2_LL;
        case BaseFeature::LABEL:
            return PacketFieldName::LABEL;
        case BaseFeature::LABEL_QV:
            return PacketFieldName::LAB_QV;
        case BaseFeature::ALT_LABEL:
            return PacketFieldName::ALT_LABEL;
        case BaseFeature::ALT_LABEL_QV:
            return PacketFieldName::ALT_QV;
        case BaseFeature::PULSE_MERGE_QV:
            return PacketFieldName::PULSE_MRG_QV;
        case BaseFeature::PRE_PULSE_FRAMES:
            return PacketFieldName::PD_LL;
        case BaseFeature::PULSE_CALL_WIDTH:
            return PacketFieldName::PX_LL;
        case BaseFeature::START_FRAME:
            return PacketFieldName::START_FRAME;
        default:
            break;
    }
    throw std::runtime_error("No packet field for base feature " + BAM::BaseFeatureName(feature));
}

// The pieces between dots, empty ones included.
std::vector<std::string> SplitAtDots(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) return parts;
        start = dot + 1;
    }
}

double ParseFrameRate(const BAM::ReadGroupInfo& readGroup)
{
    const std::string& text = readGroup.FrameRateHz();
    return BAM::ConvertNamed([&] { return std::stod(text); },
                             [&] {
                                 return "Malformed FRAMERATEHZ '" + text +
                                        "' in the description of read group " + readGroup.Id();
                             });
}

// A version such as 2.1 gives major, minor and patch; missing parts stay 0.
void ParseTobVersion(const BAM::ProgramInfo& program, FileHeader& fileHeader)
{
    const auto parts = SplitAtDots(program.Version());
    uint32_t* const fields[] = {&fileHeader.tobMajorVersion_, &fileHeader.tobMinorVersion_,
                                &fileHeader.tobPatchVersion_};
    for (size_t i = 0; i < parts.size() && i < 3; ++i) {
        *fields[i] = static_cast<uint32_t>(BAM::ConvertNamed([&] { return std::stoi(parts[i]); },
                                                             [&] {
                                                                 return "Malformed tobFormat version VN '" +
                                                                        program.Version() +
                                                                        "' in the @PG record " + program.Id();
                                                             }));
    }
}

// The number of an earlier run of this tool, from a program record id trellan_<n>.
int EarlierRunNumber(const BAM::ProgramInfo& program)
{
    return BAM::ConvertNamed(
        [&] { return std::stoi(program.Id().substr(8)); },
        [&] {
            return "Malformed @PG ID '" + program.Id() +
                   "' of an earlier trellan run: the run number after trellan_ cannot be read";
        });
}

// Holds every read group that declares a frame field to the encoding the
// first one declared: the output's one read group states one encoding, and
// the values of the others would go out under the wrong one.
// The first disagreement is kept for the end of the header checks, so that
// file pairs that differ in more are named first.
void CompareFrameCodec(const BAM::ReadGroupInfo& readGroup, const BaseFeature feature,
                       const BAM::FrameCodec codec,
                       std::optional<std::pair<BAM::FrameCodec, std::string>>& seen, std::string& conflict)
{
    const auto declared = readGroup.Features().find(feature);
    if (declared == readGroup.Features().end()) return;
    if (!seen) {
        seen.emplace(codec, readGroup.Id());
    } else if (seen->first != codec && conflict.empty()) {
        const std::string name = BAM::BaseFeatureName(feature);
        conflict = "Frame encodings differ! Read group " + seen->second + " declares " + name + ":" +
                   BAM::FrameCodecName(seen->first) + ", read group " + readGroup.Id() + " declares " + name +
                   ":" + BAM::FrameCodecName(codec) + "; the output can declare only one";
    }
}

// The per-base and per-pulse data the read groups of a file declare, frame
// features with their encoding, as a readable list.
std::string DeclaredFeatures(const BAM::BamHeader& header)
{
    std::set<std::string> names;
    for (const auto& readGroup : header.ReadGroups()) {
        for (const auto& [feature, tag] : readGroup.Features()) {
            std::string name = BAM::BaseFeatureName(feature);
            if (feature == BaseFeature::IPD) name += ":" + BAM::FrameCodecName(readGroup.IpdCodec());
            if (feature == BaseFeature::PULSE_WIDTH)
                name += ":" + BAM::FrameCodecName(readGroup.PulseWidthCodec());
            names.insert(std::move(name));
        }
    }
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "none" : text;
}

// A read group without a movie name would give every output record a name
// and a read-group id without one; without a platform model the run would be
// taken for the default platform, and cut with that platform's settings.
void RefuseIncompleteReadGroups(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    for (const auto& [primary, scraps] : pairs) {
        for (const auto& path : {primary, scraps}) {
            for (const auto& readGroup : BAM::BamFile{path}.Header().ReadGroups()) {
                if (readGroup.MovieName().empty()) {
                    throw std::runtime_error(
                        BAM::ReadGroupFault(path, readGroup.Id(), "PU", "the movie name", "none"));
                }
                if (!readGroup.HasPlatformModel()) {
                    throw std::runtime_error(BAM::ReadGroupFault(
                        path, readGroup.Id(), "PM", "the platform model, OSTREL or OSTRELII", "none"));
                }
            }
        }
    }
}

}  // namespace

int RunFactsParser::ParseHeader(const InputSelection& inputs, std::vector<BAM::ProgramInfo>* programs)
{
    RefuseIncompleteReadGroups(inputs.FilePairs());
    const BAM::BamHeader primary = inputs.PrimaryHeader();
    const auto& [primaryFile, scrapsFile] = inputs.FilePairs().front();
    Start();
    ParseHeader(primary, primaryFile);
    ParseHeader(inputs.ScrapsHeader(), scrapsFile);
    ParseFilePairs(inputs.FilePairs());
    return Conclude(primary, programs);
}

int RunFactsParser::ParseHeader(const BAM::BamHeader& primary, const BAM::BamHeader& scraps,
                                std::vector<BAM::ProgramInfo>* programs)
{
    Start();
    ParseHeader(primary, "the primary header");
    ParseHeader(scraps, "the scraps header");
    return Conclude(primary, programs);
}

void RunFactsParser::Start()
{
    fileHeader_ = std::make_unique<FileHeader>();
    rmd_ = std::make_shared<RuntimeMetaData>();
    barcodeReadGroup_.clear();
    ipdCodec_.reset();
    pulseWidthCodec_.reset();
    frameCodecConflict_.clear();
    origins_.clear();
}

void RunFactsParser::ParseFilePairs(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    if (pairs.size() < 2) return;
    // Each file is held to the file of the same role in the first pair.
    std::array<std::string, 2> referenceFeatures;
    for (size_t k = 0; k < pairs.size(); ++k) {
        const std::array<std::string, 2> paths = {pairs[k].first, pairs[k].second};
        for (size_t role = 0; role < paths.size(); ++role) {
            const BAM::BamHeader header = BAM::BamFile{paths[role]}.Header();
            ParseHeader(header, paths[role]);
            std::string features = DeclaredFeatures(header);
            if (k == 0) {
                referenceFeatures[role] = std::move(features);
            } else if (features != referenceFeatures[role]) {
                const std::string& reference = role == 0 ? pairs.front().first : pairs.front().second;
                throw std::runtime_error("Base features differ! " + reference + " declares " +
                                         referenceFeatures[role] + "; " + paths[role] + " declares " +
                                         features);
            }
        }
    }
}

int RunFactsParser::Conclude(const BAM::BamHeader& primary, std::vector<BAM::ProgramInfo>* programs)
{
    if (!frameCodecConflict_.empty()) throw std::runtime_error(frameCodecConflict_);
    int runNumber = 0;
    for (const auto& program : primary.Programs()) {
        if (program.Name() == "tobwriter") {
            fileHeader_->tobWriterVersion_ = program.Version();
        } else if (program.Name() == "tobFormat") {
            ParseTobVersion(program, *fileHeader_);
        } else {
            programs->push_back(program);
            if (program.Name() == "trellan" && program.Id().size() > 8)
                runNumber = std::max(runNumber, EarlierRunNumber(program) + 1);
        }
    }

    switch (rmd_->platform) {
        case Platform::OSTREL:
            fileHeader_->chipLayoutName_ = "OstrEL_4.0_KBX3";
            break;
        case Platform::OSTRELII:
            fileHeader_->chipLayoutName_ = "Tolvek_1p0_QMV";
            break;
        default:
            throw std::runtime_error("Only OSTREL and OSTRELII platforms supported for trellan");
    }

    const auto readGroups = primary.ReadGroups();
    if (readGroups.empty()) throw std::runtime_error("No read group in header");
    // The encodings the read groups declare, which all agree, stand for the
    // whole run; the first primary read group's where none declares one.
    const auto& reference = readGroups.front();
    const BAM::FrameCodec ipdCodec = ipdCodec_ ? ipdCodec_->first : reference.IpdCodec();
    const BAM::FrameCodec pulseWidthCodec =
        pulseWidthCodec_ ? pulseWidthCodec_->first : reference.PulseWidthCodec();
    for (const auto feature : baseFeatures_)
        fileHeader_->packetFields_.emplace_back(PacketFieldOf(feature, ipdCodec, pulseWidthCodec));

    return runNumber;
}

void RunFactsParser::ParseHeader(const BAM::BamHeader& header, const std::string& source)
{
    for (const auto& readGroup : header.ReadGroups()) ParseReadGroup(readGroup, source);
}

void RunFactsParser::Note(const char* field, const BAM::ReadGroupInfo& readGroup, const std::string& source,
                          const std::string& value)
{
    origins_[field] = Origin{source, readGroup.Id(), value};
}

std::runtime_error RunFactsParser::Differ(const char* message, const char* field,
                                          const BAM::ReadGroupInfo& readGroup, const std::string& source,
                                          const std::string& value) const
{
    const Origin& first = origins_.at(field);
    const auto shown = [](const std::string& text) {
        return text.empty() ? std::string{"an empty value"} : text;
    };
    return std::runtime_error(std::string(message) + " " + source + ": read group " + readGroup.Id() + ": " +
                              field + ": expected " + shown(first.value) + " (as in " + first.source +
                              ", read group " + first.readGroup + "), found " + shown(value));
}

void RunFactsParser::TakeOrCompare(std::string& target, const char* field, const char* message,
                                   const BAM::ReadGroupInfo& readGroup, const std::string& source,
                                   const std::string& value)
{
    if (value.empty()) return;
    if (target.empty()) {
        target = value;
        Note(field, readGroup, source, value);
    } else if (target != value) {
        throw Differ(message, field, readGroup, source, value);
    }
}

void RunFactsParser::ParseReadGroup(const BAM::ReadGroupInfo& readGroup, const std::string& source)
{
    const auto take = [&](std::string& target, const char* field, const char* message,
                          const std::string& value) {
        TakeOrCompare(target, field, message, readGroup, source, value);
    };
    take(rmd_->basecallerVersion, "BASECALLERVERSION", "BasecallerVersion differ!",
         readGroup.BasecallerVersion());
    take(fileHeader_->basecallerVersion_, "BASECALLERVERSION", "BasecallerVersion differ!",
         readGroup.BasecallerVersion());
    take(rmd_->bindingKit, "BINDINGKIT", "BindingKits differ!", readGroup.BindingKit());
    take(rmd_->sequencingKit, "SEQUENCINGKIT", "SequencingKits differ!", readGroup.SequencingKit());

    const Platform platform = PlatformOf(readGroup.PlatformModel());
    const std::string model = BAM::PlatformModelName(readGroup.PlatformModel());
    if (rmd_->platform == Platform::UNKNOWN) {
        rmd_->platform = platform;
        Note("PM", readGroup, source, model);
    } else if (rmd_->platform != platform) {
        throw Differ("Platforms differ!", "PM", readGroup, source, model);
    }

    take(rmd_->movieName, "PU", "MovieNames differ!", readGroup.MovieName());

    if (!readGroup.FrameRateHz().empty()) {
        const double frameRate = ParseFrameRate(readGroup);
        if (fileHeader_->frameRateHz_ == -1.0) {
            fileHeader_->frameRateHz_ = frameRate;
            Note("FRAMERATEHZ", readGroup, source, readGroup.FrameRateHz());
        } else if (fileHeader_->frameRateHz_ != frameRate) {
            throw Differ("FrameRateHz differ!", "FRAMERATEHZ", readGroup, source, readGroup.FrameRateHz());
        }
    }

    ParseBarcodeSet(readGroup, source);

    for (const auto feature : notedFeatures) AddBaseFeature(readGroup, feature);
    CompareFrameCodec(readGroup, BaseFeature::IPD, readGroup.IpdCodec(), ipdCodec_, frameCodecConflict_);
    CompareFrameCodec(readGroup, BaseFeature::PULSE_WIDTH, readGroup.PulseWidthCodec(), pulseWidthCodec_,
                      frameCodecConflict_);
    if (readGroup.Features().count(BaseFeature::PULSE_CALL) != 0) fileHeader_->internalMode_ = 1;
}

std::runtime_error RunFactsParser::HeaderRefusal(const BAM::ReadGroupInfo& readGroup,
                                                 const std::string& source, const std::string& field,
                                                 const std::string& expected, const std::string& found) const
{
    return std::runtime_error(source + ": read group " + readGroup.Id() + ": " + field + ": expected " +
                              expected + ", found " + found);
}

void RunFactsParser::ParseBarcodeSet(const BAM::ReadGroupInfo& readGroup, const std::string& source)
{
    namespace Keys = BAM::ReadGroupKeys;
    // The outputs declare the input's barcode set as it stands: a set named
    // in part would come out with values nobody gave it, or be dropped while
    // the records still carry barcodes of it.
    const auto& described = readGroup.DescribedBarcodeKeys();
    if (described.empty() && !readGroup.HasBarcodeData()) return;
    // A read group built in code rather than read from a description names
    // no keys; it has every barcode field.
    if (!described.empty()) {
        for (const auto* key : {&Keys::BarcodeFile, &Keys::BarcodeHash, &Keys::BarcodeCount,
                                &Keys::BarcodeMode, &Keys::BarcodeQuality}) {
            if (described.count(*key) == 0) {
                throw HeaderRefusal(
                    readGroup, source, *key,
                    "a value beside the other barcode keys (BarcodeFile, BarcodeHash, BarcodeCount, "
                    "BarcodeMode and BarcodeQuality declare a barcode set together)",
                    "none");
            }
        }
    }
    if (!readGroup.HasBarcodeData())
        throw HeaderRefusal(readGroup, source, Keys::BarcodeFile, "the name of the barcode set's file",
                            "an empty value");

    const uint64_t count = readGroup.BarcodeCount();
    if (count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        throw HeaderRefusal(readGroup, source, Keys::BarcodeCount, "at most 2147483647 barcodes",
                            std::to_string(count));
    int mode = 0;
    switch (readGroup.BarcodeMode()) {
        case BAM::BarcodeModeType::SYMMETRIC:
            mode = 0;
            break;
        case BAM::BarcodeModeType::ASYMMETRIC:
            mode = 1;
            break;
        case BAM::BarcodeModeType::TAILED:
            mode = 2;
            break;
        default:
            throw std::runtime_error("Invalid BarcodeModeType in BAM file!");
    }

    if (barcodeReadGroup_.empty()) {
        // The first read group with barcode data names the set; every later
        // one must name the same.
        barcodeReadGroup_ = readGroup.Id();
        rmd_->barcodeSetDeclared = true;
        rmd_->barcodeCount = static_cast<int32_t>(count);
        rmd_->barcodeFile = readGroup.BarcodeFile();
        rmd_->barcodeHash = readGroup.BarcodeHash();
        rmd_->barcodeQuality = readGroup.BarcodeQuality();
        rmd_->barcodeQualityIsScore = readGroup.BarcodeQuality() == BAM::BarcodeQualityType::SCORE;
        rmd_->barcodeMode = mode;
        Note(Keys::BarcodeCount.c_str(), readGroup, source, std::to_string(count));
        Note(Keys::BarcodeFile.c_str(), readGroup, source, readGroup.BarcodeFile());
        Note(Keys::BarcodeHash.c_str(), readGroup, source, readGroup.BarcodeHash());
        return;
    }
    if (rmd_->barcodeCount != static_cast<int32_t>(count))
        throw Differ("BarcodeCounts differ!", Keys::BarcodeCount.c_str(), readGroup, source,
                     std::to_string(count));
    if (rmd_->barcodeFile != readGroup.BarcodeFile())
        throw Differ("BarcodeFile differ!", Keys::BarcodeFile.c_str(), readGroup, source,
                     readGroup.BarcodeFile());
    if (rmd_->barcodeHash != readGroup.BarcodeHash())
        throw Differ("BarcodeHash differ!", Keys::BarcodeHash.c_str(), readGroup, source,
                     readGroup.BarcodeHash());
    // One output read group declares one mode and one quality type for the
    // records of all of them.
    const std::string asFirst = ", as read group " + barcodeReadGroup_ + " declares";
    if (rmd_->barcodeMode != mode) {
        throw HeaderRefusal(readGroup, source, Keys::BarcodeMode,
                            BAM::BarcodeModeName(rmd_->BarcodeModeType()) + asFirst,
                            BAM::BarcodeModeName(readGroup.BarcodeMode()));
    }
    if (rmd_->barcodeQuality != readGroup.BarcodeQuality()) {
        throw HeaderRefusal(readGroup, source, Keys::BarcodeQuality,
                            BAM::BarcodeQualityName(rmd_->barcodeQuality) + asFirst,
                            BAM::BarcodeQualityName(readGroup.BarcodeQuality()));
    }
}

void RunFactsParser::AddBaseFeature(const BAM::ReadGroupInfo& readGroup, const BAM::BaseFeature& feature)
{
    if (readGroup.Features().count(feature) == 0) return;
    if (std::find(baseFeatures_.begin(), baseFeatures_.end(), feature) == baseFeatures_.end())
        baseFeatures_.push_back(feature);
}

void DecideAsymmetricBarcodes(UserParameters& user, const RuntimeMetaData& rmd)
{
    user.asymmetricBarcodes.store(rmd.barcodeMode == 1 ? 1 : 0);
}

}  // namespace Zelvor::Primary::Postprimary
