#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Zelvor::BAM {

// Gives a set of files, each complete under a temporary name, their final
// names together: afterwards either every file is in place, or none is and
// every final name holds again what it held before (an earlier run's file,
// or nothing).
//
// A final name that already holds a file keeps a second link to it (or, where
// the file system has no hard links, the file is moved aside) until every
// move has succeeded, so that a failure can put it back. A final name held by
// a directory is never touched: the move onto it fails.
class Publication
{
public:
    // A file written as `stagedName` that is to become `finalName`. Files
    // are moved in the order they were added.
    void Add(std::string stagedName, std::string finalName);

    // Moves every file into place. `stop` is asked after every move; when
    // it says yes, or a move fails, every move made is undone: the new files
    // go back to their temporary names and the earlier ones to their final
    // names. Returns false when stopped; throws std::runtime_error naming the
    // file and the system's reason when a move fails. Runs once.
    bool Publish(const std::function<bool()>& stop = nullptr);

    // Whether `name` is where Publish keeps the earlier file of `finalName`
    // ("<final>.prev", "<final>.prev.1", ...): what a publication that never
    // finished (the process killed) may leave behind.
    static bool IsKeptName(const std::string& name, const std::string& finalName);

private:
    struct Entry
    {
        std::string staged;
        std::string final;
        // Where the earlier file of the final name is kept; empty when none.
        std::string kept;
        // The earlier file was moved aside, not linked: the final name is empty until the move.
        bool movedAside = false;
        bool moved = false;
    };

    void KeepEarlier(Entry& entry) const;
    // Undoes every move; returns what could not be undone, if anything.
    std::string Undo();

    std::vector<Entry> entries_;
};

}  // namespace Zelvor::BAM
