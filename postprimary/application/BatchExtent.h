#pragma once

#include <cstddef>
#include <cstdint>

namespace Zelvor::Primary::Postprimary {

// The ZMWs at the front of a queue that make up one batch, and the bytes of
// their records.
struct BatchExtent
{
    size_t zmws = 0;
    int64_t bytes = 0;
};

// A worker holds its whole batch until the last ZMW of it is done: counted
// in ZMWs alone, ten reads of a megabase are a good part of a gigabyte per
// worker. A batch therefore takes up to `maxZmws` of the `queued` ZMWs, and
// no ZMW that would bring it above `maxBytes` of records, but always the
// first one, however large. `bytesOf(i)` gives the bytes of the i-th ZMW.
template <typename BytesOf>
BatchExtent NextBatchExtent(const size_t queued, const size_t maxZmws, const int64_t maxBytes, BytesOf bytesOf)
{
    BatchExtent extent;
    while (extent.zmws < queued && extent.zmws < maxZmws) {
        const int64_t bytes = bytesOf(extent.zmws);
        if (extent.zmws > 0 && extent.bytes + bytes > maxBytes) break;
        extent.bytes += bytes;
        ++extent.zmws;
    }
    return extent;
}

}  // namespace Zelvor::Primary::Postprimary
