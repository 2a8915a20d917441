/*
 * Captures the calling thread's stack and turns it into readable text. GetBackTrace collects and
 * symbolises the frames, FormatBackTrace numbers them and cuts them to the depth asked for, and
 * Demangle rewrites the symbol in each line, falling back to the raw line or a message that holds
 * it.
 */
#include "common/api/BackTrace.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace Zelvor {

namespace {

constexpr int kMaxFrames = 100;

struct FreeDeleter
{
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

std::string FormatBackTrace(const char* const* lines, int count, int depth)
{
    if (lines == nullptr) return "backtrace_symbols returned null";
    std::string text;
    // The smaller of depth and count wins, so a zero or negative depth gives an empty text.
    for (int i = 0; i < depth && i < count; ++i) {
        text += "\n [" + std::to_string(i) + "] " + Demangle(lines[i]);
    }
    return text;
}

std::string GetBackTrace(int depth)
{
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    // The symbol lines are one block from malloc, strings included.
    std::unique_ptr<char*, FreeDeleter> lines(::backtrace_symbols(frames, count));
    return FormatBackTrace(lines.get(), count, depth);
}

std::string Demangle(const std::string& line)
{
    const auto open = line.find('(');
    if (open == std::string::npos) return line;
    const auto plus = line.find('+', open);
    const auto close = line.find(')', open);

    if (plus == std::string::npos) {
        if (close == std::string::npos) return line;
        // Empty parentheses: "lib() [0x1]" becomes "(<anon>) [0x1]", since the tail kept starts at
        // the closing one.
        if (close == open + 1) return "(<anon>" + line.substr(close);
        return line.substr(open);
    }
    if (close == std::string::npos) return line;

    const std::string mangled = line.substr(open + 1, plus - open - 1);
    int status = 0;
    std::unique_ptr<char, FreeDeleter> readable(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status));
    switch (status) {
        case 0:
            // The module name before the parenthesis is dropped: "app(_Z3foov+0x1a) [0x2]" becomes
            // "(foo()+0x1a) [0x2]".
            if (readable && *readable) return "(" + std::string(readable.get()) + line.substr(plus);
            return "(<anon>" + line.substr(plus);
        case -1:
            return "A memory allocation failure occurred in Demangle. Original message:" + line;
        case -3:
            return "One of the __cxa_demangle arguments is invalid. Original message:" + line;
        default:  // not a mangled name, plain C symbols included
            return line;
    }
}

}  // namespace Zelvor
