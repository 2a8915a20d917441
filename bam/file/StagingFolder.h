#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Zelvor::BAM {

// The folder a publication makes its files in, "<prefix>.staging.XXXXXX"
// beside the final names: made new with a name no one could foresee and
// open to the user alone, whatever the umask.
namespace StagingFolder {

// What follows the last '/' of a prefix: the start of every file name of it.
std::string LastPart(const std::string& prefix);

// Makes a new staging folder for `prefix` and returns its name. Throws
// std::runtime_error naming it and the system's reason.
std::string Make(const std::string& prefix);

// The folders beside `prefix` named as Make names them, in name order; a
// file, link or anything else at such a name is none.
std::vector<std::string> Find(const std::string& prefix);

// Refuses (std::runtime_error) a staging folder that another user owns or
// that others may write to: what it holds could be anyone's.
void CheckOwner(const std::string& folder);

// What a staging folder held as it was emptied.
struct Contents
{
    // Files removed.
    std::vector<std::string> removed;
    // Files `mayRemove` kept.
    std::vector<std::string> kept;
    // Entries that are neither files nor links (none of a run's), left as
    // they are.
    std::vector<std::string> others;
};

// Removes every file or link of `folder` that `mayRemove` allows, but the journal
// named `journal` (the caller's to remove last). Throws std::runtime_error
// when the folder cannot be read.
Contents Empty(const std::string& folder, const std::string& journal,
               const std::function<bool(const std::string&)>& mayRemove);

// Removes the emptied folder; when it cannot go (it holds what was left),
// adds a warning naming it and what is in it.
void Remove(const std::string& folder, const Contents& contents, std::vector<std::string>* warnings);

// Writes a folder's entries to disk: 0, or the system's error.
int TrySync(const std::string& folder);

}  // namespace StagingFolder
}  // namespace Zelvor::BAM
