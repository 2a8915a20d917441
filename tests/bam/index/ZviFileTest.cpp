/*
 * Builds .zvi indexes from BAM files that samtools writes from SAM text, and compares them with
 * expectations obtained without the indexing code. One test spells out the whole uncompressed
 * index by hand; another looks records up through htslib at the stored offsets. The others cover
 * when an existing index is replaced and what remains on disk when a build fails. The index takes
 * the BAM name plus .zvi, and a .zvi.build file beside it must not outlast a build, successful or
 * not.
 */
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <htslib/bgzf.h>
#include <htslib/sam.h>

#include "bam/file/BamFile.h"
#include "bam/index/ZviFile.h"
#include "bam/index/ZviIndexIO.h"
#include "bam/index/ZviRawData.h"
#include "tests/bam/index/ZviTestFiles.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/RunCommand.h"
#include "tests/support/SamtoolsFixture.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;
using ::testing::StartsWith;
using Zelvor::Test::ByteImage;
using Zelvor::Test::ErrorOf;
using Zelvor::Test::ReadGzipFile;
using Zelvor::Test::TempDir;
using Zelvor::Test::WriteWithSamtools;

namespace {

// Coordinate-ordered records covering the index rules: mapped on both
// strands with = and X operations, a barcoded record, a barcode quality that
// overflows int8, a CCS read whose query range is its whole sequence, and a
// record without hole number, accuracy or context flags.
std::string SixRecordSam()
{
    // SAM positions count from 1 and the index from 0, so 101 becomes 100. Flag 16 puts the first
    // record on the reverse strand. The CCS record carries qs 7 and qe 9, which must give way to
    // its sequence length: the index holds 0 and 6.
    return "@HD\tVN:1.6\tSO:coordinate\n"
           "@SQ\tSN:chr1\tLN:5000\n"
           "@SQ\tSN:chr2\tLN:5000\n"
           "@RG\tID:0a1b2c3d\tPL:UNKNOWN\tPU:movie\tDS:READTYPE=SUBREAD\n"
           "@RG\tID:fedcba98\tPL:UNKNOWN\tPU:movie\tDS:READTYPE=CCS\n"
           "movie/1/0_10\t16\tchr1\t101\t60\t8=1X1=\t*\t0\t0\tACGTACGTAC\t*\tRG:Z:0a1b2c3d\tzm:i:1\tqs:i:0\t"
           "qe:i:10\trq:f:0.75\tcx:i:3\n"
           "movie/2/"
           "5_12\t0\tchr1\t201\t30\t3=1I3=\t*\t0\t0\tAAACGGG\t*\tRG:Z:0a1b2c3d\tzm:i:2\tqs:i:5\tqe:i:12\n"
           "movie/3/0_5\t0\tchr2\t51\t20\t5=\t*\t0\t0\tTTTTT\t*\tRG:Z:0a1b2c3d\tzm:i:3\tqs:i:0\tqe:i:5\t"
           "bc:B:S,3,5\tbq:i:20\n"
           "movie/4/0_4\t4\t*\t0\t255\t*\t*\t0\t0\tACGT\t*\tRG:Z:0a1b2c3d\tzm:i:4\tqs:i:0\tqe:i:4\t"
           "bc:B:S,1,2\tbq:i:200\n"
           "movie/5/ccs\t4\t*\t0\t255\t*\t*\t0\t0\tACGTAC\t*\tRG:Z:fedcba98\tzm:i:5\tqs:i:7\tqe:i:9\n"
           "movie/6/0_3\t4\t*\t0\t255\t*\t*\t0\t0\tGGG\t*\tRG:Z:0a1b2c3d\tqs:i:0\tqe:i:3\n";
}

// The virtual offset of every record, read with htslib alone.
std::vector<int64_t> RecordOffsets(const std::string& bam)
{
    samFile* in = sam_open(bam.c_str(), "r");
    if (in == nullptr) throw std::runtime_error{"cannot open " + bam};
    sam_hdr_t* header = sam_hdr_read(in);
    bam1_t* record = bam_init1();
    std::vector<int64_t> offsets;
    // The offset has to be taken before each read, since reading moves the stream to the next
    // record. A negative result ends the loop for a read error as well as for the end of the file,
    // so a short list is the only sign of an error.
    for (int64_t offset = bgzf_tell(in->fp.bgzf); sam_read1(in, header, record) >= 0;
         offset = bgzf_tell(in->fp.bgzf)) {
        offsets.push_back(offset);
    }
    bam_destroy1(record);
    sam_hdr_destroy(header);
    sam_close(in);
    return offsets;
}

struct Identity
{
    // A value of -1 stands for a tag that was absent or a record that could not be read.
    int64_t zm = -1;
    int64_t qs = -1;
    int64_t qe = -1;
    bool operator==(const Identity&) const = default;
};

// The zm, qs and qe tags of the record at a virtual offset, read with htslib alone.
std::vector<Identity> IdentitiesAt(const std::string& bam, const std::vector<int64_t>& offsets)
{
    BGZF* in = bgzf_open(bam.c_str(), "r");
    bam1_t* record = bam_init1();
    std::vector<Identity> found;
    for (const int64_t offset : offsets) {
        Identity id;
        if (bgzf_seek(in, offset, SEEK_SET) == 0 && bam_read1(in, record) >= 0) {
            for (auto [tag, value] :
                 {std::pair{"zm", &id.zm}, std::pair{"qs", &id.qs}, std::pair{"qe", &id.qe}}) {
                if (const uint8_t* aux = bam_aux_get(record, tag)) *value = bam_aux2i(aux);
            }
        }
        // A failed lookup still adds an entry, which keeps the result aligned with the offsets.
        found.push_back(id);
    }
    bam_destroy1(record);
    bgzf_close(in);
    return found;
}

}  // namespace

TEST(ZviFile, IndexOfABamFileMatchesTheFormatByteForByte)
{
    TempDir dir;
    const auto bam = dir.File("six.bam");
    WriteWithSamtools(SixRecordSam(), bam);
    ZviFile::CreateFrom(BamFile{bam}, ZviBuilder::DefaultCompression, 4);
    EXPECT_FALSE(std::filesystem::exists(bam + ".zvi.build"));

    const auto offsets = RecordOffsets(bam);
    ASSERT_EQ(offsets.size(), 6u);
    ByteImage image;
    // The basic, mapped and barcode sections are stored by column: one field for all six rows,
    // then the next field.
    image.Header(0x00030002, MAPPED | REFERENCE | BARCODE, 6);
    // Basic section.
    for (int32_t rg :
         {0x0a1b2c3d, 0x0a1b2c3d, 0x0a1b2c3d, 0x0a1b2c3d, static_cast<int32_t>(0xfedcba98), 0x0a1b2c3d})
        image.Put(rg);
    for (int32_t qs : {0, 5, 0, 0, 0, 0}) image.Put(qs);
    for (int32_t qe : {10, 12, 5, 4, 6, 3}) image.Put(qe);
    // The sixth record has no zm tag, and its hole number is stored as 0, not -1.
    for (int32_t zm : {1, 2, 3, 4, 5, 0}) image.Put(zm);
    for (float rq : {0.75f, 0.f, 0.f, 0.f, 0.f, 0.f}) image.Put(rq);
    for (uint8_t cx : {3, 0, 0, 0, 0, 0}) image.Put(cx);
    for (int64_t offset : offsets) image.Put(offset);
    // Mapped section; unmapped rows hold -1 as 0xFFFFFFFF.
    const uint32_t none = 0xFFFFFFFF;
    for (int32_t tId : {0, 0, 1, -1, -1, -1}) image.Put(tId);
    for (uint32_t v : {100u, 200u, 50u, none, none, none}) image.Put(v);
    // Target ends are exclusive and count only operations that consume the reference: 8=1X1= gives
    // 100 + 10 = 110, while 3=1I3= gives 200 + 6 = 206 because the insertion adds nothing.
    for (uint32_t v : {110u, 206u, 55u, none, none, none}) image.Put(v);
    // Aligned query ranges use the coordinates of qs and qe, so the second record starts at 5, not
    // 0.
    for (uint32_t v : {0u, 5u, 0u, none, none, none}) image.Put(v);
    for (uint32_t v : {10u, 12u, 5u, none, none, none}) image.Put(v);
    for (uint8_t v : {1, 0, 0, 0, 0, 0}) image.Put(v);
    // Matches, then mismatches, are summed over the CIGAR: 8 + 1 = 9 and one X for the first
    // record. Unmapped rows hold 0 here, not 0xFFFFFFFF.
    for (uint32_t v : {9u, 6u, 5u, 0u, 0u, 0u}) image.Put(v);
    for (uint32_t v : {1u, 0u, 0u, 0u, 0u, 0u}) image.Put(v);
    for (uint8_t v : {60, 30, 20, 255, 255, 255}) image.Put(v);
    // Reference section: chr1, chr2, then the unmapped records.
    image.Put<uint32_t>(3);
    // An entry is the reference id, its first row and the row after its last, so chr1 holds rows 0
    // and 1.
    image.Put<uint32_t>(0).Put<uint32_t>(0).Put<uint32_t>(2);
    image.Put<uint32_t>(1).Put<uint32_t>(2).Put<uint32_t>(3);
    image.Put<uint32_t>(ZviReferenceEntry::UNMAPPED_ID).Put<uint32_t>(3).Put<uint32_t>(6);
    // Barcode section; a quality of 200 is stored as the int8 -56.
    for (int16_t v : {-1, -1, 3, 1, -1, -1}) image.Put(v);
    // Barcodes do not depend on mapping: the fourth record is unmapped and still has its pair 1,
    // 2.
    for (int16_t v : {-1, -1, 5, 2, -1, -1}) image.Put(v);
    for (int8_t v : {-1, -1, 20, -56, -1, -1}) image.Put(v);

    EXPECT_EQ(ReadGzipFile(bam + ".zvi"), image.Bytes());
}

TEST(ZviFile, EveryOffsetSeeksToTheRecordItDescribes)
{
    TempDir dir;
    std::string sam =
        "@HD\tVN:1.6\tSO:unknown\n@RG\tID:0a1b2c3d\tPL:UNKNOWN\tPU:movie\tDS:READTYPE=SUBREAD\n";
    // With their qualities, 300 bases take 450 bytes in BAM, so 3000 records far exceed the 64 KiB
    // one BGZF block can hold.
    const std::string bases(300, 'A');
    for (int zm = 0; zm < 1500; ++zm) {
        for (int pass = 0; pass < 2; ++pass) {
            const int qs = pass * 400;
            const int qe = qs + 300;
            sam += "movie/" + std::to_string(zm) + "/" + std::to_string(qs) + "_" + std::to_string(qe) +
                   "\t4\t*\t0\t255\t*\t*\t0\t0\t" + bases + "\t*\tRG:Z:0a1b2c3d\tzm:i:" + std::to_string(zm) +
                   "\tqs:i:" + std::to_string(qs) + "\tqe:i:" + std::to_string(qe) + "\n";
        }
    }
    const auto bam = dir.File("many.bam");
    WriteWithSamtools(sam, bam);
    const BamFile file{bam};
    file.CreateZelvorIndex();

    const ZviRawData index{file.ZelvorIndexFilename()};
    ASSERT_EQ(index.numReads_, 3000u);
    EXPECT_EQ(index.sections_, 0);
    const auto& basic = index.basicData_;
    EXPECT_EQ(basic.fileOffset_, RecordOffsets(bam));
    // The upper 48 bits of a virtual offset give the file position of the compressed block, the
    // lower 16 the place inside it.
    EXPECT_GT(basic.fileOffset_.back() >> 16, 0) << "the records span several BGZF blocks";

    std::vector<Identity> described;
    for (uint32_t row = 0; row < index.numReads_; ++row) {
        described.push_back({basic.holeNumber_[row], basic.qStart_[row], basic.qEnd_[row]});
    }
    EXPECT_EQ(IdentitiesAt(bam, basic.fileOffset_), described);
}

TEST(ZviFile, StaleIndexIsRebuiltAndAFreshOneKept)
{
    TempDir dir;
    const auto bam = dir.File("in.bam");
    WriteWithSamtools(SixRecordSam(), bam);
    const BamFile file{bam};
    const auto index = file.ZelvorIndexFilename();

    // The text works as a marker: it survives only if the index is left alone.
    Zelvor::Test::WriteFile(index, "not an index");
    const auto now = std::filesystem::file_time_type::clock::now();
    std::filesystem::last_write_time(bam, now);
    // With equal times the index still counts as fresh.
    std::filesystem::last_write_time(index, now);
    file.EnsureZelvorIndexExists();
    EXPECT_EQ(Zelvor::Test::ReadFile(index), "not an index");

    std::filesystem::last_write_time(index, now - std::chrono::hours{1});
    file.EnsureZelvorIndexExists();
    EXPECT_EQ(ZviRawData{index}.numReads_, 6u);

    std::filesystem::remove(index);
    file.EnsureZelvorIndexExists();
    EXPECT_EQ(ZviRawData{index}.numReads_, 6u);
}

TEST(ZviFile, UnreadableBamFileLeavesNoIndex)
{
    TempDir dir;
    const auto bam = dir.File("cut.bam");
    WriteWithSamtools(SixRecordSam(), bam);
    // Drop the last bytes of the uncompressed stream and compress it again.
    const std::string stream = ReadGzipFile(bam);
    // The cut falls inside the tags of the last record, while the new compression is intact. The
    // build therefore fails on reading a record, after five whole ones.
    Zelvor::Test::WriteBgzfFile(bam, stream.substr(0, stream.size() - 3));

    EXPECT_THAT(ErrorOf([&] { BamFile{bam}.CreateZelvorIndex(); }),
                StartsWith("corrupted BAM file: could not read BAM record's' variable-length data"));
    EXPECT_FALSE(std::filesystem::exists(bam + ".zvi"));
    EXPECT_FALSE(std::filesystem::exists(bam + ".zvi.build"));
}

TEST(ZviFile, IndexThatCannotBeWrittenIsReported)
{
    TempDir dir;
    const auto bam = dir.File("in.bam");
    WriteWithSamtools(SixRecordSam(), bam);
    // A directory under the index name blocks the output even for a user whom file permissions
    // would not stop.
    std::filesystem::create_directory(bam + ".zvi");
    EXPECT_EQ(ErrorOf([&] { ZviFile::CreateFrom(BamFile{bam}, 1, 1); }),
              "could not open output file '" + bam + ".zvi': Is a directory");
    EXPECT_FALSE(std::filesystem::exists(bam + ".zvi.build"));
}
