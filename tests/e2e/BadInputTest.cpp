#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <htslib/sam.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/e2e/DamagedInputs.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/support/AddressSanitizer.h"

using namespace Zelvor::Test;

namespace {

// The SAM line without its tag `name`.
std::string WithoutTag(const std::string& line, const std::string& name)
{
    const size_t at = line.find("\t" + name + ":");
    if (at == std::string::npos) throw std::runtime_error("record lacks " + name + ": " + line);
    const size_t end = line.find('\t', at + 1);
    return line.substr(0, at) + (end == std::string::npos ? "" : line.substr(end));
}

std::string WithName(const std::string& line, const std::string& name) { return name + line.substr(line.find('\t')); }

// The hole number of a record line, from its name movie/zmw/qs_qe.
std::string HoleOf(const std::string& line)
{
    const size_t a = line.find('/');
    return line.substr(a + 1, line.find('/', a + 1) - a - 1);
}

// The SAM line with its query interval moved by `offset`: the qs and qe tags
// and the qs_qe of its name movie/zmw/qs_qe.
std::string ShiftedQuery(std::string line, const long offset)
{
    for (const std::string tag : {"qs", "qe"}) {
        const std::string key = "\t" + tag + ":i:";
        const size_t begin = line.find(key);
        if (begin == std::string::npos) throw std::runtime_error("record lacks " + tag + ": " + line);
        const size_t from = begin + key.size();
        const size_t to = std::min(line.find('\t', from), line.size());
        line.replace(from, to - from, std::to_string(std::stol(line.substr(from, to - from)) + offset));
    }
    const size_t range = line.rfind('/', line.find('\t')) + 1;
    const size_t underscore = line.find('_', range);
    const size_t nameEnd = line.find('\t');
    const long qs = std::stol(line.substr(range, underscore - range));
    const long qe = std::stol(line.substr(underscore + 1, nameEnd - underscore - 1));
    return line.replace(range, nameEnd - range,
                        std::to_string(qs + offset) + "_" + std::to_string(qe + offset));
}

// Each bad input ends the run with status 1 and a message naming the fault,
// and leaves no output under a final name.
TEST(BadInput, EndsWithAClearMessageAndNoFinalOutput)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "30", "--seed", "4"});
    const auto other = Simulate(dir, "other", {"--zmws", "30", "--seed", "9"});
    const std::string d = dir.Path().string();

    // A BAM file whose last data block is cut short, and one without its
    // end-of-file block (28 bytes).
    Truncate(input.scraps, d + "/truncated.scraps.bam", 2000);
    Truncate(input.scraps, d + "/noeof.scraps.bam", 28);
    CutInside(input.scraps, d + "/cut.scraps.bam", 3000);
    std::filesystem::copy_file(input.scraps, d + "/copy.scraps.bam");
    WriteFile(d + "/empty.fasta", "");
    WriteFile(d + "/garbage.fasta", "not a fasta file\n");
    WriteFile(d + "/bad.subreadset.xml", "<?xml version=\"1.0\"?>\n<SubreadSet><unclosed>\n");

    // The records of the first ZMW moved to the end of the file.
    RewriteBam(input.primary, d + "/unsorted.subreads.bam", Same, [](std::vector<std::string> lines) {
        const std::string first = HoleOf(lines.front());
        std::stable_partition(lines.begin(), lines.end(),
                              [&first](const std::string& line) { return HoleOf(line) != first; });
        return lines;
    });
    RewriteBam(input.primary, d + "/baddesc.subreads.bam",
               [](std::string h) { return Replace(h, "FRAMERATEHZ=100", "FRAMERATEHZ=fast"); }, SameRecords);
    // A second read group in one file that disagrees on the frame rate, and a
    // scraps file that disagrees with the primary file on the binding kit.
    RewriteBam(input.primary, d + "/tworgs.subreads.bam",
               [](std::string h) {
                   const size_t begin = h.find("@RG");
                   std::string line = h.substr(begin, h.find('\n', begin) + 1 - begin);
                   const size_t id = line.find("\tID:") + 4;
                   line.replace(id, line.find('\t', id) - id, "0000beef");
                   return h.insert(begin, Replace(line, "FRAMERATEHZ=100", "FRAMERATEHZ=80"));
               },
               SameRecords);
    RewriteBam(input.scraps, d + "/otherkit.scraps.bam",
               [](std::string h) { return Replace(h, "BINDINGKIT=", "BINDINGKIT=X"); }, SameRecords);
    // Without zm, qs or qe the values come from the record name; these names
    // cannot give them.
    const auto stripOne = [](const std::string& tag, const std::function<std::string(const std::string&)>& name) {
        return [tag, name](std::vector<std::string> lines) {
            std::string& line = lines[lines.size() / 2];
            line = WithName(WithoutTag(line, tag), name(line));
            return lines;
        };
    };
    RewriteBam(input.primary, d + "/nozm.subreads.bam", Same, stripOne("zm", [](const std::string&) { return "read7"; }));
    RewriteBam(input.primary, d + "/noqs.subreads.bam", Same,
               stripOne("qs", [](const std::string& l) { return "mz0001_260101_120000/" + HoleOf(l); }));
    RewriteBam(input.primary, d + "/noqe.subreads.bam", Same,
               stripOne("qe", [](const std::string& l) { return "mz0001_260101_120000/" + HoleOf(l) + "/0"; }));

    // Every piece moved 1.5e9 bases on: they still join, but the read's query
    // end is far beyond its bases, and it is refused before any memory is
    // sized by it. Low-quality scraps go, since a single one away from
    // position 0 is refused for that alone.
    const auto shift = [](std::vector<std::string> lines) {
        std::erase_if(lines,
                      [](const std::string& line) { return line.find("\tsc:A:L") != std::string::npos; });
        for (auto& line : lines) line = ShiftedQuery(line, 1500000000);
        return lines;
    };
    RewriteBam(input.primary, d + "/farqe.subreads.bam", Same, shift);
    RewriteBam(input.scraps, d + "/farqe.scraps.bam", Same, shift);

    WriteFile(input.prefix + "-gone.subreadset.xml",
              Replace(ReadFile(input.dataset), "ResourceId=\"movie.scraps.bam\"", "ResourceId=\"gone.scraps.bam\""));
    // A dataset that names a BAM file beside its pair, as a resource of a
    // kind no pair is made of: its records are never read.
    const std::string unread = "<zvbase:ExternalResource MetaType=\"Zelvor.SubreadFile.SubreadBamFiel\" "
                               "ResourceId=\"" + other.primary + "\"/>\n\t";
    const std::string resourcesEnd = "</zvbase:ExternalResources>\n\t<zvds:DataSetMetadata>";
    WriteFile(input.prefix + "-unread.subreadset.xml",
              Replace(ReadFile(input.dataset), resourcesEnd, unread + resourcesEnd));
    std::string deep = "<?xml version=\"1.0\"?>\n<SubreadSet>";
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    for (int i = 0; i < 100000; ++i) deep += "</a>";
    WriteFile(d + "/deep.subreadset.xml", deep + "</SubreadSet>\n");
    WriteFile(d + "/a.fofn", d + "/b.fofn\n");
    WriteFile(d + "/b.fofn", d + "/a.fofn\n");

    // Read indexes are used with a white list: one cut short, one of another run.
    for (const std::string folder : {"/zvicut", "/zvistale"}) {
        std::filesystem::create_directory(d + folder);
        for (const auto& path : {input.primary, input.scraps, input.primary + ".zvi", input.scraps + ".zvi"})
            std::filesystem::copy_file(path, d + folder + "/" + std::filesystem::path(path).filename().string());
    }
    std::filesystem::resize_file(d + "/zvicut/movie.subreads.bam.zvi",
                                 std::filesystem::file_size(input.primary + ".zvi") / 2);
    std::filesystem::copy_file(other.primary + ".zvi", d + "/zvistale/movie.subreads.bam.zvi",
                               std::filesystem::copy_options::overwrite_existing);
    const std::vector<std::string> whiteList = {"--whitelistZmwNum", "3,5,20"};
    const auto withWhiteList = [&whiteList](const std::string& folder) {
        std::vector<std::string> args = whiteList;
        args.push_back(folder + "/movie.subreads.bam");
        args.push_back(folder + "/movie.scraps.bam");
        return args;
    };

    // An output folder nobody may write to. Root writes anywhere, so as root
    // the run is made by an unprivileged user (the inputs stay readable).
    const std::string locked = d + "/locked";
    std::filesystem::create_directory(locked);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all, std::filesystem::perm_options::remove);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    std::vector<std::string> asUser;
    if (::geteuid() == 0) {
        asUser = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        std::filesystem::permissions(dir.Path(), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
    }
    WriteFile(d + "/plainfile", "");
    // A small file-size limit stands for a full disk; with compression threads
    // the failure shows when the file is finished, without them at the write.
    const std::vector<std::string> smallDisk = {"/bin/sh", "-c", "ulimit -f 64 && exec \"$@\"", "sh"};
    // A disk that fills with the main file's last block, written only when
    // the file is finished, after the smaller scraps file is complete: that
    // one must not be published alone. The limit is set in the loop below,
    // from a clean run with the very same arguments.
    const std::vector<std::string> diskFullAtClose = {"/usr/bin/prlimit"};
    // Far more than a run of this input needs, far less than its query ends.
    const std::vector<std::string> memoryLimit =
        addressSanitizer ? std::vector<std::string>{}
                         : std::vector<std::string>{"/usr/bin/prlimit", "--as=" + std::to_string(4UL << 30)};

    struct Case
    {
        std::string what;
        std::vector<std::string> args;
        std::string message;
        std::vector<std::string> wrapper = {};
        std::string outputFolder = "";
    };
    const std::vector<Case> cases = {
        {"truncated BAM", {input.primary, d + "/truncated.scraps.bam"}, ""},
        {"BAM without EOF block", {input.primary, d + "/noeof.scraps.bam"}, ""},
        {"BAM cut short inside", {"-j", "4", input.primary, d + "/cut.scraps.bam"}, ""},
        {"two scraps files", {input.scraps, d + "/copy.scraps.bam"}, "Primary BAM file not set"},
        {"missing scraps", {input.primary, d + "/missing.scraps.bam"}, "missing.scraps.bam"},
        {"malformed dataset", {d + "/bad.subreadset.xml"}, ""},
        {"empty adapter FASTA", {"--adapters", d + "/empty.fasta", input.primary, input.scraps}, "Adapter file is empty"},
        {"unreadable adapter FASTA", {"--adapters", d + "/none.fasta", input.primary, input.scraps}, "none.fasta"},
        {"adapter file that is no FASTA", {"--adapters", d + "/garbage.fasta", input.primary, input.scraps}, ""},
        {"unsorted hole numbers", {d + "/unsorted.subreads.bam", input.scraps}, "not sorted by hole number"},
        {"malformed read-group description", {d + "/baddesc.subreads.bam", input.scraps}, "FRAMERATEHZ 'fast'"},
        {"read groups of one file that disagree", {d + "/tworgs.subreads.bam", input.scraps}, "FrameRateHz differ"},
        {"files whose read groups disagree", {input.primary, d + "/otherkit.scraps.bam"}, "BindingKits differ"},
        {"record without zm or a usable name", {d + "/nozm.subreads.bam", input.scraps}, "read7: tag zm"},
        {"record without qs or a usable name", {"-j", "3", d + "/noqs.subreads.bam", input.scraps}, "qs:"},
        {"record without qe or a usable name", {d + "/noqe.subreads.bam", input.scraps}, "tag qe:"},
        {"query ends far beyond the bases, memory limited",
         {"-j", "2", d + "/farqe.subreads.bam", d + "/farqe.scraps.bam"},
         "tag qs: expected 0 (the start of the read",
         memoryLimit},
        {"dataset naming a missing file", {input.prefix + "-gone.subreadset.xml"}, "gone.scraps.bam"},
        {"dataset naming a file no pair reads", {input.prefix + "-unread.subreadset.xml"}, other.primary},
        {"deeply nested dataset", {d + "/deep.subreadset.xml"}, "nested"},
        {"FOFN cycle", {d + "/a.fofn"}, "FOFN lists itself"},
        {"read index cut short", withWhiteList(d + "/zvicut"), "movie.subreads.bam.zvi"},
        {"read index of another file", withWhiteList(d + "/zvistale"), "movie.subreads.bam.zvi"},
        {"output folder not writable", {input.primary, input.scraps}, "Permission denied", asUser, "locked"},
        {"output folder that is a file", {input.primary, input.scraps}, "not a directory", {}, "plainfile"},
        {"full disk", {input.primary, input.scraps}, ".bam.tmp': File too large", smallDisk},
        {"full disk, no compression threads", {"-b", "1", input.primary, input.scraps}, ".bam.tmp': File too large",
         smallDisk},
        {"disk full at the last block", {input.primary, input.scraps}, ".subreads.bam.tmp': File too large",
         diskFullAtClose},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        const std::string name = "out" + std::to_string(k);
        const std::string folder = c.outputFolder.empty() ? d : d + "/" + c.outputFolder;
        std::vector<std::string> args = {"-o", folder + "/" + name, "--silent"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<std::string> wrapper = c.wrapper;
        if (wrapper == diskFullAtClose) {
            // The output names are in the header's command line, and two
            // names of one length can still compress to sizes a byte apart:
            // the clean run writes the names the limited run will write.
            ASSERT_EQ(Morvane(args).exitStatus, 0);
            const auto cleanSize = std::filesystem::file_size(folder + "/" + name + ".subreads.bam");
            ASSERT_GT(cleanSize, std::filesystem::file_size(folder + "/" + name + ".scraps.bam"));
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                if (entry.path().filename().string().rfind(name + ".", 0) == 0) std::filesystem::remove(entry.path());
            }
            wrapper.push_back("--fsize=" + std::to_string(cleanSize - 1));
        }
        const auto r = MorvaneBounded(wrapper, args);
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        EXPECT_EQ(r.err.rfind("Exception caught: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(FinalOutputs(d, name), std::vector<std::string>{}) << r.err;
        // A run that got as far as its log ends it on the reason it gives,
        // without the pointer to the log itself.
        const std::string log = folder + "/" + name + ".trellan_1.log";
        if (std::filesystem::exists(log)) {
            std::string reason = r.err.substr(r.err.find(": ") + 2);
            // Under the sanitizers htslib's stream of a BAM file that could
            // not be written whole is reported as a leak after the message.
            reason = reason.substr(0, reason.find("\n\n====="));
            reason.erase(reason.find_last_not_of('\n') + 1);
            const std::string pointer = " (see " + log + ")";
            if (reason.ends_with(pointer)) reason.erase(reason.size() - pointer.size());
            EXPECT_EQ(LastErrorRecord(log), reason);
        }
        std::cout << "[ message  ] " << c.what << ": " << r.err;
    }

    // A missing output folder is refused before anything is written.
    const auto r = Morvane({"-o", d + "/nowhere/out", input.primary, input.scraps});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "Exception caught: Output folder does not exist: " + d + "/nowhere\n");
    EXPECT_FALSE(std::filesystem::exists(d + "/nowhere"));

    // A malformed white list is refused by the command line.
    const auto w = Morvane({"-o", d + "/wl", "--whitelistZmwNum", "1-x", input.primary, input.scraps});
    EXPECT_EQ(w.exitStatus, 1);
    EXPECT_EQ(FinalOutputs(d, "wl"), std::vector<std::string>{});
}

}  // namespace

namespace {

// Not a bad input: without zm, qs and qe the values come from the record
// names, and the run gives the records it gives with the tags.
TEST(BadInput, RecordsWithoutPositionTagsConvertAsWithThem)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "20", "--seed", "6"});
    const std::string d = dir.Path().string();
    // Record by record in binary form: SAM text would round the float tags.
    const auto strip = [](const std::string& from, const std::string& to) {
        samFile* in = sam_open(from.c_str(), "r");
        sam_hdr_t* header = sam_hdr_read(in);
        samFile* out = sam_open(to.c_str(), "wb");
        ASSERT_EQ(sam_hdr_write(out, header), 0);
        bam1_t* b = bam_init1();
        while (sam_read1(in, header, b) >= 0) {
            for (const char* tag : {"zm", "qs", "qe"}) ASSERT_EQ(bam_aux_del(b, bam_aux_get(b, tag)), 0) << tag;
            ASSERT_GE(sam_write1(out, header, b), 0);
        }
        bam_destroy1(b);
        sam_hdr_destroy(header);
        sam_close(in);
        ASSERT_EQ(sam_close(out), 0);
    };
    strip(input.primary, d + "/bare.subreads.bam");
    strip(input.scraps, d + "/bare.scraps.bam");

    const auto tagged = Morvane({"-o", d + "/tagged", "--silent", input.primary, input.scraps});
    const auto bare = Morvane({"-o", d + "/fromBare", "--silent", d + "/bare.subreads.bam", d + "/bare.scraps.bam"});
    ASSERT_EQ(tagged.exitStatus, 0) << tagged.err;
    ASSERT_EQ(bare.exitStatus, 0) << bare.err;
    // Tags the tool adds may land in another order: records are compared by value.
    const auto want = ReadZmws(d + "/tagged.subreads.bam", d + "/tagged.scraps.bam");
    const auto got = ReadZmws(d + "/fromBare.subreads.bam", d + "/fromBare.scraps.bam");
    ASSERT_EQ(got.size(), want.size());
    for (size_t z = 0; z < want.size(); ++z) {
        SCOPED_TRACE("ZMW " + std::to_string(want[z].holeNumber));
        ASSERT_EQ(got[z].holeNumber, want[z].holeNumber);
        ASSERT_EQ(got[z].pieces.size(), want[z].pieces.size());
        for (size_t i = 0; i < want[z].pieces.size(); ++i) {
            const Piece& a = got[z].pieces[i];
            const Piece& b = want[z].pieces[i];
            EXPECT_TRUE(a.begin == b.begin && a.end == b.end && a.kind == b.kind && a.bases == b.bases &&
                        a.qualities == b.qualities && a.values == b.values)
                << "piece " << i << " [" << b.begin << ", " << b.end << ")";
        }
    }
}

}  // namespace

namespace {

// An address-space limit leaves room for some threads and not others. htslib
// does not check the start of the thread that reads or writes a stream for
// its pool, so a run could wait forever on one that never started. Whatever
// the limit, the run ends: completed, or with a message giving the reason.
TEST(BadInput, ThreadsThatCannotStartEndTheRun)
{
    if (addressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than any limit here";
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "30", "--seed", "4"});
    const std::string d = dir.Path().string();
    for (const int megabytes : {100, 150, 200, 250, 300, 400, 600}) {
        SCOPED_TRACE(megabytes);
        const std::string name = "as" + std::to_string(megabytes);
        const auto r = MorvaneBounded({"/usr/bin/prlimit", "--as=" + std::to_string(megabytes * 1000000)},
                                      {"-o", d + "/" + name, "--silent", "-j", "4", input.primary, input.scraps});
        ASSERT_NE(r.exitStatus, 124) << "the run did not end";
        if (r.exitStatus == 0) continue;
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        // What fails first (a thread, a buffer) depends on the limit and the
        // layout of memory; the message gives the system's reason.
        EXPECT_EQ(r.err.rfind("Exception caught: ", 0), 0u) << r.err;
        EXPECT_THAT(r.err, testing::AnyOf(testing::HasSubstr("Resource temporarily unavailable"),
                                          testing::HasSubstr("Cannot allocate memory"), testing::HasSubstr("bad_alloc")))
            << r.err;
        EXPECT_EQ(FinalOutputs(d, name), std::vector<std::string>{}) << r.err;
    }
}

}  // namespace
