#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bam/record/Frames.h"
#include "bam/record/StringUtilities.h"
#include "tests/e2e/DamagedInputs.h"
#include "tests/e2e/EndToEndFixture.h"

using namespace Zelvor::Test;

namespace {

// One aux field of a SAM line: its name, type letter ('B' arrays with their
// element type) and its values as text.
struct Field
{
    std::string name;
    std::string type;  // "i", "Z", "B:S", ...
    std::vector<std::string> values;
};

Field ParseField(const std::string& text)
{
    Field field;
    field.name = text.substr(0, 2);
    if (text[3] == 'B') {
        field.type = text.substr(3, 3);
        const auto parts = Zelvor::BAM::Split(text.substr(7), ',');
        field.values.assign(parts.begin(), parts.end());
    } else {
        field.type = text.substr(3, 1);
        field.values = {text.substr(5)};
    }
    return field;
}

std::string FieldText(const Field& field)
{
    if (field.type.size() == 1) return field.name + ":" + field.type + ":" + field.values.at(0);
    std::string text = field.name + ":" + field.type;
    for (const auto& value : field.values) text += "," + value;
    return text;
}

// What an edit sees of a record: its hole number and first base, and its
// aux fields, which it may change, add to or remove from (an empty name).
struct Record
{
    int64_t holeNumber = 0;
    int64_t queryStart = 0;
    std::vector<Field> fields;

    Field* Find(const std::string& name)
    {
        for (auto& field : fields)
            if (field.name == name) return &field;
        return nullptr;
    }
};

using RecordEdit = std::function<void(Record&)>;

std::vector<std::string> EditRecords(std::vector<std::string> lines, const RecordEdit& edit)
{
    for (auto& line : lines) {
        const auto columns = Zelvor::BAM::Split(line, '\t');
        Record record;
        for (size_t k = 11; k < columns.size(); ++k) record.fields.push_back(ParseField(columns[k]));
        record.holeNumber = std::stoll(record.Find("zm")->values.at(0));
        record.queryStart = std::stoll(record.Find("qs")->values.at(0));
        edit(record);
        std::string text;
        for (size_t k = 0; k < 11; ++k) text += columns[k] + "\t";
        for (const auto& field : record.fields)
            if (!field.name.empty()) text += FieldText(field) + "\t";
        text.pop_back();
        line = text;
    }
    return lines;
}

// A value of a long-tailed distribution for the base at read position p:
// the stored value mostly, now and then one of the counts that 8 bits
// cannot hold, up to the largest 16-bit count.
std::string TailValue(const std::string& stored, int64_t p)
{
    static const std::vector<std::string> tail = {"256",   "300",   "952", "953", "1000", "4095",
                                                  "65534", "65535", "0",   "63",  "64",   "255"};
    const auto hash = static_cast<uint64_t>(p) * 2654435761u;
    if ((hash >> 8) % 4 != 0) return stored;
    return tail[(hash >> 16) % tail.size()];
}

struct ValuesCase
{
    std::string what;
    std::vector<std::string> simulation;
    std::function<std::string(std::string)> header;
    RecordEdit records;
    // Expected in the description of the output read groups, and not.
    std::vector<std::string> declared;
    std::vector<std::string> undeclared;
};

std::string DescriptionOf(const std::string& bam)
{
    const auto view = RunCommand(SAMTOOLS_EXECUTABLE, {"view", "-H", bam});
    for (const auto& line : Zelvor::BAM::Split(view.out, '\n'))
        if (line.rfind("@RG", 0) == 0) return line;
    return {};
}

// The values of one tag over the whole read, and the element types it
// was stored in, piece after piece.
std::pair<std::vector<std::string>, std::set<char>> Whole(const RawZmw& zmw, const std::string& tag)
{
    std::pair<std::vector<std::string>, std::set<char>> whole;
    for (const auto& piece : zmw.pieces) {
        const auto it = piece.values.find(tag);
        if (it == piece.values.end()) continue;
        whole.first.insert(whole.first.end(), it->second.begin(), it->second.end());
        whole.second.insert(piece.types.at(tag));
    }
    return whole;
}

}  // namespace

// Runs made outside the project's simulator conventions: frame counts at
// base level, CodecV1 codes at pulse level, pulse-level records without ip,
// photon levels in 32 bits. Each per-base and per-pulse tag of every ZMW
// comes back value for value and in the element type it came in, with and
// without calling adapters, and the output header declares what the records
// hold.
TEST(ValuesKept, EveryTagComesBackValueForValueAndTypeForType)
{
    const auto frameCounts = [](Record& r) {
        for (const char* name : {"ip", "pw"}) {
            Field* field = r.Find(name);
            field->type = "B:S";
            for (size_t i = 0; i < field->values.size(); ++i)
                field->values[i] = TailValue(field->values[i], r.queryStart + static_cast<int64_t>(i) +
                                                                   (field->name == "pw" ? 7919 : 0));
        }
    };
    const auto everyCode = [](Record& r) {
        Field* field = r.Find("ip");
        for (size_t i = 0; i < field->values.size(); i += 5)
            field->values[i] = std::to_string((r.queryStart + static_cast<int64_t>(i)) % 256);
    };
    const auto withoutIpd = [](const std::function<bool(int64_t)>& which) {
        return [which](Record& r) {
            if (which(r.holeNumber)) r.Find("ip")->name.clear();
        };
    };
    const auto widePhotons = [](Record& r) {
        if (r.holeNumber % 3 != 0) return;
        for (const char* name : {"pa", "pm", "ps", "pi"}) {
            Field* field = r.Find(name);
            field->type = "B:I";
            for (size_t i = 0; i < field->values.size(); ++i) {
                const uint64_t k = static_cast<uint64_t>(r.queryStart) + i;
                field->values[i] = k % 11 == 0
                                       ? std::to_string(4294967295u - k)
                                       : std::to_string(std::stoull(field->values[i]) * 65537u + k % 7);
            }
        }
    };
    const std::vector<std::string> pulseFeatures = {"PulseCall=pc", "PulseExclusion=pe", "PrePulseFrames=pd",
                                                    "PulseCallWidth=px", "StartFrame=sf"};
    const auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<ValuesCase> cases = {
        {"frame counts at base level",
         {"--zmws", "40", "--seed", "41", "--baseQVs"},
         [](std::string h) {
             return Replace(Replace(h, "Ipd:CodecV1", "Ipd:Frames"), "PulseWidth:CodecV1",
                            "PulseWidth:Frames");
         },
         frameCounts,
         {"Ipd:Frames=ip", "PulseWidth:Frames=pw"},
         {":CodecV1", "PulseCall", "PulseExclusion", "PrePulseFrames", "StartFrame"}},
        {"CodecV1 codes at pulse level",
         {"--zmws", "40", "--seed", "42", "--pulses"},
         Same,
         everyCode,
         plus({"Ipd:CodecV1=ip", "PulseWidth:CodecV1=pw"}, pulseFeatures),
         {":Frames"}},
        {"pulse level without ip",
         {"--zmws", "40", "--seed", "43", "--pulses", "--losslessFrames"},
         [](std::string h) { return Replace(h, "Ipd:Frames=ip;", ""); },
         withoutIpd([](int64_t) { return true; }),
         plus({"PulseWidth:Frames=pw"}, pulseFeatures),
         {"Ipd:"}},
        {"pulse level, some ZMWs without ip",
         {"--zmws", "40", "--seed", "44", "--pulses", "--losslessFrames", "--baseQVs"},
         Same,
         withoutIpd([](int64_t hole) { return hole % 7 == 3; }),
         plus({"Ipd:Frames=ip", "PulseWidth:Frames=pw"}, pulseFeatures),
         {":CodecV1"}},
        {"photon levels in 32 bits",
         {"--zmws", "40", "--seed", "45", "--pulses", "--losslessFrames"},
         Same,
         widePhotons,
         plus({"PkMid=pm", "PkMean=pa", "PkMid2=pi", "PkMean2=ps"}, pulseFeatures),
         {":CodecV1"}},
    };

    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto simulated = Simulate(dir, "sim" + c.simulation[3], c.simulation);
        const std::string primary = dir.File("in" + c.simulation[3] + ".subreads.bam");
        const std::string scraps = dir.File("in" + c.simulation[3] + ".scraps.bam");
        const auto edit = [&c](std::vector<std::string> lines) {
            return EditRecords(std::move(lines), c.records);
        };
        RewriteBam(simulated.primary, primary, c.header, edit);
        RewriteBam(simulated.scraps, scraps, c.header, edit);
        const auto in = ReadZmws(primary, scraps);
        ASSERT_EQ(in.size(), 40u);

        for (const bool callAdapters : {false, true}) {
            SCOPED_TRACE(callAdapters ? "adapters called" : "adapters of the input");
            const std::string prefix = dir.File("out" + c.simulation[3] + (callAdapters ? "a" : ""));
            std::vector<std::string> args = {"-o", prefix, "--silent", "-j", "2"};
            if (callAdapters) args.insert(args.end(), {"--adapters", simulated.adapters});
            args.insert(args.end(), {primary, scraps});
            const auto r = Morvane(args);
            ASSERT_EQ(r.exitStatus, 0) << r.err;

            const std::string outPrimary = prefix + ".subreads.bam";
            const std::string outScraps = prefix + ".scraps.bam";
            for (const auto& bam : {outPrimary, outScraps}) {
                const std::string description = DescriptionOf(bam);
                for (const auto& text : c.declared)
                    EXPECT_NE(description.find(text), std::string::npos) << text;
                for (const auto& text : c.undeclared)
                    EXPECT_EQ(description.find(text), std::string::npos) << text;
            }

            const auto out = ReadZmws(outPrimary, outScraps);
            ASSERT_EQ(out.size(), in.size());
            int failures = 0;
            for (size_t i = 0; i < in.size() && failures < 3; ++i) {
                SCOPED_TRACE("ZMW " + std::to_string(in[i].holeNumber));
                ASSERT_EQ(in[i].holeNumber, out[i].holeNumber);
                for (const auto& tag : readTags) {
                    const auto [valuesIn, typesIn] = Whole(in[i], tag);
                    const auto [valuesOut, typesOut] = Whole(out[i], tag);
                    EXPECT_EQ(valuesOut, valuesIn) << "tag " << tag;
                    EXPECT_EQ(typesOut, typesIn) << "tag " << tag;
                    failures += valuesOut != valuesIn || typesOut != typesIn;
                }
            }
        }
    }
}

// Two values are written anew rather than carried. The read accuracy (rq)
// of every record of a ZMW is made from its SNRs: 0.8 when the smallest is
// at least 3.75, else 0.0, whatever rq the input held. The pulse frames pd
// and px are written as 16-bit frame counts: stored as 8-bit CodecV1 codes,
// each comes out as the count its code stands for.
TEST(ValuesKept, ReadAccuracyAndPulseFramesAreWrittenAnew)
{
    TempDir dir;
    const auto simulated = Simulate(dir, "sim", {"--zmws", "12", "--seed", "46", "--pulses"});
    // ZMWs whose hole number is a multiple of three get an SNR just below
    // 3.75, the others one just at it; every record an rq of its own, or none.
    const auto lowSnr = [](int64_t hole) { return hole % 3 == 0; };
    const auto edit = [&lowSnr](Record& r) {
        r.Find("sn")->values = lowSnr(r.holeNumber) ? std::vector<std::string>{"9", "9", "3.74", "9"}
                                                    : std::vector<std::string>{"3.75", "9", "9", "9"};
        if (Field* rq = r.Find("rq")) rq->name.clear();
        if (r.holeNumber % 2 == 0) r.fields.push_back({"rq", "f", {"0.95"}});
        for (const char* name : {"pd", "px"}) {
            Field* field = r.Find(name);
            field->type = "B:C";
            for (auto& value : field->values) value = std::to_string(std::stoul(value) % 256);
        }
    };
    const std::string primary = dir.File("codes.subreads.bam");
    const std::string scraps = dir.File("codes.scraps.bam");
    const auto editAll = [&edit](std::vector<std::string> lines) { return EditRecords(std::move(lines), edit); };
    RewriteBam(simulated.primary, primary, Same, editAll);
    RewriteBam(simulated.scraps, scraps, Same, editAll);
    const auto in = ReadZmws(primary, scraps);

    const std::string prefix = dir.File("out");
    const auto r = Morvane({"-o", prefix, "--silent", primary, scraps});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const auto out = ReadZmws(prefix + ".subreads.bam", prefix + ".scraps.bam");
    ASSERT_EQ(out.size(), in.size());
    bool both = false;
    for (size_t i = 0; i < in.size(); ++i) {
        SCOPED_TRACE("ZMW " + std::to_string(in[i].holeNumber));
        both = both || !lowSnr(in[i].holeNumber);
        for (const auto& piece : out[i].pieces) {
            EXPECT_EQ(piece.values.at("rq"),
                      std::vector<std::string>{lowSnr(out[i].holeNumber) ? "0.000000" : "0.800000"})
                << piece.name;
        }
        for (const std::string tag : {"pd", "px"}) {
            const auto [codes, typesIn] = Whole(in[i], tag);
            const auto [frames, typesOut] = Whole(out[i], tag);
            EXPECT_EQ(typesIn, std::set<char>{'C'});
            EXPECT_EQ(typesOut, std::set<char>{'S'}) << tag;
            ASSERT_EQ(frames.size(), codes.size()) << tag;
            for (size_t k = 0; k < codes.size(); ++k) {
                const auto code = static_cast<uint8_t>(std::stoul(codes[k]));
                ASSERT_EQ(frames[k], std::to_string(Zelvor::BAM::Frames::DecodeOne(code))) << tag << " " << k;
            }
        }
    }
    EXPECT_TRUE(both);
}

// Tags of other programs are left out of the outputs, and the run says so
// once: one WARNING on standard error and in the log, naming each tag and
// how many input records held it, the same at any thread count. The records
// come out as those of the input without the tags.
TEST(ValuesKept, TagsNotCarriedAreLeftOutWithOneWarning)
{
    TempDir dir;
    const std::string d = dir.Path().string();
    const auto input = Simulate(dir, "in", {"--zmws", "8", "--seed", "5", "--controlFraction", "0.3"});
    SamText primary = ReadSam(input.primary);
    SamText scraps = ReadSam(input.scraps);
    for (auto& line : primary.records) line += "\tXY:Z:other program";
    scraps.records.front() += "\txa:i:7";
    size_t controls = 0;
    for (auto& line : scraps.records) {
        if (line.find("\tsz:A:C") == std::string::npos) continue;
        line += "\tcm:Z:note";
        ++controls;
    }
    ASSERT_GT(controls, 0u) << "the simulated run has no control ZMW";
    const std::string primaryPath = d + "/tagged.subreads.bam";
    const std::string scrapsPath = d + "/tagged.scraps.bam";
    WriteSam(primaryPath, primary);
    WriteSam(scrapsPath, scraps);
    const auto records = [](size_t n) { return std::to_string(n) + (n == 1 ? " record" : " records"); };
    const std::string warning =
        "Tags the outputs do not carry were left out: XY (" + records(primary.records.size()) + "), cm (" +
        records(controls) +
        "), xa (1 record). The outputs carry the per-base and per-pulse data and zm, qs, "
        "qe, RG, np, cx, sc, sz, sn, bc, bq and rq (see the README)";

    const std::string plain = d + "/plain";
    ASSERT_EQ(Morvane({"-o", plain, "--silent", input.primary, input.scraps}).exitStatus, 0);
    const auto plainRun = Morvane({"-o", plain + "-again", "--silent", input.primary, input.scraps});
    ASSERT_EQ(plainRun.exitStatus, 0);
    EXPECT_EQ(plainRun.err.find("WARNING"), std::string::npos) << plainRun.err;
    for (const std::string threads : {"1", "4"}) {
        SCOPED_TRACE("-j " + threads);
        const std::string out = d + "/tagged-j" + threads;
        const auto r = Morvane({"-o", out, "--silent", "-j", threads, primaryPath, scrapsPath});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.err, "WARNING: " + warning + "\n");
        const auto messages = LogMessages(out + ".trellan_1.log");
        EXPECT_EQ(std::count(messages.begin(), messages.end(), warning), 1);
        for (const std::string kind : {".subreads.bam", ".scraps.bam"}) {
            EXPECT_EQ(ReadSam(out + kind).records, ReadSam(plain + kind).records) << kind;
        }
    }
}

// The frame rate comes back as the input states it. An input that states
// none, or an empty one, gets none in the outputs: the "unknown" value of
// the run facts is no rate.
TEST(ValuesKept, FrameRateComesBackAsTheInputStatesIt)
{
    TempDir dir;
    const std::string d = dir.Path().string();
    const auto input = Simulate(dir, "in", {"--zmws", "3", "--seed", "5"});
    const std::string rate = "FRAMERATEHZ=100";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"as simulated", rate},
        {"left out", ""},
        {"empty", "FRAMERATEHZ="},
    };
    for (const auto& [what, item] : cases) {
        SCOPED_TRACE(what);
        const std::string folder = d + "/" + what.substr(0, what.find(' '));
        std::filesystem::create_directories(folder);
        const auto edit = [&item = item](std::string header) {
            return item.empty() ? Replace(header, ";" + std::string{"FRAMERATEHZ=100"}, "")
                                : Replace(header, "FRAMERATEHZ=100", item);
        };
        RewriteBam(input.primary, folder + "/movie.subreads.bam", edit, SameRecords);
        RewriteBam(input.scraps, folder + "/movie.scraps.bam", edit, SameRecords);
        const auto r = Morvane({"-o", folder + "/out", "--silent", folder + "/movie.subreads.bam",
                                folder + "/movie.scraps.bam"});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        for (const std::string kind : {".subreads.bam", ".scraps.bam"}) {
            const std::string header = ReadSam(folder + "/out" + kind).header;
            const size_t at = header.find("FRAMERATEHZ");
            if (item == rate) {
                EXPECT_NE(header.find(";FRAMERATEHZ=100.000000"), std::string::npos) << header;
            } else {
                EXPECT_EQ(at, std::string::npos) << header;
            }
        }
    }
}

// A run whose records carry no QUAL at all but their substitution qualities
// gets those as QUAL, record by record; the bases and every tag come back as
// from the same run with QUAL.
TEST(ValuesKept, AnInputWithoutQualGetsItsSubstitutionQualitiesAsQual)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "12", "--seed", "45", "--baseQVs"});
    const auto withoutQual = [](std::vector<std::string> lines) {
        for (auto& line : lines) {
            size_t begin = 0;
            for (int column = 0; column < 10; ++column) begin = line.find('\t', begin) + 1;
            line.replace(begin, line.find('\t', begin) - begin, "*");
        }
        return lines;
    };
    const std::string primary = dir.File("noqual.subreads.bam");
    const std::string scraps = dir.File("noqual.scraps.bam");
    RewriteBam(input.primary, primary, Same, withoutQual);
    RewriteBam(input.scraps, scraps, Same, withoutQual);

    for (const std::vector<std::string>& adapters :
         {std::vector<std::string>{}, std::vector<std::string>{"--adapters", input.adapters}}) {
        SCOPED_TRACE(adapters.empty() ? "the input's adapter calls kept" : "adapters called");
        const std::string prefix = dir.File(adapters.empty() ? "kept" : "called");
        std::vector<std::string> args = {"-o", prefix, "--silent", primary, scraps};
        args.insert(args.end(), adapters.begin(), adapters.end());
        const auto r = Morvane(args);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        size_t records = 0;
        for (const auto& zmw : ReadZmws(prefix + ".subreads.bam", prefix + ".scraps.bam")) {
            for (const auto& piece : zmw.pieces) {
                std::string sq;
                for (const auto& value : piece.values.at("sq")) sq += value;
                EXPECT_EQ(piece.qualities, sq) << piece.name;
                EXPECT_EQ(piece.qualities.size(), piece.bases.size()) << piece.name;
                ++records;
            }
        }
        EXPECT_GT(records, 0u);
    }
}
