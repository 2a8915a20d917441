/*
 * Builds packets with predictable content, wraps them into ZMW results, sets up a writer over a
 * temporary directory and reads back what was written. MakeZmw calls MakePacket for each letter
 * and then MakeResult. A test can change the WriterSetup members before Make hands them to the
 * writer; Files and StagedPath look at the disk afresh on each call. The Sam helpers split the
 * text that samtools prints, while Gunzip unpacks gzip files through zlib.
 */
#include "tests/postprimary/bam/ResultWriterFixture.h"

#include <zlib.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "bam/record/BamRecordImpl.h"
#include "bam/record/LocalContextFlags.h"
#include "tests/support/RunCommand.h"

namespace Zelvor::Test {

ResultPacket MakePacket(RegionLabelType type, int32_t hole, int32_t begin, int32_t end, bool isControl)
{
    static const std::string acgt = "ACGTTGCA";
    ResultPacket packet;
    packet.type = type;
    packet.zmwNumber = hole;
    packet.startIndex = begin;
    packet.isControl = isControl;
    packet.name = std::string(testMovie) + "/" + std::to_string(hole) + "/" + std::to_string(begin) + "_" +
                  std::to_string(end);
    // Bases and qualities depend only on the position in the read, so packets laid end to end join
    // into one seamless sequence. Position 10 gives base index 10 % 8 = 2, a G, and quality 10 +
    // 10 % 30 = 20. With end not above begin the packet stays empty.
    for (int32_t i = begin; i < end; ++i) {
        packet.bases += acgt[static_cast<size_t>(i) % acgt.size()];
        packet.qualities += static_cast<char>('!' + 10 + i % 30);
    }
    packet.length = packet.bases.size();

    auto& impl = packet.record.Impl();
    impl.Name(packet.name);
    impl.SetSequenceAndQualities(packet.bases, packet.qualities);
    impl.AddTag("zm", BAM::Tag(hole));
    impl.AddTag("qs", BAM::Tag(begin));
    impl.AddTag("qe", BAM::Tag(end));
    impl.AddTag("rq", BAM::Tag(0.8f));
    if (type == RegionLabelType::INSERT || type == RegionLabelType::FILTERED) {
        impl.AddTag("cx", BAM::Tag(static_cast<uint8_t>(BAM::LocalContextFlags::ADAPTER_BEFORE |
                                                        BAM::LocalContextFlags::ADAPTER_AFTER)));
    }
    return packet;
}

ComplexResult MakeResult(std::vector<ResultPacket>&& packets)
{
    // The HQ region is fixed at 100 bases and does not follow the packets. The closing false
    // leaves the subread metrics unset.
    const Primary::RegionLabel hq(0, 100, 0.0, 0, RegionLabelType::HQREGION);
    Primary::Postprimary::ZmwMetrics metrics(hq, {}, Primary::Postprimary::ProductivityInfo{},
                                             Primary::Postprimary::ControlMetrics{}, false);
    return ComplexResult(std::move(packets), std::move(metrics));
}

ComplexResult MakeZmw(int32_t hole, const std::string& letters, bool isControl)
{
    std::vector<ResultPacket> packets;
    int32_t begin = 0;
    for (char letter : letters) {
        // The letter is cast to the enum as it is, so it has to be the character value of a
        // RegionLabelType. Two letters give the spans 0_10 and 10_20; an empty string gives no
        // packets.
        packets.push_back(MakePacket(static_cast<RegionLabelType>(letter), hole, begin, begin + 10, isControl));
        begin += 10;
    }
    return MakeResult(std::move(packets));
}

WriterSetup::WriterSetup() : rmd(std::make_shared<RuntimeMetaData>())
{
    const char* argv[] = {"morvane"};
    params = std::make_unique<UserParameters>(1, argv);
    params->polymeraseReadMode = false;
    params->outputPrefix = dir.File("run1");
    params->threads = 1;
    params->bamThreads = 1;
    rmd->movieName = testMovie;
    header.chipLayoutName_ = "OstrEL_4.0_KBX2";
    header.frameRateHz_ = 80.0;
    header.basecallerVersion_ = "5.0.0";
    BAM::ProgramInfo own;
    own.Id("trellan_1").Name("trellan").Version("1.2.3").CommandLine("morvane -o run1 in.bam in.scraps.bam");
    programs.push_back(own);
}

std::unique_ptr<ResultWriter> WriterSetup::Make(std::unique_ptr<Primary::Postprimary::ChipStatsSink> stats)
{
    // Derived from the pointer, so the flag and the sink handed over cannot disagree.
    const bool withStats = stats != nullptr;
    return std::make_unique<ResultWriter>(params.get(), rmd, header, programs, withStats, std::move(stats));
}

std::vector<std::string> WriterSetup::Files() const
{
    std::vector<std::string> names;
    const std::string staging = std::filesystem::path(params->outputPrefix).filename().string() + ".staging.";
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        // rfind from position 0 is a starts-with test. The staging folder is replaced by its
        // contents, so an empty one leaves no name in the list.
        if (name.rfind(staging, 0) == 0 && entry.is_directory()) {
            for (const auto& staged : std::filesystem::directory_iterator(entry.path()))
                names.push_back("staging/" + staged.path().filename().string());
        } else {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string WriterSetup::StagedPath(const std::string& suffix) const
{
    const std::filesystem::path prefix(params->outputPrefix);
    const std::string staging = prefix.filename().string() + ".staging.";
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        if (entry.path().filename().string().rfind(staging, 0) == 0)
            return (entry.path() / (prefix.filename().string() + suffix)).string();
    }
    return "";
}

std::string SamtoolsView(const std::string& bamFile, bool headerOnly)
{
    // --no-PG stops samtools from adding a @PG line of its own to the header it prints.
    std::vector<std::string> args{"view", "--no-PG"};
    if (headerOnly) args.push_back("-H");
    args.push_back(bamFile);
    const auto result = RunCommand(SAMTOOLS_EXECUTABLE, args);
    if (result.exitStatus != 0) throw std::runtime_error("samtools view failed: " + result.err);
    return result.out;
}

std::vector<std::string> SamLines(const std::string& bamFile)
{
    std::vector<std::string> lines;
    std::istringstream in(SamtoolsView(bamFile));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string SamColumn(const std::string& samLine, size_t column)
{
    std::istringstream in(samLine);
    std::string field;
    for (size_t i = 0; std::getline(in, field, '\t'); ++i) {
        if (i == column) return field;
    }
    return {};
}

std::string SamTag(const std::string& samLine, const std::string& tagName)
{
    std::istringstream in(samLine);
    std::string field;
    for (size_t i = 0; std::getline(in, field, '\t'); ++i) {
        // A SAM line has 11 mandatory columns, so tags start at index 11 and a read name with the
        // same beginning cannot match. Three characters are compared, which requires a two-letter
        // name; the whole field, such as zm:i:7, is returned.
        if (i >= 11 && field.compare(0, 3, tagName + ":") == 0) return field;
    }
    return {};
}

std::string Gunzip(const std::string& path)
{
    gzFile gz = gzopen(path.c_str(), "rb");
    if (gz == nullptr) throw std::runtime_error("cannot open " + path);
    std::string text;
    char buffer[65536];
    // Declared outside the loop because its last value tells the end of the data, 0, from an
    // error, below 0; that is checked after gzclose so the handle is released either way.
    int n = 0;
    while ((n = gzread(gz, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    gzclose(gz);
    if (n < 0) throw std::runtime_error("cannot decompress " + path);
    return text;
}

}  // namespace Zelvor::Test
