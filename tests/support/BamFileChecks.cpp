/*
 * Reads BAM files back through htslib so that tests can judge them by their records. One function
 * turns each record into a byte string, ready for comparing files; the other walks a file beside
 * its .zvi index, works out from every record what its row should hold, and stops at the first
 * difference. Both make one forward pass and keep the file's order.
 */
#include "tests/support/BamFileChecks.h"

#include <gtest/gtest.h>
#include <htslib/bgzf.h>
#include <htslib/sam.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "bam/index/ZviRawData.h"

namespace Zelvor::Test {

std::vector<std::string> RawRecords(const std::string& path)
{
    std::vector<std::string> records;
    samFile* in = sam_open(path.c_str(), "r");
    if (in == nullptr) throw std::runtime_error("cannot open " + path);
    sam_hdr_t* header = sam_hdr_read(in);
    bam1_t* b = bam_init1();
    while (sam_read1(in, header, b) >= 0) {
        std::string bytes(reinterpret_cast<const char*>(&b->core), sizeof b->core);
        // Only the l_data bytes in use are taken, since htslib may have allocated a larger buffer.
        bytes.append(reinterpret_cast<const char*>(b->data), static_cast<size_t>(b->l_data));
        records.push_back(std::move(bytes));
    }
    bam_destroy1(b);
    sam_hdr_destroy(header);
    sam_close(in);
    return records;
}

void ExpectIndexAgreesWithRecords(const std::string& path)
{
    SCOPED_TRACE(path);
    const BAM::ZviRawData index(path + ".zvi");
    const auto& basic = index.basicData_;

    BGZF* bgzf = bgzf_open(path.c_str(), "r");
    ASSERT_NE(bgzf, nullptr);
    sam_hdr_t* header = bam_hdr_read(bgzf);
    bam1_t* b = bam_init1();
    size_t row = 0;
    bool good = true;
    while (good) {
        // Taken before the read, this is the virtual offset at which the record starts; after the
        // read it would be the next record's.
        const int64_t offset = bgzf_tell(bgzf);
        if (bam_read1(bgzf, b) < 0) break;
        if (row >= static_cast<size_t>(index.numReads_)) {
            ADD_FAILURE() << "more records than index rows";
            break;
        }
        // A missing tag counts as 0, so the index must hold 0 in that column as well.
        const auto intTag = [&](const char* name) {
            const uint8_t* aux = bam_aux_get(b, name);
            return aux ? static_cast<int64_t>(bam_aux2i(aux)) : int64_t{0};
        };
        // Read group ids are the hexadecimal form of the index's number.
        const uint8_t* rg = bam_aux_get(b, "RG");
        const uint8_t* rq = bam_aux_get(b, "rq");
        // The null test comes first so that bam_aux2Z is not reached without an RG tag. The id is
        // parsed as unsigned and then cast, so ids with the top bit set work too: "1f" gives 31,
        // "ffffffff" gives -1.
        good = rg != nullptr &&
               basic.rgId_[row] ==
                   static_cast<int32_t>(static_cast<uint32_t>(std::stoul(bam_aux2Z(rg), nullptr, 16))) &&
               basic.fileOffset_[row] == offset && basic.holeNumber_[row] == intTag("zm") &&
               basic.qStart_[row] == intTag("qs") && basic.qEnd_[row] == intTag("qe") &&
               basic.ctxt_flag_[row] == intTag("cx") &&
               basic.readQual_[row] == (rq ? static_cast<float>(bam_aux2f(rq)) : 0.0f);
        EXPECT_TRUE(good) << "index row " << row << " disagrees with " << bam_get_qname(b);
        ++row;
    }
    // After a mismatch the loop has stopped early and the count says nothing. Otherwise this
    // catches an index with more rows than the file has records.
    if (good) {
        EXPECT_EQ(row, static_cast<size_t>(index.numReads_));
    }
    bam_destroy1(b);
    sam_hdr_destroy(header);
    bgzf_close(bgzf);
}

}  // namespace Zelvor::Test
