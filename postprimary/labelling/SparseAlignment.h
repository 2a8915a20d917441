#pragma once

// The SeqAn types of the control test and the exact-match seed search. This
// header pulls in SeqAn's index and seed modules, which are heavy to compile:
// include it only from the control filter's own sources and tests, never from
// a header that the rest of the labeller includes.

#include <cstddef>
#include <map>

#include <seqan/index.h>
#include <seqan/seeds.h>
#include <seqan/sequence.h>

namespace Zelvor::SparseAlignment {

using DnaString = seqan::String<seqan::Dna>;
using ReferenceSet = seqan::StringSet<DnaString>;
// H is the read (query) axis, V the reference axis.
using SeedType = seqan::Seed<seqan::Simple>;
using SeedSetType = seqan::SeedSet<SeedType, seqan::Unordered>;
using SeedChain = seqan::String<SeedType>;
// Seeds grouped by the position of their reference in the reference set.
using SeedMap = std::map<std::size_t, SeedSetType>;

template <std::size_t K>
struct FindSeedsConfig
{
    static constexpr std::size_t Size = K;
    using ShapeType = seqan::Shape<seqan::Dna, seqan::UngappedShape<K>>;
    using IndexType = seqan::Index<ReferenceSet, seqan::IndexQGram<seqan::UngappedShape<K>>>;
};

using ControlSeedConfig = FindSeedsConfig<11>;

// Adds one seed per exact K-mer hit of the query in the index. The index must
// have its suffix array and directory built already: the search only reads it,
// so any number of threads may search one index at once.
template <typename TConfig>
void FindSeeds(SeedMap* seeds, const typename TConfig::IndexType& index, const DnaString& query)
{
    constexpr std::size_t k = TConfig::Size;
    const std::size_t queryLength = seqan::length(query);
    if (queryLength < k)
        return;

    typename TConfig::ShapeType shape;
    auto it = seqan::begin(query);
    seqan::hashInit(shape, it);
    for (std::size_t p = 0; p + k <= queryLength; ++p)
    {
        seqan::hashNext(shape, it + p);
        const auto occurrences = seqan::getOccurrences(index, shape);
        for (std::size_t i = 0; i < seqan::length(occurrences); ++i)
        {
            const auto occurrence = occurrences[i];
            const std::size_t referenceIndex = seqan::getSeqNo(occurrence);
            const std::size_t q = seqan::getSeqOffset(occurrence);
            seqan::addSeed(seeds->operator[](referenceIndex), SeedType(p, q, k), seqan::Single());
        }
    }
}

}  // namespace Zelvor::SparseAlignment
