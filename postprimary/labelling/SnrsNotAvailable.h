#pragma once

#include <stdexcept>

namespace Zelvor::Primary::Postprimary {

// A sequencing ZMW that is not P2 carries no SNRs: its records are not at
// hand where this is found, and the reader of the ZMW names them.
class SnrsNotAvailable : public std::runtime_error
{
public:
    SnrsNotAvailable() : std::runtime_error{"SNRs not available"} {}
};

}  // namespace Zelvor::Primary::Postprimary
