#include "tests/e2e/DamagedInputs.h"

#include <htslib/sam.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace Zelvor::Test {

void Truncate(const std::string& from, const std::string& to, std::uintmax_t cut)
{
    std::filesystem::copy_file(from, to);
    std::filesystem::resize_file(to, std::filesystem::file_size(to) - cut);
}

void CutInside(const std::string& from, const std::string& to, size_t cut)
{
    std::string bytes = ReadFile(from);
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
        ks_clear(&text);
        kputsn(line.data(), line.size(), &text);
        if (sam_parse1(&text, header, b) < 0 || sam_write1(out, header, b) < 0)
            throw std::runtime_error("cannot write a record to " + path + ": " + line);
    }
    ks_free(&text);
    bam_destroy1(b);
    sam_hdr_destroy(header);
    if (sam_close(out) != 0) throw std::runtime_error("cannot close " + path);
}

void RewriteBam(const std::string& from, const std::string& to,
                const std::function<std::string(std::string)>& editHeader,
                const std::function<std::vector<std::string>(std::vector<std::string>)>& editRecords)
{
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
        if (column >= 11 && line.compare(start, 3, tag + ":") == 0) return {start, end - start};
        ++column;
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
    const std::string program = all.front();
    all.erase(all.begin());
    return RunCommand(program, all);
}

}  // namespace Zelvor::Test
