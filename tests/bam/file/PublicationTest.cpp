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
    std::string Stem() const { return dir.File("out"); }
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
            BAM::Publication publication(Journal(), Stem());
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
            auto publication = journal ? std::make_unique<BAM::Publication>(files.Journal(), files.Stem())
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

        const auto recovery = BAM::Publication::Recover(files.Journal(), files.Stem(), Everything);
        ASSERT_TRUE(recovery);
        EXPECT_EQ(recovery->outcome, Outcome::Completed);
        EXPECT_EQ(recovery->finals, (std::vector<std::string>{files.Name("a"), files.Name("b"), files.Name("c")}));
        EXPECT_EQ(files.Now(), newSet);
        EXPECT_FALSE(BAM::Publication::Recover(files.Journal(), files.Stem(), Everything));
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
        const auto recovery = BAM::Publication::Recover(files.Journal(), files.Stem(), Everything);
        ASSERT_TRUE(recovery);
        EXPECT_EQ(recovery->outcome, Outcome::Undone);
        EXPECT_EQ(files.Now(), earlierSet);
    }
    {
        ThreeFiles files;
        files.KilledAfter(1);
        fs::remove(files.Name("c.tmp"));
        const auto recovery = BAM::Publication::Recover(files.Journal(), files.Stem(), Everything);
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
            ErrorOf([&] { BAM::Publication::Recover(files.Journal(), files.Stem(), Everything); });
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
        BAM::Publication publication(files.Journal(), files.Stem());
        publication.Own(files.Temporaries());
        publication.Own({files.Name("d.tmp.build")});
    }
    fs::create_directory(files.Name("d.tmp.build"));
    WriteFile(files.Name("x.tmp"), "not recorded");
    WriteFile(files.Name("x.tm"), "named by a record cut short");
    {
        std::ofstream journal(files.Journal(), std::ios::app);
        journal << "own .x.tm";
    }
    const auto recovery = BAM::Publication::Recover(files.Journal(), files.Stem(), [&](const std::string& name) {
        return name != files.Name("b.tmp");
    });
    ASSERT_TRUE(recovery);
    EXPECT_EQ(recovery->outcome, Outcome::NothingMoved);
    EXPECT_EQ(recovery->removed, (std::vector<std::string>{files.Name("a.tmp"), files.Name("c.tmp")}));
    EXPECT_EQ(recovery->kept, std::vector<std::string>{files.Name("b.tmp")});
    EXPECT_EQ(files.Now(), With(earlierSet, {{"out.b.tmp", "new b"},
                                             {"out.d.tmp.build", "dir"},
                                             {"out.x.tmp", "not recorded"},
                                             {"out.x.tm", "named by a record cut short"}}));
}

// Whatever stands at the journal's name and is not a journal, or names a
// file outside its set, is refused and left as it is, with every file it
// names.
TEST(Publication, WhatIsNotAJournalIsLeftAlone)
{
    struct Case
    {
        std::string what;
        std::string text;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"a file of the user's", "notes\n", "does not start as one"},
        {"an empty file", "", "does not start as one"},
        {"a name in another folder", "publication journal 1\nown ./../victim\n", "names a file outside its set"},
        {"a name that is only the stem", "publication journal 1\nown .\n", "names a file outside its set"},
        {"an unknown record", "publication journal 1\nremove .a\n", "holds a line that is not one of its records"},
        {"a move before its files are known", "publication journal 1\nmoving\nmove .a.tmp .a 1:2 - -\n",
         "holds a line that is not one of its records"},
        {"a damaged identity", "publication journal 1\nmove .a.tmp .a 1:x - -\nmoving\n", "holds a damaged line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ThreeFiles files;
        WriteFile(files.dir.File("victim"), "keep me");
        WriteFile(files.Journal(), c.text);
        const Contents before = files.Now();
        const std::string error =
            ErrorOf([&] { BAM::Publication::Recover(files.Journal(), files.Stem(), Everything); });
        EXPECT_EQ(error.rfind("a publication journal is expected at '" + files.Journal() + "', but it " + c.says, 0),
                  0u)
            << error;
        EXPECT_EQ(files.Now(), before);
    }
    ThreeFiles files;
    fs::create_symlink("out.a", files.Journal());
    const std::string error = ErrorOf([&] { BAM::Publication::Recover(files.Journal(), files.Stem(), Everything); });
    EXPECT_NE(error.find("is a symbolic link"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(files.Name("a")), "old a");
}

}  // namespace
}  // namespace Zelvor::Test
