/*
 * Owns an htslib thread pool from construction to destruction.
 */
#include "bam/file/HtsThreadPool.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace Zelvor::BAM {

HtsThreadPool::HtsThreadPool(const int numThreads, const std::string& what)
{
    // Cleared so that an older error is not reported as the reason.
    errno = 0;
    pool_ = hts_tpool_init(numThreads);
    if (pool_ == nullptr) {
        throw std::runtime_error{what + (errno != 0 ? ": " + std::string{std::strerror(errno)} : std::string{})};
    }
    try {
        // Starts and joins one empty thread, which throws when the system can start no more.
        std::thread{[] {}}.join();
    } catch (const std::system_error& e) {
        // The destructor does not run when a constructor throws.
        hts_tpool_destroy(pool_);
        throw std::runtime_error{what + ": " + e.what()};
    }
}

HtsThreadPool::~HtsThreadPool()
{
    hts_tpool_destroy(pool_);
}

}  // namespace Zelvor::BAM
