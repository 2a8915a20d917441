// simulate_run: writes a simulated sequencing run, in the file conventions
// that morvane reads, together with the truth it was made from.

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

#include "BuildInfo.h"
#include "common/process/OptionParser.h"
#include "tools/simulate_run/RunWriter.h"

using namespace Zelvor::Simulation;

namespace {

// Joins the words as they reached the program, argv[0] included, with one space between them:
// three words "simulate_run", "-o", "x" become "simulate_run -o x". No quotes are put back, so an
// argument that holds a space can't be told from two arguments in the result. With argc 0 the text
// is empty.
std::string JoinArguments(int argc, const char* const* argv)
{
    std::string text;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) text += ' ';
        text += argv[i];
    }
    return text;
}

// Turns the command line into a SimulationSettings in two steps: the constructor registers every
// option, then Parse reads each one back by its long name without the dashes. The two lists must
// therefore agree in spelling, because the names are plain strings that the compiler doesn't
// check. A new setting needs a line in both.
class Options
{
public:
    Options()
    {
        parser_.set_usage("%prog -o outputPrefix [options]");
        parser_.set_description(
            "Writes a simulated single-molecule sequencing run: the primary BAM file (subreads or HQ "
            "regions), "
            "the scraps BAM file, their read indexes, a SubreadSet dataset XML, the adapter (and control and "
            "barcode) FASTA files, and prefix.truth.tsv with the truth of every ZMW. The same seed and "
            "settings give the same records.");
        parser_.set_version(std::string{"simulate_run "} + Zelvor::Build::VersionText);
        // A default-constructed settings object supplies nearly all defaults, so the help text and
        // the values used when an option is omitted both follow SimulationSettings. The platform
        // is the exception, with its default spelled out as text below.
        const SimulationSettings d;

        // Registered directly and not through Add, because it has no default; Parse refuses an
        // empty prefix.
        parser_.add_option("-o", "--output")
            .metavar("STRING")
            .help("prefix of every output file name (required)");
        Add("", "--zmws", "INT", "number of ZMWs", d.numZmws);
        Add("", "--seed", "INT", "seed of the run", d.seed);
        Add("", "--firstHoleNumber", "INT", "hole number of the first ZMW", d.firstHoleNumber);
        Add("", "--movieName", "STRING", "movie name", d.movieName);
        Add("", "--frameRate", "FLOAT", "frame rate in Hz", d.frameRateHz);
        auto& platform = parser_.add_option("--platform");
        platform.type("choice").metavar("NAME").help(
            "platform model: OSTREL or OSTRELII [default: %default]");
        platform.set_default("OSTRELII");
        // Parse compares the platform text with "OSTREL" only and maps anything else to OSTRELII.
        // A third name added here would silently become OSTRELII until that comparison is extended
        // too.
        platform.choices_ = {"OSTREL", "OSTRELII"};
        Add("", "--chemistry", "NAME", "chemistry of the built-in table, for the kits", d.chemistry);

        Switch("--hqRegions", "write the HQ-region convention (prefix.hqregions.bam) instead of subreads");
        Switch("--losslessFrames",
               "store ip and pw as frame counts instead of CodecV1 codes, with the long tail of real "
               "kinetics (pauses up to the largest 16-bit count)");
        Switch("--baseQVs", "add the per-base quality tags dq, dt, iq, mq, sq, st");
        Switch("--pulses", "add per-pulse data (pc, pe, pd, px, sf, pa, pm, ps, pi, pq, pv, pg, pt)");
        Add("", "--minSubreadLength", "INT", "shorter subreads are written as filtered scraps",
            d.minSubreadLength);

        Add("", "--readLengthMean", "FLOAT", "mean polymerase read length", d.readLengthMean);
        Add("", "--readLengthSd", "FLOAT", "standard deviation of the polymerase read length",
            d.readLengthSd);
        Add("", "--insertLengthMean", "FLOAT", "mean insert length", d.insertLengthMean);
        Add("", "--insertLengthSd", "FLOAT", "standard deviation of the insert length", d.insertLengthSd);
        Switch("--twoAdapters", "a different hairpin adapter at each end of the insert");
        Add("", "--barcodes", "INT", "size of the barcode set; 0 for no barcodes", d.numBarcodes);
        Add("", "--controlFraction", "FLOAT", "fraction of control ZMWs", d.controlFraction);

        Add("", "--substitutionRate", "FLOAT", "substitutions per base", d.substitutionRate);
        Add("", "--insertionRate", "FLOAT", "insertions per base", d.insertionRate);
        Add("", "--deletionRate", "FLOAT", "deletions per base", d.deletionRate);
        Add("", "--noHqFraction", "FLOAT", "fraction of ZMWs without HQ region", d.noHqFraction);
        Add("", "--lqFraction", "FLOAT", "chance of a low-quality stretch at each end of a read",
            d.lqFraction);
        Add("", "--lqLength", "FLOAT", "mean length of a low-quality stretch", d.lqLengthMean);
        Add("", "--pulseRate", "FLOAT", "chance of a pulse that is not a base in front of a base",
            d.pulseRate);

        Add("-j", "--threads", "INT", "threads making ZMWs; 0 for one per core", d.threads);
        Add("-b", "--bamThreads", "INT", "compression threads of each BAM file", d.bamThreads);
    }

    // Reads the options into a fresh settings object. Only the form of a number is checked on this
    // path, not its range: "--zmws -5" converts and is passed on as -5.
    SimulationSettings Parse(int argc, const char* const* argv)
    {
        const auto& values = parser_.parse_args(argc, argv);
        // No positional arguments are accepted. In "--zmws 10 20" the 20 is left over and is named
        // in the message.
        if (!parser_.get_args().empty()) parser_.error("unexpected argument: " + parser_.get_args().front());
        // Must come before the first call of Text, Flag or a number reader, since they all go
        // through this pointer.
        values_ = &values;

        SimulationSettings s;
        s.outputPrefix = Text("output");
        // An explicitly empty prefix, as in -o "", is refused here as well.
        if (s.outputPrefix.empty()) parser_.error("option -o is required");
        s.numZmws = Integer("zmws");
        s.seed = Unsigned("seed");
        s.firstHoleNumber = Integer("firstHoleNumber");
        s.movieName = Text("movieName");
        s.frameRateHz = Real("frameRate");
        s.platform = Text("platform") == "OSTREL" ? Zelvor::BAM::PlatformModelType::OSTREL
                                                  : Zelvor::BAM::PlatformModelType::OSTRELII;
        s.chemistry = Text("chemistry");
        s.hqRegionFiles = Flag("hqRegions");
        s.losslessFrames = Flag("losslessFrames");
        s.baseQVs = Flag("baseQVs");
        s.pulses = Flag("pulses");
        s.minSubreadLength = Integer("minSubreadLength");
        s.readLengthMean = Real("readLengthMean");
        s.readLengthSd = Real("readLengthSd");
        s.insertLengthMean = Real("insertLengthMean");
        s.insertLengthSd = Real("insertLengthSd");
        s.twoAdapters = Flag("twoAdapters");
        // The lookup key is the option name, which can differ from the field: "barcodes" fills
        // numBarcodes, and "lqLength" fills lqLengthMean below.
        s.numBarcodes = Integer("barcodes");
        s.controlFraction = Real("controlFraction");
        s.substitutionRate = Real("substitutionRate");
        s.insertionRate = Real("insertionRate");
        s.deletionRate = Real("deletionRate");
        s.noHqFraction = Real("noHqFraction");
        s.lqFraction = Real("lqFraction");
        s.lqLengthMean = Real("lqLength");
        s.pulseRate = Real("pulseRate");
        s.threads = Integer("threads");
        s.bamThreads = Integer("bamThreads");
        return s;
    }

    // Lets main report a problem found after parsing in the same way as a bad option.
    void Error(const std::string& message) const { parser_.error(message); }

private:
    // Registers an option that takes a value and has a default. An empty shortName means that only
    // the long form exists. The default goes in as a typed value, but is read back as text and
    // converted like user input.
    template <typename T>
    void Add(const std::string& shortName, const std::string& longName, const std::string& metavar,
             const std::string& help, const T& value)
    {
        auto& option =
            shortName.empty() ? parser_.add_option(longName) : parser_.add_option(shortName, longName);
        option.metavar(metavar).help(help + " [default: %default]");
        option.set_default(value);
    }

    void Switch(const std::string& name, const std::string& help)
    {
        parser_.add_option(name).action_store_true().help(help);
    }

    std::string Text(const std::string& name) const { return (*values_)[name]; }
    // A switch has no default, so is_set is asked first and an omitted switch gives false without
    // its text being read.
    bool Flag(const std::string& name) const { return values_->is_set(name) && Text(name) == "1"; }

    // Converts the whole text or reports an error. The converter sets used to the number of
    // characters it consumed, so trailing characters are caught: for "10k" std::stoi returns 10
    // with used 2, which differs from the size 3. Empty text and values out of range make the
    // converter throw, and both end in the same message.
    template <typename Convert>
    auto Number(const std::string& name, Convert convert) const
    {
        const auto text = Text(name);
        try {
            size_t used = 0;
            auto value = convert(text, &used);
            if (used == text.size()) return value;
        } catch (const std::exception&) {
        }
        parser_.error("option --" + name + ": invalid value: '" + text + "'");
        // No value exists to return at this point, so the program must end here even if error()
        // were to return.
        std::exit(2);
    }
    // std::stoi limits the range: 3000000000 doesn't fit a 32-bit int, throws, and is reported as
    // an invalid value.
    int32_t Integer(const std::string& name) const
    {
        return Number(name, [](const std::string& t, size_t* used) { return std::stoi(t, used); });
    }
    uint64_t Unsigned(const std::string& name) const
    {
        // std::stoull accepts a minus sign and wraps around, so "-1" would otherwise become the
        // seed 18446744073709551615.
        if (!Text(name).empty() && Text(name)[0] == '-')
            parser_.error("option --" + name + ": must not be negative");
        return Number(name, [](const std::string& t, size_t* used) { return std::stoull(t, used); });
    }
    double Real(const std::string& name) const
    {
        return Number(name, [](const std::string& t, size_t* used) { return std::stod(t, used); });
    }

    Zelvor::Process::OptionParser parser_;
    // Null until Parse sets it.
    const Zelvor::Process::Values* values_ = nullptr;
};

}  // namespace

int main(int argc, char* argv[])
{
    Options options;
    const auto settings = options.Parse(argc, argv);
    try {
        // Started before the writer is built, so the reported seconds cover its construction as
        // well as the writing. A steady clock isn't moved by changes to the system time.
        const auto start = std::chrono::steady_clock::now();
        const RunWriter writer{settings, JoinArguments(argc, argv)};
        const auto summary = writer.Write();
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        std::cout << "Simulated " << summary.zmws << " ZMWs (" << summary.bases
                  << " bases): " << summary.primaryRecords << " records in " << summary.primaryBam << ", "
                  << summary.scrapsRecords << " in " << summary.scrapsBam << ", truth in " << summary.truth
                  << " (" << seconds.count() << " s)" << std::endl;
        return 0;
    } catch (const std::invalid_argument& e) {
        options.Error(e.what());
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "simulate_run: " << e.what() << std::endl;
        return 1;
    }
}
