#pragma once

#include <string>

#include <htslib/bgzf.h>
#include <htslib/hts.h>

namespace Zelvor::BAM {

// Creates `name` as a new, empty file that only this call made, and returns
// its descriptor (write-only, or read-write with `readToo`; closed on exec;
// mode 0666 before the umask).
//
// A temporary name is the writer's own: whatever already stands there (a
// file left behind by an earlier run, or a symbolic or hard link planted
// there) is removed first and never followed or written through, so the data
// can reach no other file. Anything else at the name is left alone and the
// create fails: with EISDIR for a directory, EEXIST for a device, a pipe or
// a socket. Returns -1 with errno set on failure.
int CreateNewFile(const std::string& name, bool readToo = false);

// The same file opened for writing by htslib, as hts_open and bgzf_open
// would with `mode` ("wb1", ...), which would follow a link or write through
// one. Null with errno set on failure; nothing is left at the name then.
htsFile* CreateNewHtsFile(const std::string& name, const std::string& mode);
BGZF* CreateNewBgzfFile(const std::string& name, const std::string& mode);

}  // namespace Zelvor::BAM
