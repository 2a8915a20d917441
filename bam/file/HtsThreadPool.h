#pragma once

#include <string>

#include <htslib/thread_pool.h>

namespace Zelvor::BAM {

// The threads that compress or decompress one BGZF stream, started so that a
// thread that cannot start is an error instead of a wait that never ends.
//
// htslib checks the start of its pool's threads but not of the one it starts
// to read or write the stream when the pool is attached: without that one,
// every read or write of the stream waits forever. So the pool is started
// here, and attached only once one more thread was seen to start beside it
// (what keeps threads from starting, an address-space limit, is not lifted a
// moment later).
//
// The pool must outlive the stream it is attached to: close the stream first.
class HtsThreadPool
{
public:
    // Starts `numThreads` threads; throws std::runtime_error "<what>: <reason>"
    // when they, or one more, cannot start.
    HtsThreadPool(int numThreads, const std::string& what);
    ~HtsThreadPool();

    HtsThreadPool(const HtsThreadPool&) = delete;
    HtsThreadPool& operator=(const HtsThreadPool&) = delete;

    hts_tpool* Get() const { return pool_; }

private:
    hts_tpool* pool_ = nullptr;
};

}  // namespace Zelvor::BAM
