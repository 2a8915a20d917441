/*
 * Runs a converter end to end on simulated pairs of subreads and scraps BAM files and checks that
 * control marks, ZMW type letters, barcodes and declared features reach the output as the input
 * holds them, or that a contradictory input is refused with an error naming the place. A test
 * simulates a run in its own temporary directory, may rewrite headers and records as SAM text
 * through RewriteBam, and passes the paths to Morvane. It then reads the results back through
 * ReadZmws or samtools and compares them with the input. Several checks only guard the test
 * itself, so that a comparison over nothing cannot pass.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "bam/record/StringUtilities.h"
#include "tests/e2e/DamagedInputs.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tools/simulate_run/TruthTable.h"

using namespace Zelvor::Test;

namespace {

// Gives the hole numbers the simulator's truth table marks as controls. The converter's own output
// has no part in it, so the test can hold that output against an independent answer.
std::set<int32_t> ControlHoles(const std::string& truthPath)
{
    std::set<int32_t> holes;
    const auto lines = Zelvor::BAM::Split(ReadFile(truthPath), '\n');
    // Starts at index 1, so the first line of the table is not parsed as a row. Empty lines, such
    // as one left by a final newline, are skipped before ParseTruthRow sees them.
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        const auto row = Zelvor::Simulation::ParseTruthRow(lines[i]);
        if (row.isControl) holes.insert(row.holeNumber);
    }
    return holes;
}

// The -H option makes samtools print the header alone, so a search in this text cannot hit a
// record by accident.
std::string HeaderText(const std::string& bam)
{
    return RunCommand(SAMTOOLS_EXECUTABLE, {"view", "-H", bam}).out;
}

// A tag's values in a piece; none when it has no such tag.
std::vector<std::string> ValuesIn(const Piece& piece, const std::string& tag)
{
    const auto found = piece.values.find(tag);
    return found == piece.values.end() ? std::vector<std::string>{} : found->second;
}

// A control (spike-in) ZMW comes in whole in the scraps file, every record
// marked sz C. It is no sample read: it goes out the same way, with or without
// adapters called, and none of its bases reach the subreads file.
TEST(ControlZmws, StayInTheScrapsFileAsTheyCame)
{
    TempDir dir;
    const auto input =
        Simulate(dir, "in", {"--zmws", "40", "--seed", "9", "--controlFraction", "0.25", "--barcodes", "4"});
    const auto controls = ControlHoles(input.truth);
    // A fraction of 0.25 over 40 ZMWs makes about 10 controls. The floor of 5 stops the test here
    // if the simulation gave too few for the checks below to mean much.
    ASSERT_GE(controls.size(), 5u);
    std::map<int32_t, RawZmw> inputZmws;
    // Keyed by hole number, so an output ZMW is matched with its input by identity and not by
    // position. The loop variable is a non-const reference because each ZMW is moved into the map.
    for (auto& zmw : ReadZmws(input.primary, input.scraps)) inputZmws.emplace(zmw.holeNumber, std::move(zmw));

    // One worker and eight, each with the input's adapter calls kept and with adapters called
    // again: a control must come through all four the same way.
    const std::vector<std::vector<std::string>> runs = {{"-j", "1"},
                                                        {"-j", "8"},
                                                        {"-j", "1", "--adapters", input.adapters},
                                                        {"-j", "8", "--adapters", input.adapters}};
    for (size_t k = 0; k < runs.size(); ++k) {
        std::string settings;
        for (const auto& a : runs[k]) settings += a + " ";
        SCOPED_TRACE(settings);
        const std::string prefix = dir.File("out" + std::to_string(k));
        std::vector<std::string> args = {"-o", prefix, "--silent", input.primary, input.scraps};
        args.insert(args.end(), runs[k].begin(), runs[k].end());
        const auto r = Morvane(args);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        const auto output = ReadZmws(prefix + ".subreads.bam", prefix + ".scraps.bam");
        EXPECT_EQ(output.size(), inputZmws.size());
        size_t controlsSeen = 0;
        for (const auto& zmw : output) {
            SCOPED_TRACE("ZMW " + std::to_string(zmw.holeNumber));
            // The truth table decides what a control is, not the sz tag in the output. A control
            // that lost its mark is therefore still held to the control checks below.
            const bool control = controls.count(zmw.holeNumber) != 0;
            if (!control) {
                for (const auto& piece : zmw.pieces) {
                    // Pieces of kind S come from the subreads file and are passed over here; the
                    // other pieces of an ordinary ZMW must say N, so the control mark has not
                    // spread.
                    if (piece.kind != 'S') {
                        EXPECT_EQ(ValuesIn(piece, "sz"), std::vector<std::string>{"N"});
                    }
                }
                continue;
            }
            ++controlsSeen;
            const auto& came = inputZmws.at(zmw.holeNumber).pieces;
            // This has to be an ASSERT: the loop below indexes the output's pieces by the input's
            // count and would run past the end if the output had fewer.
            ASSERT_EQ(zmw.pieces.size(), came.size());
            for (size_t i = 0; i < came.size(); ++i) {
                // Copies, because tags are erased from both sides before the comparison, while the
                // ZMWs themselves are still needed: the rq check reads the first output piece
                // again on each round.
                Piece a = came[i];
                Piece b = zmw.pieces[i];
                EXPECT_NE(b.kind, 'S') << "a control's bases in the subreads file";
                EXPECT_EQ(ValuesIn(b, "sz"), std::vector<std::string>{"C"});
                // The read group and the read accuracy are the run's own:
                // rq is set as for every ZMW, 0.8 or 0 by its SNRs, whatever
                // the input held.
                EXPECT_TRUE(ValuesIn(b, "rq") == std::vector<std::string>{"0.800000"} ||
                            ValuesIn(b, "rq") == std::vector<std::string>{"0.000000"})
                    << testing::PrintToString(ValuesIn(b, "rq"));
                // One ZMW has one read accuracy, so each piece must agree with the first,
                // whichever of the two permitted values that is.
                EXPECT_EQ(ValuesIn(b, "rq"), ValuesIn(zmw.pieces.front(), "rq"));
                for (auto* piece : {&a, &b}) piece->values.erase("RG"), piece->values.erase("rq");
                // With RG and rq erased, all the remaining tags must match along with the cut,
                // kind, bases and qualities. A tag that was lost or added shows up here as well as
                // a changed value.
                EXPECT_EQ(std::make_tuple(a.begin, a.end, a.kind, a.bases, a.qualities, a.values),
                          std::make_tuple(b.begin, b.end, b.kind, b.bases, b.qualities, b.values));
            }
        }
        // The checks above run only for controls found in the output. Without this count, a run
        // that dropped a control could pass them by leaving nothing to check.
        EXPECT_EQ(controlsSeen, controls.size());
    }

    // A ZMW with subreads whose scraps say control contradicts itself:
    // either reading would move bases between the files.
    std::string subread;
    // RewriteBam serves as a reader here: the callback returns the lines unchanged and keeps the
    // name of the first subread, which the expected message needs.
    RewriteBam(input.primary, dir.File("copy.subreads.bam"), Same, [&](std::vector<std::string> lines) {
        subread = lines.at(0).substr(0, lines.at(0).find('\t'));
        return lines;
    });
    // Keeps the name up to and including its last slash, so movie/12/0_500 gives movie/12/.
    // Without that slash, the prefix for hole 12 would also match the records of hole 123.
    const std::string zmw = subread.substr(0, subread.rfind('/') + 1);
    std::string scrap;
    RewriteBam(input.scraps, dir.File("marked.scraps.bam"), Same, [&](std::vector<std::string> lines) {
        for (auto& line : lines) {
            if (line.rfind(zmw, 0) != 0) continue;
            // Remembers only the first scrap of the ZMW, as that is the record the message is
            // expected to name. All of the ZMW's scraps marked N are turned to C, so they agree
            // among themselves and contradict only the subreads.
            if (scrap.empty()) scrap = line.substr(0, line.find('\t'));
            line = Replace(line, "\tsz:A:N", "\tsz:A:C");
        }
        return lines;
    });
    const auto r =
        Morvane({"-o", dir.File("refused"), "--silent", input.primary, dir.File("marked.scraps.bam")});
    EXPECT_EQ(r.exitStatus, 1);
    // The whole text is compared, so rewording the converter's message means changing it here too.
    // It must name both records and both files, since the fault lies between them and not in one
    // alone.
    EXPECT_EQ(r.err, "Exception caught: " + dir.File("marked.scraps.bam") + ": record " + scrap +
                         ": tag sz: expected N, S or M, as the ZMW has record " + subread + " in " +
                         input.primary + " (a control ZMW is all scraps), found C\n");
}

// The ZMW type letters other than a control's (sz S and M) mean nothing to
// the conversion, but they are the input's: they come back as they came, not
// as N, whether the input's adapter calls are kept or called again.
TEST(ScrapZmwTypes, EveryLetterComesOutAsItCame)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "12", "--seed", "5"});
    // Picks the letter by the hole number modulo 3: 0 gives N, 1 gives S and 2 gives M, so hole 7
    // gets S. The output can then be checked from the hole number alone, with no table of what was
    // written.
    const auto letterOf = [](int32_t hole) { return std::string{"NSM"}.substr(hole % 3, 1); };
    const std::string scraps = dir.File("typed.scraps.bam");
    RewriteBam(input.scraps, scraps, Same, [&](std::vector<std::string> lines) {
        for (auto& line : lines) {
            const std::string name = line.substr(0, line.find('\t'));
            // The hole number is the second part of a record name, so movie/7/0_500 gives 7. A
            // name without a slash makes at() throw instead of giving a wrong letter.
            const int32_t hole = std::stoi(Zelvor::BAM::Split(name, '/').at(1));
            line = Replace(line, "\tsz:A:N", "\tsz:A:" + letterOf(hole));
        }
        return lines;
    });
    for (const bool callAdapters : {false, true}) {
        SCOPED_TRACE(callAdapters ? "adapters called" : "adapter calls kept");
        const std::string prefix = dir.File(callAdapters ? "called" : "kept");
        std::vector<std::string> args = {"-o", prefix, "--silent", input.primary, scraps};
        if (callAdapters) args.insert(args.end(), {"--adapters", input.adapters});
        const auto r = Morvane(args);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        std::set<std::string> lettersSeen;
        for (const auto& zmw : ReadZmws(prefix + ".subreads.bam", prefix + ".scraps.bam")) {
            for (const auto& piece : zmw.pieces) {
                if (piece.kind == 'S') continue;
                EXPECT_EQ(ValuesIn(piece, "sz"), std::vector<std::string>{letterOf(zmw.holeNumber)})
                    << piece.name;
                lettersSeen.insert(letterOf(zmw.holeNumber));
            }
        }
        // Shows that all three letters were really compared. If the simulated holes left one out,
        // the loop above would pass without having tested it.
        EXPECT_EQ(lettersSeen, (std::set<std::string>{"M", "N", "S"}));
    }
}

// A simulated barcoded run (symmetric, four barcodes) rewritten with edits to
// its headers and records.
struct BarcodedRun
{
    // Must stay declared before input: members are initialised in the order of declaration, and
    // the simulation writes its files into this directory. It also has to outlive them, so the
    // files last as long as the BarcodedRun does.
    TempDir dir;
    SimulatedInput input = Simulate(dir, "in", {"--zmws", "12", "--seed", "17", "--barcodes", "4"});

    // The files of the edited run; `header` edits the text of both headers.
    std::pair<std::string, std::string> Edited(
        const std::string& name, const std::function<std::string(std::string)>& header,
        const std::function<std::vector<std::string>(std::vector<std::string>)>& primary,
        const std::function<std::vector<std::string>(std::vector<std::string>)>& scraps = SameRecords) const
    {
        // The name becomes the file prefix, so two edits with the same name would write over each
        // other. Both files get the same header edit, which keeps their read groups in step; a
        // contradiction can then come only from the edit under test.
        const std::string files = dir.File(name);
        RewriteBam(input.primary, files + ".subreads.bam", header, primary);
        RewriteBam(input.scraps, files + ".scraps.bam", header, scraps);
        return {files + ".subreads.bam", files + ".scraps.bam"};
    }
};

// Finds the ID of the first read group, provided ID is the first field of the @RG line. It throws
// when there is none, so a test does not go on to build its expected message from an empty name.
std::string FirstReadGroupId(const std::string& headerText)
{
    std::smatch match;
    if (!std::regex_search(headerText, match, std::regex{"@RG\tID:([^\t\n]+)"}))
        throw std::runtime_error("no read group");
    // The match holds only iterators into headerText; returning a string copies the characters
    // out, so the result does not depend on the caller's text.
    return match[1];
}

// Each line's bc pair (left, right) replaced by what `pair` makes of it.
std::function<std::vector<std::string>(std::vector<std::string>)> EveryPair(
    const std::function<std::string(int, int)>& pair)
{
    // Takes the function by value: the returned callable is run later, inside RewriteBam, when a
    // reference to the argument could already be dangling.
    return [pair](std::vector<std::string> lines) {
        const std::regex bc{"\tbc:B:S,([0-9]+),([0-9]+)"};
        for (auto& line : lines) {
            std::smatch m;
            if (!std::regex_search(line, m, bc)) continue;
            // The new line is complete before it is assigned, so the match, which points into the
            // old one, is still valid while it is read. Lines without a pair were skipped above
            // and stay as they are.
            line = line.substr(0, m.position(0)) + "\tbc:B:S," + pair(std::stoi(m[1]), std::stoi(m[2])) +
                   line.substr(m.position(0) + m.length(0));
        }
        return lines;
    };
}

// Removes the field together with the tab before it, so no empty column is left behind. Requiring
// that tab also keeps the pattern from matching the same letters inside another field's value.
std::vector<std::string> WithoutTag(std::vector<std::string> lines, const std::string& tag)
{
    const std::regex field{"\t" + tag + ":[^\t]*"};
    for (auto& line : lines) line = std::regex_replace(line, field, "");
    return lines;
}

std::string NameOf(const std::string& line)
{
    return line.substr(0, line.find('\t'));
}

// A ZMW's barcodes are facts of the run: the pair (bc) and score (bq) its
// subreads carry come out on every subread as they came, whatever the
// header's barcode mode says about pairing; nothing is made up where the
// input has none; and the barcode set they refer to is declared in the
// output's header. A run whose barcodes do not fit their header, or one
// another, is refused with the file, record and tag named.
TEST(Barcodes, EveryPairComesOutAsTheInputHasItOrTheRunIsRefused)
{
    const BarcodedRun run;
    const std::string d = run.dir.Path().string();
    const std::string rg = FirstReadGroupId(HeaderText(run.input.primary));
    // A regular expression for the barcode part of a read-group description. The hash is left open
    // as a run of hexadecimal digits, while the keys, their order and the count of four are fixed.
    const std::string set =
        "BarcodeFile=movie.barcodes.fasta;BarcodeHash=[0-9a-f]+;BarcodeCount=4;BarcodeMode=Symmetric;"
        "BarcodeQuality=Score";
    // Returns a header edit for RewriteBam. The name is captured by value because the edit
    // outlives the call that makes it.
    const auto mode = [](const std::string& name) {
        return [name](std::string h) {
            return std::regex_replace(h, std::regex{"BarcodeMode=Symmetric"}, "BarcodeMode=" + name);
        };
    };
    // The first subread line with a bc pair, and the next one of the same ZMW.
    std::vector<std::string> lines;
    RewriteBam(run.input.primary, d + "/copy.subreads.bam", Same, [&](std::vector<std::string> l) {
        lines = l;
        return l;
    });
    ASSERT_GE(lines.size(), 2u);
    const std::string first = NameOf(lines[0]);
    const std::string second = NameOf(lines[1]);
    // The case with two pairs edits only the second line and relies on it belonging to the same
    // ZMW as the first. If it began another ZMW, the edited pair would contradict nothing before
    // it.
    ASSERT_EQ(first.substr(0, first.rfind('/')), second.substr(0, second.rfind('/')));
    // Applies an edit to one record and leaves the others alone. An index past the end throws, so
    // a case cannot quietly run on an unedited file.
    const auto atLine = [](size_t index, const std::function<std::string(std::string)>& edit) {
        return [index, edit](std::vector<std::string> l) {
            l.at(index) = edit(l.at(index));
            return l;
        };
    };
    const std::string firstScrap = [&] {
        std::string name;
        RewriteBam(run.input.scraps, d + "/copy.scraps.bam", Same, [&](std::vector<std::string> l) {
            name = NameOf(l.at(0));
            return l;
        });
        return name;
    }();

    // One edited input and what the converter must make of it. The message is compared as a
    // prefix, so a case can stop before the part that depends on the simulated values, such as the
    // pair that was found.
    struct Case
    {
        std::string what;
        std::pair<std::string, std::string> files;
        // Empty for a run that converts: its subreads carry the input's pairs.
        std::string message = {};
        bool barcodeSetKept = true;
    };
    // Keeps the left barcode and sets the right one to the index before it, wrapping round at
    // four: 0 gives 0,3 and 1 gives 1,0. The two halves therefore always differ, which the
    // symmetric case needs in order to be refused.
    const auto reversed =
        EveryPair([](int l, int) { return std::to_string(l) + "," + std::to_string((l + 3) % 4); });
    // The edits run while this list is being built, so all the input files exist before the first
    // conversion starts.
    const std::vector<Case> cases = {
        {"symmetric pairs", run.Edited("symmetric", Same, SameRecords)},
        // Paired by index parity, (3,2) or (0,3) would come out as another
        // pair or none.
        {"asymmetric pairs", run.Edited("asymmetric", mode("Asymmetric"), reversed)},
        {"pairs that differ in a tailed run", run.Edited("tailed", mode("Tailed"), reversed)},
        {"pairs without a score",
         run.Edited("noscore", Same, [](std::vector<std::string> l) { return WithoutTag(l, "bq"); })},
        {"pairs that differ in a symmetric run", run.Edited("symmetricdiffer", Same, reversed),
         d + "/symmetricdiffer.subreads.bam: record " + first +
             ": tag bc: expected two equal barcodes, as the read groups declare BarcodeMode=Symmetric, "
             "found "},
        {"pairs without a barcode set in the header",
         run.Edited(
             "noset", [](std::string h) { return std::regex_replace(h, std::regex{";Barcode[^\t]*"}, ""); },
             SameRecords),
         d + "/noset.subreads.bam: record " + first +
             ": tag bc: expected none, as the read groups declare no barcode set (no BarcodeFile), found "
             "bc:B:S,"},
        {"a barcode set named in part",
         run.Edited(
             "noHash",
             [](std::string h) { return std::regex_replace(h, std::regex{";BarcodeHash=[^;]*"}, ""); },
             SameRecords),
         d + "/noHash.subreads.bam: read group " + rg +
             ": BarcodeHash: expected a value beside the other barcode keys (BarcodeFile, BarcodeHash, "
             "BarcodeCount, "
             "BarcodeMode and BarcodeQuality declare a barcode set together), found none"},
        {"two pairs in one ZMW",
         run.Edited("twopairs", Same,
                    atLine(1,
                           [](std::string line) {
                               // Both halves are 9, so the pair still meets the symmetric rule and
                               // the refusal has to come from another check. The expected text
                               // ends at "expected", leaving the rest of the message open.
                               return std::regex_replace(line, std::regex{"\tbc:B:S,[0-9]+,[0-9]+"},
                                                         "\tbc:B:S,9,9");
                           })),
         d + "/twopairs.subreads.bam: record " + second + ": tag bc: expected "},
        {"a score without a pair",
         run.Edited("scorealone", Same,
                    atLine(0, [](std::string line) { return WithoutTag({line}, "bc").front(); })),
         d + "/scorealone.subreads.bam: record " + first +
             ": tag bc: expected a barcode pair beside the barcode "
             "quality bq:i:"},
        {"a pair on a scraps record",
         run.Edited("scrapbc", Same, SameRecords,
                    atLine(0, [](std::string line) { return line + "\tbc:B:S,1,1"; })),
         d + "/scrapbc.scraps.bam: record " + firstScrap +
             ": tag bc: expected none on a scraps record (a ZMW's barcodes travel on its subreads), found "
             "bc:B:S,1,1"},
    };
    // Collects the bc and bq values per ZMW from the edited input, not from the simulated one, so
    // in the case without scores the output must have none either. Later subreads of a ZMW
    // overwrite earlier ones, which is harmless where they agree.
    const auto inputPairs = [](const std::pair<std::string, std::string>& files) {
        std::map<int32_t, std::pair<std::vector<std::string>, std::vector<std::string>>> pairs;
        for (const auto& zmw : ReadZmws(files.first, files.second)) {
            for (const auto& piece : zmw.pieces)
                if (piece.kind == 'S') pairs[zmw.holeNumber] = {ValuesIn(piece, "bc"), ValuesIn(piece, "bq")};
        }
        return pairs;
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        const std::string prefix = d + "/out" + std::to_string(k);
        // One worker for a refusal: the first ZMW is the one refused.
        const auto r = Morvane(
            {"-o", prefix, "--silent", "-j", c.message.empty() ? "4" : "1", c.files.first, c.files.second});
        if (!c.message.empty()) {
            EXPECT_EQ(r.exitStatus, 1);
            // Searching backwards from position 0 can match only at the very start, so this tests
            // that the error begins with the expected text.
            EXPECT_EQ(r.err.rfind("Exception caught: " + c.message, 0), 0u) << r.err;
            // A refused run must leave no finished output under its prefix, or a later step could
            // take a partial result for a complete one.
            EXPECT_EQ(FinalOutputs(d, "out" + std::to_string(k)), std::vector<std::string>{});
            std::cout << "[ message  ] " << c.what << ": " << r.err;
            continue;
        }
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        const auto came = inputPairs(c.files);
        ASSERT_FALSE(came.empty());
        size_t subreads = 0;
        for (const auto& zmw : ReadZmws(prefix + ".subreads.bam", prefix + ".scraps.bam")) {
            for (const auto& piece : zmw.pieces) {
                if (piece.kind != 'S') {
                    // Barcodes travel on the subreads alone, so a scraps record must have neither
                    // the pair nor the score.
                    EXPECT_EQ(piece.values.count("bc") + piece.values.count("bq"), 0u);
                    continue;
                }
                ++subreads;
                const auto& [bc, score] = came.at(zmw.holeNumber);
                // A pair is two values, left and right. The check stops the test if the input has
                // none, since two empty lists would compare as equal below.
                ASSERT_EQ(bc.size(), 2u);
                EXPECT_EQ(ValuesIn(piece, "bc"), bc) << "ZMW " << zmw.holeNumber;
                EXPECT_EQ(ValuesIn(piece, "bq"), score) << "ZMW " << zmw.holeNumber;
            }
        }
        EXPECT_GT(subreads, 20u);
        for (const auto& bam : {prefix + ".subreads.bam", prefix + ".scraps.bam"}) {
            const std::string header = HeaderText(bam);
            // The expected mode is chosen by the case's label, so renaming one of these two cases
            // in the list above means changing the text here too. The other cases keep the
            // simulated Symmetric.
            const std::string declared = c.what == "asymmetric pairs"                    ? "Asymmetric"
                                         : c.what == "pairs that differ in a tailed run" ? "Tailed"
                                                                                         : "Symmetric";
            EXPECT_TRUE(std::regex_search(header, std::regex{Replace(set, "Symmetric", declared)})) << header;
        }
    }
}

// The output's read groups declare the per-base and per-pulse data its
// records hold, and no other: an input with pulse calls and a part of the
// per-pulse data declares that part.
TEST(DeclaredFeatures, AreTheOnesTheRecordsHold)
{
    TempDir dir;
    const auto pulses = Simulate(dir, "pulses", {"--zmws", "8", "--seed", "23", "--pulses", "--baseQVs"});
    // Only pc, pe and sf of the per-pulse data.
    const std::vector<std::string> dropped = {"pd", "px", "pg", "pa", "pm", "ps", "pi", "pq", "pv", "pt"};
    // Takes the declarations of the ten dropped tags out of the description, each with its leading
    // semicolon; the names here and the list of tags have to change together. In PkMid2=pi the
    // shorter PkMid is tried first, fails at the equals sign, and the longer name then matches.
    const auto dropHeader = [](std::string h) {
        return std::regex_replace(
            h,
            std::regex{
                ";(PulseMergeQV|PrePulseFrames|PulseCallWidth|PkMid|PkMean|PkMid2|PkMean2|LabelQV|AltLabel|"
                "AltLabelQV)=[a-z]{2}"},
            "");
    };
    const auto dropRecords = [&](std::vector<std::string> lines) {
        for (const auto& tag : dropped) lines = WithoutTag(lines, tag);
        return lines;
    };
    const std::string d = dir.Path().string();
    RewriteBam(pulses.primary, d + "/some.subreads.bam", dropHeader, dropRecords);
    RewriteBam(pulses.scraps, d + "/some.scraps.bam", dropHeader, dropRecords);

    // Feature name in a read-group description and the tag that carries it.
    const std::map<std::string, std::string> tags = {{"DeletionQV", "dq"},
                                                     {"DeletionTag", "dt"},
                                                     {"InsertionQV", "iq"},
                                                     {"MergeQV", "mq"},
                                                     {"SubstitutionQV", "sq"},
                                                     {"SubstitutionTag", "st"},
                                                     {"Ipd:CodecV1", "ip"},
                                                     {"Ipd:Frames", "ip"},
                                                     {"PulseWidth:CodecV1", "pw"},
                                                     {"PulseWidth:Frames", "pw"},
                                                     {"PkMid", "pm"},
                                                     {"PkMean", "pa"},
                                                     {"PkMid2", "pi"},
                                                     {"PkMean2", "ps"},
                                                     {"LabelQV", "pq"},
                                                     {"AltLabel", "pt"},
                                                     {"AltLabelQV", "pv"},
                                                     {"PulseMergeQV", "pg"},
                                                     {"PulseCall", "pc"},
                                                     {"PrePulseFrames", "pd"},
                                                     {"PulseCallWidth", "px"},
                                                     {"StartFrame", "sf"},
                                                     {"PulseExclusion", "pe"}};
    // Limits the comparison to the fixture's per-base and per-pulse tags, so others such as zm or
    // RG do not count as held. A tag added there also needs its feature name in the map above, or
    // it will look undeclared.
    const std::set<std::string> perBaseOrPulse(readTags.begin(), readTags.end());
    for (const auto& [what, files] : std::vector<std::pair<std::string, std::pair<std::string, std::string>>>{
             {"all pulse data", {pulses.primary, pulses.scraps}},
             {"pc, pe and sf alone", {d + "/some.subreads.bam", d + "/some.scraps.bam"}}}) {
        SCOPED_TRACE(what);
        // The prefix comes from the length of the label, 14 and 19 characters for these two. A new
        // label of the same length as another would write to the same files.
        const std::string prefix = d + "/out-" + std::to_string(what.size());
        const auto r = Morvane({"-o", prefix, "--silent", files.first, files.second});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        for (const auto& bam : {prefix + ".subreads.bam", prefix + ".scraps.bam"}) {
            std::set<std::string> declared;
            std::smatch ds;
            const std::string header = HeaderText(bam);
            ASSERT_TRUE(std::regex_search(header, ds, std::regex{"\tDS:([^\t\n]*)"}));
            for (const auto& item : Zelvor::BAM::Split(ds[1], ';')) {
                // Cuts the item at its equals sign, so Ipd:Frames=ip becomes Ipd:Frames and is
                // looked up as ip. Both encodings of a feature lead to the same tag, so either one
                // counts as declaring it; items not in the map are ignored.
                const auto name = item.substr(0, item.find('='));
                if (tags.count(name)) declared.insert(tags.at(name));
            }
            // Gathered over all records of the file, so a tag counts as held when a single record
            // has it.
            std::set<std::string> held;
            for (const auto& line :
                 Zelvor::BAM::Split(RunCommand(SAMTOOLS_EXECUTABLE, {"view", bam}).out, '\n')) {
                for (const auto& field : Zelvor::BAM::Split(line, '\t')) {
                    // An optional SAM field has the form ip:B:C,1,2, with the colon at index 2.
                    // The size test comes first, so the index is not read on a shorter column.
                    if (field.size() > 3 && field[2] == ':' && perBaseOrPulse.count(field.substr(0, 2)))
                        held.insert(field.substr(0, 2));
                }
            }
            // Equality works both ways: it fails for a feature declared but absent from the
            // records, and for a tag present but not declared.
            EXPECT_EQ(declared, held) << bam;
        }
    }
}

}  // namespace
