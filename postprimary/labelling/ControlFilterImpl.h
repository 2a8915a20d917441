#pragma once

// The SeqAn side of the control filter. Heavy to compile: include it only
// from the filter's own sources and tests.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "postprimary/labelling/BandedAligner.h"
#include "postprimary/labelling/ChainSettings.h"
#include "postprimary/labelling/ControlFilter.h"
#include "postprimary/labelling/SparseAlignment.h"

namespace Zelvor::Primary::Postprimary {

struct ControlFilter::Impl
{
    // `referenceLength` is the least length of the unrolled reference.
    Impl(const std::vector<FastaEntry>& controls, const std::vector<FastaEntry>& controlAdapters,
         uint64_t referenceLength);
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // The control template read around its circle (adapter, control, adapter,
    // reverse complement of the control), repeated until it is at least
    // `referenceLength` long; empty for a length of 0.
    static SparseAlignment::ReferenceSet ControlReference(const std::vector<FastaEntry>& controls,
                                                          const std::vector<FastaEntry>& controlAdapters,
                                                          uint64_t referenceLength);
    // Letters outside A, C, G, T and U (either case) become A.
    static SparseAlignment::DnaString ConvertToDnaString(const std::string& text);
    // Begin and end read positions of the clipped row 0, counted from the
    // start of its window.
    static std::pair<uint64_t, uint64_t> QueryCoordinates(const SparseAlignment::AlignmentType& alignment);

    SparseAlignment::ReferenceSet reference_;
    SparseAlignment::BandedAligner aligner_;
    SparseAlignment::ChainSettings chainSettings_;
    // Over its own copy of the reference, fully built on construction.
    SparseAlignment::ControlSeedConfig::IndexType index_;
};

}  // namespace Zelvor::Primary::Postprimary
