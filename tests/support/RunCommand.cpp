/*
 * Starts child processes for tests with fork and exec, and reports how they ended. RunCommand
 * feeds and drains pipes until the child closes its output, then reaps it; BackgroundCommand sends
 * output to files and lets the test signal, poll or await the child. A background child can be
 * reaped only once, so its status is kept in status_, which stays negative until then. The
 * remaining helpers prepare environments for failing file operations and read or write whole
 * files.
 */
#include "tests/support/RunCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace Zelvor::Test {

namespace {

// The message uses errno as it stands on entry, so nothing that may change it should come between
// the system call and this check.
void CheckSys(int rc, const char* what)
{
    if (rc < 0) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

CommandResult RunCommand(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, const std::string& stdinText)
{
    int outPipe[2], errPipe[2], inPipe[2];
    // Close-on-exec keeps the original pipe ends out of the program, while the dup2 copies on 0, 1
    // and 2 stay open. Otherwise the child would hold the write end of its own standard input and
    // never see its end.
    CheckSys(::pipe2(outPipe, O_CLOEXEC), "pipe");
    CheckSys(::pipe2(errPipe, O_CLOEXEC), "pipe");
    CheckSys(::pipe2(inPipe, O_CLOEXEC), "pipe");

    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string s(*e);
        auto eq = s.find('=');
        // A variable given in env replaces the inherited one; keeping both would leave two entries
        // of the same name.
        if (eq != std::string::npos && env.count(s.substr(0, eq))) continue;
        envStrings.push_back(s);
    }
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);

    // These pointers borrow from program and args, which outlive the exec. The arrays are built
    // before the fork, so the child has nothing left to allocate.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // Pointers are taken only once envStrings is complete, because growing it could move the
    // strings.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    // The child puts the pipes on its standard streams and becomes the program. If execve fails it
    // leaves with 127, which the caller sees as an ordinary exit status.
    const pid_t pid = ::fork();
    CheckSys(pid, "fork");
    if (pid == 0) {
        ::dup2(inPipe[0], 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ::close(inPipe[0]);
    if (!stdinText.empty()) {
        // Small inputs only: the pipe buffer holds them without a reader.
        [[maybe_unused]] auto n = ::write(inPipe[1], stdinText.data(), stdinText.size());
    }
    ::close(inPipe[1]);

    CommandResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buf[4096];
    // Both pipes are watched together: reading one to its end first could deadlock with a child
    // blocked on the other, full one.
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed pipe with no data left may report POLLHUP alone; the read then returns 0
            // and ends that stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the finished stream no longer wakes the
                // loop.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitStatus = 128 + WTERMSIG(status);
    return result;
}

namespace {

// Turns a waitpid status into one number: exit(3) gives 3, death by SIGKILL (9) gives 137. A
// status that is neither gives -1.
int StatusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

}  // namespace

BackgroundCommand::BackgroundCommand(const std::string& program, const std::vector<std::string>& args,
                                     const std::string& outFile, const std::string& errFile)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Reading /dev/null gives end of file at once, so the program cannot wait for input.
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0 || err < 0) throw std::runtime_error("cannot open the files of a background command");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in);
    ::close(out);
    ::close(err);
    // Checked after the parent's copies are closed, so a failed fork leaves none of them open.
    CheckSys(pid_, "fork");
}

// SIGKILL also ends a stopped program, and the Wait after it reaps the child so that no zombie
// remains.
BackgroundCommand::~BackgroundCommand()
{
    if (Ended()) return;
    ::kill(pid_, SIGKILL);
    Wait();
}

void BackgroundCommand::Signal(int signal) const
{
    // Once the child is reaped its pid may belong to another process, so no signal is sent after
    // that.
    if (status_ < 0) ::kill(pid_, signal);
}

bool BackgroundCommand::Ended()
{
    // A second waitpid on a reaped child would fail, so a known status answers directly.
    if (status_ >= 0 || pid_ < 0) return true;
    int waitStatus = 0;
    const pid_t done = ::waitpid(pid_, &waitStatus, WNOHANG);
    if (done == pid_) status_ = StatusOf(waitStatus);
    return status_ >= 0;
}

bool BackgroundCommand::WaitUntilStopped(int timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (status_ < 0 && pid_ >= 0 && std::chrono::steady_clock::now() < deadline) {
        int waitStatus = 0;
        // WUNTRACED makes waitpid report a stop as well as an end. Each stop is reported once, so
        // a second call needs a new stop to return true.
        const pid_t done = ::waitpid(pid_, &waitStatus, WNOHANG | WUNTRACED);
        if (done == pid_) {
            if (WIFSTOPPED(waitStatus)) return true;
            // This waitpid has reaped the child, so its status is kept for later calls of Ended
            // and Wait.
            status_ = StatusOf(waitStatus);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Returns the kept status when there is one. A stopped child does not count as ended, so this
// blocks until it is continued and ends, or is killed.
int BackgroundCommand::Wait()
{
    if (status_ >= 0 || pid_ < 0) return status_;
    int waitStatus = 0;
    while (::waitpid(pid_, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    status_ = StatusOf(waitStatus);
    return status_;
}

std::map<std::string, std::string> WithFailingFiles(std::map<std::string, std::string> settings)
{
    settings["LD_PRELOAD"] = FAILING_FILES_LIBRARY;
    // Under the sanitizers the preloaded library comes before their runtime,
    // which they would otherwise refuse. Options given are added to the
    // environment's.
    std::string options;
    // With "a=1" in the environment and "b=2" given, the result is
    // "a=1:b=2:verify_asan_link_order=0". The last setting of an option wins, so the link order
    // check stays off.
    const char* asan = std::getenv("ASAN_OPTIONS");
    if (asan != nullptr && *asan != '\0') options = std::string(asan) + ":";
    if (const auto given = settings.find("ASAN_OPTIONS"); given != settings.end()) options += given->second + ":";
    settings["ASAN_OPTIONS"] = options + "verify_asan_link_order=0";
    return settings;
}

std::vector<std::string> FailingFilesCommand(const std::map<std::string, std::string>& settings)
{
    std::vector<std::string> command = {"/usr/bin/env"};
    // The settings are arguments of env, so the library is preloaded into the program env starts,
    // not into env itself. The caller appends that program and its arguments.
    for (const auto& [name, value] : WithFailingFiles(settings)) command.push_back(name + "=" + value);
    return command;
}

void WriteFile(const std::string& path, const std::string& contents)
{
    std::ofstream out(path, std::ios::binary);
    out << contents;
    // Closing flushes the buffer, so the check below also sees errors that appear only then.
    out.close();
    if (!out) throw std::runtime_error("could not write test file " + path);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("could not read test file " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace Zelvor::Test
