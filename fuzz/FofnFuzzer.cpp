// A file of file names, read line by line; the names are then resolved as
// the dataset reader resolves them against the list's directory.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "bam/file/FileUtils.h"

using namespace Zelvor::BAM;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        for (const auto& name : FofnReader::Files(in)) {
            try {
                (void)FileUtils::ResolvedFilePath(name, "/base/dir");
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
