// A publication journal found beside a run's outputs: read, checked against
// the names its set may hold and, when it passes, settled. The folder holds
// none of the files it names, so settling touches nothing but the journal.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "bam/file/Publication.h"
#include "fuzz/FuzzInput.h"

using namespace Zelvor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fuzz::FuzzFile journal(".journal");
    const std::string& name = journal.Name();
    BAM::PublicationJournal::Names names;
    names.stem = name.substr(0, name.size() - std::string(".journal").size());
    names.finals = {".subreads.bam", ".subreads.bam.zvi", ".scraps.bam", ".scraps.bam.zvi",
                    ".subreadset.xml"};
    names.workFiles = {".subreads.bam.zvi.tmp.build", ".scraps.bam.zvi.tmp.build"};

    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        (void)BAM::PublicationJournal::Parse(name, names, text);
    } catch (const std::exception&) {
    }
    journal.WriteRaw(data, size);
    ::chmod(name.c_str(), 0644);
    try {
        (void)BAM::Publication::Recover(name, names, [](const std::string&) { return false; });
    } catch (const std::exception&) {
    }
    return 0;
}
