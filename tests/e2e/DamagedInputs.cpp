#include "tests/e2e/DamagedInputs.h"

#include <htslib/sam.h>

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

void RewriteBam(const std::string& from, const std::string& to,
                const std::function<std::string(std::string)>& editHeader,
                const std::function<std::vector<std::string>(std::vector<std::string>)>& editRecords)
{
    samFile* in = sam_open(from.c_str(), "r");
    if (in == nullptr) throw std::runtime_error("cannot open " + from);
    sam_hdr_t* header = sam_hdr_read(in);
    std::vector<std::string> lines;
    bam1_t* b = bam_init1();
    kstring_t text = KS_INITIALIZE;
    while (sam_read1(in, header, b) >= 0) {
        if (sam_format1(header, b, &text) < 0) throw std::runtime_error("cannot format a record of " + from);
        lines.emplace_back(text.s, text.l);
    }
    const std::string headerText = editHeader(sam_hdr_str(header));
    lines = editRecords(std::move(lines));
    sam_close(in);
    sam_hdr_destroy(header);

    sam_hdr_t* newHeader = sam_hdr_parse(headerText.size(), headerText.c_str());
    samFile* out = sam_open(to.c_str(), "wb");
    if (newHeader == nullptr || out == nullptr || sam_hdr_write(out, newHeader) != 0)
        throw std::runtime_error("cannot write " + to);
    for (const auto& line : lines) {
        ks_clear(&text);
        kputsn(line.data(), line.size(), &text);
        if (sam_parse1(&text, newHeader, b) < 0 || sam_write1(out, newHeader, b) < 0)
            throw std::runtime_error("cannot write a record to " + to);
    }
    ks_free(&text);
    bam_destroy1(b);
    sam_hdr_destroy(newHeader);
    if (sam_close(out) != 0) throw std::runtime_error("cannot close " + to);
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
