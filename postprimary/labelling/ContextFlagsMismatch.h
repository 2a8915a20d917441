#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace Zelvor::Primary::Postprimary {

// The input's context flags (one per subread) do not match the subreads its
// region letters make. Found where only the packets are at hand: the reader
// of the ZMW names its files.
class ContextFlagsMismatch : public std::runtime_error
{
public:
    ContextFlagsMismatch(const std::string& message, const size_t flags, const size_t subreads)
        : std::runtime_error{message}, flags_{flags}, subreads_{subreads}
    {
    }

    size_t Flags() const { return flags_; }
    size_t Subreads() const { return subreads_; }

private:
    size_t flags_;
    size_t subreads_;
};

}  // namespace Zelvor::Primary::Postprimary
