/*
 * Builds damaged or altered BAM inputs for end-to-end tests and runs the tool on them under a time
 * limit. Damage comes in two ways: cutting raw bytes out of a file, or decoding the file to SAM
 * text, editing it and encoding it again. The record helpers work on single tab-separated lines,
 * so they can be combined inside the edits handed to RewriteBam. Splitting and joining rest on the
 * same column and field helpers, and both finish by rewriting the name and the qs and qe fields so
 * that these agree.
 */
#include "tests/e2e/DamagedInputs.h"

#include <htslib/sam.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace Zelvor::Test {

// The target must not exist yet, as copy_file without options fails on an existing file. The cut
// may be no larger than the file, since the sizes are unsigned.
void Truncate(const std::string& from, const std::string& to, std::uintmax_t cut)
{
    std::filesystem::copy_file(from, to);
    std::filesystem::resize_file(to, std::filesystem::file_size(to) - cut);
}

void CutInside(const std::string& from, const std::string& to, size_t cut)
{
    std::string bytes = ReadFile(from);
    // The end-of-file block of a BGZF file is its last 28 bytes. With 1000 bytes and a cut of 100,
    // the first 872 bytes are kept and the block follows them, giving 900.
    const std::string eof = bytes.substr(bytes.size() - 28);
    bytes.resize(bytes.size() - 28 - cut);
    WriteFile(to, bytes + eof);
}

SamText ReadSam(const std::string& path)
{
    samFile* in = sam_open(path.c_str(), "r");
    if (in == nullptr) throw std::runtime_error("cannot open " + path);
    sam_hdr_t* header = sam_hdr_read(in);
    if (header == nullptr) throw std::runtime_error("cannot read the header of " + path);
    SamText sam{sam_hdr_str(header), {}};
    bam1_t* b = bam_init1();
    kstring_t text = KS_INITIALIZE;
    int read = 0;
    while ((read = sam_read1(in, header, b)) >= 0) {
        if (sam_format1(header, b, &text) < 0) throw std::runtime_error("cannot format a record of " + path);
        sam.records.emplace_back(text.s, text.l);
    }
    ks_free(&text);
    bam_destroy1(b);
    sam_hdr_destroy(header);
    sam_close(in);
    // sam_read1 returns -1 at the regular end and a lower value on an error, so only the latter
    // throws.
    if (read < -1) throw std::runtime_error("cannot read the records of " + path);
    return sam;
}

void WriteSam(const std::string& path, const SamText& sam)
{
    sam_hdr_t* header = sam_hdr_parse(sam.header.size(), sam.header.c_str());
    samFile* out = sam_open(path.c_str(), "wb");
    if (header == nullptr || out == nullptr || sam_hdr_write(out, header) != 0)
        throw std::runtime_error("cannot write " + path);
    bam1_t* b = bam_init1();
    kstring_t text = KS_INITIALIZE;
    for (const auto& line : sam.records) {
        // The buffer is reused between records, so it is emptied before each line is copied in.
        ks_clear(&text);
        kputsn(line.data(), line.size(), &text);
        if (sam_parse1(&text, header, b) < 0 || sam_write1(out, header, b) < 0)
            throw std::runtime_error("cannot write a record to " + path + ": " + line);
    }
    ks_free(&text);
    bam_destroy1(b);
    sam_hdr_destroy(header);
    // Closing writes out data still buffered, so a failed write may show only here.
    if (sam_close(out) != 0) throw std::runtime_error("cannot close " + path);
}

void RewriteBam(const std::string& from, const std::string& to,
                const std::function<std::string(std::string)>& editHeader,
                const std::function<std::vector<std::string>(std::vector<std::string>)>& editRecords)
{
    // The input is read completely and closed before the output is opened. The edited records are
    // parsed against the edited header, so the two edits have to fit each other.
    SamText sam = ReadSam(from);
    sam.header = editHeader(std::move(sam.header));
    sam.records = editRecords(std::move(sam.records));
    WriteSam(to, sam);
}

namespace {

// Where the field of a tag starts (at its name) in a record line, and its length.
std::pair<size_t, size_t> FieldSpan(const std::string& line, const std::string& tag)
{
    size_t column = 0;
    for (size_t start = 0; start <= line.size();) {
        const size_t end = std::min(line.find('\t', start), line.size());
        // The first 11 columns of a SAM line are mandatory, so aux fields start at index 11; text
        // in an earlier column that looks like a tag is not matched.
        if (column >= 11 && line.compare(start, 3, tag + ":") == 0) return {start, end - start};
        ++column;
        // After the last column this lies past the line's size, which ends the loop.
        start = end + 1;
    }
    return {std::string::npos, 0};
}

}  // namespace

std::string FieldOf(const std::string& line, const std::string& tag)
{
    const auto [start, length] = FieldSpan(line, tag);
    return start == std::string::npos ? std::string{} : line.substr(start, length);
}

std::string WithField(const std::string& line, const std::string& tag, const std::string& field)
{
    const auto [start, length] = FieldSpan(line, tag);
    if (start == std::string::npos) throw std::runtime_error("record lacks " + tag + ": " + NameOf(line));
    if (!field.empty()) return line.substr(0, start) + field + line.substr(start + length);
    // The tab before the field goes with it.
    return line.substr(0, start - 1) + line.substr(start + length);
}

std::vector<std::string> FieldValues(const std::string& field)
{
    std::vector<std::string> values;
    // An array's values start after its first comma, at index 6 in "xx:B:S,1,2"; a string's
    // characters start at index 5. An empty field, as FieldOf gives for a missing tag, throws
    // std::out_of_range here.
    if (field.compare(2, 3, ":B:") == 0) {
        size_t start = field.find(',');
        while (start != std::string::npos) {
            const size_t end = field.find(',', start + 1);
            values.push_back(field.substr(start + 1, end == std::string::npos ? end : end - start - 1));
            start = end;
        }
    } else {
        for (const char c : field.substr(5)) values.emplace_back(1, c);
    }
    return values;
}

std::string NameOf(const std::string& line)
{
    return line.substr(0, line.find('\t'));
}

namespace {

// Tags whose value holds one element per base; SplitRecord and JoinRecords cut or join only these.
const std::vector<std::string> perBaseTags = {"dq", "dt", "iq", "ip", "mq", "pw", "sq", "st"};

std::vector<std::string> Columns(const std::string& line)
{
    std::vector<std::string> columns;
    for (size_t at = 0;; at = line.find('\t', at) + 1) {
        columns.push_back(line.substr(at, line.find('\t', at) - at));
        // Stops before the loop step could add 1 to npos, which would wrap to 0 and start the line
        // over.
        if (line.find('\t', at) == std::string::npos) break;
    }
    return columns;
}

std::string Joined(const std::vector<std::string>& columns)
{
    std::string line;
    for (const auto& column : columns) line += (line.empty() ? "" : "\t") + column;
    return line;
}

// The part [from, to) of a per-base field, in its own form.
std::string FieldPart(const std::string& field, size_t from, size_t to)
{
    // Both forms keep their prefix: [1, 3) of "xx:B:S,1,2,3" gives "xx:B:S,2,3", and of "xx:Z:abc"
    // gives "xx:Z:bc". The range must lie within the values.
    if (field.compare(2, 3, ":B:") != 0) return field.substr(0, 5) + field.substr(5 + from, to - from);
    const auto values = FieldValues(field);
    std::string text = field.substr(0, 6);
    for (size_t k = from; k < to; ++k) text += "," + values[k];
    return text;
}

// The line with its name, qs and qe set to the range.
std::string WithRange(std::string line, int64_t qs, int64_t qe)
{
    const std::string name = NameOf(line);
    const std::string range = std::to_string(qs) + "_" + std::to_string(qe);
    // Only the part after the last slash changes, so "m/7/0_10" with the range 4 to 10 becomes
    // "m/7/4_10".
    line = name.substr(0, name.rfind('/') + 1) + range + line.substr(name.size());
    line = WithField(line, "qs", "qs:i:" + std::to_string(qs));
    return WithField(line, "qe", "qe:i:" + std::to_string(qe));
}

int64_t IntField(const std::string& line, const std::string& tag)
{
    return std::stoll(FieldOf(line, tag).substr(5));
}

}  // namespace

std::pair<std::string, std::string> SplitRecord(const std::string& line, size_t at)
{
    std::vector<std::string> a = Columns(line);
    std::vector<std::string> b = a;
    const size_t n = a[9].size();
    // Both parts must keep at least one base.
    if (at == 0 || at >= n)
        throw std::runtime_error("cannot cut a record of " + std::to_string(n) + " bases at " +
                                 std::to_string(at));
    a[9] = a[9].substr(0, at);
    b[9] = b[9].substr(at);
    // A lone "*" means that the record has no qualities, so there is nothing to cut.
    if (a[10] != "*") {
        a[10] = a[10].substr(0, at);
        b[10] = b[10].substr(at);
    }
    for (size_t k = 11; k < a.size(); ++k) {
        const std::string tag = a[k].substr(0, 2);
        if (std::find(perBaseTags.begin(), perBaseTags.end(), tag) == perBaseTags.end()) continue;
        a[k] = FieldPart(a[k], 0, at);
        b[k] = FieldPart(b[k], at, n);
    }
    const int64_t qs = IntField(line, "qs");
    const int64_t qe = IntField(line, "qe");
    // The cut ends the first range and starts the second: qs 100, qe 110 and a cut at 4 give
    // 100_104 and 104_110.
    const auto cut = qs + static_cast<int64_t>(at);
    return {WithRange(Joined(a), qs, cut), WithRange(Joined(b), cut, qe)};
}

std::string JoinRecords(const std::string& first, const std::string& second)
{
    std::vector<std::string> a = Columns(first);
    const std::vector<std::string> b = Columns(second);
    a[9] += b[9];
    if (a[10] != "*" && b[10] != "*") a[10] += b[10];
    for (size_t k = 11; k < a.size(); ++k) {
        const std::string tag = a[k].substr(0, 2);
        if (std::find(perBaseTags.begin(), perBaseTags.end(), tag) == perBaseTags.end()) continue;
        const std::string other = FieldOf(second, tag);
        if (other.empty()) continue;
        // From index 6 an array's text begins with its comma, so "xx:B:S,1,2" and "xx:B:S,3" join
        // to "xx:B:S,1,2,3".
        a[k] += a[k].compare(2, 3, ":B:") == 0 ? other.substr(6) : other.substr(5);
    }
    return WithRange(Joined(a), IntField(first, "qs"), IntField(second, "qe"));
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("fixture text lacks " + from);
    return text.replace(at, from.size(), to);
}

CommandResult MorvaneBounded(const std::vector<std::string>& wrapper, const std::vector<std::string>& args)
{
    std::vector<std::string> all = wrapper;
    // A run that does not end on the time limit's SIGTERM is killed soon after.
    all.insert(all.end(), {"/usr/bin/timeout", "-k", "10", "60", MorvaneBinary()});
    all.insert(all.end(), args.begin(), args.end());
    // RunCommand takes the program apart from its arguments. The program is the wrapper's first
    // word, or timeout when the wrapper is empty.
    const std::string program = all.front();
    all.erase(all.begin());
    return RunCommand(program, all);
}

}  // namespace Zelvor::Test
