#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bam/file/Publication.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace Zelvor::Test {
namespace {

namespace fs = std::filesystem;
using Contents = std::map<std::string, std::string>;
using Outcome = BAM::Publication::Recovery::Outcome;

const std::string header = "publication journal 3\n";

// The staging folder's name made plain, so that contents can be compared.
std::string Plain(const std::string& text)
{
    return std::regex_replace(text, std::regex(R"(out\.staging\.[A-Za-z0-9]{6})"), "{staging}");
}

// Three new files, made in a staging folder, that are to replace an earlier
// file (out.a), fill an empty name (out.b) and replace an earlier link
// (out.c); the user keeps a backup of out.a at the name an earlier version
// kept it under, and a draft at its temporary name.
struct ThreeFiles
{
    explicit ThreeFiles(bool journalled = true) : publication(Prefix(), Names(), journalled)
    {
        WriteFile(Name("a"), "old a");
        fs::create_symlink("out.a", Name("c"));
        WriteFile(Name("a") + ".prev", "the user's backup");
        WriteFile(Name("a") + ".tmp", "the user's draft");
        publication.Begin();
        for (const std::string name : {"a", "b", "c"}) WriteFile(Staged(name), "new " + name);
    }

    std::string Prefix() const { return dir.File("out"); }
    std::string Name(const std::string& name) const { return dir.File("out." + name); }
    std::string Staged(const std::string& name) const { return publication.StagedPrefix() + "." + name + ".tmp"; }
    // The set: out.a to out.d.
    BAM::PublicationJournal::Names Names() const { return {dir.File("out"), {".a", ".b", ".c", ".d"}}; }
    std::string Journal() const { return BAM::Publication::JournalName(publication.Folder(), Prefix()); }

    void AddTo(BAM::Publication& to) const
    {
        for (const std::string name : {"a", "b", "c"}) to.Add(Staged(name), Name(name));
    }

    // The publication's process killed right after `moves` moves (0: before
    // the first).
    void KilledAfter(int moves)
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            AddTo(publication);
            int made = 0;
            if (moves == 0) ::_exit(0);
            publication.Publish([&] {
                if (++made == moves) ::_exit(0);
                return false;
            });
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the publication was not cut short";
    }

    std::optional<BAM::Publication::Recovery> Recover(
        const std::function<bool(const std::string&)>& mayRemove = [](const std::string&) { return true; }) const
    {
        return BAM::Publication::Recover(publication.Folder(), Prefix(), Names(), mayRemove);
    }

    // Everything in the folder, the staging folder's name made plain.
    Contents Now() const
    {
        Contents plain;
        for (const auto& [name, content] : DirectoryContents(dir.Path())) plain[Plain(name)] = content;
        return plain;
    }

    TempDir dir;
    BAM::Publication publication;
};

const Contents userFiles = {{"out.a.prev", "the user's backup"}, {"out.a.tmp", "the user's draft"}};
const Contents earlierSet = {{"out.a", "old a"}, {"out.c", "->out.a"}};
const Contents newSet = {{"out.a", "new a"}, {"out.b", "new b"}, {"out.c", "new c"}};
const Contents staged = {{"{staging}", "dir"},
                         {"{staging}/out.a.tmp", "new a"},
                         {"{staging}/out.b.tmp", "new b"},
                         {"{staging}/out.c.tmp", "new c"}};

Contents With(Contents contents, const Contents& more)
{
    contents.insert(more.begin(), more.end());
    return contents;
}

// The journal's text, taken out of the contents.
std::string TakeJournal(Contents* contents)
{
    const auto found = contents->find("{staging}/out.journal");
    if (found == contents->end()) return "";
    const std::string text = found->second;
    contents->erase(found);
    return text;
}

// Whatever step fails or stops the moves, the final names end as they began
// and the new files stay in the staging folder; only a complete publication
// changes the final names, and it leaves nothing of its own behind. The
// user's files beside the final names are never touched. With a journal the
// same holds, and the journal says how the moves ended.
TEST(Publication, MovesAllFilesOrNone)
{
    struct Case
    {
        std::string what;
        std::function<void(const ThreeFiles&)> setup;
        // Stop after this many moves; 0: never.
        int stopAfter;
        std::string error;
        Contents expected;
    };
    const std::vector<Case> cases = {
        {"every move succeeds", [](const ThreeFiles&) {}, 0, "no error", newSet},
        {"the second name is held by a folder",
         [](const ThreeFiles& files) { fs::create_directories(files.Name("b/inside")); }, 0,
         "could not move '{dir}/{staging}/out.b.tmp' to '{dir}/out.b': File exists",
         With(With(earlierSet, staged), {{"out.b", "dir"}, {"out.b/inside", "dir"}})},
        {"the second name is held by a pipe",
         [](const ThreeFiles& files) { ASSERT_EQ(::mkfifo(files.Name("b").c_str(), 0600), 0); }, 0,
         "could not move '{dir}/{staging}/out.b.tmp' to '{dir}/out.b': File exists",
         With(With(earlierSet, staged), {{"out.b", "special"}})},
        {"the last file is missing", [](const ThreeFiles& files) { fs::remove(files.Staged("c")); }, 0,
         "could not move '{dir}/{staging}/out.c.tmp' to '{dir}/out.c': No such file or directory",
         With(earlierSet, {{"{staging}", "dir"}, {"{staging}/out.a.tmp", "new a"}, {"{staging}/out.b.tmp", "new b"}})},
        {"stopped after two moves", [](const ThreeFiles&) {}, 2, "stopped", With(earlierSet, staged)},
        {"stopped after the last move", [](const ThreeFiles&) {}, 3, "stopped", With(earlierSet, staged)},
    };
    for (const bool journal : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what + (journal ? ", with a journal" : ""));
            ThreeFiles files(journal);
            c.setup(files);
            files.AddTo(files.publication);
            int moves = 0;
            const std::string error = ErrorOf([&] {
                if (!files.publication.Publish([&] { return ++moves == c.stopAfter; })) {
                    throw std::runtime_error("stopped");
                }
            });
            std::string expectedError = c.error;
            for (size_t at; (at = expectedError.find("{dir}")) != std::string::npos;)
                expectedError.replace(at, 5, files.dir.Path().string());
            EXPECT_EQ(Plain(error), expectedError);
            Contents now = files.Now();
            const std::string text = TakeJournal(&now);
            EXPECT_EQ(text.empty(), !journal || c.error == "no error") << text;
            const bool undone = c.error != "no error" && c.what != "the last file is missing";
            if (!text.empty()) {
                EXPECT_EQ(text.ends_with("\nundone\n"), undone) << text;
            }
            EXPECT_EQ(now, With(c.expected, userFiles));
        }
    }
}

// A publication killed after any of its moves leaves a mix of new and earlier
// files; the next holder of the names completes it: every new file in place,
// the earlier ones and the staging folder gone, the user's files untouched.
// Killed before its first move, nothing of it reaches a final name.
TEST(Publication, OneKilledAtAnyMoveIsSettledByTheNextHolder)
{
    for (int moves = 0; moves <= 3; ++moves) {
        SCOPED_TRACE(std::to_string(moves) + " moves made");
        ThreeFiles files;
        files.KilledAfter(moves);
        if (moves > 0) {
            ASSERT_EQ(files.Now().at("out.a"), "new a");
        }

        const auto recovery = files.Recover();
        ASSERT_TRUE(recovery);
        EXPECT_EQ(recovery->outcome, moves == 0 ? Outcome::NothingMoved : Outcome::Completed);
        EXPECT_EQ(files.Now(), With(moves == 0 ? earlierSet : newSet, userFiles));
        EXPECT_FALSE(fs::exists(files.publication.Folder()));
        EXPECT_FALSE(files.Recover());
    }
}

// When a new file is gone (a user removed it), the publication cannot be
// completed: the next holder undoes it instead, and the earlier set is back
// whole; so it does with one its owner was undoing when it was killed. When
// the earlier files are gone too, neither can be done, and nothing is
// touched. A file `mayRemove` keeps stays, and so does its folder.
TEST(Publication, OneThatCannotBeCompletedIsUndoneOrLeftAsItIs)
{
    {
        ThreeFiles files;
        files.KilledAfter(2);
        {
            std::ofstream journal(files.Journal(), std::ios::app);
            journal << "undoing\n";
        }
        const auto recovery = files.Recover();
        ASSERT_TRUE(recovery);
        EXPECT_EQ(recovery->outcome, Outcome::Undone);
        EXPECT_EQ(files.Now(), With(earlierSet, userFiles));
    }
    {
        ThreeFiles files;
        files.KilledAfter(1);
        fs::remove(files.Staged("c"));
        const std::string kept = files.Staged("b");
        const auto recovery = files.Recover([&](const std::string& name) { return name != kept; });
        ASSERT_TRUE(recovery);
        EXPECT_EQ(recovery->outcome, Outcome::Undone);
        EXPECT_EQ(recovery->kept, std::vector<std::string>{kept});
        ASSERT_EQ(recovery->warnings.size(), 1u);
        EXPECT_NE(recovery->warnings[0].find("is left, as it still holds " + kept), std::string::npos);
        EXPECT_EQ(files.Now(),
                  With(With(earlierSet, userFiles), {{"{staging}", "dir"}, {"{staging}/out.b.tmp", "new b"}}));
    }
    {
        ThreeFiles files;
        files.KilledAfter(1);
        fs::remove(files.Staged("c"));
        fs::remove(files.publication.StagedPrefix() + ".a.prev");
        const Contents before = files.Now();
        const std::string error = ErrorOf([&] { files.Recover(); });
        EXPECT_NE(error.find("can be neither completed nor undone: the new files of " + files.Name("c") +
                             " are not all where it left them, nor the earlier files of " + files.Name("a")),
                  std::string::npos)
            << error;
        EXPECT_EQ(files.Now(), before);
    }
}

// A name the journal tells of that holds something other than what it
// recorded (another file in its place, even one that took the recorded
// inode; a link; or, in a copy of the folder, every file under another
// identity) stops the settling before anything is done.
TEST(Publication, ANameThatDoesNotHoldTheFileRecordedChangesNothing)
{
    struct Case
    {
        std::string what;
        int moves;
        std::function<void(const ThreeFiles&)> change;
        std::string named;
    };
    // Removed first, so that the copy may well take the same inode. File
    // systems stamp births with a clock that ticks every few milliseconds, so
    // a file made again within one tick under the same inode cannot be told
    // apart: the copy is made a few ticks later, as anyone else's would be.
    const auto replace = [](const std::string& name) {
        const std::string content = ReadFile(name);
        fs::remove(name);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        WriteFile(name, content);
    };
    const std::vector<Case> cases = {
        {"a new file not yet moved replaced", 1, [&](const ThreeFiles& f) { replace(f.Staged("b")); },
         "b.tmp' is not a file it recorded"},
        {"a new file in place replaced", 2, [&](const ThreeFiles& f) { replace(f.Name("a")); },
         "a' holds neither the new nor the earlier file"},
        {"a new file in place replaced by a link", 2,
         [&](const ThreeFiles& f) {
             fs::remove(f.Name("b"));
             fs::create_symlink("out.a", f.Name("b"));
         },
         "b' holds neither"},
        {"a new file in place under its inode but born later", 2,
         [](const ThreeFiles& f) {
             // As when the inode number was freed and taken again at once.
             std::string text = ReadFile(f.Journal());
             const std::regex born(R"(move \.a (\d+:\d+:)(\d+)\.)");
             std::smatch found;
             ASSERT_TRUE(std::regex_search(text, found, born)) << "no birth time recorded: " << text;
             text.replace(found.position(2), found.length(2), std::to_string(std::stoll(found.str(2)) + 1));
             WriteFile(f.Journal(), text);
         },
         "a' holds neither the new nor the earlier file"},
        {"the earlier file kept replaced", 2,
         [&](const ThreeFiles& f) { replace(f.publication.StagedPrefix() + ".a.prev"); },
         "a.prev' is not a file it recorded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ThreeFiles files;
        files.KilledAfter(c.moves);
        c.change(files);
        const Contents before = files.Now();
        const std::string error = ErrorOf([&] { files.Recover(); });
        EXPECT_EQ(error.rfind("the publication that '" + files.Journal() + "' tells of cannot be settled: '" +
                                  files.dir.Path().string() + "/out.",
                              0),
                  0u)
            << error;
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        EXPECT_NE(error.find("; nothing was changed"), std::string::npos) << error;
        EXPECT_EQ(files.Now(), before);
    }
}

// Whatever stands at the journal's name and is not a journal, names a file
// outside its set, or could have been written by another user, is refused
// and left as it is, with the whole folder; what it holds is shown with its
// odd bytes escaped.
TEST(Publication, WhatIsNotAJournalIsLeftAlone)
{
    struct Case
    {
        std::string what;
        std::string text;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"a file of the user's", "notes\n", "it does not start as one"},
        {"an empty file", "", "it does not start as one"},
        {"a journal of an earlier version", "publication journal 2\nown .a.tmp\n", "it does not start as one"},
        {"a name in another folder", header + "move /../victim 1:2 -\nmoving\n",
         "its line 2 ('move /../victim 1:2 -') names a file that is no output"},
        {"a file outside the set", header + "move .notes 1:2 -\nmoving\n", "no output of this prefix"},
        {"another prefix's file", header + "move .x.a 1:2 -\nmoving\n", "no output of this prefix"},
        {"the lock", header + "move .lock 1:2 -\nmoving\n", "no output of this prefix"},
        {"a temporary name", header + "move .a.tmp 1:2 -\nmoving\n", "no output of this prefix"},
        {"an unknown record", header + "remove .a\n", "its line 2 ('remove .a') is not one of its records"},
        {"a record of an earlier version", header + "own .a.tmp\n", "is not one of its records"},
        {"two spaces", header + "move  .a 1:2 -\n", "is not one of its records"},
        {"a move once the moves began", header + "moving\nmove .a 1:2 -\n", "its line 3 ("},
        {"a damaged identity", header + "move .a 1:x -\nmoving\n", "is damaged"},
        {"a damaged birth time", header + "move .a 1:2:3.4 -\nmoving\n", "is damaged"},
        {"a damaged earlier identity", header + "move .a 1:2 3\nmoving\n", "is damaged"},
        {"one final name moved twice", header + "move .a 1:2 -\nmove .a 1:3 -\nmoving\n", "moves already"},
        {"control bytes", header + "move .a\x1b[2J\t 1:2 -\n", "its line 2 ('move .a\\x1b[2J\\x09 1:2 -') "},
        {"a name holding a NUL", header + std::string("move .a\0.x 1:2 -\n", 17), "('move .a\\x00.x 1:2 -')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ThreeFiles files;
        WriteFile(files.dir.File("victim"), "keep me");
        WriteFile(files.Name("notes"), "keep me");
        WriteFile(files.Journal(), c.text);
        ASSERT_EQ(::chmod(files.Journal().c_str(), 0600), 0);
        const Contents before = files.Now();
        const std::string error = ErrorOf([&] { files.Recover(); });
        EXPECT_EQ(error.rfind("a publication journal is expected at '" + files.Journal() + "', but ", 0), 0u)
            << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(files.Now(), before);
    }
    {
        ThreeFiles files;
        fs::remove(files.Journal());
        fs::create_symlink("../out.a", files.Journal());
        const std::string error = ErrorOf([&] { files.Recover(); });
        EXPECT_NE(error.find("is a symbolic link"), std::string::npos) << error;
        EXPECT_EQ(ReadFile(files.Name("a")), "old a");
    }
}

// A staging folder or journal that another user owns or could have written
// is refused, whatever it holds, and nothing is changed; the message says
// what to do. Another user is a real one where the tests may make it so.
TEST(Publication, WhatOthersCouldHaveWrittenIsRefused)
{
    struct Case
    {
        std::string what;
        bool folder;
        std::function<int(const std::string&)> change;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"a folder its group may write", true, [](const std::string& at) { return ::chmod(at.c_str(), 0770); },
         "may be written by its group"},
        {"a folder anyone may write", true, [](const std::string& at) { return ::chmod(at.c_str(), 01777); },
         "may be written by any user"},
        {"a folder of another user", true, [](const std::string& at) { return ::chown(at.c_str(), 65534, 65534); },
         "belongs to another user (uid 65534)"},
        {"a journal its group may write", false, [](const std::string& at) { return ::chmod(at.c_str(), 0660); },
         "may be written by its group"},
        {"a journal anyone may write", false, [](const std::string& at) { return ::chmod(at.c_str(), 0606); },
         "may be written by any user"},
        {"a journal of another user", false,
         [](const std::string& at) { return ::chown(at.c_str(), 65534, 65534); },
         "belongs to another user (uid 65534)"},
    };
    for (const auto& c : cases) {
        if (c.what.find("another user") != std::string::npos && ::geteuid() != 0) continue;
        SCOPED_TRACE(c.what);
        ThreeFiles files;
        files.KilledAfter(2);
        ASSERT_EQ(c.change(c.folder ? files.publication.Folder() : files.Journal()), 0);
        const Contents before = files.Now();
        const std::string error = ErrorOf([&] { files.Recover(); });
        EXPECT_NE(error.find((c.folder ? "the staging folder '" + files.publication.Folder()
                                       : "the publication journal '" + files.Journal()) +
                             "' " + c.says),
                  std::string::npos)
            << error;
        EXPECT_NE(error.find("nothing was changed"), std::string::npos) << error;
        EXPECT_EQ(files.Now(), before);
    }
}

// A staging folder without a journal is one whose owner was killed while it
// made the journal: it goes when it holds no more than that journal's start.
// Holding anything else, or open to more than its owner, it is no folder of
// a run's, and it stays as it is, with a warning.
TEST(Publication, AFolderWithoutAJournalGoesOnlyWhenItHoldsNothingElse)
{
    struct Case
    {
        std::string what;
        std::function<void(const std::string& folder)> fill;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"empty", [](const std::string&) {}, true},
        {"an empty journal being made", [](const std::string& f) { WriteFile(f + "/out.journal.tmp", ""); }, true},
        {"a whole journal being made",
         [](const std::string& f) { WriteFile(f + "/out.journal.tmp", header); }, true},
        {"a journal being made and a file",
         [](const std::string& f) {
             WriteFile(f + "/out.journal.tmp", "");
             WriteFile(f + "/notes", "the user's");
         },
         false},
        {"something else at the journal's staged name",
         [](const std::string& f) { WriteFile(f + "/out.journal.tmp", "the user's"); }, false},
        {"a pipe", [](const std::string& f) { ASSERT_EQ(::mkfifo((f + "/out.journal.tmp").c_str(), 0600), 0); },
         false},
        {"a folder that others may read", [](const std::string& f) { ASSERT_EQ(::chmod(f.c_str(), 0755), 0); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string folder = dir.File("out.staging.Ab12Cd");
        fs::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        c.fill(folder);
        const auto before = DirectoryContents(dir.Path());
        const auto recovery = BAM::Publication::Recover(folder, dir.File("out"), {dir.File("out"), {".a"}},
                                                        [](const std::string&) { return true; });
        ASSERT_TRUE(recovery);
        EXPECT_EQ(recovery->outcome, Outcome::NothingMoved);
        EXPECT_EQ(fs::exists(folder), !c.removed);
        if (!c.removed) {
            EXPECT_EQ(DirectoryContents(dir.Path()), before);
            ASSERT_EQ(recovery->warnings.size(), 1u);
            EXPECT_EQ(recovery->warnings[0], "The folder " + folder +
                                                 " holds no publication journal, so what it holds cannot be told "
                                                 "to be a run's; it is left as it is: remove it once nothing in it "
                                                 "is needed");
        }
    }
}

// The staging folder is the owner's alone whatever the umask, and only a
// folder named as one is made is found as one.
TEST(Publication, StagingFoldersAreTheOwnersAloneAndFoundByTheirNames)
{
    TempDir dir;
    for (const mode_t mask : {mode_t{0}, mode_t{0777}}) {
        const mode_t before = ::umask(mask);
        BAM::Publication publication(dir.File("out"), {dir.File("out"), {".a"}});
        publication.Begin();
        ::umask(before);
        struct stat status
        {
        };
        ASSERT_EQ(::lstat(publication.Folder().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        EXPECT_TRUE(fs::exists(BAM::Publication::JournalName(publication.Folder(), dir.File("out"))));
        EXPECT_EQ(publication.StagedPrefix(), publication.Folder() + "/out");
        publication.Discard();
        EXPECT_FALSE(fs::exists(publication.Folder()));
    }

    fs::create_directory(dir.File("out.staging.aaaaaa"));
    fs::create_directory(dir.File("out.staging.Zz0099"));
    WriteFile(dir.File("out.staging.bbbbbb"), "a file");
    fs::create_directory_symlink(dir.File("out.staging.aaaaaa"), dir.File("out.staging.cccccc"));
    ASSERT_EQ(::mkfifo(dir.File("out.staging.dddddd").c_str(), 0600), 0);
    fs::create_directory(dir.File("out.staging.aaaaaaa"));
    fs::create_directory(dir.File("out.staging.aaa-aa"));
    fs::create_directory(dir.File("xout.staging.aaaaaa"));
    fs::create_directory(dir.File("out.x.staging.aaaaaa"));
    EXPECT_EQ(BAM::Publication::StagingFolders(dir.File("out")),
              (std::vector<std::string>{dir.File("out.staging.Zz0099"), dir.File("out.staging.aaaaaa")}));
}

}  // namespace
}  // namespace Zelvor::Test
