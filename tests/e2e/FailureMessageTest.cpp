/*
 * Checks what a failing or warning run tells the user: it runs the converter on simulated inputs
 * that are damaged, mismatched or badly named, and compares the complete standard error text, the
 * exit status, the run log and the files left behind. The helpers edit records as SAM text, and
 * DamageRecord joins the choice of a record, its edit and the expected refusal, so that names and
 * counts in a message come from the very line that was changed. Both tests work in three stages:
 * make the inputs in one temporary folder, fill a table of cases, then run the table in a loop.
 * The table holds finished strings, so inputs and record names must exist before it is built. Runs
 * share the folder but differ in output prefix, which keeps the log and leftovers of one case out
 * of the checks of another.
 */
#include <gtest/gtest.h>
#include <htslib/sam.h>

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/DamagedInputs.h"
#include "tests/e2e/EndToEndFixture.h"

using namespace Zelvor::Test;

namespace {

// The ID of the first read group of a BAM file, read with htslib alone.
std::string FirstReadGroupId(const std::string& path)
{
    // The handles here are plain C resources with no owner object, so the function gathers its
    // result first, releases everything, and throws only at the end. A throw added between the
    // opening and the closing calls would leak them.
    samFile* in = sam_open(path.c_str(), "r");
    if (in == nullptr) throw std::runtime_error("cannot open " + path);
    sam_hdr_t* header = sam_hdr_read(in);
    kstring_t id = KS_INITIALIZE;
    // Position 0 asks for the first @RG line, and a return value of 0 means that the ID was found.
    // The null check must stay on the left: a file whose header cannot be read then counts as
    // having no read group.
    const bool found = header != nullptr && sam_hdr_find_tag_pos(header, "RG", 0, "ID", &id) == 0;
    // The ID is copied out before ks_free releases the buffer that id points to.
    std::string text = found ? std::string(id.s, id.l) : std::string();
    ks_free(&id);
    sam_hdr_destroy(header);
    sam_close(in);
    // Throwing instead of returning an empty ID stops the test at the cause; an empty ID would
    // only show later, as a puzzling difference in some expected message.
    if (!found) throw std::runtime_error(path + " has no read group");
    return text;
}

// A copy of a BAM file with one record edited, and the message that refuses it.
struct DamagedRecord
{
    // Path of the edited copy, the same text that the message quotes.
    std::string file;
    // The reason alone, without the "Exception caught: " in front, because the same text is also
    // compared with the log's last ERROR record.
    std::string message;
};

// `pick` chooses the record by its index among the file's lines, `edit` makes
// its new line, `message` the refusal, from the copy's path and the line as
// it was.
DamagedRecord DamageRecord(const std::string& from, const std::string& to,
                           const std::function<size_t(const std::vector<std::string>&)>& pick,
                           const std::function<std::string(const std::string&)>& edit,
                           const std::function<std::string(const std::string&, const std::string&)>& message)
{
    // The whole file is read as text, changed in memory and written under another path, so the
    // source stays intact for the cases that follow.
    SamText sam = ReadSam(from);
    // `pick` sees the records of the source before any edit and may throw when none suits, which
    // ends the test before a copy is written.
    const size_t k = pick(sam.records);
    // Must be a copy taken before the next statement: `message` needs the old line, for example to
    // count the values a tag held before some were cut. The at() also turns an index beyond the
    // records, such as 0 in an empty file, into an exception.
    const std::string line = sam.records.at(k);
    sam.records[k] = edit(line);
    WriteSam(to, sam);
    return {to, message(to, line)};
}

// Takes the hole number out of a record name as text, from between its first and second slash:
// mz0001_260101_120000/7/0_150 gives "7". Callers compare these texts with each other and never
// need the number itself.
std::string HoleOf(const std::string& line)
{
    const std::string name = NameOf(line);
    const size_t a = name.find('/');
    // The count is the distance between the two slashes less one, so neither slash is included.
    // Without a second slash the text runs to the end of the name.
    return name.substr(a + 1, name.find('/', a + 1) - a - 1);
}

// The bases of a record line, and the line with one of its columns replaced.
std::string SeqOf(const std::string& line)
{
    // SEQ is the tenth column of a SAM line, so nine tabs are stepped over; after the ninth, start
    // is at the first base.
    size_t start = 0;
    for (int column = 0; column < 9; ++column) start = line.find('\t', start) + 1;
    const std::string seq = line.substr(start, line.find('\t', start) - start);
    // SAM writes a missing sequence as "*". It becomes an empty text so that size() gives 0 bases,
    // not 1, in the messages that quote a length.
    return seq == "*" ? std::string{} : seq;
}

// Columns count from 0, so 9 is SEQ and 10 is QUAL. The column must have a tab behind it: for the
// last column of a line find() gives npos and substr() throws. The new text is put in as it is,
// with no check that SEQ and QUAL still agree in length.
std::string WithColumn(const std::string& line, const int column, const std::string& text)
{
    // Ends on the first character of the wanted column; for column 0 the loop does not run and
    // start stays at the beginning of the line.
    size_t start = 0;
    for (int c = 0; c < column; ++c) start = line.find('\t', start) + 1;
    return line.substr(0, start) + text + line.substr(line.find('\t', start));
}

// The first record of a file, and the second of a ZMW that has two or more.
size_t First(const std::vector<std::string>&)
{
    // The list is not looked at, so an empty one is noticed only by the at() in DamageRecord.
    return 0;
}

// Finds a record that has an earlier one of the same ZMW to contradict, as needed for faults that
// show only between two pieces. It compares neighbours, so records of a ZMW must stand next to
// each other in the file.
size_t SecondOfItsZmw(const std::vector<std::string>& lines)
{
    // Starts at 1 because each line is compared with the one before it. The first match is the
    // second record of its ZMW: were it the third, the pair before it would have matched already.
    // An empty list gives no pass at all.
    for (size_t k = 1; k < lines.size(); ++k) {
        if (HoleOf(lines[k]) == HoleOf(lines[k - 1])) return k;
    }
    // The simulated input must hold such a ZMW; when the simulator's settings change and it does
    // not, the test stops here and not in a comparison far from the cause.
    throw std::runtime_error("no ZMW with two records");
}

// The line with the values of an array field cut or grown by `change`
// (repeating its last value), or stored as another element type.
std::string Resized(const std::string& line, const std::string& tag, const long change)
{
    // Works on the text of the field: with a change of -1, sn:B:f,5,6,7,8 becomes sn:B:f,5,6,7,
    // and with +1 it becomes sn:B:f,5,6,7,8,8. The element type stays, so the number of values is
    // the only thing wrong with the record.
    const std::string field = FieldOf(line, tag);
    auto values = FieldValues(field);
    // The cut must not exceed the number of values: the subtraction is unsigned and would wrap to
    // a huge size.
    if (change < 0) values.resize(values.size() - static_cast<size_t>(-change));
    // Needs at least one value to repeat, since back() of an empty list is undefined. For a
    // negative change the loop does not run.
    for (long i = 0; i < change; ++i) values.push_back(values.back());
    // The first six characters are the tag, the array type and the element letter, such as
    // "pe:B:C". The values follow, each with its comma in front.
    std::string text = field.substr(0, 6);
    for (const auto& value : values) text += "," + value;
    return WithField(line, tag, text);
}

std::string Retyped(const std::string& line, const std::string& tag, const std::string& type)
{
    const std::string field = FieldOf(line, tag);
    // The text from character 6 on starts with the comma before the first value, so none is added
    // here.
    return WithField(line, tag, tag + ":B:" + type + field.substr(6));
}

// What standard error says when a run fails: the whole text, not a part of it,
// so that a bare library word or a stray empty line shows as a difference.
TEST(FailureMessage, NamesWhatCouldNotBeReadInOneLine)
{
    // Holds all inputs and outputs of the test; the names given to the helpers below must
    // therefore differ from each other.
    TempDir dir;
    // The fixed seed makes the same reads on each run. Six ZMWs are enough for cases that edit a
    // single header key or record.
    const auto input = Simulate(dir, "in", {"--zmws", "6", "--seed", "5"});
    // Enough records that the read indexes' blocks are compressed and
    // written on compression threads, where the system's reason gets lost.
    const auto larger = Simulate(dir, "larger", {"--zmws", "300", "--seed", "3"});
    const std::string d = dir.Path().string();
    // Read from the file and not written out, because messages about a header quote the ID the
    // simulator gave the group.
    const std::string rg = FirstReadGroupId(input.primary);

    // A copy of the primary file with one edit of its header text.
    const auto primaryWith = [&](const std::string& name, const std::string& from, const std::string& to) {
        // The name ends in .subreads.bam like a real primary file, since the command line refuses
        // input files by their extension before it opens them.
        const std::string path = d + "/" + name + ".subreads.bam";
        RewriteBam(input.primary, path, [&](std::string h) { return Replace(h, from, to); }, SameRecords);
        return path;
    };
    // Puts one more @PG line in front of the simulator's own. The anchor text is repeated at the
    // end of the replacement, so the simulator's line stays in the header as it was.
    const auto withProgram = [&](const std::string& name, const std::string& program) {
        return primaryWith(name, "@PG\tID:simulate_run", program + "\n@PG\tID:simulate_run");
    };
    // Serves as an anchor as well: the barcode keys are attached behind it, within the same
    // description of the read group.
    const std::string rateKey = "FRAMERATEHZ=100";
    // A well-formed set of barcode keys except for BarcodeMode, which the cases add. One case
    // spoils the count and gives a good mode, the other keeps the count and gives an unknown mode,
    // so each has one fault.
    const std::string barcodes = rateKey + ";BarcodeFile=set.fasta;BarcodeHash=h;BarcodeCount=8;BarcodeQuality=Score";

    // A BGZF file ends with an empty block of 28 bytes that marks its end. The copy lacks just
    // this block, so all of its records are still there and only the marker is missed.
    Truncate(input.scraps, d + "/noeof.scraps.bam", 28);
    // A pair of BAM files without read indexes, as another program may leave them.
    std::filesystem::create_directory(d + "/bare");
    // Only the two BAM files go into the new folder. Their .zvi files stay behind, and the
    // white-list case needs exactly that absence.
    std::filesystem::copy_file(input.primary, d + "/bare/movie.subreads.bam");
    std::filesystem::copy_file(input.scraps, d + "/bare/movie.scraps.bam");
    // A dataset filter whose value is no number: the text of its message is
    // several lines and must end with the last of them.
    const std::string dataset = ReadFile(input.dataset);
    // Writes a variant of the dataset with one filter property. `property` is a complete XML
    // element, already escaped, such as one with Operator="&gt;".
    const auto withFilter = [&](const std::string& name, const std::string& property) {
        // Placed beside the original dataset, so that file names in it that are relative to its
        // folder still lead to the same BAM files.
        const std::string path = input.prefix + "-" + name + ".subreadset.xml";
        // Marks the spot where filters belong, between the resources and the metadata. The line
        // break and the tab are part of the anchor, so it depends on how the simulator lays out
        // its XML.
        const std::string resourcesEnd = "</zvbase:ExternalResources>\n\t<zvds:DataSetMetadata>";
        WriteFile(path, Replace(dataset, resourcesEnd,
                                "</zvbase:ExternalResources>\n\t<zvds:Filters><zvds:Filter><zvds:Properties>" +
                                    property + "</zvds:Properties></zvds:Filter></zvds:Filters>\n\t"
                                               "<zvds:DataSetMetadata>"));
        return path;
    };
    // A copy of the scraps file whose first record with the given tag text has
    // it replaced; the record's name is kept for the expected message.
    std::string editedRecord;
    // Takes `from` as the beginning of a tag's text. It changes one record only, leaves its name
    // in editedRecord and gives back the path of the copy.
    const auto scrapsWith = [&](const std::string& name, const std::string& from, const std::string& to) {
        const std::string path = d + "/" + name + ".scraps.bam";
        RewriteBam(input.scraps, path, Same, [&](std::vector<std::string> lines) {
            for (auto& line : lines) {
                // The tab in front ties the match to the start of a field, so the same letters
                // inside a name or another tag's value do not count.
                if (line.find("\t" + from) == std::string::npos) continue;
                line = Replace(line, "\t" + from, "\t" + to);
                editedRecord = line.substr(0, line.find('\t'));
                // Leaves at the first record changed; a second bad record would make it uncertain
                // which one the run names.
                return lines;
            }
            // Without this a copy with no edit would be passed on as damaged, and the case would
            // fail for a reason that is hard to see.
            throw std::runtime_error("no scraps record holds " + from);
        });
        return path;
    };
    // Here the letter is a good one and the type is wrong: a string where a single character is
    // expected.
    const std::string scWrongType = scrapsWith("sctype", "sc:A:A", "sc:Z:A");
    // Must be taken before the next call of scrapsWith, which overwrites editedRecord.
    const std::string scWrongTypeRecord = editedRecord;
    // The other half of the pair: the right type, a character, with a letter outside A, B, F and
    // L.
    const std::string scUnknownLetter = scrapsWith("scletter", "sc:A:A", "sc:A:Q");
    const std::string scUnknownLetterRecord = editedRecord;
    // Begins with a colon because it is joined behind the record's name; what was found is added
    // by each case.
    const std::string regionType =
        ": tag sc: expected a scrap region type (one of the characters A, B, F, L), found ";

    struct Case
    {
        // Goes into SCOPED_TRACE, so a failed comparison in the loop says which case it belongs
        // to.
        std::string what;
        // Options and inputs of the case only; the loop puts the output prefix and --silent in
        // front of them.
        std::vector<std::string> args;
        std::string message;  // after "Exception caught: "; {out} stands for the output prefix
        std::vector<std::string> wrapper = {};  // a command the run goes through, e.g. one setting a limit
    };
    // Entries differ in where the fault is found: in the header text, in the dataset's filter, in
    // a scraps record, or when outputs are written and moved. The last group uses intact inputs
    // and a wrapper that makes writes or renames of files with a given name ending fail, so no
    // full disk is needed. Its messages carry {staged} and {out}, since those paths differ from
    // run to run or from case to case. An added entry should be placed with care for nothing but
    // its own text: the position decides only the output name.
    const std::vector<Case> cases = {
        {"tobFormat version that is no number",
         {withProgram("tob", "@PG\tID:tobFormat\tPN:tobFormat\tVN:2.x"), input.scraps},
         "Malformed tobFormat version VN '2.x' in the @PG record tobFormat"},
        {"tobFormat version out of range",
         {withProgram("tobhuge", "@PG\tID:tf\tPN:tobFormat\tVN:3.99999999999"), input.scraps},
         "Malformed tobFormat version VN '3.99999999999' in the @PG record tf"},
        {"earlier run without a number",
         {withProgram("trellan", "@PG\tID:trellan_x\tPN:trellan\tVN:1.0"), input.scraps},
         "Malformed @PG ID 'trellan_x' of an earlier trellan run: the run number after trellan_ cannot be read"},
        {"unknown platform model",
         {primaryWith("pm", "PM:OSTRELII", "PM:FOO"), input.scraps},
         "Unsupported source platform: " + d + "/pm.subreads.bam: read group " + rg +
             ": PM: expected the platform model, OSTREL or OSTRELII, found FOO"},
        {"malformed frame rate",
         {primaryWith("rate", rateKey, "FRAMERATEHZ=fast"), input.scraps},
         "Malformed FRAMERATEHZ 'fast' in the description of read group " + rg},
        {"unknown frame codec",
         {primaryWith("codec", "Ipd:CodecV1", "Ipd:CodecV2"), input.scraps},
         "Unknown frame codec 'CodecV2' of Ipd in the description of read group " + rg},
        {"barcode count that is no number",
         {primaryWith("bccount", rateKey,
                      Replace(barcodes, "BarcodeCount=8", "BarcodeCount=eight") + ";BarcodeMode=Symmetric"),
          input.scraps},
         "Malformed BarcodeCount 'eight' in the description of read group " + rg},
        {"unknown barcode mode",
         {primaryWith("bcmode", rateKey, barcodes + ";BarcodeMode=Sym"), input.scraps},
         "Unknown BarcodeMode 'Sym' in the description of read group " + rg},
        {"BAM file without EOF block",
         {input.primary, d + "/noeof.scraps.bam"},
         d + "/noeof.scraps.bam : is missing EOF block"},
        {"white list without read indexes",
         {"--whitelistZmwNum", "1-3", d + "/bare/movie.subreads.bam", d + "/bare/movie.scraps.bam"},
         "A hole-number white list (--whitelistZmwNum) needs the read index beside each input BAM file; there is "
         "no " + d + "/bare/movie.subreads.bam.zvi"},
        {"dataset filter that cannot be built",
         {withFilter("zm", "<zvds:Property Name=\"zm\" Operator=\"=\" Value=\"x\"/>")},
         "error: could not create filter from XML Property element:\n  Name:     zm\n  Value:    x\n"
         "  Operator: =\n  reason:   'x' is not a whole number"},
        {"dataset filter on barcodes of records that have none",
         {withFilter("bcq", "<zvds:Property Name=\"bcq\" Operator=\"&gt;\" Value=\"10\"/>")},
         "the read index " + input.primary + ".zvi holds no barcode data (its records carry none), so a filter "
         "on barcode values cannot be applied to it"},
        {"scraps record whose region type is a string",
         {input.primary, scWrongType},
         scWrongType + ": record " + scWrongTypeRecord + regionType + "a string (sc:Z:A)"},
        {"scraps record whose region type is no known letter",
         {input.primary, scUnknownLetter},
         scUnknownLetter + ": record " + scUnknownLetterRecord + regionType + "Q"},
        {"format version that is no version",
         {primaryWith("zv", "zv:3.0.7", "zv:3.x"), input.scraps},
         "Malformed Zelvor BAM version zv '3.x' in the @HD line: invalid version number (3.x): failed to parse"},
        // Outputs that cannot be completed: the file and the system's reason,
        // and TRUNCATED_BAM only for a BAM file that could not be written whole.
        {"dataset XML that cannot be written",
         {input.primary, input.scraps},
         "The output files could not be completed: could not write '{staged}.subreadset.xml.tmp': No space left on "
         "device (see {out}.trellan_1.log)",
         FailingFilesCommand({{"FAIL_WRITES_TO", ".subreadset.xml"}})},
        {"read index that cannot be written",
         {input.primary, input.scraps},
         "The output files could not be completed: could not close index file '{staged}.scraps.bam.zvi.tmp': No space "
         "left on device (see {out}.trellan_1.log)",
         FailingFilesCommand({{"FAIL_WRITES_TO", ".scraps.bam.zvi"}})},
        {"read index of a larger file that cannot be written",
         {larger.primary, larger.scraps},
         "The output files could not be completed: could not close index file '{staged}.subreads.bam.zvi.tmp': "
         "No space left on device (see {out}.trellan_1.log)",
         // As for a BAM file: htslib keeps a stream whose last blocks could
         // not be written.
         FailingFilesCommand({{"FAIL_WRITES_TO", ".subreads.bam.zvi"}, {"ASAN_OPTIONS", "detect_leaks=0"}})},
        {"output that cannot be moved into place",
         {input.primary, input.scraps},
         "The output files could not be completed: could not move '{staged}.scraps.bam.tmp' to '{out}.scraps.bam': "
         "Input/output error (see {out}.trellan_1.log)",
         FailingFilesCommand({{"FAIL_RENAMES_TO", ".scraps.bam"}})},
        {"BAM file that cannot be written",
         {"-b", "1", input.primary, input.scraps},
         "TRUNCATED_BAM: the output files could not be completed: could not write BAM file "
         "'{staged}.subreads.bam.tmp': No space left on device (see {out}.trellan_1.log)",
         // htslib keeps the stream of a BAM file whose last block could not
         // be written: the sanitizer's leak report would follow the message.
         FailingFilesCommand({{"FAIL_WRITES_TO", ".subreads.bam"}, {"ASAN_OPTIONS", "detect_leaks=0"}})},
    };
    // A numbered loop, because the index also makes the output prefix: case 3 writes under out3.
    for (size_t k = 0; k < cases.size(); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        const std::string name = "out" + std::to_string(k);
        // --silent keeps other talk off the terminal, so that standard error can be compared as a
        // whole below.
        std::vector<std::string> args = {"-o", d + "/" + name, "--silent"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The wrapper is empty for the cases that need no injected failure, and the tool is then
        // run without one.
        const auto r = MorvaneBounded(c.wrapper, args);
        EXPECT_EQ(r.exitStatus, 1);
        // The table entry is const, so the placeholders are filled in a copy.
        std::string message = c.message;
        // A file in the run's staging folder, whose name is made anew by each run.
        for (size_t at; (at = message.find("{staged}")) != std::string::npos;)
            message.replace(at, 8, d + "/" + name + ".staging.XXXXXX/" + name);
        // Repeats until no placeholder is left, as a message can name the prefix twice: once for
        // the target of a move and once for the log. The 5 is the length of "{out}". The loop ends
        // because the path put in does not hold the placeholder itself.
        for (size_t at; (at = message.find("{out}")) != std::string::npos;) message.replace(at, 5, d + "/" + name);
        // Applied to what the run wrote, not to the expected text: .staging.aB3xY9/ turns into
        // .staging.XXXXXX/, the form the expected message already has. The closing slash is part
        // of the pattern, so only a folder name of exactly six letters or digits is changed.
        const auto plain = [](const std::string& text) {
            return std::regex_replace(text, std::regex(R"(\.staging\.[A-Za-z0-9]{6}/)"), ".staging.XXXXXX/");
        };
        // Includes the line break at the end, so a second line or an extra empty one makes the
        // texts differ. As an EXPECT it lets the remaining cases run after a difference.
        EXPECT_EQ(plain(r.err), "Exception caught: " + message + "\n");
        // Holds for the failed move too: when one file cannot be put into place, no other output
        // may be left under its final name either.
        EXPECT_EQ(FinalOutputs(d, name), std::vector<std::string>{});
        // Every one comes once the log exists: it ends on the same reason,
        // without the pointer to itself.
        const std::string log = d + "/" + name + ".trellan_1.log";
        // Built in the exact form the user sees, with the space and brackets, because it is cut
        // off as a whole.
        const std::string pointer = " (see " + log + ")";
        // Only the output failures end on this pointer; the other messages pass unchanged. Erasing
        // from size() minus the pointer's length drops the tail, so "... No space left on device
        // (see ...log)" ends on "device".
        if (message.ends_with(pointer)) message.erase(message.size() - pointer.size());
        // The log names the staging folder with its random letters too, so it is levelled in the
        // same way as standard error.
        EXPECT_EQ(plain(LastErrorRecord(log)), message);
    }
}

// Mistakes users make with the command line and the inputs: each one gets
// its exit status and, on standard error, what was expected and what was
// found, with the file or entry at fault. Warnings about the inputs reach
// the terminal too, not only the log. Once the run has a log, the reason it
// ends for is its last ERROR record, in the words of standard error; a
// mistake refused before that leaves no log at all.
TEST(FailureMessage, MistakesOfTheUserSayWhatWasExpectedAndWhatWasFound)
{
    // One folder serves the whole table. After the loop it is listed as well, to see that refused
    // runs made nothing in it.
    TempDir dir;
    // This pair is never edited in place. Every damaged file is a copy, so many cases can share
    // the good partner file.
    const auto input = Simulate(dir, "in", {"--zmws", "6", "--seed", "5"});
    const std::string d = dir.Path().string();
    // A scraps file of another movie, and one whose first adapter record
    // holds its region type as a string: found only once the run reads it.
    RewriteBam(input.scraps, d + "/othermovie.scraps.bam",
               [](std::string h) { return Replace(h, "PU:mz0001_260101_120000", "PU:mz0002_260101_120000"); },
               SameRecords);
    // Filled by the rewrite that follows and read when the scType message is put together further
    // down; the order of these steps matters.
    std::string scTypeRecord;
    // The record list arrives by value and is handed back, so the function may edit it freely;
    // scTypeRecord is the one thing it changes outside.
    RewriteBam(input.scraps, d + "/sctype.scraps.bam", Same, [&scTypeRecord](std::vector<std::string> lines) {
        for (auto& line : lines) {
            // Looks for an adapter record with its letter intact. The edit keeps the letter and
            // changes only the type, so the fault is found when the record is read, not while the
            // command line is checked.
            if (line.find("\tsc:A:A") == std::string::npos) continue;
            line = Replace(line, "\tsc:A:A", "\tsc:Z:A");
            scTypeRecord = line.substr(0, line.find('\t'));
            // Ends after the first edited record, which is the one the expected message names.
            return lines;
        }
        throw std::runtime_error("no adapter record");
    });
    // Inputs that do not go together, and adapter files that are no adapters.
    std::filesystem::copy_file(input.primary, d + "/copy.subreads.bam");
    // True copies, unlike the link below: they are different files with equal contents. A pair
    // made of them gets past the check for identical inputs and is refused for its two equal read
    // types.
    std::filesystem::copy_file(input.scraps, d + "/copy.scraps.bam");
    // The same file under another name. Comparing the two paths as text would not show this, so
    // the case asks for a comparison that follows links.
    std::filesystem::create_symlink(input.primary, d + "/link.subreads.bam");
    // Its name has the right extension, so the fault shows only when the folder is opened, with
    // the system's own reason.
    std::filesystem::create_directory(d + "/folder.subreads.bam");
    // Changes the platform in the scraps file alone. Each file is valid taken by itself, and only
    // the comparison of the pair can refuse them.
    RewriteBam(
        input.scraps, d + "/ostrel.scraps.bam",
        [](std::string h) { return Replace(h, "PM:OSTRELII", "PM:OSTREL"); }, SameRecords);
    // A read type the tool does not take, in a file that is otherwise unchanged.
    RewriteBam(
        input.primary, d + "/ccs.subreads.bam",
        [](std::string h) { return Replace(h, "READTYPE=SUBREAD", "READTYPE=CCS"); }, SameRecords);
    // Messages about a pair name the read group of both files, so both IDs are needed.
    const std::string primaryGroup = FirstReadGroupId(input.primary);
    const std::string scrapsGroup = FirstReadGroupId(input.scraps);
    WriteFile(d + "/three.fasta",
              ">a\nACGTTGCAACGTTGCAACGTTG\n>b\nTTGCAACGTTGCAACGTTGCAA\n>c\nGCAACGTTGCAACGTTGCAACG\n");
    // Twelve good letters, ACGTTGCAACGT, stand before the r, which is therefore base 13 counted
    // from 1. The message is expected to show it in upper case, although the file has it in lower
    // case.
    WriteFile(d + "/iupac.fasta", ">hairpin\nACGTTGCAACGTryGCAACGTTG\n");
    // N is an accepted letter, so this sequence gets past the letter check and is refused for
    // having nothing but N. The 30 comes back in the message.
    WriteFile(d + "/n.fasta", ">unknown\n" + std::string(30, 'N') + "\n");
    // Read with the test's own reader, so that the numbers expected in messages do not come from
    // the tool being tested.
    const auto zmws = ReadZmws(input.primary, input.scraps);
    // Taken from the first and last ZMW, so the list must not be empty and must run in the order
    // of hole numbers. The white-list and the filter case that select nothing both quote this
    // text.
    const std::string held = std::to_string(zmws.size()) + " ZMWs, hole numbers " +
                             std::to_string(zmws.front().holeNumber) + " to " +
                             std::to_string(zmws.back().holeNumber);
    // The offset 44 expected further down follows from this text: 21 characters of declaration, a
    // line break, 12 for <SubreadSet> and 10 for <unclosed> make 44. Any change to the text moves
    // it.
    WriteFile(d + "/bad.subreadset.xml", "<?xml version=\"1.0\"?>\n<SubreadSet><unclosed>\n");
    WriteFile(d + "/empty.subreadset.xml", "");
    WriteFile(d + "/notes.txt", "adapters: the ones of the kit\n");
    // A single base is short enough for a warning and still a legal adapter, so the run is
    // expected to finish with status 0.
    WriteFile(d + "/one.fasta", ">one\nA\n");
    std::string bases;
    // Stepping by 7 modulo 8 reads the eight letters backwards from the start: indexes 0, 7, 6, 5
    // and so on give AACGTTGC, repeated. The result is 110 bases of mixed letters, ten above the
    // length of 100 that draws the warning.
    for (int i = 0; i < 110; ++i) bases += "ACGTTGCA"[(i * 7) % 8];
    WriteFile(d + "/long.fasta", ">long\n" + bases + "\n");
    // Must stay empty until the end: two cases use this folder as a prefix by mistake, and the
    // last checks make sure that nothing was written into it.
    std::filesystem::create_directory(d + "/w");

    // Shared start of the refusals that count the inputs; each case adds what was found. The
    // wording has to match the tool's output letter by letter.
    const std::string positional =
        "ERROR: Incorrect number or bam files!\n       Expected a primary BAM file (subreads or hqregions) and its "
        "scraps BAM file, or one SubreadSet dataset XML; found ";
    const std::string consult = "       Consult morvane --help and the README\nPlease see --help\n";
    // Followed in each case by the names the outputs would have had, which differ between a prefix
    // with and without the closing slash.
    const std::string folder = " names a folder, not the start of the output file names (the outputs would be ";
    const std::string checkAdapters = "! Please make sure you are using the correct adapter fasta file";
    // Wraps a reason the way the program prints it. The command-line refusals, which start with
    // ERROR:, are compared without this wrapping.
    const auto caught = [](const std::string& message) { return "Exception caught: " + message + "\n"; };
    const std::string badXml =
        "could not read XML file: " + d + "/bad.subreadset.xml: Start-end tags mismatch at byte offset 44";
    const std::string emptyXml =
        "could not read XML file: " + d + "/empty.subreadset.xml: No document element found at byte offset 0";
    const std::string notFasta =
        "Adapter file " + d + "/notes.txt is not FASTA: no line starts with '>' (nor with '@', as in FASTQ)";
    // Can only be built here, after the rewrite has filled in the name of the record.
    const std::string scType = d + "/sctype.scraps.bam: record " + scTypeRecord +
                               ": tag sc: expected a scrap region type (one of the characters A, B, F, L), "
                               "found a string (sc:Z:A)";
    // Damaged and contradicting records, in a base-level run and in a
    // pulse-level one (with pc): each refusal names the file, the record (or
    // read group), the tag, what was expected and what was found.
    const auto pulses = Simulate(dir, "pulses", {"--zmws", "4", "--seed", "5", "--pulses"});
    // Used by the messages about header keys and read groups, all of which damage copies of this
    // same primary file.
    const std::string rg = FirstReadGroupId(input.primary);
    // Common start of the refusals of a record. The name is taken from the line before the edit,
    // which is right as long as the edit leaves the name alone; the case that renames a record
    // builds its text by itself.
    const auto at = [](const std::string& file, const std::string& line) {
        return file + ": record " + NameOf(line) + ": ";
    };
    // A negative change is meant to wrap: cast to unsigned, -3 is a huge number, and adding it to
    // 40 wraps round to 37. A change of 0 gives the count the record should have had.
    const auto count = [](const std::string& line, const std::string& tag, const long change) {
        return std::to_string(FieldValues(FieldOf(line, tag)).size() + static_cast<size_t>(change));
    };
    // Adds the ending of the source file to the given name, so that a damaged scraps file is still
    // called .scraps.bam and passes as one.
    const auto damage = [&](const std::string& name, const std::string& from, auto pick, auto edit,
                            auto message) {
        // The search backwards starts five characters before the end, just ahead of ".bam", and so
        // finds the dot before it: movie.subreads.bam gives ".subreads.bam". The path must have
        // such a double ending.
        const std::string suffix = from.substr(from.rfind('.', from.size() - 5));
        return DamageRecord(from, d + "/" + name + suffix, pick, edit, message);
    };
    // The edits, and the messages that need nothing of the line but its record name.
    const auto resized = [](const std::string& tag, const long change) {
        // Gives back a function that outlives this call, so the tag and the number are captured by
        // value.
        return [tag, change](const std::string& l) { return Resized(l, tag, change); };
    };
    const auto retyped = [](const std::string& tag, const std::string& type) {
        return [tag, type](const std::string& l) { return Retyped(l, tag, type); };
    };
    // `field` is the whole text of the tag, such as cx:i:1000. An empty text takes the tag out of
    // the record, which the cases expecting "found none" rely on.
    const auto set = [](const std::string& tag, const std::string& field) {
        return [tag, field](const std::string& l) { return WithField(l, tag, field); };
    };
    // For refusals whose text does not depend on the line beyond its record name. `at` is captured
    // by reference and lives until the end of the test.
    const auto says = [&at](const std::string& text) {
        return
            [&at, text](const std::string& file, const std::string& line) { return at(file, line) + text; };
    };
    // Works out both numbers from the line before the edit: with 40 values and a change of -3 the
    // text reads "expected 40 values", "found 37". `change` has to be the same number that was
    // given to resized.
    const auto valueCount = [&](const std::string& tag, const long change, const std::string& per) {
        return [tag, change, per, &at, &count](const std::string& file, const std::string& line) {
            return at(file, line) + "tag " + tag + ": expected " + count(line, tag, 0) + " values (one per " +
                   per + "), found " + count(line, tag, change);
        };
    };
    // Shared by ip and pd, which may be stored in 8 or 16 bits; pe accepts 8 bits only and has its
    // own text below.
    const std::string frames =
        ": expected an array of 8-bit or 16-bit unsigned integers (B:C or B:S), found ";
    // The edit and the expected message both take -3, here as in the similar cases below. Changing
    // one alone makes the case fail.
    const auto peShort =
        damage("peshort", pulses.primary, First, resized("pe", -3), valueCount("pe", -3, "pulse in pc"));
    // 32 bits is one step beyond what is accepted, while the values stay as they were, so nothing
    // but the storage type can be the reason for the refusal.
    const auto ipWide = damage("ipwide", pulses.primary, First, retyped("ip", "I"),
                               says("tag ip" + frames + "32-bit unsigned (B:I)"));
    // 16 bits are accepted for this tag when unsigned; the sign is the only thing wrong.
    const auto pdSigned = damage("pdsigned", pulses.scraps, First, retyped("pd", "s"),
                                 says("tag pd" + frames + "16-bit signed (B:s)"));
    const auto pdLong =
        damage("pdlong", pulses.scraps, First, resized("pd", 3), valueCount("pd", 3, "pulse in pc"));
    // The same 16-bit storage that ip and pd may use is refused for this tag.
    const auto peWide = damage(
        "pewide", pulses.primary, First, retyped("pe", "S"),
        says("tag pe: expected an array of 8-bit unsigned integers (B:C), found 16-bit unsigned (B:S)"));
    // The first scraps record of a ZMW with subreads, stripped of its pulses.
    const auto primaryLines = ReadSam(pulses.primary).records;
    // The pointer leads into primaryLines, which must not change while it is in use. It is null
    // when the ZMW has no record in the primary file.
    const auto firstOfHole = [&primaryLines](const std::string& hole) -> const std::string* {
        for (const auto& line : primaryLines) {
            if (HoleOf(line) == hole) return &line;
        }
        return nullptr;
    };
    // Makes a ZMW whose pieces disagree: its subread still has pulse calls and its scrap has none.
    const auto noPulses = damage(
        "nopulses", pulses.scraps,
        [&](const std::vector<std::string>& lines) {
            // Takes a scrap only when its ZMW also has a record in the primary file, because the
            // expected message names that record as the one that holds pulses.
            for (size_t k = 0; k < lines.size(); ++k) {
                if (firstOfHole(HoleOf(lines[k])) != nullptr) return k;
            }
            throw std::runtime_error("no ZMW with subreads");
        },
        [](std::string line) {
            // Takes out the whole group of pulse tags, not pc alone, so that the record looks like
            // one that never had pulses instead of one with leftovers that could be refused for
            // another reason.
            for (const char* tag :
                 {"pc", "pe", "pd", "px", "sf", "pa", "pm", "ps", "pi", "pq", "pv", "pg", "pt"})
                line = WithField(line, tag, "");
            return line;
        },
        [&](const std::string& file, const std::string& line) {
            // The number quoted is that of the bases, which are left in place. The pointer is not
            // null here, since the choice above took only ZMWs found in the primary file.
            return at(file, line) + "tag pc: expected pulse calls for its " +
                   std::to_string(SeqOf(line).size()) + " bases, as record " +
                   NameOf(*firstOfHole(HoleOf(line))) + " in " + pulses.primary + " holds them, found none";
        });
    // 1000 is beyond the 255 that fits in 8 bits. The full number must appear in the message, not
    // what would remain after cutting it to 8 bits.
    const auto cxWide =
        damage("cxwide", input.primary, First, set("cx", "cx:i:1000"),
               says("tag cx: expected a set of local-context flags (an integer from 0 to 255), "
                    "found 1000"));
    // The expected number is always 4, one per base, so the only thing to pass in is how many were
    // left. It has to agree with the change given to resized: 4 - 1 = 3 and 4 + 1 = 5.
    const auto snrs = [&](const size_t n) {
        return [&at, n](const std::string& file, const std::string& line) {
            return "SNRs not available: " + at(file, line) +
                   "tag sn: expected 4 values (one per analog: A, C, G, T), as floats (B:f), found " +
                   std::to_string(n);
        };
    };
    const auto snThree = damage("snthree", input.primary, First, resized("sn", -1), snrs(3));
    const auto snFive = damage("snfive", input.scraps, First, resized("sn", 1), snrs(5));
    // 2147483647 is the largest signed 32-bit number, the upper end of the range that the message
    // states.
    const auto zmNegative = damage("zmnegative", input.primary, First, set("zm", "zm:i:-5"),
                                   says("tag zm: expected a hole number from 0 to 2147483647, found -5"));
    // The second record of a ZMW is used because the first then still has its qualities, and the
    // refusal points at it as the evidence.
    const auto qualMissing = damage(
        "qualmissing", input.primary, SecondOfItsZmw,
        [](const std::string& l) { return WithColumn(l, 10, "*"); },
        [&](const std::string& file, const std::string& line) {
            // The undamaged file is read again to find the first record of the same hole. The
            // search cannot come up empty, since the damaged line comes from this file too.
            const auto lines = ReadSam(input.primary).records;
            const auto first = std::find_if(lines.begin(), lines.end(),
                                            [&](const std::string& l) { return HoleOf(l) == HoleOf(line); });
            return at(file, line) + "QUAL: expected " + std::to_string(SeqOf(line).size()) +
                   " base qualities, as record " + NameOf(*first) + " holds them, found none (*)";
        });
    // The counterpart of the pe and pd cases: ip is counted against the bases, not against the
    // pulses in pc, even in a file that has pulses.
    const auto ipLong =
        damage("iplong", pulses.primary, First, resized("ip", 3), valueCount("ip", 3, "base"));
    // Changes SEQ and leaves pc as it was, so the two no longer spell the same bases.
    const auto seqAgainstPc = damage(
        "seqpc", pulses.primary, First,
        [](const std::string& l) {
            // Swaps only the first base: an A becomes C and any other base becomes A, so the new
            // letter differs in every case. GATT turns into AATT. The length stays the same, which
            // keeps the per-base tags valid.
            return WithColumn(l, 9, (SeqOf(l)[0] == 'A' ? "C" : "A") + SeqOf(l).substr(1));
        },
        [&](const std::string& file, const std::string& line) {
            const char base = SeqOf(line)[0];
            // Repeats the choice made by the edit to know which letter SEQ has now; both must be
            // changed together. The letter found in pc is the old first base.
            return at(file, line) + "tag pc: expected the bases of SEQ in its upper-case letters, found " +
                   std::string{base} + " at base 0 where SEQ has " + (base == 'A' ? "C" : "A");
        });
    const auto noRegionType = damage(
        "noregiontype", input.scraps, First, set("sc", ""),
        says("tag sc: expected a scrap region type (one of the characters A, B, F, L), found none"));
    const auto unknownZmwType =
        damage("unknownzmwtype", input.scraps, First, set("sz", "sz:A:X"),
               says("tag sz: expected a ZMW type (one of the characters C, M, N, S), found X"));
    // Faults seen only once a ZMW's records are read together (stitching, the
    // event data, read cutting) and faults of the read group's own keys: named
    // as the others, with the words that tell the kind of fault first where
    // the fault's own words do not say it (differing ZMW types, context flags
    // on a scrap: the counts of flags and subreads come after).
    const auto inputPrimary = ReadSam(input.primary);
    // Unedited records of both files, kept in memory for the cases below that must name or count
    // other records of the same ZMW.
    const auto inputScraps = ReadSam(input.scraps);
    // Gives copies in file order, so front() is the ZMW's first record in that file; the list is
    // empty when the hole has no record there.
    const auto ofHole = [](const SamText& sam, const std::string& hole) {
        std::vector<std::string> lines;
        for (const auto& line : sam.records) {
            if (HoleOf(line) == hole) lines.push_back(line);
        }
        return lines;
    };
    // Sets the type on the second record, leaving the first as the one to disagree with. The
    // simulated type must be something other than S, or the edit would change nothing.
    const auto zmwTypes = damage("sztypes", input.scraps, SecondOfItsZmw, set("sz", "sz:A:S"),
                                 [&](const std::string& file, const std::string& line) {
                                     // Looked up in the records before the edit; both the type
                                     // expected and the name of its record come from there.
                                     const std::string first = ofHole(inputScraps, HoleOf(line)).front();
                                     return at(file, line) +
                                            "tag sz: expected " + FieldOf(first, "sz") + ", as record " +
                                            NameOf(first) + " holds it, found sz:A:S";
                                 });
    // Appends the tag at the end of the line, which is valid because tags may come in any order.
    const auto cxOnScrap = damage(
        "cxscrap", input.scraps, First, [](const std::string& l) { return l + "\tcx:i:3"; },
        [&](const std::string& file, const std::string& line) {
            const auto subreads = ofHole(inputPrimary, HoleOf(line));
            // Starts at 1 for the flag just added to the scrap. With three subreads that each hold
            // cx, the message has to say 4 tags and 3 subreads.
            size_t flags = 1;
            for (const auto& subread : subreads) flags += FieldOf(subread, "cx").empty() ? 0 : 1;
            return at(file, line) +
                   "tag cx: expected none on a scraps record (context flags belong to subreads), found "
                   "cx:i:3 (#cx " + std::to_string(flags) + " tags and #subreads " +
                   std::to_string(subreads.size()) + " are different)";
        });
    // Every record of the first subread's ZMW edited in both files; the
    // message names the record that starts the read.
    const auto wholeZmw = [&](const std::string& name, const std::function<std::string(std::string)>& edit) {
        // The primary file decides which ZMW is damaged, so that it has at least one subread.
        const std::string hole = HoleOf(inputPrimary.records.front());
        std::pair<std::string, std::string> files{d + "/" + name + ".subreads.bam",
                                                  d + "/" + name + ".scraps.bam"};
        // Keeps the path and the line of the piece that starts at base 0, wherever it is: the read
        // may begin with a scrap or with a subread.
        std::pair<std::string, std::string> start;  // file, line
        // The primary file comes first, and the edit functions may count on this order. Pointers
        // are used so that the pairs do not copy all the records.
        for (const auto& [sam, path] :
             {std::pair{&inputPrimary, files.first}, std::pair{&inputScraps, files.second}}) {
            // Edits a copy, since the unedited lists serve several other cases.
            SamText edited = *sam;
            for (auto& line : edited.records) {
                if (HoleOf(line) != hole) continue;
                // In a name the query range follows the hole number, so "/0_" marks the piece that
                // begins at base 0. The line is saved before the edit, though only its name is
                // needed later.
                if (NameOf(line).find("/0_") != std::string::npos) start = {path, line};
                line = edit(line);
            }
            // Both files are written, including all the untouched ZMWs, so that the two copies
            // still form a matching pair.
            WriteSam(path, edited);
        }
        return std::make_pair(files, start);
    };
    // The tag goes from all pieces of the ZMW. If one piece kept it, the text "no record of the
    // ZMW holds sn" would not be true.
    const auto [noSnrFiles, noSnrStart] =
        wholeZmw("nosnr", [](std::string l) { return WithField(l, "sn", ""); });
    const std::string noSnr =
        "SNRs not available: " + at(noSnrStart.first, noSnrStart.second) +
        "tag sn: expected 4 values (one per analog: A, C, G, T), as floats (B:f), found none "
        "(no record of the ZMW holds sn)";
    // Makes sure that one value in one record becomes 300; from then on the edit only changes the
    // storage type.
    bool widened = false;
    std::string widenedLine;
    // The edit keeps state outside itself, so it depends on being called once for each record,
    // with those of the primary file first.
    const auto [countsFiles, countsStart] = wholeZmw("counts", [&](std::string l) {
        // Each piece is stored in 16 bits, not only the one with the large value, so that the
        // pieces agree in type. 16 bits are accepted for ip as such; the fault left is the value.
        l = Retyped(l, "ip", "S");
        // Records with a region type are scraps and are passed over, so the large value is sure to
        // be in the primary file, which the message names.
        if (widened || FieldOf(l, "sc").size() > 0) return l;
        widened = true;
        // Saved for the record's name, which the refusal must quote.
        widenedLine = l;
        const auto values = FieldValues(FieldOf(l, "ip"));
        // 300 takes the place of the first value and the loop copies the rest from index 1, so the
        // count still matches the bases. It fits in 16 bits but not in the 0 to 255 of a CodecV1
        // code.
        std::string field = "ip:B:S,300";
        for (size_t i = 1; i < values.size(); ++i) field += "," + values[i];
        return WithField(l, "ip", field);
    });
    const std::string counts =
        "ip value 300 is not an 8-bit CodecV1 code: " + at(countsFiles.first, widenedLine) +
        "tag ip: expected 8-bit CodecV1 codes (0 to 255), which the input's read groups "
        "declare for ip, found 300";
    // Unlike primaryWith in the other test it takes a function, because one of its callers has to
    // copy a whole header line and not just swap a text.
    const auto headerEdited = [&](const std::string& name,
                                  const std::function<std::string(std::string)>& edit) {
        const std::string path = d + "/" + name + ".subreads.bam";
        RewriteBam(input.primary, path, edit, SameRecords);
        return path;
    };
    // The two rates differ, so taking either one silently would be a guess; the refusal must list
    // both in the order in which they stand.
    const std::string rateTwice = headerEdited("ratetwice", [](std::string h) {
        return Replace(h, "FRAMERATEHZ=100", "FRAMERATEHZ=100;FRAMERATEHZ=80");
    });
    // Both items name the tag ip but give it different codecs, so the same stored numbers could be
    // read in two ways.
    const std::string codecTwice = headerEdited("codectwice", [](std::string h) {
        return Replace(h, "Ipd:CodecV1=ip", "Ipd:CodecV1=ip;Ipd:Frames=ip");
    });
    // Copies the first @RG line, line break included, and inserts the copy right behind it with
    // another movie name. The ID stays the same, which leaves one ID with two meanings.
    const std::string idTwice = headerEdited("idtwice", [](std::string h) {
        const size_t begin = h.find("@RG");
        const std::string group = h.substr(begin, h.find('\n', begin) + 1 - begin);
        return h.insert(begin + group.size(),
                        Replace(group, "PU:mz0001_260101_120000", "PU:mz0002_260101_120000"));
    });
    // `key` appears twice, as the place of the fault and in the words of the expectation, while
    // `items` holds the two entries as they stand in the description.
    const auto twice = [&](const std::string& file, const std::string& key, const std::string& items) {
        return file + ": read group " + rg + ": DS " + key + ": expected one " + key +
               " item in the description, found two (" + items + ")";
    };
    // The header is untouched, so the record refers to a group that is not declared there.
    const auto otherGroup =
        damage("othergroup", input.primary, First, set("RG", "RG:Z:0000beef"),
               says("tag RG: expected a read group of the header (" + rg + "), found 0000beef"));
    const std::string movie = "mz0001_260101_120000";
    // The slash behind the movie name limits the edit to the record's name.
    const auto otherMovie = damage(
        "othername", input.primary, First,
        [&](const std::string& l) { return Replace(l, movie + "/", "mz0002_260101_120000/"); },
        [&](const std::string& file, const std::string& line) {
            // Here the refusal starts with the changed name, as that is what the file holds now,
            // and the original name is what was expected. This is why the common start `at` cannot
            // be used.
            const std::string renamed = Replace(NameOf(line), movie, "mz0002_260101_120000");
            return file + ": record " + renamed + ": name: expected " + NameOf(line) +
                   " (the movie of read group " + rg + ", the hole number and the query range), found " +
                   renamed;
        });
    // The tab before the field is taken out with it, so that no empty field is left in the header
    // line.
    const auto withoutField = [&](const std::string& name, const std::string& field) {
        const std::string path = d + "/" + name + ".subreads.bam";
        RewriteBam(
            input.primary, path, [&](std::string h) { return Replace(h, "\t" + field, ""); }, SameRecords);
        return path;
    };
    const std::string noMovie = withoutField("nopu", "PU:" + movie);
    const std::string noMovieMessage =
        noMovie + ": read group " + rg + ": PU: expected the movie name, found none";
    const std::string noPlatform = withoutField("nopm", "PM:OSTRELII");
    const std::string noPlatformMessage = noPlatform + ": read group " + rg +
                                          ": PM: expected the platform model, OSTREL or OSTRELII, found none";
    const std::string stopped = "Stopped by SIGTERM; no output was published";
    // The scraps file is blamed and the primary file serves as the reference, so the message names
    // both files and both read groups.
    const std::string movies = "MovieNames differ! " + d + "/othermovie.scraps.bam: read group " +
                               scrapsGroup + ": PU: expected mz0001_260101_120000 (as in " + input.primary +
                               ", read group " + primaryGroup + "), found mz0002_260101_120000";
    const std::string platforms = "Platforms differ! " + d + "/ostrel.scraps.bam: read group " + scrapsGroup +
                                  ": PM: expected OSTRELII (as in " + input.primary + ", read group " +
                                  primaryGroup + "), found OSTREL";
    const std::string readType = "Read type unknown. " + d + "/ccs.subreads.bam: read group " + primaryGroup +
                                 ": READTYPE: expected SUBREAD, HQREGION or SCRAP, found CCS";
    // Used for two files of the same kind. The words in front tell which of the two was not found.
    const std::string pair =
        "Expected a primary BAM file (READTYPE SUBREAD or HQREGION) and its scraps BAM file "
        "(READTYPE SCRAP), found ";
    // Files are listed in the order given on the command line, each with the read type it
    // declares.
    const std::string twoSubreads = "Scraps BAM file not set! " + pair + input.primary + " (SUBREAD) and " +
                                    d + "/copy.subreads.bam (SUBREAD)";
    const std::string twoScraps = "Primary BAM file not set (subreads or hqregion)! " + pair + d +
                                  "/copy.scraps.bam (SCRAP) and " + input.scraps + " (SCRAP)";
    const std::string missing =
        "could not open BAM file: '" + d + "/missing.subreads.bam': No such file or directory";
    const std::string folderInput =
        "could not open BAM file: '" + d + "/folder.subreads.bam': Is a directory";
    const std::string bamAdapters =
        "Adapter file " + input.scraps + " is not FASTA: it is a BAM file, not text";
    const std::string threeAdapters = "Adapter file contains more than two sequences: " + d +
                                      "/three.fasta: expected one or two, found 3 (a, b, c)";
    const std::string iupac = "Adapter file " + d +
                              "/iupac.fasta: sequence hairpin: expected only the bases A, C, "
                              "G, T and N (either case), found 'R' at base 13";
    const std::string onlyN = "Adapter file " + d +
                              "/n.fasta: sequence unknown: expected some of the bases A, C, G "
                              "and T, found only N (30 bases)";
    const std::string fraction =
        " must be a fraction from 0 to 1 (0 or less keeps the platform's default), found ";
    const std::string pairExtensions =
        " (expected a primary BAM file and its scraps BAM file, names ending in .bam)";
    // A BAM file in all but its name: the refusal is for the extension alone, before the contents
    // count.
    std::filesystem::copy_file(input.primary, d + "/in.sam");
    // Lists a valid dataset, so that only the list's own extension can be the reason for the
    // refusal.
    WriteFile(d + "/in.txt", input.dataset + "\n");
    // Output prefixes whose longest name, the read index's column store
    // beside the main file, is too long: for a name of the folder's file
    // system, and, in a folder close to the system's limit, for a path.
    const long nameMax = ::pathconf(d.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 when there is no limit or it cannot be told. The check stops the test
    // before the subtractions below turn into huge unsigned sizes.
    ASSERT_GT(nameMax, 30);
    // With a limit of 255 this makes 235 letters. The longest ending, .subreads.bam.zvi.tmp.build,
    // has 27 characters, which gives 262 and is too long, while the 15 of the staging folder's
    // ending would still fit.
    const std::string longName(static_cast<size_t>(nameMax) - 20, 'p');
    std::string deep = d + "/deep";
    // Leaves 200 characters below the path limit: the folder itself can still be made, but a slash
    // and a name of 200 letters no longer fit. The loop that follows adds folders of at most 200
    // letters, so that no single name is too long.
    const size_t deepSize = PATH_MAX - 200;
    while (deep.size() < deepSize) deep += "/" + std::string(std::min<size_t>(200, deepSize - deep.size()), 'd');
    std::filesystem::create_directories(deep);
    // 200 letters and the 27 of the longest ending make 227, within a name limit of 255. It is
    // thus the path and not the file name that is refused.
    const std::string deepName(200, 'q');
    const std::string tooLong = "The output prefix (-o) is too long: this run would make ";
    const std::string shorter = "; choose a shorter output prefix (-o)";
    // Datasets that cannot be read, whose filters keep no ZMW or only part
    // of one.
    const std::string missingXml =
        "could not open XML file for reading: " + d + "/missing.subreadset.xml: No such file or directory";
    const std::string missingFofn =
        "could not open FOFN for reading: " + d + "/missing.fofn: No such file or directory";
    // Same insertion as in the first test, with the dataset read anew for each variant.
    const auto filtered = [&](const std::string& name, const std::string& property) {
        const std::string path = input.prefix + "-" + name + ".subreadset.xml";
        const std::string resourcesEnd = "</zvbase:ExternalResources>\n\t<zvds:DataSetMetadata>";
        WriteFile(
            path,
            Replace(ReadFile(input.dataset), resourcesEnd,
                    "</zvbase:ExternalResources>\n\t<zvds:Filters><zvds:Filter><zvds:Properties>" + property +
                        "</zvds:Properties></zvds:Filter></zvds:Filters>\n\t"
                        "<zvds:DataSetMetadata>"));
        return path;
    };
    // Datasets of another kind or namespace, and a list of BAM files where
    // datasets are listed.
    const std::string aligned = input.prefix + "-aligned.subreadset.xml";
    // Opening and closing tag are both renamed; with one alone the XML would be malformed and the
    // run would end for that reason instead.
    WriteFile(aligned, Replace(Replace(ReadFile(input.dataset), "<zvds:SubreadSet", "<zvds:AlignmentSet"),
                               "</zvds:SubreadSet", "</zvds:AlignmentSet"));
    const std::string alignedMessage =
        aligned +
        ": root element: expected a SubreadSet (a dataset of subreads or HQ regions with their scraps), found "
        "AlignmentSet; this tool converts subreads or HQ regions and their scraps only";
    const std::string ourNamespace = "\"http://schemas.morvane.example/ZelvorDatasets.xsd\"";
    const std::string foreign = input.prefix + "-foreign.subreadset.xml";
    // Changes the address bound to the prefix and leaves the prefix itself, so the elements look
    // the same in the text but belong to another namespace.
    WriteFile(foreign, Replace(ReadFile(input.dataset), "xmlns:zvds=" + ourNamespace,
                               "xmlns:zvds=\"http://example.org/Datasets.xsd\""));
    const std::string pairList = d + "/pair.fofn";
    // One path per line, as a list of files should be; the kind of file listed is what is wrong.
    WriteFile(pairList, input.primary + "\n" + input.scraps + "\n");
    const std::string pairListMessage =
        pairList + ": lists the BAM file " + input.primary +
        "; a .fofn given as the input names dataset XML files (SubreadSets, each naming a primary BAM file and "
        "its scraps BAM file), one per line. Give the primary and the scraps BAM file on the command line "
        "instead, or list a dataset XML that names them";
    // The limit lies above the hole numbers of the simulated input, so nothing passes. The
    // operator is written &gt; because it stands inside XML, while the warning shows it as >.
    const std::string selectsNone =
        filtered("none", "<zvds:Property Name=\"zm\" Operator=\"&gt;\" Value=\"100000\"/>");
    const std::string keepsPart =
        filtered("part", "<zvds:Property Name=\"length\" Operator=\"&gt;=\" Value=\"100\"/>");
    // The first ZMW with records on both sides of 100 bases.
    std::string partMessage;
    // Works out from the reader's records what the refusal will say. It follows the order of the
    // ZMWs, as the run is expected to name the first one that is split.
    for (const auto& zmw : zmws) {
        size_t kept = 0;
        // A piece's length is its end less its begin. Pieces of 60, 150 and 40 bases give 1 kept
        // of 3, which is a split ZMW.
        for (const auto& piece : zmw.pieces) kept += piece.end - piece.begin >= 100 ? 1 : 0;
        // A ZMW that is kept whole or dropped whole is allowed, so the search goes on.
        if (kept == 0 || kept == zmw.pieces.size()) continue;
        partMessage =
            keepsPart + ": the dataset's filter length >= 100 keeps " + std::to_string(kept) + " of the " +
            std::to_string(zmw.pieces.size()) + " records of ZMW " + std::to_string(zmw.holeNumber) + " in " +
            input.primary + " and " + input.scraps +
            ": a ZMW's read is rebuilt from all of its records, so a filter must keep every record of a "
            "ZMW or none";
        break;
    }
    // Guards the case below: without a split ZMW its expected message would be empty and a failure
    // would not show the true cause.
    ASSERT_FALSE(partMessage.empty()) << "no ZMW with records both shorter and longer than 100 bases";
    // Refused before the run has a log; a log without any ERROR record.
    const std::optional<std::string> noLog;
    const std::string noError;
    // Options and the command line: what the run cannot take is refused before it makes anything.
    const std::string maxThreads =
        std::to_string(std::max(64, static_cast<int>(std::thread::hardware_concurrency())));
    // Printed ahead of the option parser's own errors, which end with status 2; the tool's own
    // checks end with status 1.
    const std::string usage =
        "Usage: -o outputPrefix [options] input.(subreads|hqregion).bam input.scraps.bam\n\n";
    const std::string inEffect = " (the platform's default, in effect when it is not given or 0 or less)";
    // Puts "/./" between folder and file name, which gives another text for the same file.
    const std::string dotted = std::filesystem::path(input.primary).parent_path().string() + "/./" +
                               std::filesystem::path(input.primary).filename().string();
    // A hard link has a path of its own and is no link to follow, so only the identity of the file
    // tells that both names are one.
    std::filesystem::create_hard_link(input.primary, d + "/hardlink.subreads.bam");
    const auto identical = [](const std::string& first, const std::string& second) {
        return "ERROR: Input files are identical! " + first + " and " + second +
               " are the same file, given as the primary BAM file and as its scraps BAM file\nPlease see "
               "--help\n";
    };
    // A file that belongs to the user and happens to bear a temporary name of the prefix
    // "foreign". A run with that prefix must finish without touching it; its text is compared
    // after the loop.
    WriteFile(d + "/foreign.subreadset.xml.tmp", "the user's\n");
    // The longest name of a subreads run just fits; an HQ-region run's would not.
    const std::string fitting(
        static_cast<size_t>(nameMax) - std::string(".subreads.bam.zvi.tmp.build").size(), 'r');

    // One run and what it must leave. Unlike the table of the first test, the arguments are
    // complete, including -o, because several cases are about the prefix itself.
    struct Case
    {
        std::string what;
        std::vector<std::string> args;  // {out} stands for the output prefix of the case
        // 0 is for runs that only warn, 1 for refusals, 2 for errors of the option parser, and 128
        // plus the signal number for a stopped run.
        int status;
        // Whole text of standard error with its line breaks; an empty text requires a run that
        // says nothing.
        std::string err;
        // The message of the log's last ERROR record; none when no log may exist.
        std::optional<std::string> lastError;
        // Sent while the run is held just after it created its main output.
        int signal = 0;
    };
    // A run refused once it has read the files given: status 1, the message on standard error and at
    // the end of the log.
    const auto refused = [&caught](const std::string& what, std::vector<std::string> files,
                                   const std::string& message) {
        // The list is taken by value, so the prefix can be put in front of the files without
        // changing the caller's.
        files.insert(files.begin(), {"-o", "{out}"});
        // The reason is used twice, wrapped for standard error and bare for the log, so the two
        // cannot drift apart in the table. The signal keeps its default of 0.
        return Case{what, files, 1, caught(message), message};
    };
    // Some expected numbers follow from the arguments: "1,,2" has its gap at entry 2, and 350 is
    // 70 bases at 5 points each. A case that names its own prefix instead of {out} must choose one
    // that no other case uses, since the log's name is derived from it and its presence or absence
    // is checked.
    const std::vector<Case> cases = {
        {"malformed dataset XML", {"-o", "{out}", d + "/bad.subreadset.xml"}, 1, caught(badXml), badXml},
        {"empty dataset XML", {"-o", "{out}", d + "/empty.subreadset.xml"}, 1, caught(emptyXml), emptyXml},
        {"one BAM file",
         {"-o", "{out}", input.primary},
         1,
         positional + "one BAM file alone: " + input.primary + "\n" + consult,
         noLog},
        {"--adapters without its file takes the primary BAM file",
         {"-o", "{out}", "--adapters", input.primary, input.scraps},
         1,
         positional + "one BAM file alone: " + input.scraps + "\n       --adapters took " + input.primary +
             " as its adapter FASTA file: give the FASTA file right after --adapters.\n" + consult,
         noLog},
        {"three inputs",
         {"-o", "{out}", input.primary, input.scraps, input.dataset},
         1,
         positional + "3 inputs: " + input.primary + " " + input.scraps + " " + input.dataset + "\n" +
             consult,
         noLog},
        {"white list with an empty entry",
         {"-o", "{out}", "--whitelistZmwNum", "1,,2", input.primary, input.scraps},
         1,
         "Error parsing token (an empty entry, number 2 in the list: two commas in a row, or a comma "
         "first)\n",
         noLog},
        {"white list with a negative number",
         {"-o", "{out}", "--whitelistZmwNum", "-5", input.primary, input.scraps},
         1,
         "Error converting an empty text to integer in entry -5 (hole numbers are written without a sign, "
         "and a "
         "range needs a number on each side of '-')\n",
         noLog},
        {"adapter file that is no FASTA",
         {"-o", "{out}", "--adapters", d + "/notes.txt", input.primary, input.scraps},
         1,
         caught(notFasta),
         notFasta},
        {"prefix that ends in a folder",
         {"-o", d + "/w/", input.primary, input.scraps},
         1,
         "ERROR: -o " + d + "/w/" + folder + d + "/w/.subreads.bam, " + d +
             "/w/.scraps.bam, ...). Give a folder " + "and a name, e.g. -o " + d + "/w/out for " + d +
             "/w/out.subreads.bam\nPlease see --help\n",
         noLog},
        {"prefix that is a folder",
         {"-o", d + "/w", input.primary, input.scraps},
         1,
         "ERROR: -o " + d + "/w" + folder + d + "/w.subreads.bam, " + d +
             "/w.scraps.bam, ...). Give a folder " + "and a name, e.g. -o " + d + "/w/out for " + d +
             "/w/out.subreads.bam\nPlease see --help\n",
         noLog},
        {"adapter of one base",
         {"-o", "{out}", "--adapters", d + "/one.fasta", input.primary, input.scraps},
         0,
         "WARNING: Adapter sequence one of " + d + "/one.fasta is only 1 bp long, shorter than 20 bp" +
             checkAdapters + "\n",
         noError},
        {"adapter of 110 bases",
         {"-o", "{out}", "--adapters", d + "/long.fasta", input.primary, input.scraps},
         0,
         "WARNING: Adapter sequence is longer than 100 bp" + checkAdapters + ": long of " + d +
             "/long.fasta is 110 bp long\n",
         noError},
        {"one name given twice",
         {"-o", "{out}", input.primary, input.primary},
         1,
         "ERROR: Input files are identical! " + input.primary +
             " was given twice, as the primary BAM file and as its scraps BAM file\nPlease see --help\n",
         noLog},
        {"no input, into a folder that does not exist",
         {"-o", d + "/nowhere/out"},
         1,
         positional + "no input\n" + consult,
         noLog},
        {"input that is a BAM file named as SAM",
         {"-o", "{out}", d + "/in.sam", input.scraps},
         1,
         "ERROR: unsupported extension on input file: " + d + "/in.sam" + pairExtensions +
             "\nPlease see --help\n",
         noLog},
        {"dataset named by a list of another extension",
         {"-o", "{out}", d + "/in.txt"},
         1,
         "ERROR: unsupported extension on input file: " + d +
             "/in.txt (expected a SubreadSet dataset XML, its "
             "name ending in .xml, or a file of file names ending in .fofn that lists dataset XML files)\nPlease "
             "see --help\n",
         noLog},
        {"dataset in a pair",
         {"-o", "{out}", input.dataset, input.scraps},
         1,
         "ERROR: unsupported extension on input file: " + input.dataset + pairExtensions +
             "\nPlease see --help\n",
         noLog},
        {"prefix too long for a file name",
         {"-o", d + "/" + longName, input.primary, input.scraps},
         1,
         caught(tooLong + d + "/" + longName + ".staging.XXXXXX/" + longName + ".subreads.bam.zvi.tmp.build, a file name of " +
                std::to_string((longName + ".subreads.bam.zvi.tmp.build").size()) + " characters, where the file system of " + d +
                " allows at most " + std::to_string(nameMax) + shorter),
         noLog},
        {"prefix too long for a path",
         {"-o", deep + "/" + deepName, "--adapters", d + "/one.fasta", input.primary, input.scraps},
         1,
         caught(tooLong + deep + "/" + deepName + ".staging.XXXXXX/" + deepName + ".subreads.bam.zvi.tmp.build, a path of " +
                std::to_string((deep + "/" + deepName + ".staging.XXXXXX/" + deepName + ".subreads.bam.zvi.tmp.build").size()) +
                " characters, where the system allows at " + "most " + std::to_string(PATH_MAX - 1) +
                shorter),
         noLog},
        // Inputs that do not go together: each file with what it holds.
        {"files of two movies",
         {"-o", "{out}", input.primary, d + "/othermovie.scraps.bam"},
         1,
         caught(movies),
         movies},
        {"files of two platforms",
         {"-o", "{out}", input.primary, d + "/ostrel.scraps.bam"},
         1,
         caught(platforms),
         platforms},
        {"primary file of an unknown read type",
         {"-o", "{out}", d + "/ccs.subreads.bam", input.scraps},
         1,
         caught(readType),
         readType},
        {"two subreads files",
         {"-o", "{out}", input.primary, d + "/copy.subreads.bam"},
         1,
         caught(twoSubreads),
         twoSubreads},
        {"one subreads file named twice",
         {"-o", "{out}", input.primary, d + "/link.subreads.bam"},
         1,
         identical(input.primary, d + "/link.subreads.bam"),
         noLog},
        {"two scraps files",
         {"-o", "{out}", d + "/copy.scraps.bam", input.scraps},
         1,
         caught(twoScraps),
         twoScraps},
        {"missing input",
         {"-o", "{out}", d + "/missing.subreads.bam", input.scraps},
         1,
         caught(missing),
         missing},
        {"folder as input",
         {"-o", "{out}", d + "/folder.subreads.bam", input.scraps},
         1,
         caught(folderInput),
         folderInput},
        {"BAM file as adapter file",
         {"-o", "{out}", "--adapters", input.scraps, input.primary, input.scraps},
         1,
         caught(bamAdapters),
         bamAdapters},
        {"three adapters",
         {"-o", "{out}", "--adapters", d + "/three.fasta", input.primary, input.scraps},
         1,
         caught(threeAdapters),
         threeAdapters},
        {"adapter with letters that are no bases",
         {"-o", "{out}", "--adapters", d + "/iupac.fasta", input.primary, input.scraps},
         1,
         caught(iupac),
         iupac},
        {"adapter of N alone",
         {"-o", "{out}", "--adapters", d + "/n.fasta", input.primary, input.scraps},
         1,
         caught(onlyN),
         onlyN},
        // Values that make no sense: refused before the run has a log.
        {"soft accuracy above 1",
         {"-o", "{out}", "--minSoftAccuracy", "1.5", input.primary, input.scraps},
         1,
         "ERROR: --minSoftAccuracy" + fraction + "1.5\nPlease see --help\n",
         noLog},
        {"hard accuracy above 1",
         {"-o", "{out}", "--minHardAccuracy", "72", input.primary, input.scraps},
         1,
         "ERROR: --minHardAccuracy" + fraction + "72\nPlease see --help\n",
         noLog},
        {"hard threshold above the soft one",
         {"-o", "{out}", "--minSoftAccuracy", "0.6", "--minHardAccuracy", "0.8", input.primary, input.scraps},
         1,
         "ERROR: --minHardAccuracy must not be above --minSoftAccuracy, found --minHardAccuracy 0.8 and "
         "--minSoftAccuracy 0.6\nPlease see --help\n",
         noLog},
        {"negative subread length",
         {"-o", "{out}", "--minSubLength", "-10", input.primary, input.scraps},
         1,
         "ERROR: --minSubLength must be at least 0, found -10\nPlease see --help\n",
         noLog},
        {"more compression threads than can start",
         {"-o", "{out}", "-b", "100000", input.primary, input.scraps},
         1,
         "ERROR: -b --bamThreads must be from 0 to 64, found 100000\nPlease see --help\n",
         noLog},
        {"white list of no ZMW of the input",
         {"-o", "{out}", "--whitelistZmwNum", "100000-100010,200000", input.primary, input.scraps},
         0,
         "WARNING: --whitelistZmwNum 100000-100010,200000 selects no ZMW of the input: " + input.primary +
             " and " + input.scraps + " hold " + held + "; the outputs will hold no record\n",
         noError},
        // Options and the command line.
        {"more worker threads than the machine takes",
         {"-o", "{out}", "-j", "2147483647", input.primary, input.scraps},
         1,
         "ERROR: -j --nProcs must be from 1 to " + maxThreads +
             " (the larger of 64 and the machine's hardware threads), found 2147483647\nPlease see --help\n",
         noLog},
        {"prefix whose longest name fits a subreads run",
         {"-o", d + "/" + fitting, input.primary, input.scraps},
         0,
         "",
         noError},
        {"line break in the prefix",
         {"-o", d + "/line\nbreak", input.primary, input.scraps},
         1,
         "ERROR: -o must not hold a control character (a tab, a line break, an escape, any byte below 32, or "
         "DEL), which the log, the output headers' command line (@PG CL) and the dataset XML cannot hold; found " +
             d + "/line\\nbreak\nPlease see --help\n",
         noLog},
        {"escape character in the prefix",
         {"-o", d + "/a\x1b" "b", input.primary, input.scraps},
         1,
         "ERROR: -o must not hold a control character (a tab, a line break, an escape, any byte below 32, or "
         "DEL), which the log, the output headers' command line (@PG CL) and the dataset XML cannot hold; found " +
             d + "/a\\x1Bb\nPlease see --help\n",
         noLog},
        {"empty white list",
         {"-o", "{out}", "--whitelistZmwNum", "", input.primary, input.scraps},
         0,
         "",
         noError},
        {"empty white list beside a dataset",
         {"-o", "{out}", "--whitelistZmwNum=", input.dataset},
         0,
         "",
         noError},
        {"value given to a switch",
         {"-o", "{out}", "--silent=yes", input.primary, input.scraps},
         2,
         usage + "morvane: error: --silent option does not take a value\n",
         noLog},
        {"hard threshold above the soft one in effect",
         {"-o", "{out}", "--minHardAccuracy", "0.9", input.primary, input.scraps},
         1,
         "ERROR: --minHardAccuracy must not be above --minSoftAccuracy, found --minHardAccuracy 0.9 and "
         "--minSoftAccuracy 0.72" +
             inEffect + "\nPlease see --help\n",
         noLog},
        {"flank length beyond its range",
         {"-o", "{out}", "--flankLength", "2000000000", input.primary, input.scraps},
         1,
         "ERROR: --flankLength must be from 10 to 1000 bases (0 or less keeps the platform's default), found "
         "2000000000\nPlease see --help\n",
         noLog},
        {"flanking score no flanks reach",
         {"-o", "{out}", "--minFlankingScore", "1e30", input.primary, input.scraps},
         1,
         "ERROR: --minFlankingScore must be at most 350, the score of two 70-base flanks that match base for "
         "base (5 per base), found --minFlankingScore 1e30 with --flankLength 70" +
             inEffect + "\nPlease see --help\n",
         noLog},
        {"white list with a dataset",
         {"-o", "{out}", "--whitelistZmwNum", "3", input.dataset},
         1,
         "ERROR: --whitelistZmwNum cannot be used with dataset input (" + input.dataset +
             "); give the primary and the scraps BAM file instead\nPlease see --help\n",
         noLog},
        {"one subreads file named twice through ./",
         {"-o", "{out}", input.primary, dotted},
         1,
         identical(input.primary, dotted),
         noLog},
        {"one subreads file named twice through a hard link",
         {"-o", "{out}", d + "/hardlink.subreads.bam", input.primary},
         1,
         identical(d + "/hardlink.subreads.bam", input.primary),
         noLog},
        {"file of the user at a name an earlier version worked under",
         {"-o", d + "/foreign", input.primary, input.scraps},
         0,
         "",
         noError},
        // Found by a worker mid-run: the log says where first, then the reason as the user reads it.
        {"scraps record whose region type is a string",
         {"-o", "{out}", input.primary, d + "/sctype.scraps.bam"},
         1,
         caught(scType),
         scType},
        {"stopped by a signal",
         {"-o", "{out}", input.primary, input.scraps},
         128 + SIGTERM,
         caught(stopped),
         stopped,
         SIGTERM},
        // Damaged and contradicting records, each refused in one form: the file, the record, the
        // tag, what was expected and what was found.
        refused("pe shorter than pc", {peShort.file, pulses.scraps}, peShort.message),
        refused("ip stored 32-bit", {ipWide.file, pulses.scraps}, ipWide.message),
        refused("pd stored signed", {pulses.primary, pdSigned.file}, pdSigned.message),
        refused("pd longer than pc", {pulses.primary, pdLong.file}, pdLong.message),
        refused("pe stored 16-bit", {peWide.file, pulses.scraps}, peWide.message),
        refused("piece of a pulse-level ZMW without pulses", {pulses.primary, noPulses.file},
                noPulses.message),
        refused("ip longer than the bases", {ipLong.file, pulses.scraps}, ipLong.message),
        refused("SEQ that contradicts pc", {seqAgainstPc.file, pulses.scraps}, seqAgainstPc.message),
        refused("one piece without QUAL", {qualMissing.file, input.scraps}, qualMissing.message),
        refused("cx beyond 8 bits", {cxWide.file, input.scraps}, cxWide.message),
        refused("three SNRs", {snThree.file, input.scraps}, snThree.message),
        refused("five SNRs", {input.primary, snFive.file}, snFive.message),
        refused("negative hole number", {zmNegative.file, input.scraps}, zmNegative.message),
        refused("scraps record without region type", {input.primary, noRegionType.file},
                noRegionType.message),
        refused("unknown ZMW type", {input.primary, unknownZmwType.file}, unknownZmwType.message),
        refused("ZMW types that differ", {input.primary, zmwTypes.file}, zmwTypes.message),
        refused("context flags on a scraps record", {input.primary, cxOnScrap.file}, cxOnScrap.message),
        refused("no SNRs on a whole ZMW", {noSnrFiles.first, noSnrFiles.second}, noSnr),
        refused("frame counts under CodecV1", {countsFiles.first, countsFiles.second}, counts),
        refused("frame rate given twice", {rateTwice, input.scraps},
                twice(rateTwice, "FRAMERATEHZ", "FRAMERATEHZ=100 and FRAMERATEHZ=80")),
        refused("IPD given twice under two codecs", {codecTwice, input.scraps},
                twice(codecTwice, "Ipd", "Ipd:CodecV1=ip and Ipd:Frames=ip")),
        refused("one read-group ID on two @RG lines", {idTwice, input.scraps},
                idTwice + ": read group " + rg + ": ID: expected one @RG line with this ID, found two"),
        refused("record of a read group the header lacks", {otherGroup.file, input.scraps},
                otherGroup.message),
        refused("record named after another movie", {otherMovie.file, input.scraps}, otherMovie.message),
        refused("read group without PU", {noMovie, input.scraps}, noMovieMessage),
        refused("read group without PM", {noPlatform, input.scraps}, noPlatformMessage),
        // Datasets: the system's reason a file is missing, and filters that do not keep whole ZMWs.
        refused("missing dataset XML", {d + "/missing.subreadset.xml"}, missingXml),
        refused("missing file of file names", {d + "/missing.fofn"}, missingFofn),
        {"dataset filter that selects no ZMW",
         {"-o", "{out}", selectsNone},
         0,
         "WARNING: The filter zm > 100000 of " + selectsNone + " selects no ZMW of the input: " +
             input.primary + " and " + input.scraps + " hold " + held + "; the outputs will hold no record\n",
         noError},
        refused("dataset filter that keeps part of a ZMW", {keepsPart}, partMessage),
        refused("dataset of another kind", {aligned}, alignedMessage),
        {"dataset in another namespace",
         {"-o", "{out}", foreign},
         0,
         "WARNING: " + foreign +
             ": the root element zvds:SubreadSet is in the namespace http://example.org/Datasets.xsd, not in the "
             "namespace of a SubreadSet (http://schemas.morvane.example/ZelvorDatasets.xsd); it is read as a "
             "SubreadSet all the same, by the names of its elements\n",
         noError},
        refused("file of file names listing the BAM pair", {pairList}, pairListMessage),
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        // Starts with "user" and the index, so that the outputs cannot meet the input files made
        // above in the same folder.
        const std::string name = "user" + std::to_string(k);
        std::vector<std::string> args = {"--silent"};
        // Replaces {out} only where it is the whole argument; inside a longer one it would stay as
        // it is.
        for (const auto& a : c.args) args.push_back(a == "{out}" ? d + "/" + name : a);
        CommandResult r;
        // These cases need a run that is surely still at work when the signal comes, so it is
        // started in the background and stops itself at a fixed point.
        if (c.signal != 0) {
            const std::string streams = d + "/signalled";
            // The run is held as soon as it has created a file with this ending, its main output
            // in the making. The moment does not depend on how fast the machine is.
            const auto run = MorvaneWithFaults({{"STOP_AFTER_CREATING", ".subreads.bam.tmp"}}, args, streams + ".out",
                                               streams + ".err");
            // An ASSERT, because signalling a run that has already ended would test nothing.
            ASSERT_TRUE(run->WaitUntilStopped(120)) << "the run never created its main output";
            // The order counts: sent to a stopped process, the signal waits until the process goes
            // on. Were the run resumed first, it could finish before the signal reached it.
            run->Signal(c.signal);
            run->Signal(SIGCONT);
            // Waits for the end before the two files are read, so that their text is complete.
            r.exitStatus = run->Wait();
            r.out = ReadFile(streams + ".out");
            r.err = ReadFile(streams + ".err");
        } else {
            r = Morvane(args);
        }
        EXPECT_EQ(r.exitStatus, c.status);
        EXPECT_EQ(r.err, c.err);
        // Errors and warnings alike belong on standard error; with --silent nothing may appear on
        // standard output in any case, also when the run succeeds.
        EXPECT_EQ(r.out, "");
        // Runs that only warn do publish their outputs, so the check is for failed ones.
        if (c.status != 0) {
            EXPECT_EQ(FinalOutputs(d, name), std::vector<std::string>{});
        }
        // Finds the prefix as the argument after -o, since some cases give their own. Each case
        // must therefore have -o as a separate argument with its value next to it.
        const std::string log = args[std::find(args.begin(), args.end(), "-o") - args.begin() + 1] + ".trellan_1.log";
        if (c.lastError) {
            // Stops the test when the log is missing, because reading it would then say nothing
            // useful.
            ASSERT_TRUE(std::filesystem::exists(log));
            // For runs that succeed with a log the expected text is empty, which means that no
            // ERROR record may be in it, not even beside a warning.
            EXPECT_EQ(LastErrorRecord(log), *c.lastError);
        } else {
            // The form with an error code is needed: for the prefix in the deep folder the log's
            // path is itself longer than the system allows, and the other form of exists() would
            // throw instead of answering false.
            std::error_code ignored;
            EXPECT_FALSE(std::filesystem::exists(log, ignored));
        }
    }
    // Nothing at all is made for a refused prefix, temporary files included.
    for (const std::string& folder : {d, deep}) {
        // Looks into both folders, since the two prefixes that are too long lie in different ones.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string made = entry.path().filename().string();
            // rfind() with position 0 can match only at the very start, so this reads as "does not
            // begin with". It covers staging folders and lock files as well, whatever their
            // ending.
            EXPECT_NE(made.rfind(longName, 0), 0u) << made;
            EXPECT_NE(made.rfind(deepName, 0), 0u) << made;
        }
    }
    // The run without input named a folder that did not exist; its refusal must come before the
    // folder is made.
    EXPECT_FALSE(std::filesystem::exists(d + "/nowhere"));
    // The user's file stays.
    EXPECT_EQ(ReadFile(d + "/foreign.subreadset.xml.tmp"), "the user's\n");
    for (const auto& entry : std::filesystem::directory_iterator(d)) {
        const std::string made = entry.path().filename().string();
        // The prefix with a line break is refused, so no name in the folder may hold one, whatever
        // comes after it.
        EXPECT_EQ(made.find('\n'), std::string::npos) << made;
    }
    // For the prefix given without the closing slash, whose outputs would lie beside the folder as
    // w.subreads.bam and the like.
    EXPECT_EQ(FinalOutputs(d, "w"), std::vector<std::string>{});
    // For the prefix with the closing slash, whose outputs would lie inside under names that start
    // with a dot.
    EXPECT_TRUE(std::filesystem::is_empty(d + "/w"));
}

}  // namespace
