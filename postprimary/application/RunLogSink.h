#pragma once

#include <iosfwd>
#include <string>

#include <boost/log/sinks/basic_sink_backend.hpp>

namespace Zelvor::Primary::Postprimary {

// Writes each formatted record, as one line, straight into the run's log file
// through a descriptor of its own, so that every record is on its way to disk
// before the statement that logged it returns, and the file is never opened
// again by name.
//
// A write that fails (a full disk, a failing file system) is said once on
// `err`, with the file and the system's reason: the log then ends where the
// failure left it, and nothing more is written to it. The run is not stopped
// for it; the log only tells how the run went.
class RunLogSink
    : public boost::log::sinks::basic_formatted_sink_backend<char, boost::log::sinks::synchronized_feeding>
{
public:
    // Takes over `fd`, open for appending to `fileName`. `err` must outlive
    // the sink.
    RunLogSink(std::string fileName, int fd, std::ostream& err);
    ~RunLogSink();

    RunLogSink(const RunLogSink&) = delete;
    RunLogSink& operator=(const RunLogSink&) = delete;

    void consume(const boost::log::record_view& record, const string_type& line);

    // The log is missing records: a write failed.
    bool Failed() const { return failed_; }

private:
    std::string fileName_;
    int fd_;
    std::ostream& err_;
    bool failed_ = false;
};

}  // namespace Zelvor::Primary::Postprimary
