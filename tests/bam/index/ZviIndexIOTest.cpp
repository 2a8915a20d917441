#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bam/index/ZviIndexIO.h"
#include "bam/index/ZviRawData.h"
#include "tests/bam/index/ZviTestFiles.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;
using ::testing::HasSubstr;
using Zelvor::Test::ByteImage;
using Zelvor::Test::ReadGzipFile;
using Zelvor::Test::TempDir;
using Zelvor::Test::WriteBgzfFile;

namespace {

// Rows with every column distinct, so that a column written in the wrong
// place or order changes the bytes.
ZviRawData TwoRowIndex()
{
    ZviRawData index;
    index.numReads_ = 2;
    index.sections_ = MAPPED | REFERENCE | BARCODE;
    index.basicData_.AddRow({0x2a, 10, 110, 7, 0.5f, 3, (int64_t{1} << 40) | 12});
    index.basicData_.AddRow({-1, 20, 220, 8, 0.25f, 128, 65536});
    index.mappedData_.AddRow({0, 100, 200, 10, 110, 1, 90, 5, 60});
    index.mappedData_.AddRow({});  // unmapped
    index.referenceData_.entries_ = {ZviReferenceEntry{0, 0, 1}, ZviReferenceEntry{1},
                                     ZviReferenceEntry{ZviReferenceEntry::UNMAPPED_ID, 1, 2}};
    index.barcodeData_.AddRow({3, 5, 20});
    index.barcodeData_.AddRow({});
    return index;
}

std::string TwoRowIndexBytes()
{
    ByteImage image;
    image.Header(0x00030002, 0x0007, 2);
    image.Put<int32_t>(0x2a).Put<int32_t>(-1);
    image.Put<int32_t>(10).Put<int32_t>(20);
    image.Put<int32_t>(110).Put<int32_t>(220);
    image.Put<int32_t>(7).Put<int32_t>(8);
    image.Put(0.5f).Put(0.25f);
    image.Put<uint8_t>(3).Put<uint8_t>(128);
    image.Put<int64_t>((int64_t{1} << 40) | 12).Put<int64_t>(65536);
    image.Put<int32_t>(0).Put<int32_t>(-1);
    image.Put<uint32_t>(100).Put<uint32_t>(0xFFFFFFFF);
    image.Put<uint32_t>(200).Put<uint32_t>(0xFFFFFFFF);
    image.Put<uint32_t>(10).Put<uint32_t>(0xFFFFFFFF);
    image.Put<uint32_t>(110).Put<uint32_t>(0xFFFFFFFF);
    image.Put<uint8_t>(1).Put<uint8_t>(0);
    image.Put<uint32_t>(90).Put<uint32_t>(0);
    image.Put<uint32_t>(5).Put<uint32_t>(0);
    image.Put<uint8_t>(60).Put<uint8_t>(255);
    image.Put<uint32_t>(3);
    image.Put<uint32_t>(0).Put<uint32_t>(0).Put<uint32_t>(1);
    image.Put<uint32_t>(1).Put<uint32_t>(0xFFFFFFFF).Put<uint32_t>(0xFFFFFFFF);
    image.Put<uint32_t>(0xFFFFFFFF).Put<uint32_t>(1).Put<uint32_t>(2);
    image.Put<int16_t>(3).Put<int16_t>(-1);
    image.Put<int16_t>(5).Put<int16_t>(-1);
    image.Put<int8_t>(20).Put<int8_t>(-1);
    return image.Bytes();
}

ZviRawData RandomIndex(uint32_t numReads, uint32_t seed)
{
    std::mt19937 rng{seed};
    auto any = [&rng]() -> uint32_t { return static_cast<uint32_t>(rng()); };
    ZviRawData index;
    index.numReads_ = numReads;
    for (uint32_t i = 0; i < numReads; ++i) {
        index.basicData_.AddRow({static_cast<int32_t>(any()), static_cast<int32_t>(any()),
                                 static_cast<int32_t>(any()), static_cast<int32_t>(i),
                                 static_cast<float>(any() % 1000) / 1000.0f, static_cast<uint8_t>(any()),
                                 static_cast<int64_t>((uint64_t{any()} << 16) | (any() & 0xFFFF))});
        index.mappedData_.AddRow({static_cast<int32_t>(any() % 5), any(), any(), any(), any(),
                                  static_cast<uint8_t>(any() & 1), any(), any(),
                                  static_cast<uint8_t>(any())});
        index.barcodeData_.AddRow(
            {static_cast<int16_t>(any()), static_cast<int16_t>(any()), static_cast<int8_t>(any())});
    }
    index.referenceData_.entries_ = {
        ZviReferenceEntry{0, 0, numReads / 2},
        ZviReferenceEntry{ZviReferenceEntry::UNMAPPED_ID, numReads / 2, numReads}};
    return index;
}

// What a loaded index holds for an index built in memory: fileNumber is never stored.
ZviRawData AsStored(ZviRawData index, const std::string& filename = {})
{
    index.basicData_.fileNumber_.clear();
    index.filename_ = filename;
    return index;
}

std::string ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(ZviIndexIO, SavedFileMatchesTheFormatByteForByte)
{
    TempDir dir;
    const auto file = dir.File("two.bam.zvi");
    ZviIndexIO::Save(TwoRowIndex(), file);

    EXPECT_EQ(ReadGzipFile(file), TwoRowIndexBytes());
    // A complete BGZF file ends in the standard empty block.
    const std::string eofBlock{
        "\x1f\x8b\x08\x04\x00\x00\x00\x00\x00\xff\x06\x00\x42\x43\x02\x00\x1b\x00\x03\x00\x00\x00\x00\x00\x00"
        "\x00\x00"
        "\x00",
        28};
    const auto raw = Zelvor::Test::ReadFile(file);
    ASSERT_GE(raw.size(), eofBlock.size());
    EXPECT_EQ(raw.substr(raw.size() - eofBlock.size()), eofBlock);

    EXPECT_EQ(ZviRawData{file}, AsStored(TwoRowIndex(), file));
}

TEST(ZviIndexIO, SectionsAreWrittenOnlyWhenMarkedAndOnlyWithRecords)
{
    TempDir dir;
    struct Case
    {
        const char* name;
        uint16_t sections;
        uint32_t numReads;
        size_t contentSize;
    };
    // Header 32 bytes, then 29 basic, 30 mapped and 5 barcode bytes per record.
    const Case cases[] = {
        {"empty index, all bits", 0x0007, 0, 32},
        {"one record, basic only", 0x0000, 1, 32 + 29},
        {"one record, mapped", 0x0001, 1, 32 + 29 + 30},
        {"one record, barcodes", 0x0004, 1, 32 + 29 + 5},
        {"one record, references", 0x0002, 1, 32 + 29 + 4 + 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZviRawData index;
        index.sections_ = c.sections;
        index.numReads_ = c.numReads;
        index.referenceData_.entries_ = {ZviReferenceEntry{ZviReferenceEntry::UNMAPPED_ID, 0, 1}};
        for (uint32_t i = 0; i < c.numReads; ++i) {
            index.basicData_.AddRow({});
            index.mappedData_.AddRow({});
            index.barcodeData_.AddRow({});
        }
        const auto file = dir.File("case.zvi");
        ZviIndexIO::Save(index, file);
        const auto content = ReadGzipFile(file);
        EXPECT_EQ(content.size(), c.contentSize);
        EXPECT_EQ(content.substr(8, 2), std::string(reinterpret_cast<const char*>(&c.sections), 2));

        const auto loaded = ZviIndexIO::Load(file);
        EXPECT_EQ(loaded.sections_, c.sections);
        EXPECT_EQ(loaded.numReads_, c.numReads);
        EXPECT_EQ(loaded.basicData_.rgId_.size(), c.numReads);
        EXPECT_EQ(loaded.mappedData_.tId_.size(), (c.sections & MAPPED) ? c.numReads : 0u);
        EXPECT_EQ(loaded.barcodeData_.bc_qual_.size(), (c.sections & BARCODE) ? c.numReads : 0u);
    }
}

TEST(ZviIndexIO, SeventyThousandRowsSaveAndLoadBackEqual)
{
    TempDir dir;
    const auto file = dir.File("big.bam.zvi");
    const auto index = RandomIndex(70000, 7);
    ZviIndexIO::Save(index, file);

    const ZviRawData loaded{file};
    EXPECT_EQ(loaded.numReads_, 70000u);
    EXPECT_EQ(loaded.filename_, file);
    EXPECT_EQ(loaded.basicData_.fileNumber_.size(), 0u);
    EXPECT_EQ(loaded, AsStored(index, file));
    // Load by name gives an index that does not remember the name.
    EXPECT_EQ(ZviIndexIO::Load(file), AsStored(index));
}

TEST(ZviIndexIO, LoadTakesAnyVersionAndReadsNothingAfterAnEmptyHeader)
{
    TempDir dir;
    const auto file = dir.File("x.zvi");
    // An empty index may still carry a reference section; it is not read.
    WriteBgzfFile(file, ByteImage{}.Header(0x00010000, 0x0002, 0).Put<uint32_t>(1).Put<uint32_t>(0).Bytes());
    const auto index = ZviIndexIO::Load(file);
    EXPECT_EQ(index.version_, 0x00010000u);
    EXPECT_EQ(index.sections_, 0x0002u);
    EXPECT_EQ(index.numReads_, 0u);
    EXPECT_TRUE(index.referenceData_.entries_.empty());
    EXPECT_TRUE(index.basicData_.rgId_.empty());
}

TEST(ZviIndexIO, LoadAcceptsTheExtensionInAnyCase)
{
    TempDir dir;
    const auto file = dir.File("x.bam.ZvI");
    WriteBgzfFile(file, ByteImage{}.Header(0x00030002, 0, 0).Bytes());
    EXPECT_NO_THROW(ZviIndexIO::Load(file));
}

TEST(ZviIndexIO, LoadRejectsBadFilesNamingTheFile)
{
    TempDir dir;
    const auto full = TwoRowIndexBytes();
    struct Case
    {
        const char* name;
        std::string content;
        std::string message;
    };
    const Case cases[] = {
        {"empty file", "", "expected ZVI file, found unknown format instead"},
        {"other format", "BAM\x01" + full.substr(4), "expected ZVI file, found unknown format instead"},
        {"header cut after the magic", full.substr(0, 12), "truncated ZVI file: header ends early"},
        {"header cut in the reserved bytes", full.substr(0, 31), "truncated ZVI file: header ends early"},
        {"file ends halfway through a column", full.substr(0, 32 + 8 + 4),
         "truncated ZVI file: expected 2 records in BasicData.qStart field, but the file ends after 1"},
        {"file ends before the barcodes", full.substr(0, full.size() - 10),
         "truncated ZVI file: expected 2 records in BarcodeData.bc_forward field, but the file ends after 0"},
        {"file ends inside the reference entries", full.substr(0, 32 + 58 + 60 + 4 + 20),
         "truncated ZVI file: expected 9 records in ReferenceData.entries field, but the file ends after 5"},
        {"record count larger than the data",
         ByteImage{}.Header(0x00030002, 0, 0xFFFFFFFF).Bytes() + std::string(100, '\0'),
         "truncated ZVI file: expected 4294967295 records in BasicData.rgId field, but the file ends after "
         "25"},
        {"record count smaller than the data",
         ByteImage{}.Header(0x00030002, 0, 1).Bytes() + full.substr(32, 2 * 29),
         "ZVI index error: data after the last section (the record count or section bits are wrong)"},
        {"unknown section bit", ByteImage{}.Header(0x00030002, 0x0008, 0).Bytes(),
         "ZVI index error: unknown section bits 0x0008"},
        {"reference entry beyond the rows",
         full.substr(0, 32 + 58 + 60 + 4) +
             ByteImage{}.Put<uint32_t>(0).Put<uint32_t>(1).Put<uint32_t>(3).Bytes() +
             full.substr(32 + 58 + 60 + 4 + 12),
         "ZVI index error: reference entry 0 covers rows 1 to 3 of 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir.File("bad.bam.zvi");
        WriteBgzfFile(file, c.content);
        EXPECT_EQ(ErrorOf([&] { ZviRawData{file}; }), c.message + " (" + file + ")");
    }
}

TEST(ZviIndexIO, LoadRejectsNamesAndMissingFiles)
{
    TempDir dir;
    for (const std::string name : {"x.zvi.gz", "zvi", "x.bai"}) {
        EXPECT_EQ(ErrorOf([&] { ZviIndexIO::Load(name); }), "unsupported file extension on " + name);
    }
    const auto missing = dir.File("missing.zvi");
    EXPECT_EQ(ErrorOf([&] { ZviIndexIO::Load(missing); }),
              "could not open ZVI file: " + missing + "for reading");
}

TEST(ZviIndexIO, FailedLoadLeavesTheTargetAsItWas)
{
    TempDir dir;
    const auto file = dir.File("cut.zvi");
    WriteBgzfFile(file, TwoRowIndexBytes().substr(0, 100));
    auto index = TwoRowIndex();
    EXPECT_THROW(ZviIndexIO::Load(index, file), std::runtime_error);
    EXPECT_EQ(index, TwoRowIndex());
}

TEST(ZviIndexIO, SaveChecksColumnsBeforeCreatingTheFile)
{
    TempDir dir;
    const auto file = dir.File("short.zvi");
    auto index = TwoRowIndex();
    index.barcodeData_.bc_qual_.pop_back();
    EXPECT_EQ(ErrorOf([&] { ZviIndexIO::Save(index, file); }),
              "ZVI index error: expected 2 records in BarcodeData.bc_qual field, but found 1 instead");
    EXPECT_FALSE(std::filesystem::exists(file));

    // Columns of sections not marked present are not written and not checked.
    index.sections_ = MAPPED;
    EXPECT_NO_THROW(ZviIndexIO::Save(index, file));

    const auto noDir = dir.File("no/such/dir.zvi");
    EXPECT_EQ(ErrorOf([&] { ZviIndexIO::Save(index, noDir); }),
              "could not open ZVI file: " + noDir + "for writing (No such file or directory)");
}

// Write failures are provoked in a child process, which ends with _exit:
// htslib does not free a BGZF handle whose close fails, and that one-off loss
// on a failed save is not ours to report as a leak.
[[noreturn]] void SaveAndReport(const ZviRawData& index, const std::string& file)
{
    try {
        ZviIndexIO::Save(index, file);
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::fflush(stderr);
        _exit(std::filesystem::exists(file) ? 2 : 0);
    }
    _exit(1);
}

TEST(ZviIndexIODeathTest, SaveReportsWriteAndCloseFailures)
{
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // A device is never removed: exit code 2 is expected here.
    EXPECT_EXIT(SaveAndReport(RandomIndex(70000, 1), "/dev/full"), ::testing::ExitedWithCode(2),
                "could not write ZVI file: /dev/full \\(No space left on device\\)");
    EXPECT_EXIT(SaveAndReport(ZviRawData{}, "/dev/full"), ::testing::ExitedWithCode(2),
                "could not close ZVI file: /dev/full \\(No space left on device\\)");
}

// A file size limit makes the disk "full" after 64 KiB.
[[noreturn]] void SaveUnderFileSizeLimit(const std::string& file)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{65536, 65536};
    setrlimit(RLIMIT_FSIZE, &limit);
    SaveAndReport(RandomIndex(70000, 2), file);
}

TEST(ZviIndexIODeathTest, SaveRemovesAPartlyWrittenFile)
{
    TempDir dir;
    const auto file = dir.File("partial.zvi");
    EXPECT_EXIT(SaveUnderFileSizeLimit(file), ::testing::ExitedWithCode(0),
                "could not write ZVI file: " + file + " \\(File too large\\)");
}

TEST(ZviIndexIO, IndexesOfSeveralFilesJoinInFileOrder)
{
    TempDir dir;
    auto first = RandomIndex(3, 11);
    first.sections_ = MAPPED | REFERENCE;
    auto second = RandomIndex(2, 12);
    second.sections_ = BARCODE;
    const auto a = dir.File("a.bam.zvi");
    const auto b = dir.File("b.bam.zvi");
    const auto empty = dir.File("empty.bam.zvi");
    ZviIndexIO::Save(first, a);
    ZviIndexIO::Save(second, b);
    ZviIndexIO::Save(ZviRawData{}, empty);

    ZviRawData joined;
    ZviIndexIO::LoadFromIndexFiles(joined, {a, empty, b});
    EXPECT_EQ(joined.numReads_, 5u);
    EXPECT_EQ(joined.sections_, MAPPED | BARCODE);
    EXPECT_TRUE(joined.referenceData_.entries_.empty());
    EXPECT_EQ(joined.basicData_.fileNumber_, (std::vector<uint16_t>{0, 0, 0, 2, 2}));
    EXPECT_EQ(joined.basicData_.holeNumber_, (std::vector<int32_t>{0, 1, 2, 0, 1}));
    EXPECT_EQ(joined.basicData_.fileOffset_[3], second.basicData_.fileOffset_[0]);
    // The first file has no barcodes, the second is unmapped.
    EXPECT_EQ(joined.barcodeData_.bc_forward_,
              (std::vector<int16_t>{-1, -1, -1, second.barcodeData_.bc_forward_[0],
                                    second.barcodeData_.bc_forward_[1]}));
    EXPECT_EQ(joined.barcodeData_.bc_qual_[0], -1);
    EXPECT_EQ(joined.mappedData_.tId_[0], first.mappedData_.tId_[0]);
    EXPECT_EQ(joined.mappedData_.tId_[4], -1);
    EXPECT_EQ(joined.mappedData_.aEnd_[4], 0xFFFFFFFFu);
    EXPECT_EQ(joined.mappedData_.nMM_[4], 0u);
    EXPECT_EQ(joined.mappedData_.mapQV_[4], 255);

    ZviRawData none;
    ZviIndexIO::LoadFromIndexFiles(none, {});
    EXPECT_EQ(none.numReads_, 0u);
    EXPECT_EQ(none.sections_, MAPPED | BARCODE);

    const auto missing = dir.File("missing.bam.zvi");
    EXPECT_EQ(ErrorOf([&] {
                  ZviIndexIO::LoadFromIndexFiles(none, {a, missing});
              }),
              "could not open ZVI file: " + missing + "for reading");
    EXPECT_EQ(none.numReads_, 0u);
}
