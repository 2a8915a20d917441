/*
 * Writes and reads back whole compressed files for the index tests, turning failures into
 * exceptions that name the path.
 */
#include "tests/bam/index/ZviTestFiles.h"

#include <stdexcept>

#include <htslib/bgzf.h>
#include <zlib.h>

namespace Zelvor::Test {

void WriteBgzfFile(const std::string& path, const std::string& content)
{
    BGZF* fp = bgzf_open(path.c_str(), "wb");
    if (!fp) throw std::runtime_error{"cannot create " + path};
    const bool written = content.empty() || bgzf_write(fp, content.data(), content.size()) >= 0;
    // Closing comes first in the condition, so the handle is released even after a failed write,
    // and an error while flushing is reported too.
    if (bgzf_close(fp) != 0 || !written) throw std::runtime_error{"cannot write " + path};
}

std::string ReadGzipFile(const std::string& path)
{
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in) throw std::runtime_error{"cannot open " + path};
    std::string content;
    char buffer[65536];
    int n = 0;
    while ((n = gzread(in, buffer, sizeof(buffer))) > 0) content.append(buffer, static_cast<size_t>(n));
    gzclose(in);
    if (n < 0) throw std::runtime_error{"cannot decompress " + path};
    return content;
}

}  // namespace Zelvor::Test
