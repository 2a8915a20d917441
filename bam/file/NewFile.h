#pragma once

#include <string>

#include <htslib/bgzf.h>
#include <htslib/hts.h>

namespace Zelvor::BAM {

// What a new file does about whatever already stands at its name.
enum class AtItsName
{
    // Leaves it alone: the create fails (EEXIST, or EISDIR for a directory).
    // For a name whose earlier file may be someone else's.
    Refuse,
    // Removes a file or a link there first, never following or writing
    // through it, so the data can reach no other file; anything else (a
    // directory, a device, a pipe) stays and the create fails, with EISDIR
    // for a directory and EEXIST otherwise. For a file that is rebuilt from
    // others whenever it is stale, such as a read index.
    Replace,
};

// Creates `name` as a new, empty file that only this call made, and returns
// its descriptor (write-only, closed on exec, mode 0666 before the umask).
// Returns -1 with errno set on failure.
int CreateNewFile(const std::string& name, AtItsName existing = AtItsName::Refuse);

// The same file opened for writing by htslib, as hts_open and bgzf_open
// would with `mode` ("wb1", ...), which would follow a link or write through
// one. Null with errno set on failure; nothing is left at the name then.
htsFile* CreateNewHtsFile(const std::string& name, const std::string& mode,
                          AtItsName existing = AtItsName::Refuse);
BGZF* CreateNewBgzfFile(const std::string& name, const std::string& mode, AtItsName existing = AtItsName::Refuse);

}  // namespace Zelvor::BAM
