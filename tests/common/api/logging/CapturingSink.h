/*
 * Collects log records in memory so that tests can check what was logged. CapturingSink registers
 * a synchronous sink with the logging core, which calls CapturingBackend::consume on the thread
 * that logs. Tests then read copies of the collected lists through the pointer operators. One
 * mutex guards both lists, because other threads may log while a test polls with WaitFor.
 */
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/make_shared.hpp>

#include "common/api/logging/LogLevel.h"

namespace Zelvor::Test {

struct CapturedRecord
{
    // A record without a severity leaves this at 0, which is also the value of TRACE.
    Zelvor::Logging::LogLevel level;
    std::string channel;
    std::string message;
    // Read from the record's attribute, so it names the thread the record was logged with.
    std::string threadId;
};

// Keeps every record the logging core hands it, for tests to inspect.
class CapturingBackend : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding>
{
public:
    void consume(const boost::log::record_view& rec)
    {
        CapturedRecord captured{};
        // The lookup goes by name and exact type; an attribute that is missing or has another type
        // leaves its field empty.
        if (auto level = boost::log::extract<Zelvor::Logging::LogLevel>("Severity", rec))
            captured.level = *level;
        if (auto channel = boost::log::extract<std::string>("Channel", rec)) captured.channel = *channel;
        if (auto message = boost::log::extract<std::string>("Message", rec)) captured.message = *message;
        if (auto tid = boost::log::extract<std::string>("ZVThreadID", rec)) captured.threadId = *tid;
        // Both lists grow under one lock, so the same index refers to the same record in each.
        std::lock_guard<std::mutex> lock(mutex_);
        records_.push_back(captured);
        views_.push_back(rec);
    }

    std::vector<CapturedRecord> Records() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }

    // A view shares the record's data by reference count, so it stays usable after the sink is
    // gone.
    std::vector<boost::log::record_view> Views() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return views_;
    }

    // Waits (at most ten seconds) until a record satisfies the predicate.
    bool WaitFor(const std::function<bool(const CapturedRecord&)>& predicate) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // Records() returns a copy and releases the lock before the predicate runs, so the
            // predicate may log without blocking itself. Records from before the call count too.
            for (const auto& r : Records()) {
                if (predicate(r)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<CapturedRecord> records_;
    std::vector<boost::log::record_view> views_;
};

// Adds a capturing sink to the core for the lifetime of the object.
class CapturingSink
{
public:
    CapturingSink() : backend_(boost::make_shared<CapturingBackend>())
    {
        sink_ = boost::make_shared<boost::log::sinks::synchronous_sink<CapturingBackend>>(backend_);
        boost::log::core::get()->add_sink(sink_);
    }
    ~CapturingSink() { boost::log::core::get()->remove_sink(sink_); }
    // A copy's destructor would take the shared sink out of the core while the first object still
    // relies on it.
    CapturingSink(const CapturingSink&) = delete;
    CapturingSink& operator=(const CapturingSink&) = delete;

    CapturingBackend& operator*() const { return *backend_; }
    CapturingBackend* operator->() const { return backend_.get(); }

private:
    boost::shared_ptr<CapturingBackend> backend_;
    boost::shared_ptr<boost::log::sinks::synchronous_sink<CapturingBackend>> sink_;
};

}  // namespace Zelvor::Test
