/*
 * Starts the simulator and the tool for the end-to-end tests and turns what they leave on disk
 * into values a test can compare. Simulate makes an input pair in its own folder, and ReadZmws
 * decodes a pair of BAM files through htslib into pieces, merged per ZMW. Other helpers list
 * published files, take messages out of logs, and freeze a run while its main output is still in a
 * staging folder. These find things by file name and log layout alone, so a change to either in
 * the tool has to be followed here.
 */
#include "tests/e2e/EndToEndFixture.h"

#include <gtest/gtest.h>
#include <htslib/sam.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>


namespace Zelvor::Test {

SimulatedInput Simulate(const TempDir& dir, const std::string& name, const std::vector<std::string>& extra)
{
    const auto folder = dir.Path() / name;
    std::filesystem::create_directories(folder);
    SimulatedInput input;
    input.prefix = (folder / "movie").string();
    std::vector<std::string> args{"-o",
                                  input.prefix,
                                  "--readLengthMean",
                                  "2500",
                                  "--readLengthSd",
                                  "800",
                                  "--insertLengthMean",
                                  "500",
                                  "--insertLengthSd",
                                  "150",
                                  "--threads",
                                  "2",
                                  "--bamThreads",
                                  "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto result = RunCommand(SIMULATE_RUN_BINARY, args);
    if (result.exitStatus != 0) {
        // FAIL and ASSERT work only in functions returning void, so the failure is recorded here
        // with the simulator's error text and the throw then ends the test.
        ADD_FAILURE() << "simulate_run failed: " << result.err;
        throw std::runtime_error("simulate_run failed");
    }
    // The primary file's name depends on this option, so it must be passed as an element of its
    // own, spelt exactly so.
    bool hq = false;
    for (const auto& a : extra) hq = hq || a == "--hqRegions";
    input.primary = input.prefix + (hq ? ".hqregions.bam" : ".subreads.bam");
    input.scraps = input.prefix + ".scraps.bam";
    input.dataset = input.prefix + ".subreadset.xml";
    input.adapters = input.prefix + ".adapters.fasta";
    input.truth = input.prefix + ".truth.tsv";
    return input;
}

CommandResult Morvane(const std::vector<std::string>& args)
{
    return RunCommand(MorvaneBinary(), args);
}

const std::vector<std::string> readTags = {"dq", "dt", "iq", "mq", "sq", "st", "ip", "pw", "pc", "pd", "pe",
                                           "pa", "pm", "ps", "pi", "px", "pg", "pq", "pv", "pt", "sf"};

namespace {

// Takes a pointer to the type byte, not to the tag name. Numbers become text through
// std::to_string, so floats carry six decimals (0.5 gives "0.500000") and smaller differences do
// not show in a comparison.
std::vector<std::string> ValuesOf(const uint8_t* aux)
{
    std::vector<std::string> values;
    const char type = static_cast<char>(*aux);
    if (type == 'Z') {
        // One value per character, so that strings of the pieces join up.
        for (const char* c = bam_aux2Z(aux); *c; ++c) values.emplace_back(1, *c);
    } else if (type == 'B') {
        const uint32_t n = bam_auxB_len(aux);
        const char sub = static_cast<char>(aux[1]);
        for (uint32_t i = 0; i < n; ++i) {
            values.push_back(sub == 'f' ? std::to_string(bam_auxB2f(aux, i)) : std::to_string(bam_auxB2i(aux, i)));
        }
    } else if (type == 'f' || type == 'd') {
        values.push_back(std::to_string(bam_aux2f(aux)));
    } else if (type == 'A') {
        values.emplace_back(1, bam_aux2A(aux));
    } else {
        values.push_back(std::to_string(bam_aux2i(aux)));
    }
    return values;
}

size_t ElementSize(char type)
{
    switch (type) {
        case 'A':
        case 'c':
        case 'C':
            return 1;
        case 's':
        case 'S':
            return 2;
        case 'd':
            return 8;
        default:
            return 4;
    }
}

// The field after the one whose type byte is at `aux`.
const uint8_t* NextAux(const uint8_t* aux)
{
    const char type = static_cast<char>(*aux++);
    if (type == 'Z' || type == 'H') {
        while (*aux) ++aux;
        // One further than the NUL that ends the string.
        return aux + 1;
    }
    if (type == 'B') {
        const char sub = static_cast<char>(*aux++);
        uint32_t n = 0;
        // The count can lie at any byte offset, so it is copied out rather than read through a
        // cast pointer.
        std::memcpy(&n, aux, 4);
        // For three values of type s, the type byte, the element type, the four-byte count and 3 *
        // 2 bytes of data put the next field 12 bytes after the type byte.
        return aux + 4 + n * ElementSize(sub);
    }
    return aux + ElementSize(type);
}

// Every record of the file as a piece, grouped by hole number in file order.
std::vector<std::pair<int32_t, Piece>> ReadPieces(const std::string& path, bool scraps)
{
    std::vector<std::pair<int32_t, Piece>> pieces;
    samFile* in = sam_open(path.c_str(), "r");
    if (in == nullptr) throw std::runtime_error("cannot open " + path);
    sam_hdr_t* header = sam_hdr_read(in);
    bam1_t* b = bam_init1();
    while (sam_read1(in, header, b) >= 0) {
        Piece piece;
        piece.name = bam_get_qname(b);
        const int32_t n = b->core.l_qseq;
        const uint8_t* seq = bam_get_seq(b);
        const uint8_t* qual = bam_get_qual(b);
        for (int32_t i = 0; i < n; ++i) {
            piece.bases += seq_nt16_str[bam_seqi(seq, i)];
            // A first quality byte of 0xff is BAM's mark for absent qualities, and the string then
            // stays empty. Otherwise 33 is added as in SAM text: quality 20 becomes '5'.
            if (qual[0] != 0xff) piece.qualities += static_cast<char>(qual[i] + 33);
        }
        const uint8_t* aux = bam_get_aux(b);
        const uint8_t* const auxEnd = b->data + b->l_data;
        // A field needs at least three bytes, two for its tag and one for its type.
        while (aux + 3 <= auxEnd) {
            const std::string tag(reinterpret_cast<const char*>(aux), 2);
            piece.values[tag] = ValuesOf(aux + 2);
            // An array is recorded under its element type, so a change of encoding, say from C to
            // S, shows even where the values are equal.
            piece.types[tag] = static_cast<char>(aux[2] == 'B' ? aux[3] : aux[2]);
            aux += 2;
            aux = NextAux(aux);
        }
        // The tags qs, qe and zm are required in every record, and sc in every scraps record: at()
        // throws if one is missing.
        piece.begin = std::stoi(piece.values.at("qs").at(0));
        piece.end = std::stoi(piece.values.at("qe").at(0));
        piece.kind = scraps ? piece.values.at("sc").at(0).at(0) : 'S';
        // std::move is only a cast here. The piece is moved from inside emplace_back, after the
        // hole number has been read from it.
        pieces.emplace_back(std::stoi(piece.values.at("zm").at(0)), std::move(piece));
    }
    bam_destroy1(b);
    sam_hdr_destroy(header);
    sam_close(in);
    return pieces;
}

}  // namespace

std::vector<std::pair<int32_t, int32_t>> RawZmw::Spans(char kind) const
{
    std::vector<std::pair<int32_t, int32_t>> spans;
    for (const auto& piece : pieces)
        if (piece.kind == kind) spans.emplace_back(piece.begin, piece.end);
    return spans;
}

std::vector<RawZmw> ReadZmws(const std::string& primary, const std::string& scraps)
{
    // Both files are in hole-number order: merge them ZMW by ZMW.
    std::vector<RawZmw> zmws;
    auto add = [&zmws](std::pair<int32_t, Piece>&& entry) {
        // Only the last ZMW is compared, so a hole number that comes back later in a file opens a
        // second entry instead of joining the first. Tests can thus see repeated or unordered
        // ZMWs.
        if (zmws.empty() || zmws.back().holeNumber != entry.first) {
            zmws.emplace_back();
            zmws.back().holeNumber = entry.first;
        }
        zmws.back().pieces.push_back(std::move(entry.second));
    };
    auto a = ReadPieces(primary, false);
    auto b = ReadPieces(scraps, true);
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() || j < b.size()) {
        // On equal hole numbers the primary file goes first: holes 5, 7 there and 5, 6 in the
        // scraps come out as 5, 5, 6, 7. Testing j against the end first keeps b[j] in range.
        if (j == b.size() || (i < a.size() && a[i].first <= b[j].first)) {
            add(std::move(a[i++]));
        } else {
            add(std::move(b[j++]));
        }
    }
    for (auto& zmw : zmws) {
        // Stable, so pieces with the same begin and end keep the primary file's before the scraps
        // file's.
        std::stable_sort(zmw.pieces.begin(), zmw.pieces.end(),
                         [](const Piece& x, const Piece& y) {
                             return x.begin != y.begin ? x.begin < y.begin : x.end < y.end;
                         });
    }
    return zmws;
}

// Returns bare file names in the order the directory walk meets them, which is unspecified: sort
// them before comparing with a list of several.
std::vector<std::string> FinalOutputs(const std::string& dir, const std::string& prefixName)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // The dot keeps prefixes apart: "out1" does not pick up "out10.subreads.bam".
        if (name.rfind(prefixName + ".", 0) != 0) continue;
        if (name.find(".trellan_") != std::string::npos) continue;
        // The lock a run holds on its prefix (a killed run leaves it behind).
        if (name == prefixName + ".lock") continue;
        // The staging folder a failed run leaves, with every file it made.
        if (name.rfind(prefixName + ".staging.", 0) == 0 ||
            entry.path().parent_path().filename().string().rfind(prefixName + ".staging.", 0) == 0) {
            continue;
        }
        names.push_back(name);
    }
    return names;
}

std::vector<std::string> LogMessages(const std::string& log)
{
    std::vector<std::string> messages;
    std::istringstream lines(ReadFile(log));
    const std::string separator = " -|- ";
    for (std::string line; std::getline(lines, line);) {
        // Searches from the right, so the text after the last separator is kept; a line without
        // one is returned whole.
        const size_t at = line.rfind(separator);
        messages.push_back(at == std::string::npos ? line : line.substr(at + separator.size()));
    }
    return messages;
}

std::string LastErrorRecord(const std::string& log)
{
    // A record starts with ">|> ": time stamp, severity, channel and process
    // come before its message, each followed by the separator. Lines that do
    // not start so carry on the message above.
    const std::string separator = " -|- ";
    std::istringstream lines(ReadFile(log));
    std::string last;
    bool inError = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(">|> ", 0) != 0) {
            if (inError) last += "\n" + line;
            continue;
        }
        std::vector<size_t> fields;
        // Stops after four separators, so any further ones stay part of the message. fields[0] is
        // then where the severity starts and fields[3] where the message starts.
        for (size_t at = line.find(separator); at != std::string::npos && fields.size() < 4;
             at = line.find(separator, at + separator.size())) {
            fields.push_back(at + separator.size());
        }
        // The severity is padded with blanks, and the nine characters compared include them.
        inError = fields.size() == 4 && line.compare(fields[0], 9, "ERROR    ") == 0;
        // A later error replaces the earlier one along with its continuation lines. With no error
        // in the log the result is empty.
        if (inError) last = line.substr(fields[3]);
    }
    return last;
}

// The run's main output being written, in its staging folder; empty while
// there is none.
std::string WorkingFile(const std::string& prefix)
{
    const std::filesystem::path path(prefix);
    const std::string name = path.filename().string();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
        if (entry.path().filename().string().rfind(name + ".staging.", 0) == 0)
            return (entry.path() / (name + ".subreads.bam.tmp")).string();
    }
    return "";
}

// True means the process is stopped by SIGSTOP with its main output still unpublished; the caller
// has to resume or kill it. False covers a run that ended too early and one that did not get far
// enough in 120 seconds.
bool StopMidRun(BackgroundCommand& run, const std::string& prefix)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        const std::string working = WorkingFile(prefix);
        // On failure file_size returns the largest value of its type, which passes the size test,
        // so ec has to be checked after the call. The file can vanish between the two steps when
        // the run publishes it.
        if (!working.empty() && std::filesystem::file_size(working, ec) > 100000 && !ec) {
            run.Signal(SIGSTOP);
            // Frozen now: a working file still there means nothing is published yet.
            return !run.Ended() && std::filesystem::exists(working);
        }
        if (run.Ended()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

std::unique_ptr<BackgroundCommand> MorvaneWithFaults(const std::map<std::string, std::string>& settings,
                                                     const std::vector<std::string>& args,
                                                     const std::string& outFile, const std::string& errFile)
{
    std::vector<std::string> command = FailingFilesCommand(settings);
    // Copied before the erase, which would invalidate a reference to the first element. What
    // remains becomes the arguments: the wrapper's own, then the tool's path, then the tool's
    // arguments.
    const std::string program = command.front();
    command.erase(command.begin());
    command.push_back(MorvaneBinary());
    command.insert(command.end(), args.begin(), args.end());
    return std::make_unique<BackgroundCommand>(program, command, outFile, errFile);
}

}  // namespace Zelvor::Test
