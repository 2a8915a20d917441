#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace Zelvor::Primary::Postprimary {

// Turns SIGINT, SIGTERM and SIGHUP into an orderly stop of the run instead of
// an end without a word. Built in main before any other thread exists: it
// blocks the three signals in the calling thread, so that every thread
// started later inherits the mask, and waits for them on a thread of its
// own, where handling one is ordinary code (logging, locks) rather than a
// signal handler. The first signal goes to the handler registered at the
// time (or, when none is, to the next one registered); a second signal ends
// the process at once, by that signal, unless work that must not be cut in
// two is under way (Hold): the process then ends as soon as it is done.
class SignalWatcher
{
public:
    // Throws std::system_error when the signals cannot be blocked or the
    // thread cannot be started; the signals then keep their usual effect.
    SignalWatcher();
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // Ends the handler's registration when destroyed; the handler has then
    // returned and is never called again.
    class Registration
    {
    public:
        explicit Registration(SignalWatcher* watcher = nullptr) : watcher_(watcher) {}
        ~Registration();
        Registration(Registration&& other) noexcept : watcher_(other.watcher_) { other.watcher_ = nullptr; }
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        SignalWatcher* watcher_;
    };

    // Calls `handler` with the signal number when the first signal comes, on
    // the watcher's thread; at once, on this thread, when it came already.
    [[nodiscard]] Registration OnSignal(std::function<void(int)> handler);

    // The first signal received; 0 when none.
    int Received() const { return received_; }

    // From Hold to Release no signal ends the process: a second signal in
    // between is noted, with `what` (the work under way) in its log record,
    // and Release ends the process by it. Calls do not nest.
    void Hold(const std::string& what);
    void Release();

    // "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
    static std::string Name(int signal);

private:
    void Watch();
    void Clear();
    [[noreturn]] static void EndNow(int signal, const std::string& why);

    std::mutex mutex_;
    std::function<void(int)> handler_;
    std::atomic<int> received_{0};
    // Under mutex_: what Hold named while it lasts, and a signal that came
    // meanwhile, for Release to end the process by.
    bool holding_ = false;
    std::string heldWork_;
    int deferred_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace Zelvor::Primary::Postprimary
