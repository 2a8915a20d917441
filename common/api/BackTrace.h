#pragma once

#include <string>

namespace Zelvor {

// The innermost `depth` frames of the calling thread's stack, one per line,
// each line starting with "\n [i] ". Never throws on its own account: when the
// platform cannot symbolise the frames the text says so instead.
std::string GetBackTrace(int depth);

// Formats already symbolised stack lines the way GetBackTrace does; `lines`
// may be null, which stands for a platform that could not symbolise them.
std::string FormatBackTrace(const char* const* lines, int count, int depth);

// One line of the platform's symbolic backtrace ("module(symbol+offset) [address]")
// with its symbol made readable. Lines it cannot improve come back unchanged.
std::string Demangle(const std::string& line);

}  // namespace Zelvor
