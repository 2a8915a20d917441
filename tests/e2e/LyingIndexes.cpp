#include "tests/e2e/LyingIndexes.h"

#include <htslib/sam.h>

#include <stdexcept>

#include "tests/support/BamFileChecks.h"

namespace Zelvor::Test {

// Record names in file order, read with htslib alone.
std::vector<std::string> NamesOf(const std::string& path)
{
    samFile* in = sam_open(path.c_str(), "r");
    if (in == nullptr) throw std::runtime_error("cannot open " + path);
    sam_hdr_t* header = sam_hdr_read(in);
    bam1_t* b = bam_init1();
    std::vector<std::string> names;
    while (sam_read1(in, header, b) >= 0) names.emplace_back(bam_get_qname(b));
    bam_destroy1(b);
    sam_hdr_destroy(header);
    sam_close(in);
    return names;
}

// The hole number of a name movie/zmw/qs_qe.
int32_t HoleOf(const std::string& name)
{
    const size_t a = name.find('/');
    return std::stoi(name.substr(a + 1, name.find('/', a + 1) - a - 1));
}

// The index made anew from the given rows of the old one, in that order:
// rows can be left out, repeated or moved.
BAM::ZviRawData WithRows(const BAM::ZviRawData& index, const std::vector<size_t>& rows)
{
    BAM::ZviRawData out = index;
    const auto pick = [&rows](auto& column) {
        if (column.empty()) return;
        auto old = column;
        column.clear();
        for (const size_t row : rows) column.push_back(old.at(row));
    };
    auto& b = out.basicData_;
    pick(b.rgId_), pick(b.qStart_), pick(b.qEnd_), pick(b.holeNumber_), pick(b.readQual_), pick(b.ctxt_flag_),
        pick(b.fileOffset_);
    auto& m = out.mappedData_;
    pick(m.tId_), pick(m.tStart_), pick(m.tEnd_), pick(m.aStart_), pick(m.aEnd_), pick(m.revStrand_),
        pick(m.nM_), pick(m.nMM_), pick(m.mapQV_);
    auto& c = out.barcodeData_;
    pick(c.bc_forward_), pick(c.bc_reverse_), pick(c.bc_qual_);
    out.numReads_ = static_cast<uint32_t>(rows.size());
    return out;
}

// The rows of a hole number, ascending.
std::vector<size_t> RowsOf(const BAM::ZviRawData& index, const int32_t hole)
{
    std::vector<size_t> rows;
    for (size_t r = 0; r < index.numReads_; ++r) {
        if (index.basicData_.holeNumber_[r] == hole) rows.push_back(r);
    }
    return rows;
}

std::vector<size_t> AllRows(const BAM::ZviRawData& index)
{
    std::vector<size_t> rows(index.numReads_);
    for (size_t r = 0; r < rows.size(); ++r) rows[r] = r;
    return rows;
}

// The records of a run's outputs whose hole numbers a test accepts.
std::vector<std::string> RecordsOf(const std::string& prefix, const std::function<bool(int32_t)>& keep)
{
    std::vector<std::string> kept;
    for (const std::string kind : {".subreads.bam", ".scraps.bam"}) {
        const auto names = NamesOf(prefix + kind);
        const auto records = RawRecords(prefix + kind);
        if (names.size() != records.size()) throw std::runtime_error("records and names differ in number");
        for (size_t i = 0; i < names.size(); ++i) {
            if (keep(HoleOf(names[i]))) kept.push_back(records[i]);
        }
    }
    return kept;
}

std::vector<std::string> RecordsOf(const std::string& prefix)
{
    auto records = RawRecords(prefix + ".subreads.bam");
    const auto scraps = RawRecords(prefix + ".scraps.bam");
    records.insert(records.end(), scraps.begin(), scraps.end());
    return records;
}

}  // namespace Zelvor::Test
