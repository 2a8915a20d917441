#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bam/file/NewFile.h"
#include "bam/file/Publication.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace Zelvor::Test {
namespace {

namespace fs = std::filesystem;
using Contents = std::map<std::string, std::string>;
using Outcome = BAM::Publication::Recovery::Outcome;

// Three new files under temporary names that are to replace an earlier file
// (out.a), fill an empty name (out.b) and replace an earlier link (out.c);
// the user keeps a backup of out.a at the name a publication would keep it
// under first.
struct ThreeFiles
{
    ThreeFiles()
    {
        WriteFile(Name("a"), "old a");
        fs::create_symlink("out.a", Name("c"));
        WriteFile(Name("a") + ".prev", "the user's backup");
        for (const std::string name : {"a", "b", "c"}) WriteFile(Name(name) + ".tmp", "new " + name);
    }

    std::string Name(const std::string& name) const { return dir.File("out." + name); }
    // The set: out.a to out.d, and a work file of out.d's.
    BAM::PublicationJournal::Names Names() const
    {
        return {dir.File("out"), {".a", ".b", ".c", ".d"}, {".d.tmp.build"}};
    }
    std::string Journal() const { return dir.File("out.journal"); }
    std::vector<std::string> Temporaries() const { return {Name("a.tmp"), Name("b.tmp"), Name("c.tmp")}; }

    void AddTo(BAM::Publication& publication) const
    {
        for (const std::string name : {"a", "b", "c"}) publication.Add(Name(name) + ".tmp", Name(name));
    }

    // A publication with a journal whose process is killed right after
    // `moves` moves.
    void KilledAfter(int moves) const
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            BAM::Publication publication(Journal(), Names());
            publication.Own(Temporaries());
            AddTo(publication);
            int made = 0;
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

    Contents Now() const { return DirectoryContents(dir.Path()); }

    TempDir dir;
};

const Contents earlierSet = {
    {"out.a", "old a"}, {"out.c", "->out.a"}, {"out.a.prev", "the user's backup"}};
const Contents newSet = {
    {"out.a", "new a"}, {"out.b", "new b"}, {"out.c", "new c"}, {"out.a.prev", "the user's backup"}};

Contents With(Contents contents, const Contents& more)
{
    contents.insert(more.begin(), more.end());
    return contents;
}

bool Everything(const std::string&) { return true; }

// Whatever step fails or stops the moves, the final names end as they began
// and the new files under their temporary names; only a complete
// publication changes the final names, and it leaves no kept copy behind.
// With a journal the same holds, and the journal stays only when the moves
// were undone, saying so.
TEST(Publication, MovesAllFilesOrNone)
{
    const Contents temporaries = {{"out.a.tmp", "new a"}, {"out.b.tmp", "new b"}, {"out.c.tmp", "new c"}};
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
         "could not move '{dir}/out.b.tmp' to '{dir}/out.b': Is a directory",
         With(With(earlierSet, temporaries), {{"out.b", "dir"}, {"out.b/inside", "dir"}})},
        {"the last file is missing", [](const ThreeFiles& files) { fs::remove(files.Name("c.tmp")); }, 0,
         "could not move '{dir}/out.c.tmp' to '{dir}/out.c': No such file or directory",
         With(earlierSet, {{"out.a.tmp", "new a"}, {"out.b.tmp", "new b"}})},
        {"stopped after two moves", [](const ThreeFiles&) {}, 2, "stopped", With(earlierSet, temporaries)},
        {"stopped after the last move", [](const ThreeFiles&) {}, 3, "stopped", With(earlierSet, temporaries)},
    };
    for (const bool journal : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what + (journal ? ", with a journal" : ""));
            ThreeFiles files;
            c.setup(files);
            auto publication = journal ? std::make_unique<BAM::Publication>(files.Journal(), files.Names())
                                       : std::make_unique<BAM::Publication>();
            publication->Own(files.Temporaries());
            files.AddTo(*publication);
            int moves = 0;
            const std::string error = ErrorOf([&] {
                if (!publication->Publish([&] { return ++moves == c.stopAfter; })) {
                    throw std::runtime_error("stopped");
                }
            });
            std::string expectedError = c.error;
            for (size_t at; (at = expectedError.find("{dir}")) != std::string::npos;)
                expectedError.replace(at, 5, files.dir.Path().string());
            EXPECT_EQ(error, expectedError);
            Contents now = files.Now();
            const auto found = now.find("out.journal");
            const bool undone = c.error != "no error" && c.what != "the last file is missing";
            if (journal && c.error != "no error") {
                ASSERT_NE(found, now.end());
                const std::string& text = found->second;
                const std::string last = "\nundone\n";
                EXPECT_EQ(text.size() > last.size() && text.compare(text.size() - last.size(), last.size(), last) == 0,
                          undone)
                    << text;
                now.erase(found);
            } else {
                EXPECT_EQ(found, now.end());
            }
            EXPECT_EQ(now, c.expected);
        }
    }
}

// A publication killed after any of its moves leaves a mix of new and earlier
// files; the next holder of the names completes it: every new file in place,
// the earlier ones and the journal gone, the user's backup untouched.
TEST(Publication, OneKilledAfterAnyMoveIsCompletedByTheNextHolder)
{
    for (int moves = 1; moves <= 3; ++moves) {
        SCOPED_TRACE(std::to_string(moves) + " moves made");
        ThreeFiles files;
        files.KilledAfter(moves);
        const Contents cutShort = files.Now();
        ASSERT_EQ(cutShort.at("out.a"), "new a");
        ASSERT_EQ(cutShort.count("out.a.prev.1"), 1u) << "the backup's name was taken";

        const auto recovery = BAM::Publication::Recover(files.Journal(), files.Names(), Everything);
        ASSERT_TRUE(recovery);
        EXPECT_EQ(recovery->outcome, Outcome::Completed);
        EXPECT_EQ(recovery->finals, (std::vector<std::string>{files.Name("a"), files.Name("b"), files.Name("c")}));
        EXPECT_EQ(files.Now(), newSet);
        EXPECT_FALSE(BAM::Publication::Recover(files.Journal(), files.Names(), Everything));
    }
}

// When a new file is gone (a user removed it), the publication cannot be
// completed: the next holder undoes it instead, and the earlier set is back
// whole; so it does with one its owner was undoing when it was killed. When
// the earlier files are gone too, neither can be done, and nothing is
// touched.
TEST(Publication, OneThatCannotBeCompletedIsUndoneOrLeftAsItIs)
{
    {
        ThreeFiles files;
        files.KilledAfter(2);
        {
            std::ofstream journal(files.Journal(), std::ios::app);
            journal << "undoing\n";
        }
        const auto recovery = BAM::Publication::Recover(files.Journal(), files.Names(), Everything);
        ASSERT_TRUE(recovery);
        EXPECT_EQ(recovery->outcome, Outcome::Undone);
        EXPECT_EQ(files.Now(), earlierSet);
    }
    {
        ThreeFiles files;
        files.KilledAfter(1);
        fs::remove(files.Name("c.tmp"));
        const auto recovery = BAM::Publication::Recover(files.Journal(), files.Names(), Everything);
        ASSERT_TRUE(recovery);
        EXPECT_EQ(recovery->outcome, Outcome::Undone);
        EXPECT_EQ(files.Now(), earlierSet);
    }
    {
        ThreeFiles files;
        files.KilledAfter(1);
        fs::remove(files.Name("c.tmp"));
        fs::remove(files.Name("a.prev.1"));
        const Contents before = files.Now();
        const std::string error =
            ErrorOf([&] { BAM::Publication::Recover(files.Journal(), files.Names(), Everything); });
        EXPECT_NE(error.find("can be neither completed nor undone: the new files of " + files.Name("c") +
                             " are not all where it left them, nor the earlier files of " + files.Name("a")),
                  std::string::npos)
            << error;
        EXPECT_EQ(files.Now(), before);
    }
}

// An owner that never began its moves (killed, or failed with its files
// left) had made some of the files it recorded: those go, and nothing else,
// not a look-alike, not a name the caller keeps, not a file under a record
// the kill cut short. The final names are not touched.
TEST(Publication, OnlyTheFilesItsOwnerRecordedAreRemoved)
{
    ThreeFiles files;
    {
        BAM::Publication publication(files.Journal(), files.Names());
        publication.Own(files.Temporaries());
        publication.Own({files.Name("d.tmp.build")});
        // Made while the owner runs: recorded as the file it is.
        const int fd = BAM::CreateNewFile(files.Name("d.tmp.build"));
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    EXPECT_NE(ReadFile(files.Journal()).find("\nmade .d.tmp.build "), std::string::npos)
        << ReadFile(files.Journal());
    WriteFile(files.Name("x.tmp"), "not recorded");
    WriteFile(files.Name("d.tmp"), "named by a record cut short");
    {
        std::ofstream journal(files.Journal(), std::ios::app);
        journal << "own .d.tmp";
    }
    const auto recovery = BAM::Publication::Recover(
        files.Journal(), files.Names(), [&](const std::string& name) { return name != files.Name("b.tmp"); });
    ASSERT_TRUE(recovery);
    EXPECT_EQ(recovery->outcome, Outcome::NothingMoved);
    EXPECT_EQ(recovery->removed, (std::vector<std::string>{files.Name("a.tmp"), files.Name("c.tmp"),
                                                           files.Name("d.tmp.build")}));
    EXPECT_EQ(recovery->kept, std::vector<std::string>{files.Name("b.tmp")});
    EXPECT_EQ(files.Now(), With(earlierSet, {{"out.b.tmp", "new b"},
                                             {"out.x.tmp", "not recorded"},
                                             {"out.d.tmp", "named by a record cut short"}}));
}

// A name the journal tells of that holds something other than what its owner
// made there (another file in its place, a link, a folder; or, in a copy of
// the folder, every file under another identity) stops the settling before
// anything is done: no part of the set is acted on.
TEST(Publication, ANameThatDoesNotHoldTheFileRecordedChangesNothing)
{
    struct Case
    {
        std::string what;
        // Killed after this many moves; 0: before any.
        int moves;
        std::function<void(const ThreeFiles&)> change;
        std::string named;
    };
    // Made while the file is still there, the copy cannot take its inode.
    const auto replace = [](const std::string& name) {
        WriteFile(name + ".copy", ReadFile(name));
        fs::rename(name + ".copy", name);
    };
    const std::vector<Case> cases = {
        {"a file made replaced by another", 0, [&](const ThreeFiles& f) { replace(f.Name("d.tmp.build")); },
         "d.tmp.build' is not the file its run recorded making there"},
        {"a link at a name never recorded as made", 0,
         [](const ThreeFiles& f) { fs::create_symlink("out.a", f.Name("c.tmp")); },
         "c.tmp' is not a regular file"},
        {"a folder at a name of the owner's", 0,
         [](const ThreeFiles& f) { fs::create_directory(f.Name("c.tmp")); }, "c.tmp' is not a regular file"},
        {"a new file not yet moved replaced", 1, [&](const ThreeFiles& f) { replace(f.Name("b.tmp")); },
         "b.tmp' is not"},
        {"a new file in place replaced", 2, [&](const ThreeFiles& f) { replace(f.Name("a")); },
         "a' holds neither the new nor the earlier file"},
        {"the earlier file kept replaced", 2, [&](const ThreeFiles& f) { replace(f.Name("a.prev.1")); },
         "a.prev.1' is not the earlier file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ThreeFiles files;
        if (c.moves == 0) {
            // Left as an owner killed before its moves leaves it.
            fs::remove(files.Name("c.tmp"));
            BAM::Publication publication(files.Journal(), files.Names());
            publication.Own(files.Temporaries());
            publication.Own({files.Name("d.tmp.build")});
            const int fd = BAM::CreateNewFile(files.Name("d.tmp.build"));
            ASSERT_GE(fd, 0);
            ::close(fd);
        } else {
            files.KilledAfter(c.moves);
        }
        c.change(files);
        const Contents before = files.Now();
        const std::string error =
            ErrorOf([&] { BAM::Publication::Recover(files.Journal(), files.Names(), Everything); });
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
// outside its set or in a role it cannot have there, or could have been
// written by another user, is refused and left as it is, with every file it
// names; what it holds is shown with its odd bytes escaped.
TEST(Publication, WhatIsNotAJournalIsLeftAlone)
{
    struct Case
    {
        std::string what;
        std::string text;
        std::string says;
    };
    const std::string v2 = "publication journal 2\n";
    const std::vector<Case> cases = {
        {"a file of the user's", "notes\n", "it does not start as one"},
        {"an empty file", "", "it does not start as one"},
        {"a name in another folder", v2 + "own ./../victim\n",
         "its line 2 ('own ./../victim') names a file outside"},
        {"a name that is only the stem", v2 + "own .\n", "names a file outside its set"},
        {"an unknown record", v2 + "remove .a\n", "its line 2 ('remove .a') is not one of its records"},
        {"two spaces", v2 + "own  .a.tmp\n", "is not one of its records"},
        {"a move before its files are known", v2 + "moving\nmove .a.tmp .a 1:2 - -\n", "its line 3 ("},
        {"a damaged identity", v2 + "move .a.tmp .a 1:x - -\nmoving\n", "is damaged"},
        {"a final name as the owner's", v2 + "own .a\n", "never makes in that role"},
        {"a file outside the set", v2 + "own .notes\n", "never makes in that role"},
        {"another prefix's file", v2 + "own .x.a.tmp\n", "never makes in that role"},
        {"a kept name as the owner's", v2 + "own .a.prev\n", "never makes in that role"},
        {"the lock", v2 + "own .lock\n", "never makes in that role"},
        {"a version 1 journal naming a user's file", "publication journal 1\nown .notes\n", "in that role"},
        {"a move onto itself", v2 + "move .a .a 1:2 - -\nmoving\n", "in that role"},
        {"a move onto another final name", v2 + "move .b.tmp .a 1:2 - -\nmoving\n", "in that role"},
        {"a move keeping a user's file", v2 + "move .a.tmp .a 1:2 .notes 1:3\nmoving\n", "in that role"},
        {"a move keeping under another's kept name", v2 + "move .a.tmp .a 1:2 .b.prev 1:3\nmoving\n",
         "in that role"},
        {"a kept number with a leading zero", v2 + "move .a.tmp .a 1:2 .a.prev.01 1:3\nmoving\n",
         "in that role"},
        {"a keep naming a user's file", v2 + "move .a.tmp .a 1:2 .a.prev 1:3\nkeep 0 .notes\nmoving\n",
         "in that role"},
        {"a file made that is not the owner's", v2 + "made .a.tmp 1:2\n", "did not record as its own"},
        {"a name made in version 1", "publication journal 1\nown .a.tmp\nmade .a.tmp 1:2\n",
         "one of its records"},
        {"one final name moved twice", v2 + "move .a.tmp .a 1:2 - -\nmove .a.tmp .a 1:3 - -\nmoving\n",
         "moves already"},
        {"control bytes", v2 + "own .a\x1b[2J\t\n", "its line 2 ('own .a\\x1b[2J\\x09') "},
        {"a name holding a NUL", v2 + std::string("own .a.tmp\0.x\n", 15), "('own .a.tmp\\x00.x') names"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ThreeFiles files;
        WriteFile(files.dir.File("victim"), "keep me");
        WriteFile(files.dir.File("out.notes"), "keep me");
        WriteFile(files.Journal(), c.text);
        const Contents before = files.Now();
        const std::string error =
            ErrorOf([&] { BAM::Publication::Recover(files.Journal(), files.Names(), Everything); });
        EXPECT_EQ(error.rfind("a publication journal is expected at '" + files.Journal() + "', but ", 0), 0u)
            << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(files.Now(), before);
    }
    {
        ThreeFiles files;
        fs::create_symlink("out.a", files.Journal());
        const std::string error =
            ErrorOf([&] { BAM::Publication::Recover(files.Journal(), files.Names(), Everything); });
        EXPECT_NE(error.find("is a symbolic link"), std::string::npos) << error;
        EXPECT_EQ(ReadFile(files.Name("a")), "old a");
    }
    // A journal of the right form that another user could have written.
    for (const bool othersWrite : {true, false}) {
        if (!othersWrite && ::geteuid() != 0) continue;
        SCOPED_TRACE(othersWrite ? "writable by others" : "another user's");
        ThreeFiles files;
        WriteFile(files.Journal(), v2 + "own .a.tmp\n");
        if (othersWrite) {
            fs::permissions(files.Journal(), fs::perms::others_write, fs::perm_options::add);
        } else {
            ASSERT_EQ(::chown(files.Journal().c_str(), 4321, 4321), 0);
        }
        const Contents before = files.Now();
        const std::string error =
            ErrorOf([&] { BAM::Publication::Recover(files.Journal(), files.Names(), Everything); });
        EXPECT_NE(
            error.find(othersWrite ? "may be written by any user" : "belongs to another user (uid 4321)"),
            std::string::npos)
            << error;
        EXPECT_EQ(files.Now(), before);
    }
}

}  // namespace
}  // namespace Zelvor::Test
