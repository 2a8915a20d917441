#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Zelvor::Simulation {

// Made-up sequences of the simulated chemistry, fixed in code so that every
// run (whatever its seed) uses the same ones.

// A hairpin: a stem, a short loop and the stem's reverse complement, so that
// the adapter reads the same on both strands. Index 0 or 1; a run with one
// adapter uses index 0 at both ends of the insert.
std::string AdapterSequence(int index);
inline constexpr int ADAPTER_COUNT = 2;

// The barcode set of a run: count distinct sequences of BARCODE_LENGTH bases.
inline constexpr int BARCODE_LENGTH = 16;
std::vector<std::string> BarcodeSet(int count);

// The spike-in control molecule that control ZMWs carry as their insert.
std::string ControlReference();

using FastaEntry = std::pair<std::string, std::string>;  // name, bases

// FASTA text with the bases on one line per entry.
std::string FastaText(const std::vector<FastaEntry>& entries);

}  // namespace Zelvor::Simulation
