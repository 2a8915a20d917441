// Dataset XML text: the reader, then the document written back and read again.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "bam/dataset/DataSetBase.h"
#include "bam/dataset/DataSetIO.h"

using namespace Zelvor::BAM;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const auto dataset = DataSetIO::FromXmlString(text);
        std::ostringstream out;
        DataSetIO::ToStream(dataset, out);
        (void)DataSetIO::FromXmlString(out.str());
    } catch (const std::exception&) {
    }
    return 0;
}
