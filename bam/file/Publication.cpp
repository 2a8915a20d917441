#include "bam/file/Publication.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "bam/file/FileError.h"

namespace Zelvor::BAM {
namespace {

bool Move(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

// Moves without replacing anything that holds the target name.
bool MoveToFreeName(const std::string& from, const std::string& to)
{
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

const std::string keptSuffix = ".prev";

std::string KeptName(const std::string& finalName, int n)
{
    return finalName + keptSuffix + (n == 0 ? "" : "." + std::to_string(n));
}

}  // namespace

bool Publication::IsKeptName(const std::string& name, const std::string& finalName)
{
    const std::string kept = finalName + keptSuffix;
    if (name.compare(0, kept.size(), kept) != 0) return false;
    if (name.size() == kept.size()) return true;
    // ".N" with N from 1 up, written without leading zeros.
    const std::string number = name.substr(kept.size());
    if (number.size() < 2 || number[0] != '.' || number[1] == '0') return false;
    return number.find_first_not_of("0123456789", 1) == std::string::npos;
}

void Publication::Add(std::string stagedName, std::string finalName)
{
    entries_.push_back(Entry{std::move(stagedName), std::move(finalName), {}, false, false});
}

void Publication::KeepEarlier(Entry& entry) const
{
    struct stat status{};
    if (::lstat(entry.final.c_str(), &status) != 0) {
        if (errno == ENOENT) return;
        throw std::runtime_error{FileError("could not look at", entry.final, errno)};
    }
    // Only a file or a link is ever replaced; anything else makes the move fail.
    if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) return;
    for (int n = 0;; ++n) {
        const std::string kept = KeptName(entry.final, n);
        if (::link(entry.final.c_str(), kept.c_str()) == 0) {
            entry.kept = kept;
            return;
        }
        if (errno == EEXIST) continue;
        if (MoveToFreeName(entry.final, kept)) {
            entry.kept = kept;
            entry.movedAside = true;
            return;
        }
        if (errno == EEXIST) continue;
        throw std::runtime_error{FileError("could not keep the earlier file", entry.final, errno)};
    }
}

bool Publication::Publish(const std::function<bool()>& stop)
{
    for (auto& entry : entries_) {
        try {
            KeepEarlier(entry);
            if (!Move(entry.staged, entry.final)) {
                throw std::runtime_error{FileError("could not move '" + entry.staged + "' to", entry.final, errno)};
            }
        } catch (const std::exception& e) {
            const std::string undo = Undo();
            throw std::runtime_error{e.what() + undo};
        }
        entry.moved = true;
        if (stop && stop()) {
            const std::string undo = Undo();
            if (!undo.empty()) throw std::runtime_error{"stopped while moving the files into place" + undo};
            return false;
        }
    }
    for (const auto& entry : entries_) {
        if (!entry.kept.empty()) ::unlink(entry.kept.c_str());
    }
    return true;
}

std::string Publication::Undo()
{
    std::string problems;
    const auto note = [&problems](const std::string& what, const std::string& file) {
        problems += "; " + FileError(what, file, errno);
    };
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        Entry& entry = *it;
        const bool wasMoved = entry.moved;
        if (wasMoved) {
            // A second link under the temporary name keeps the final name
            // filled until the earlier file replaces it; without one, the
            // name is empty in between.
            const bool linked = !entry.kept.empty() && ::link(entry.final.c_str(), entry.staged.c_str()) == 0;
            if (!linked && !Move(entry.final, entry.staged)) {
                note("could not move back", entry.final);
                continue;
            }
            entry.moved = false;
        }
        if (entry.kept.empty()) continue;
        const bool earlierInPlace = !wasMoved && !entry.movedAside;
        if (earlierInPlace) {
            ::unlink(entry.kept.c_str());
        } else if (!Move(entry.kept, entry.final)) {
            note("could not put back the earlier file", entry.final);
            continue;
        }
        entry.kept.clear();
        entry.movedAside = false;
    }
    return problems;
}

}  // namespace Zelvor::BAM
