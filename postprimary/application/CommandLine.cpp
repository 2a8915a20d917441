#include "postprimary/application/CommandLine.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <thread>

#include "BuildInfo.h"
#include "bam/dataset/TextMatching.h"
#include "bam/file/BamFile.h"
#include "postprimary/application/ArgumentText.h"
#include "postprimary/application/FileIdentity.h"
#include "postprimary/application/Platform.h"
#include "postprimary/application/Version.h"
#include "postprimary/application/WhiteList.h"
#include "postprimary/labelling/AdapterLabeler.h"

namespace Zelvor::Primary::Postprimary {

namespace {

using Process::OptionParser;

const char* const description =
    "morvane operates on BAM files in one convention (subreads+scraps or hqregions+scraps), allows "
    "reprocessing adapter calls then outputs the resulting BAM files as subreads plus scraps.\n\n"
    "\"Scraps\" BAM files are always required to reconstitute the ZMW reads internally. Conversely, "
    "\"scraps\" BAM files will be output.\n\n"
    "ZMW reads are not allowed as input, due to the missing HQ-region annotations!\n\n"
    "Input read convention is determined from the READTYPE annotation in the @RG::DS tags of the input "
    "BAM files.A subreadset can be used as input, instead of the individual BAM files.";

OptionParser MakeParser()
{
    OptionParser parser;
    parser.set_description(description);
    parser.set_usage("-o outputPrefix [options] input.(subreads|hqregion).bam input.scraps.bam");
    parser.set_epilog("Example: morvane in.subreads.bam in.scraps.bam -o out --adapters adapters.fasta\n");
    return parser;
}

// A single BAM file cannot be the input: a primary file always needs its
// scraps. Anything that does not open as BAM is taken for a dataset XML.
bool OpensAsBam(const std::string& filename)
{
    try {
        BAM::BamFile file(filename);
        return true;
    } catch (...) {
        return false;
    }
}

// A prefix is the start of file names: one that ends in a folder (its last
// part empty, "." or "..", or an existing directory) would give hidden files
// inside it or files beside it named after it.
bool NamesAFolder(const std::string& prefix)
{
    const std::string last = std::filesystem::path(prefix).filename().string();
    if (last.empty() || last == "." || last == "..") return true;
    std::error_code error;
    return std::filesystem::is_directory(prefix, error);
}

// The value the run takes from an option, as it will take it: the parser let
// through only texts that are wholly a number of the option's type, so the
// checks below test what was typed.
float FloatOf(const Process::Values& values, const std::string& dest)
{
    return values.get(dest);
}

int IntOf(const Process::Values& values, const std::string& dest)
{
    return values.get(dest);
}

// A flank shorter than this is not compared: the hit passes as if its flanks
// matched. A longer one costs its length squared per borderline hit.
constexpr int minFlankLength = 10;
constexpr int maxFlankLength = 1000;

// One adapter-finding threshold as the run will use it: the value given, or,
// when it is not given or 0 or less, the platform's default.
struct InEffect
{
    double value;
    std::string text;
    bool given;
};

InEffect ThresholdInEffect(const Process::Values& values, const std::string& dest, double given,
                           double platformDefault)
{
    if (given > 0) return {given, "--" + dest + " " + values[dest], true};
    std::ostringstream text;
    text << "--" << dest << " " << platformDefault
         << " (the platform's default, in effect when it is not given "
         << "or 0 or less)";
    return {platformDefault, text.str(), false};
}

// Accuracies are fractions of the aligned length; a threshold above 1 would
// reject every hit, and one of 0 or less keeps the platform's own. The
// settings are checked as the run will use them, the platform's defaults
// filling in what is not given: the run takes OSTREL and OSTRELII input
// only, whose defaults are alike.
bool CheckAdapterSettings(const Process::Values& values, std::ostream& err)
{
    bool valid = true;
    for (const char* dest : {"minSoftAccuracy", "minHardAccuracy"}) {
        if (FloatOf(values, dest) > 1) {
            err << "ERROR: --" << dest << " must be a fraction from 0 to 1 (0 or less keeps the platform's "
                << "default), found " << values[dest] << std::endl;
            valid = false;
        }
    }
    const int flankLength = IntOf(values, "flankLength");
    if (flankLength > 0 && (flankLength < minFlankLength || flankLength > maxFlankLength)) {
        err << "ERROR: --flankLength must be from " << minFlankLength << " to " << maxFlankLength
            << " bases (0 or less keeps the platform's default), found " << values["flankLength"]
            << std::endl;
        valid = false;
    }
    if (!valid) return false;

    for (const Platform platform : {Platform::OSTREL, Platform::OSTRELII}) {
        AdapterLabeler defaults(nullptr, true, false);
        defaults.Init(platform);
        // A hard threshold above the soft one leaves no hit between them for
        // the flank test: the flanks would never be looked at.
        const InEffect soft = ThresholdInEffect(values, "minSoftAccuracy", FloatOf(values, "minSoftAccuracy"),
                                                defaults.minSoftAccuracy_);
        const InEffect hard = ThresholdInEffect(values, "minHardAccuracy", FloatOf(values, "minHardAccuracy"),
                                                defaults.minHardAccuracy_);
        if ((soft.given || hard.given) && hard.value > soft.value) {
            err << "ERROR: --minHardAccuracy must not be above --minSoftAccuracy, found " << hard.text
                << " and " << soft.text << std::endl;
            return false;
        }
        // Two flanks that match base for base score this much; a threshold
        // above it turns every hit between the two accuracies away.
        const InEffect flank = ThresholdInEffect(values, "flankLength", flankLength, defaults.flankLength_);
        const InEffect score = ThresholdInEffect(values, "minFlankingScore", FloatOf(values, "minFlankingScore"),
                                                 defaults.minFlankingScore_);
        const double best = flank.value * defaults.flankScoring_.match;
        if ((flank.given || score.given) && score.value > best) {
            err << "ERROR: --minFlankingScore must be at most " << best << ", the score of two "
                << flank.value << "-base flanks that match base for base (" << defaults.flankScoring_.match
                << " per base), found " << score.text << " with " << flank.text << std::endl;
            return false;
        }
    }
    return true;
}

// A control character in an argument (a tab, a line break, an escape, any
// byte below 32, DEL) would split the log's first record (the command line),
// cannot stand in the output headers' command line (@PG CL), and makes the
// dataset XML one that no XML reader takes, even written as a character
// reference.
const char* const controlsCannotStand =
    "a control character (a tab, a line break, an escape, any byte below 32, or DEL), which the log, the output "
    "headers' command line (@PG CL) and the dataset XML cannot hold; found ";

// The dataset XML, declared UTF-8, names the outputs after -o and the adapter
// FASTA after --adapters: a name that is not UTF-8 (a Latin-1 "é") makes a
// document no XML reader takes. Refuses such a value, saying where it fails.
bool NotXmlText(const std::string& option, const std::string& value, std::ostream& err)
{
    const size_t at = FirstByteXmlCannotHold(value);
    if (at == std::string::npos) return false;
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(value[at])));
    err << "ERROR: " << option << " must be UTF-8 text, as the dataset XML names a file after it and no XML "
        << "reader takes other bytes; found " << WithBytesShown(value) << " (byte " << at + 1 << ", " << byte
        << ", begins no UTF-8 character that XML can hold)" << std::endl;
    return true;
}

// The inputs are told apart by their names, as the dataset reader tells them
// apart: a file of another kind would otherwise be opened as what it is not.
// A pair is two BAM files; an input alone is a dataset, as an XML file or a
// file of file names that names one (a BAM file alone is refused below, for
// what it is).
bool HasInputExtension(const std::string& name, bool inPair)
{
    using BAM::internal::EndsWithIgnoringCase;
    if (EndsWithIgnoringCase(name, ".bam")) return true;
    return !inPair && (EndsWithIgnoringCase(name, ".xml") || EndsWithIgnoringCase(name, ".fofn"));
}

}  // namespace

CommandLine::CommandLine()
    : parser_(MakeParser()),
      mandatory_(parser_, "Mandatory parameters", ""),
      optional_(parser_, "Optional parameters", ""),
      adapterFinding_(parser_, "Adapter finding parameters", ""),
      fineTuning_(parser_, "Fine tuning", ""),
      whiteList_(parser_, "White list", "")
{
    parser_.set_version(versionString);

    mandatory_.add_option("-o").dest("output").metavar("STRING").help("Prefix of output filenames");
    parser_.add_option_group(mandatory_);

    optional_.add_option("-j", "--nProcs")
        .type_int()
        .dest("threads")
        .set_default(1)
        .help("Number of threads for parallel ZMW processing, from 1 to " +
              std::to_string(MaxWorkerThreads()) +
              " (the larger of 64 and the machine's hardware threads). Default: %default");
    optional_.add_option("-b", "--bamThreads")
        .type_int()
        .dest("bamthreads")
        .set_default(4)
        .help(
            "Number of threads for parallel BAM compression, can only be set when not generating zvindex "
            "inline with --inlineZvi; at most " +
            std::to_string(maxBamThreads) + ", 0 for one per hardware thread of the machine. Default: %default");
    optional_.add_option("--inlineZvi")
        .action_store_true()
        .help(
            "Accepted, and has no effect: the read index of each output BAM file is always written once the "
            "file is "
            "closed");
    optional_.add_option("--silent")
        .action_store_true()
        .help("No progress line and no \"Writing log to:\" line");
    parser_.add_option_group(optional_);

    adapterFinding_.add_option("--adapters").metavar("adapterSequences.fasta");
    adapterFinding_.add_option("--globalAlnFlanking").action_store_true();
    adapterFinding_.add_option("--flankLength").type_int().set_default(-1);
    adapterFinding_.add_option("--minSoftAccuracy").type_float().set_default(-1.0);
    adapterFinding_.add_option("--minHardAccuracy").type_float().set_default(-1.0);
    adapterFinding_.add_option("--minFlankingScore").type_float().set_default(-1.0);
    adapterFinding_.add_option("--disableAdapterCorrection").action_store_true();
    adapterFinding_.add_option("--adpqc").action_store_true();
    parser_.add_option_group(adapterFinding_);

    // Kept as text: the option is accepted for old command lines but not used.
    fineTuning_.add_option("--minAdapterScore")
        .metavar("int")
        .set_default(20)
        .help("Accepted, whatever its value, and has no effect (the adapter-finding thresholds decide)");
    fineTuning_.add_option("--minSubLength")
        .type_int()
        .dest("minSubreadLength")
        .set_default(50)
        .help("Minimal subread length. Default: %default");
    parser_.add_option_group(fineTuning_);

    // An empty list (`--whitelistZmwNum ""`) is no white list.
    whiteList_.add_option("--whitelistZmwNum")
        .allow_empty_value()
        .dest("number")
        .metavar("RANGES")
        .help(
            "Only these hole numbers, e.g. 1,3-5,9; needs the read index (.zvi) beside each input BAM file "
            "and is "
            "refused with a dataset XML");
    parser_.add_option_group(whiteList_);
}

int MaxWorkerThreads()
{
    return std::max(64, static_cast<int>(std::thread::hardware_concurrency()));
}

const Process::Values& CommandLine::Parse(int argc, const char* const* argv)
{
    return parser_.parse_args(argc, argv);
}

int FillUserParameters(const Process::Values& values, const std::vector<std::string>& positional,
                       UserParameters& params, std::ostream& err)
{
    bool failed = false;
    auto positionalError = [&](const std::string& found) {
        err << "ERROR: Incorrect number or bam files!" << std::endl;
        err << "       Expected a primary BAM file (subreads or hqregions) and its scraps BAM file, or one "
               "SubreadSet dataset XML; found "
            << found << std::endl;
        // Without a value of its own, --adapters takes the next input as one.
        const std::string& adapters = values["adapters"];
        if (!adapters.empty() && OpensAsBam(adapters)) {
            err << "       --adapters took " << adapters
                << " as its adapter FASTA file: give the FASTA file right after --adapters." << std::endl;
        }
        err << "       Consult " << Build::HelpReference << std::endl;
        failed = true;
    };

    bool namesFit = true;
    bool datasetInput = false;
    if (positional.size() == 2 && positional[0] == positional[1]) {
        err << "ERROR: Input files are identical! " << positional[0]
            << " was given twice, as the primary BAM file and as its scraps BAM file" << std::endl;
        failed = true;
    } else if (positional.size() == 2) {
        // One file under two names ("./", a link) would be read as both
        // inputs; a name that leads nowhere is refused later, for that.
        std::error_code error;
        if (std::filesystem::exists(positional[0], error) &&
            FileIdentity{positional[0]} == FileIdentity{positional[1]}) {
            err << "ERROR: Input files are identical! " << positional[0] << " and " << positional[1]
                << " are the same file, given as the primary BAM file and as its scraps BAM file"
                << std::endl;
            failed = true;
        }
    }
    if (positional.size() <= 2) {
        for (size_t i = 0; i < positional.size(); ++i) {
            const bool inPair = positional.size() == 2;
            if (HasInputExtension(positional[i], inPair) || (i == 1 && positional[1] == positional[0])) continue;
            err << "ERROR: unsupported extension on input file: " << positional[i]
                << (inPair ? " (expected a primary BAM file and its scraps BAM file, names ending in .bam)"
                           : " (expected a SubreadSet dataset XML, its name ending in .xml, or a file of file "
                             "names ending in .fofn that lists dataset XML files)")
                << std::endl;
            namesFit = false;
            failed = true;
        }
    }

    if (positional.empty()) {
        positionalError("no input");
    } else if (positional.size() > 2) {
        std::string found = std::to_string(positional.size()) + " inputs:";
        constexpr size_t shown = 4;
        for (size_t i = 0; i < positional.size() && i < shown; ++i) found += " " + positional[i];
        if (positional.size() > shown) found += " ...";
        positionalError(found);
    } else if (positional.size() == 2) {
        params.primaryInputFile = positional[0];
        params.scrapsInputFile = positional[1];
    } else if (positional.size() == 1) {
        params.primaryInputFile = positional[0];
        if (namesFit && OpensAsBam(positional[0])) {
            positionalError("one BAM file alone: " + positional[0]);
        } else if (namesFit) {
            datasetInput = true;
        }
    }

    params.outputPrefix = values["output"];
    if (params.outputPrefix.empty()) {
        err << "ERROR: No output provided -o" << std::endl;
        failed = true;
    } else if (HoldsControlCharacter(params.outputPrefix)) {
        err << "ERROR: -o must not hold " << controlsCannotStand << WithControlsShown(params.outputPrefix)
            << std::endl;
        failed = true;
    } else if (NotXmlText("-o", params.outputPrefix, err)) {
        failed = true;
    } else if (NamesAFolder(params.outputPrefix)) {
        const std::string& prefix = params.outputPrefix;
        const std::string example = prefix + (prefix.back() == '/' ? "" : "/") + "out";
        err << "ERROR: -o " << prefix << " names a folder, not the start of the output file names (the outputs "
            << "would be " << prefix << ".subreads.bam, " << prefix << ".scraps.bam, ...). Give a folder and a "
            << "name, e.g. -o " << example << " for " << example << ".subreads.bam" << std::endl;
        failed = true;
    }

    params.minSubreadLength = values.get("minSubreadLength");
    if (params.minSubreadLength < 0) {
        err << "ERROR: --minSubLength must be at least 0, found " << values["minSubreadLength"] << std::endl;
        failed = true;
    }
    params.threads = values.get("threads");
    // Without a worker nothing would drain the work queue and the run would hang.
    if (params.threads < 1 || params.threads > MaxWorkerThreads()) {
        err << "ERROR: -j --nProcs must be from 1 to " << MaxWorkerThreads()
            << " (the larger of 64 and the machine's hardware threads), found " << values["threads"]
            << std::endl;
        failed = true;
    }

    if (values.is_set_by_user("bamthreads")) {
        if (values.is_set_by_user("inlineZvi")) {
            err << "Cannot specify -b --bamThreads if specifying --inlineZvi" << std::endl;
            return 1;
        }
        params.bamThreads = values.get("bamthreads");
        if (params.bamThreads < 0 || params.bamThreads > maxBamThreads) {
            err << "ERROR: -b --bamThreads must be from 0 to " << maxBamThreads << ", found "
                << values["bamthreads"] << std::endl;
            failed = true;
        }
    }
    if (!CheckAdapterSettings(values, err)) failed = true;

    params.minPolymeraseReadLength = 1;
    params.adapters = values["adapters"];
    if (!HoldsControlCharacter(params.adapters) && NotXmlText("--adapters", params.adapters, err)) failed = true;
    // No control FASTA can be given here, so the control test never runs: a
    // ZMW the input marks as a control (sz C) stays one, in the scraps file,
    // instead of having its reads written among the sample's subreads.
    params.inputControlFlags = true;
    params.polymeraseReadMode = false;
    params.hqRegionMode = false;
    params.noBam = false;
    params.saveScraps = true;
    params.createZvi = true;
    params.flankLength = values.get("flankLength");
    params.localAlnFlanking = !values.get("globalAlnFlanking");
    params.minSoftAccuracy = values.get("minSoftAccuracy");
    params.minHardAccuracy = values.get("minHardAccuracy");
    params.minFlankingScore = values.get("minFlankingScore");
    params.correctAdapters = !values.get("disableAdapterCorrection");
    // The adapter QC text is written from the adapters this run calls: without
    // --adapters none is called, and the input's own calls are kept as they are.
    params.adpqc = values.get("adpqc") && !params.adapters.empty();
    params.hqRegionFromInput = true;
    params.minSnr = 3.75f;
    params.outputFasta = false;
    params.outputFastq = false;
    params.silent = values.get("silent");

    const std::string& whiteList = values["number"];
    if (!whiteList.empty()) params.whiteListZmwNumbers = ParseDataRanges(whiteList);
    // The white list finds its ZMWs through the read indexes of the two BAM
    // files given; a dataset's ZMWs would all be converted.
    if (!whiteList.empty() && datasetInput) {
        err << "ERROR: --whitelistZmwNum cannot be used with dataset input (" << positional[0]
            << "); give the primary and the scraps BAM file instead" << std::endl;
        failed = true;
    }
    // Every argument goes into the log's first record and the output headers'
    // command line; -o is named above.
    if (!HoldsControlCharacter(params.outputPrefix) && HoldsControlCharacter(params.commandLine)) {
        err << "ERROR: an argument holds " << controlsCannotStand << WithControlsShown(params.commandLine)
            << std::endl;
        failed = true;
    }

    if (failed) {
        err << "Please see --help" << std::endl;
        return 1;
    }
    params.computeSubreadMetrics = true;
    return 0;
}

}  // namespace Zelvor::Primary::Postprimary
