// A publication journal found in a staging folder beside a run's outputs:
// read, checked against the final names its set may hold and, when it
// passes, settled. The folder holds none of the files it names (the identities
// it records cannot match), so settling reaches the checks of every move.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "bam/file/Publication.h"
#include "fuzz/FuzzInput.h"

using namespace Zelvor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A name of its own to make the folder under, which settling may remove.
    static Fuzz::FuzzFile anchor(".prefix");
    const std::string& prefix = anchor.Name();
    const std::string folder = prefix + ".staging.Fuzz00";
    BAM::PublicationJournal::Names names;
    names.stem = prefix;
    names.finals = {".subreads.bam", ".subreads.bam.zvi", ".scraps.bam", ".scraps.bam.zvi", ".subreadset.xml"};

    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string journal = BAM::Publication::JournalName(folder, prefix);
    try {
        (void)BAM::PublicationJournal::Parse(journal, names, text);
    } catch (const std::exception&) {
    }
    ::mkdir(folder.c_str(), 0700);
    ::chmod(folder.c_str(), 0700);
    if (FILE* out = std::fopen(journal.c_str(), "wb")) {
        if (size != 0 && std::fwrite(data, 1, size, out) != size) std::abort();
        std::fclose(out);
    }
    ::chmod(journal.c_str(), 0600);
    try {
        (void)BAM::Publication::Recover(folder, prefix, names, [](const std::string&) { return false; });
    } catch (const std::exception&) {
    }
    ::unlink(journal.c_str());
    ::unlink(BAM::PublicationJournal::StagedName(journal).c_str());
    ::rmdir(folder.c_str());
    return 0;
}
