#pragma once

#include <cstddef>
#include <istream>
#include <streambuf>

namespace Zelvor::Text {

// A read-only stream buffer over a block the caller owns and keeps alive.
// Only reading is served; seeking and writing keep the base class's refusals.
class membuf : public std::streambuf
{
public:
    membuf(const char* begin, std::size_t length)
    {
        // The get area is never written through; streambuf just wants char*.
        char* p = const_cast<char*>(begin);
        setg(p, p, p + length);
    }
    ~membuf() override = default;
};

// An input stream over a memory block. The buffer is a virtual base listed
// first so that it is fully built before the stream is initialised with it.
class imemstream : public virtual membuf, public std::istream
{
public:
    imemstream(const char* begin, std::size_t length)
        : membuf(begin, length), std::istream(static_cast<std::streambuf*>(this))
    {
    }
};

}  // namespace Zelvor::Text
