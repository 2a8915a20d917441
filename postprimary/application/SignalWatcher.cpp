/*
 * Blocks three stop signals and takes them one by one on a dedicated thread. The first is recorded
 * in received_ and passed to the handler; a later one ends the process, or is parked in deferred_
 * until Release. One mutex covers the handler and the hold state, and it stays locked while the
 * handler runs, so a handler must not call OnSignal, Hold or Release, or destroy its Registration:
 * each would lock the mutex a second time.
 */
#include "postprimary/application/SignalWatcher.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <system_error>
#include <utility>

#include "common/api/logging/ZVLogger.h"

namespace Zelvor::Primary::Postprimary {
namespace {

sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

SignalWatcher::SignalWatcher()
{
    const sigset_t set = StopSignals();
    if (const int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0)
        throw std::system_error(error, std::system_category(), "cannot block the stop signals");
    try {
        thread_ = std::thread(&SignalWatcher::Watch, this);
    } catch (const std::system_error& e) {
        // With no watcher to take them, blocked signals would just stay pending and Ctrl-C would
        // do nothing.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        throw std::system_error(e.code(), "could not start the thread that watches for stop signals");
    }
}

SignalWatcher::~SignalWatcher()
{
    // The watcher's own wake-up; the signals stay blocked, so one that comes
    // from now on waits unseen until the process ends.
    stopping_ = true;
    // stopping_ has to be set first: otherwise Watch could take this SIGTERM for a stop request,
    // go back to waiting, and leave the join below hanging.
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
}

void SignalWatcher::Watch()
{
    const sigset_t set = StopSignals();
    while (true) {
        siginfo_t info{};
        const int signal = sigwaitinfo(&set, &info);
        if (signal < 0) continue;
        // Only the destructor's own wake-up ends the watch: a signal from
        // outside that was taken already is handled even then. (The process
        // sends itself none of these signals otherwise.)
        if (stopping_ && info.si_pid == getpid()) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (received_ != 0) {
            if (!holding_) EndNow(signal, "Received " + Name(signal) + " again: ending at once");
            // The first deferred signal is the one kept: with SIGINT handled, then SIGTERM and
            // SIGHUP during a hold, Release ends the process by SIGTERM.
            if (deferred_ == 0) {
                deferred_ = signal;
                try {
                    ZV_LOG(ERROR) << "Received " << Name(signal) << " again while " << heldWork_
                                  << ": ending as soon as that is done";
                } catch (...) {
                }
            }
            continue;
        }
        // Set under the mutex before handler_ is looked at, so that OnSignal, under the same
        // mutex, either installs its handler in time or sees received_ and makes the call itself.
        received_ = signal;
        if (handler_) handler_(signal);
    }
}

void SignalWatcher::Hold(const std::string& what)
{
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = true;
    heldWork_ = what;
}

void SignalWatcher::Release()
{
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = false;
    if (deferred_ != 0) EndNow(deferred_, "Ending at once, as " + Name(deferred_) + " asked");
}

void SignalWatcher::EndNow(int signal, const std::string& why)
{
    try {
        ZV_LOG(ERROR) << why;
    } catch (...) {
    }
    // The default action must be back and the signal unblocked in this thread before raise, so
    // that the parent process sees a death by that signal. _exit is the fallback, giving 143 for
    // SIGTERM (128 + 15).
    std::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(signal);
    _exit(128 + signal);
}

SignalWatcher::Registration SignalWatcher::OnSignal(std::function<void(int)> handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
    if (received_ != 0) handler_(received_);
    return Registration(this);
}

void SignalWatcher::Clear()
{
    // Watch holds this mutex during the handler call, so this waits until a running handler has
    // returned.
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = nullptr;
}

SignalWatcher::Registration::~Registration()
{
    if (watcher_) watcher_->Clear();
}

SignalWatcher::Registration& SignalWatcher::Registration::operator=(Registration&& other) noexcept
{
    if (this != &other) {
        if (watcher_) watcher_->Clear();
        watcher_ = other.watcher_;
        other.watcher_ = nullptr;
    }
    return *this;
}

std::string SignalWatcher::Name(int signal)
{
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "signal " + std::to_string(signal);
    }
}

}  // namespace Zelvor::Primary::Postprimary
