#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/scripts/ReadmeText.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

// The README's examples, run as a user would type them: each in a folder of
// its own holding the files it names, with this build's morvane on the PATH.
// Changing an example into one that does not work, or what it is said to
// print or write, makes these fail.

using namespace Zelvor::Test;

namespace {

namespace fs = std::filesystem;

const fs::path repository = fs::path(TEST_SOURCE_DIR).parent_path();

const std::string usage = "Usage";
const std::string simulatedRuns = "Simulated runs for tests, the demo and benchmarks";
const std::string aRun = "A run";
const std::string whatItDoesNotDo = "What it does not do";

// Sections whose examples are not run here, and why.
const std::map<std::string, std::string> notRunHere = {
    {"Two commands", "they build the project and run every test, this one included; the demo is run by "
                     "DemoScriptTest"},
    {"Speed against a plain BAM rewrite", "the benchmark times runs of 100,000 ZMWs: it measures and checks nothing"},
};

const ReadmeText& Readme()
{
    static const ReadmeText readme((repository / "README.md").string());
    return readme;
}

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The names in a folder that start with `prefix`.
std::set<std::string> Names(const fs::path& folder, const std::string& prefix)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.insert(name);
    }
    return names;
}

// A user's folder, `work`, where the examples run, with this build's morvane
// on the PATH.
class UserFolder
{
public:
    UserFolder() : bin_(dir_.Path() / "bin"), work_(dir_.Path() / "work")
    {
        fs::create_directories(bin_);
        fs::create_directories(work_);
        fs::create_symlink(MorvaneBinary(), bin_ / "morvane");
    }

    const fs::path& Work() const { return work_; }
    std::string File(const std::string& name) const { return (work_ / name).string(); }

    // The command as a shell reads it, from the folder.
    CommandResult Run(const std::string& command) const
    {
        return RunCommand("/bin/sh", {"-c", "cd " + Quoted(work_.string()) + " && " + command}, Environment());
    }

    // The same with a terminal as its standard output and error.
    CommandResult RunOnTerminal(const std::string& command) const
    {
        auto environment = Environment();
        environment["SHELL"] = "/bin/sh";
        return RunCommand("/usr/bin/script",
                          {"-q", "-e", "-c", "cd " + Quoted(work_.string()) + " && " + command, "/dev/null"},
                          environment);
    }

    // A simulated run of short reads, written as <name>.subreads.bam and the rest.
    void Simulate(const std::string& name, int zmws, const std::vector<std::string>& extra = {}) const
    {
        std::vector<std::string> args = {"-o", File(name), "--zmws", std::to_string(zmws), "--seed", "11",
                                         "--readLengthMean", "600", "--readLengthSd", "200", "--insertLengthMean",
                                         "200", "--insertLengthSd", "50", "-j", "2"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = RunCommand(SIMULATE_RUN_BINARY, args);
        if (r.exitStatus != 0) throw std::runtime_error("simulate_run failed: " + r.err);
    }

    // build/tools/simulate_run, as the examples call it from the repository.
    void LinkSimulator() const
    {
        fs::create_directories(work_ / "build/tools");
        fs::create_symlink(SIMULATE_RUN_BINARY, work_ / "build/tools/simulate_run");
    }

private:
    std::map<std::string, std::string> Environment() const
    {
        const char* path = std::getenv("PATH");
        return {{"PATH", bin_.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")}};
    }

    TempDir dir_;
    fs::path bin_;
    fs::path work_;
};

// The hole numbers of a BAM file's records, in file order.
std::vector<int> HoleNumbers(const std::string& bam)
{
    const auto r = RunCommand(SAMTOOLS_EXECUTABLE, {"view", bam});
    if (r.exitStatus != 0) throw std::runtime_error("samtools view " + bam + ": " + r.err);
    std::vector<int> holes;
    for (const auto& line : Lines(r.out)) {
        const auto at = line.find("\tzm:i:");
        if (at != std::string::npos) holes.push_back(std::stoi(line.substr(at + 6)));
    }
    return holes;
}

// Every command list a block stands for: its synopses taken form by form.
std::vector<std::vector<std::string>> CommandLists(const ReadmeBlock& block)
{
    std::vector<std::vector<std::string>> lists = {{}};
    for (const auto& command : block.commands) {
        std::vector<std::vector<std::string>> longer;
        for (const auto& list : lists) {
            for (const auto& form : CommandsOfSynopsis(command.text)) {
                longer.push_back(list);
                longer.back().push_back(form);
            }
        }
        lists = std::move(longer);
    }
    return lists;
}

TEST(ReadmeExamples, EveryExampleIsRunOrSkippedForAReason)
{
    const std::set<std::string> run = {usage, simulatedRuns, aRun, whatItDoesNotDo};
    ASSERT_FALSE(Readme().Blocks().empty());
    for (const auto& block : Readme().Blocks()) {
        SCOPED_TRACE("README line " + std::to_string(block.line) + ", section \"" + block.section + "\"");
        if (run.count(block.section) != 0) continue;
        const auto reason = notRunHere.find(block.section);
        if (reason == notRunHere.end()) {
            ADD_FAILURE() << "an example that is neither run here nor listed with the reason it is not: "
                          << block.commands.front().text;
            continue;
        }
        // Not run, but what it calls is there: the make targets and the scripts.
        for (const auto& command : block.commands) {
            // The settings in front of the program (NAME=value, NAME="a b") left out.
            static const std::regex settings(R"(^(\w+=("[^"]*"|\S*)\s+)*)");
            auto words = Words(std::regex_replace(command.text, settings, "", std::regex_constants::format_first_only));
            words.erase(std::find(words.begin(), words.end(), "#"), words.end());
            ASSERT_FALSE(words.empty()) << command.text;
            const auto program = words.begin();
            if (*program == "make") {
                const std::string makefile = ReadFile((repository / "Makefile").string());
                for (auto target = program + 1; target != words.end(); ++target) {
                    EXPECT_NE(makefile.find("\n" + *target + ":"), std::string::npos) << "make " << *target;
                }
            } else if (program->find('/') != std::string::npos) {
                const fs::path script = repository / *program;
                EXPECT_TRUE(fs::is_regular_file(script)) << script;
                EXPECT_NE(fs::status(script).permissions() & fs::perms::owner_exec, fs::perms::none) << script;
            }
        }
    }
}

// The synopsis names its inputs input.subreads.bam or input.hqregion.bam,
// input.scraps.bam and input.subreadset.xml; the example in.subreads.bam,
// in.scraps.bam and adapters.fasta.
void PrepareUsageInputs(const UserFolder& user, const std::string& command)
{
    user.Simulate("in", 30);
    fs::create_symlink("in.adapters.fasta", user.File("adapters.fasta"));
    if (command.find("hqregion") != std::string::npos) {
        user.Simulate("input", 30, {"--hqRegions"});
        fs::rename(user.File("input.hqregions.bam"), user.File("input.hqregion.bam"));
        fs::rename(user.File("input.hqregions.bam.zvi"), user.File("input.hqregion.bam.zvi"));
    } else {
        user.Simulate("input", 30);
    }
}

TEST(ReadmeExamples, UsageRunsEveryFormOfTheSynopsisAndTheExample)
{
    const auto blocks = Readme().Blocks(usage);
    ASSERT_EQ(blocks.size(), 2u) << "a synopsis and an example";

    for (const auto& line : blocks[0].commands) {
        for (const auto& command : CommandsOfSynopsis(line.text)) {
            SCOPED_TRACE(command);
            UserFolder user;
            PrepareUsageInputs(user, command);
            const auto r = user.Run(command);
            EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
        }
    }

    // Run twice: the second run's log takes the next number.
    UserFolder user;
    PrepareUsageInputs(user, "");
    for (int run = 1; run <= 2; ++run) {
        for (const auto& command : blocks[1].commands) {
            SCOPED_TRACE(command.text);
            const auto r = user.Run(command.text);
            EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
        }
    }
    EXPECT_EQ(Names(user.Work(), "out."),
              (std::set<std::string>{"out.scraps.bam", "out.scraps.bam.zvi", "out.subreads.bam", "out.subreads.bam.zvi",
                                     "out.subreadset.xml", "out.trellan_1.log", "out.trellan_2.log"}));
}

TEST(ReadmeExamples, TheSimulatorWritesTheFilesItIsSaidToWrite)
{
    const auto blocks = Readme().Blocks(simulatedRuns);
    ASSERT_EQ(blocks.size(), 1u);

    for (const auto& commands : CommandLists(blocks[0])) {
        std::string all;
        for (const auto& command : commands) all += command + "\n";
        SCOPED_TRACE(all);
        UserFolder user;
        user.LinkSimulator();
        for (const auto& command : commands) {
            const auto r = user.Run(command);
            ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
        }

        const std::string primary =
            all.find("--hqRegions") != std::string::npos ? "movie.hqregions.bam" : "movie.subreads.bam";
        std::set<std::string> written = {primary,
                                         primary + ".zvi",
                                         "movie.scraps.bam",
                                         "movie.scraps.bam.zvi",
                                         "movie.subreadset.xml",
                                         "movie.adapters.fasta",
                                         "movie.truth.tsv"};
        if (all.find("--controlFraction") != std::string::npos) written.insert("movie.controls.fasta");
        if (all.find("--barcodes") != std::string::npos) written.insert("movie.barcodes.fasta");
        EXPECT_EQ(Names(user.Work() / "dir", ""), written);
    }
}

// The session the README shows, on a terminal: the lines on the screen are
// the lines shown, for a run of as many ZMWs as its progress line counts.
// Then the checks that follow it, on what it wrote.
TEST(ReadmeExamples, ARunPrintsWhatItShowsAndWritesWhatItLists)
{
    const auto blocks = Readme().Blocks(aRun);
    ASSERT_EQ(blocks.size(), 2u) << "the session and the checks of its outputs";
    ASSERT_EQ(blocks[0].commands.size(), 1u);
    const auto& session = blocks[0].commands[0];

    UserFolder user;
    user.Simulate("movie", 20000);
    // "The output folder must exist."
    fs::create_directory(user.File("out"));
    const auto r = user.RunOnTerminal(session.text);
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_EQ(ScreenLines(r.out), session.shown) << r.out;

    // What it writes, and nothing more: the lock is gone with the run.
    EXPECT_EQ(Names(user.Work() / "out", ""),
              (std::set<std::string>{"run.scraps.bam", "run.scraps.bam.zvi", "run.subreads.bam", "run.subreads.bam.zvi",
                                     "run.subreadset.xml", "run.trellan_1.log"}));

    for (const auto& check : blocks[1].commands) {
        SCOPED_TRACE(check.text);
        const auto c = user.Run(check.text);
        EXPECT_EQ(c.exitStatus, 0) << c.out << c.err;
        EXPECT_EQ(c.out + c.err, "");
        if (check.text.rfind("samtools quickcheck", 0) == 0) {
            // Without -u every file fails with "had no targets in header".
            const auto at = check.text.find(" -u");
            ASSERT_NE(at, std::string::npos);
            const auto without = user.Run(std::string(check.text).erase(at, 3));
            EXPECT_NE(without.exitStatus, 0);
            for (const auto& word : Words(check.text)) {
                if (word.size() < 4 || word.compare(word.size() - 4, 4, ".bam") != 0) continue;
                EXPECT_NE((without.out + without.err).find(word + " had no targets in header"), std::string::npos)
                    << word << "\n"
                    << without.out << without.err;
            }
        }
    }

    // The lines of the log the section quotes are written in the order quoted.
    std::vector<std::string> messages;
    for (const auto& line : Lines(ReadFile(user.File("out/run.trellan_1.log")))) {
        const auto at = line.rfind("-|- ");
        if (at != std::string::npos) messages.push_back(line.substr(at + 4, line.find_last_not_of(' ') + 1 - at - 4));
    }
    std::vector<std::string> quoted;
    for (const auto& text : QuotedTexts(Readme().Prose(aRun))) {
        if (std::find(messages.begin(), messages.end(), text) != messages.end()) quoted.push_back(text);
    }
    ASSERT_FALSE(quoted.empty()) << "the section quotes lines of the log";
    // Among them the adapter-finding settings, word for word as this run logs them.
    EXPECT_NE(std::find_if(quoted.begin(), quoted.end(),
                           [](const std::string& text) { return text.rfind("Adapter finding: ", 0) == 0; }),
              quoted.end())
        << "the section quotes the run's adapter-finding settings";
    auto from = messages.begin();
    for (const auto& text : quoted) {
        const auto found = std::find(from, messages.end(), text);
        EXPECT_NE(found, messages.end()) << "\"" << text << "\" is quoted after a line the log writes later";
        if (found != messages.end()) from = found + 1;
    }
}

// Without a terminal the session prints what it shows but the progress
// line, which only a terminal gets.
TEST(ReadmeExamples, ARunWithoutATerminalPrintsNoProgressLine)
{
    const auto blocks = Readme().Blocks(aRun);
    ASSERT_FALSE(blocks.empty());
    ASSERT_FALSE(blocks[0].commands.empty());
    const auto& session = blocks[0].commands[0];
    std::vector<std::string> expected;
    for (const auto& line : session.shown) {
        if (line.rfind("Processed ZMWs:", 0) != 0) expected.push_back(line);
    }
    ASSERT_LT(expected.size(), session.shown.size()) << "the session shows a progress line";

    UserFolder user;
    user.Simulate("movie", 30);
    fs::create_directory(user.File("out"));
    const auto r = user.Run(session.text);
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_EQ(Lines(r.out), expected) << r.out;
    EXPECT_EQ(r.err, "");
}

// The words of `text` joined by single spaces, without the backticks of
// Markdown code.
std::string Plain(const std::string& text)
{
    std::string plain;
    for (const auto& word : Words(text)) plain += (plain.empty() ? "" : " ") + word;
    plain.erase(std::remove(plain.begin(), plain.end(), '`'), plain.end());
    return plain;
}

// What `morvane --help` says of an option: its entry's text after the
// option column, on however many lines the entry takes.
std::string HelpOf(const std::string& help, const std::string& option)
{
    std::string entry;
    bool inEntry = false;
    for (const auto& line : Lines(help)) {
        const size_t first = line.find_first_not_of(' ');
        const bool optionLine = first != std::string::npos && line[first] == '-';
        if (optionLine) {
            if (inEntry) break;
            // "-b INT, --bamThreads=INT": the names before each value.
            static const std::regex name(R"((^|, )(-[-\w]+))");
            const std::string column = line.substr(first, line.find("  ", first) - first);
            bool named = false;
            for (auto it = std::sregex_iterator(column.begin(), column.end(), name);
                 it != std::sregex_iterator(); ++it)
                named = named || (*it)[2].str() == option;
            if (!named) continue;
            inEntry = true;
            const size_t gap = line.find("  ", first);
            if (gap != std::string::npos) entry += line.substr(gap);
        } else if (inEntry) {
            if (first == std::string::npos) break;
            entry += " " + line;
        }
    }
    return Plain(entry);
}

// What the README's list of options says of an option: its item's text after
// the dash that ends the option's names.
std::string ReadmeOf(const std::string& option)
{
    const std::string prose = Plain(Readme().Prose(usage));
    const size_t item = prose.find("- " + option + " ");
    const size_t item2 = prose.find("- " + option + ", ");
    const size_t at = item != std::string::npos ? item : item2;
    if (at == std::string::npos) return "";
    const size_t begin = prose.find(" — ", at);
    const size_t end = prose.find(" - ", begin);
    return prose.substr(begin + 5, end == std::string::npos ? end : end - begin - 5);
}

// The help and the README say the same of the options whose help a user
// would otherwise read against the README: the same words, or the same
// default.
TEST(ReadmeExamples, HelpSaysWhatTheReadmeSaysOfEachOption)
{
    const auto r = RunCommand(MorvaneBinary(), {"--help"}, {{"COLUMNS", "200"}});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    for (const std::string option : {"--inlineZvi", "--silent", "--minAdapterScore", "--whitelistZmwNum"}) {
        SCOPED_TRACE(option);
        std::string help = HelpOf(r.out, option);
        ASSERT_FALSE(help.empty());
        help[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(help[0])));
        const std::string readme = ReadmeOf(option);
        EXPECT_EQ(readme.substr(0, help.size()), help) << readme;
    }
    for (const std::string option : {"-b"}) {
        SCOPED_TRACE(option);
        std::smatch help;
        std::smatch readme;
        const std::string helpText = HelpOf(r.out, option);
        const std::string readmeText = ReadmeOf(option);
        ASSERT_TRUE(std::regex_search(helpText, help, std::regex(R"(Default: (\S+)$)"))) << helpText;
        ASSERT_TRUE(std::regex_search(readmeText, readme, std::regex(R"(\(default (\w+))"))) << readmeText;
        EXPECT_EQ(help[1].str(), readme[1].str());
        // 0 is no "none": both say what it means.
        const std::string zero = "0 for one per hardware thread of the machine";
        EXPECT_NE(helpText.find(zero), std::string::npos) << helpText;
        EXPECT_NE(readmeText.find(zero), std::string::npos) << readmeText;
    }
}

// For a pair without read indexes: convert it once, then take the listed
// ZMWs from the outputs, each once and in hole-number order.
TEST(ReadmeExamples, AWhiteListTakesItsZmwsFromTheOutputsOfAPairWithoutIndexes)
{
    const auto blocks = Readme().Blocks(whatItDoesNotDo);
    ASSERT_EQ(blocks.size(), 1u);

    UserFolder user;
    user.Simulate("movie", 30);
    fs::remove(user.File("movie.subreads.bam.zvi"));
    fs::remove(user.File("movie.scraps.bam.zvi"));
    for (const auto& command : blocks[0].commands) {
        SCOPED_TRACE(command.text);
        const auto r = user.Run(command.text);
        ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    }

    std::set<int> taken;
    for (const std::string bam : {"some.subreads.bam", "some.scraps.bam"}) {
        const auto holes = HoleNumbers(user.File(bam));
        EXPECT_TRUE(std::is_sorted(holes.begin(), holes.end())) << bam;
        taken.insert(holes.begin(), holes.end());
    }
    // The example's list, 1,3-5,9, as far as the run has those holes: a
    // chip's layout leaves some hole numbers without a ZMW.
    std::set<int> listed;
    for (const std::string bam : {"all.subreads.bam", "all.scraps.bam"}) {
        for (const int hole : HoleNumbers(user.File(bam))) {
            if (hole == 1 || (hole >= 3 && hole <= 5) || hole == 9) listed.insert(hole);
        }
    }
    ASSERT_GE(listed.size(), 3u) << "the run has most of the holes listed";
    EXPECT_EQ(taken, listed);
}

}  // namespace
