/*
 * Links the seeds shared by a read (H axis) and each reference (V axis) into scored chains and
 * returns the best ones over all references, best first. Seeds are copied into one vector per
 * reference and from then on are known by their index there, the ordinal. A sweep along the read
 * finds overlapping predecessors; a second sweep along the reference weighs at most three
 * predecessors per seed and records the best link. One bounded heap shared by the references keeps
 * the highest-scoring chain ends, from which the links are walked back.
 */
#include "postprimary/labelling/SeedChaining.h"

#include <algorithm>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <tuple>

namespace Zelvor::SparseAlignment {

namespace {

// Start value of the search for the best link; a predecessor is taken up only when its total is
// strictly higher.
constexpr int64_t lowestScore = std::numeric_limits<int64_t>::min() + 1;

int64_t SeedLength(const SeedType& seed)
{
    return static_cast<int64_t>(std::max(seqan::endPositionH(seed) - seqan::beginPositionH(seed),
                                         seqan::endPositionV(seed) - seqan::beginPositionV(seed)));
}

// Seeds open on one axis, ordered by diagonal and then read begin; the ordinal
// keeps seeds with equal keys apart.
using OpenKey = std::tuple<int32_t, uint64_t, std::size_t>;
using OpenSet = std::set<OpenKey>;

OpenKey KeyOf(const SeedType& seed, std::size_t ordinal)
{
    // Diagonal is read begin minus reference begin: a seed at read 100, reference 90 lies on
    // diagonal 10.
    const auto diagonal = static_cast<int32_t>(seqan::beginPositionH(seed) - seqan::beginPositionV(seed));
    return {diagonal, static_cast<uint64_t>(seqan::beginPositionH(seed)), ordinal};
}

// Sorting and grouping both compare begins through this truncation; they must agree, or seeds with
// equal begins would not form one contiguous group.
uint32_t Low32(std::size_t position) { return static_cast<uint32_t>(position); }

// Seeds closed on the reference axis, at most one per read end, each with the
// value it would lend to any later seed past its read end.
struct ClosedSeed
{
    // Comparable between closed seeds because the part of the gap cost that depends on the later
    // seed is the same for all of them and is left out.
    int64_t value;
    std::size_t ordinal;
};
using ClosedMap = std::map<uint64_t, ClosedSeed>;

std::vector<std::size_t> SortedOrdinals(const std::vector<SeedType>& seeds,
                                        bool (*less)(const SeedType&, const SeedType&))
{
    std::vector<std::size_t> order(seeds.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Only indices are sorted, so the ordinals stay valid for the score and predecessor tables;
    // seeds that compare equal keep their input order.
    std::stable_sort(order.begin(), order.end(),
                     [&seeds, less](std::size_t a, std::size_t b) { return less(seeds[a], seeds[b]); });
    return order;
}

// For each seed, the seed still open on the read axis that follows it on the
// next higher diagonal: a predecessor that overlaps it on the read.
std::vector<std::size_t> OverlapPredecessors(const std::vector<SeedType>& seeds)
{
    std::vector<std::size_t> overlap(seeds.size(), NoPredecessor);
    const auto order = SortedOrdinals(seeds, &ReadBeginLess);
    OpenSet open;
    std::size_t oldest = 0;
    for (std::size_t groupBegin = 0; groupBegin < order.size();)
    {
        const uint32_t a = Low32(seqan::beginPositionH(seeds[order[groupBegin]]));
        std::size_t groupEnd = groupBegin;
        while (groupEnd < order.size() && Low32(seqan::beginPositionH(seeds[order[groupEnd]])) == a)
            ++groupEnd;

        // The whole group is looked up before any of it is inserted, so seeds with the same read
        // begin never become each other's predecessor.
        for (std::size_t k = groupBegin; k < groupEnd; ++k)
        {
            const std::size_t s = order[k];
            // The largest ordinal places the key behind any open seed with the same diagonal and
            // read begin. Open seeds start earlier on the read, so the one found lies on a
            // strictly higher diagonal and therefore also starts earlier on the reference: for a
            // seed at read 100, reference 100, an open seed at read 95, reference 90 (diagonal 5)
            // qualifies.
            auto key = KeyOf(seeds[s], std::numeric_limits<std::size_t>::max());
            const auto after = open.upper_bound(key);
            if (after != open.end())
                overlap[s] = std::get<2>(*after);
        }
        for (std::size_t k = groupBegin; k < groupEnd; ++k)
            open.insert(KeyOf(seeds[order[k]], order[k]));
        // Seeds are retired in begin order and only from the front, so one long seed keeps the
        // shorter ones behind it open until it ends itself.
        while (oldest < groupEnd && seqan::endPositionH(seeds[order[oldest]]) < a)
        {
            open.erase(KeyOf(seeds[order[oldest]], order[oldest]));
            ++oldest;
        }
        groupBegin = groupEnd;
    }
    return overlap;
}

void CloseOnReference(ClosedMap* closed, const SeedType& seed, std::size_t ordinal, int64_t score,
                      const ChainSettings& settings)
{
    const uint64_t endH = seqan::endPositionH(seed);
    // Takes the gap cost up to the seed's ends back out of its score. With insertion and deletion
    // scores of -1, a score of 30 ending at read 50, reference 40 gives 30 + 50 + 40 = 120.
    const int64_t value = score - static_cast<int64_t>(settings.insertionScore) * static_cast<int64_t>(endH) -
                          static_cast<int64_t>(settings.deletionScore) * static_cast<int64_t>(seqan::endPositionV(seed));
    auto it = closed->find(endH);
    if (it != closed->end() && it->second.value >= value)
        return;
    // A weaker seed already closed at this read end keeps its place; only the
    // dominated seeds further along the read give way.
    if (it == closed->end())
        it = closed->emplace(endH, ClosedSeed{value, ordinal}).first;
    // A lookup takes the closest read end before a seed's begin, so a weaker entry further along
    // would hide this one. A value of 120 at read end 50 removes 115 at 60 and stops at 130 at 70.
    for (auto next = std::next(it); next != closed->end() && next->second.value < value;)
        next = closed->erase(next);
}

}  // namespace

bool ReadBeginLess(const SeedType& a, const SeedType& b)
{
    const auto ka = Low32(seqan::beginPositionH(a));
    const auto kb = Low32(seqan::beginPositionH(b));
    if (ka != kb)
        return ka < kb;
    // Equal read begins are ordered by where the seeds end on the other axis, the reference.
    return static_cast<uint64_t>(seqan::endPositionV(a)) < static_cast<uint64_t>(seqan::endPositionV(b));
}

bool ReferenceBeginLess(const SeedType& a, const SeedType& b)
{
    const auto ka = Low32(seqan::beginPositionV(a));
    const auto kb = Low32(seqan::beginPositionV(b));
    if (ka != kb)
        return ka < kb;
    return static_cast<uint64_t>(seqan::endPositionH(a)) < static_cast<uint64_t>(seqan::endPositionH(b));
}

// Scores the step from one seed's begin to the next one's. With begins 20 apart on the read and 18
// on the reference and both seeds 12 long, the shorter step of 18 splits into 12 matched and 6
// unmatched bases, and the drift of 2 is charged as insertions. A negative drift is charged as
// deletions.
int64_t LinkScore(const SeedType& later, const SeedType& earlier, const ChainSettings& settings)
{
    const int64_t ls = SeedLength(later);
    const int64_t lt = SeedLength(earlier);
    const int64_t dH = static_cast<int64_t>(seqan::beginPositionH(later)) - static_cast<int64_t>(seqan::beginPositionH(earlier));
    const int64_t dV = static_cast<int64_t>(seqan::beginPositionV(later)) - static_cast<int64_t>(seqan::beginPositionV(earlier));
    const int64_t shorterStep = std::min(dH, dV);
    const int64_t matched = std::min(std::min(ls, lt), shorterStep);
    const int64_t unmatched = shorterStep - matched;
    // Predecessor scores never fall below the smaller of minScore and 0, so raising the result by
    // that amount keeps the caller's sum from overflowing: with minScore -10 this returns the
    // minimum plus 10, and adding -10 lands exactly on the minimum.
    if (unmatched > settings.maxUnmatched)
        // Low enough that no predecessor score lifts the link to minScore.
        return std::numeric_limits<int64_t>::min() - std::min<int64_t>(settings.minScore, 0);

    const int64_t drift = dH - dV;
    int64_t driftScore = 0;
    if (drift > 0)
        driftScore = drift * settings.insertionScore;
    else if (drift < 0)
        driftScore = -drift * settings.deletionScore;
    return matched * settings.matchScore + unmatched * settings.unmatchedScore + driftScore;
}

void ChainCandidateHeap::Offer(const ChainCandidate& candidate)
{
    // Ordering by higher score turns the standard max-heap round: the front is the lowest score
    // kept, the one to give up first. On a tie with a full heap the earlier candidate stays, and a
    // capacity of zero keeps nothing.
    const auto higher = [](const ChainCandidate& a, const ChainCandidate& b) { return a.score > b.score; };
    if (heap_.size() < capacity_)
    {
        heap_.push_back(candidate);
        std::push_heap(heap_.begin(), heap_.end(), higher);
    }
    else if (!heap_.empty() && heap_.front().score < candidate.score)
    {
        std::pop_heap(heap_.begin(), heap_.end(), higher);
        heap_.back() = candidate;
        std::push_heap(heap_.begin(), heap_.end(), higher);
    }
}

// Pops the lowest score each time, which yields ascending order and leaves the heap empty.
std::vector<ChainCandidate> ChainCandidateHeap::TakeLowestFirst()
{
    const auto higher = [](const ChainCandidate& a, const ChainCandidate& b) { return a.score > b.score; };
    std::vector<ChainCandidate> out;
    out.reserve(heap_.size());
    while (!heap_.empty())
    {
        std::pop_heap(heap_.begin(), heap_.end(), higher);
        out.push_back(heap_.back());
        heap_.pop_back();
    }
    return out;
}

// Expects each score preset to the seed's own length and each predecessor to NoPredecessor. Seeds
// are handled by ascending reference begin, so any predecessor's score is final by the time it is
// read.
void ChainReferenceSeeds(const std::vector<SeedType>& seeds, std::vector<std::size_t>* predecessor,
                         std::vector<int64_t>* score, std::size_t referenceOrdinal, const ChainSettings& settings,
                         ChainCandidateHeap* heap)
{
    const auto overlap = OverlapPredecessors(seeds);
    const auto order = SortedOrdinals(seeds, &ReferenceBeginLess);

    OpenSet open;
    ClosedMap closed;
    std::size_t oldest = 0;
    auto& scores = *score;
    for (std::size_t groupBegin = 0; groupBegin < order.size();)
    {
        const uint32_t h = Low32(seqan::beginPositionV(seeds[order[groupBegin]]));
        std::size_t groupEnd = groupBegin;
        while (groupEnd < order.size() && Low32(seqan::beginPositionV(seeds[order[groupEnd]])) == h)
            ++groupEnd;

        for (std::size_t k = groupBegin; k < groupEnd; ++k)
        {
            const std::size_t s = order[k];
            const SeedType& seed = seeds[s];
            int64_t best = lowestScore;
            std::size_t found = NoPredecessor;
            // The strict comparison lets the first of equal totals win, in the order closed, open,
            // overlapping.
            const auto consider = [&](std::size_t candidate) {
                const int64_t total = scores[candidate] + LinkScore(seed, seeds[candidate], settings);
                if (total > best)
                {
                    best = total;
                    found = candidate;
                }
            };

            // The closed seed with the greatest read end strictly before this seed's read begin,
            // so the two overlap on neither axis.
            auto closedIt = closed.lower_bound(seqan::beginPositionH(seed));
            if (closedIt != closed.begin())
                consider(std::prev(closedIt)->second.ordinal);

            // The nearest open seed on a lower diagonal, or on the same diagonal with an earlier
            // read begin.
            auto openIt = open.lower_bound(KeyOf(seed, 0));
            if (openIt != open.begin())
                consider(std::get<2>(*std::prev(openIt)));

            if (overlap[s] != NoPredecessor)
                consider(overlap[s]);

            // An accepted link replaces the seed's own length even when it is smaller: length 12
            // with a link total of 10 and minScore 8 becomes 10.
            if (found != NoPredecessor && best >= settings.minScore)
            {
                scores[s] = best;
                (*predecessor)[s] = found;
            }
            if (scores[s] >= settings.minScore)
                heap->Offer({referenceOrdinal, s, best});
        }

        // Inserted only after the whole group is scored, so seeds with the same reference begin
        // are not chained to each other.
        for (std::size_t k = groupBegin; k < groupEnd; ++k)
            open.insert(KeyOf(seeds[order[k]], order[k]));
        while (oldest < groupEnd && seqan::endPositionV(seeds[order[oldest]]) < h)
        {
            const std::size_t r = order[oldest];
            open.erase(KeyOf(seeds[r], r));
            // The score folded into the closed value must not change afterwards; it cannot, since
            // the seed's own group has already been scored.
            CloseOnReference(&closed, seeds[r], r, scores[r], settings);
            ++oldest;
        }
        groupBegin = groupEnd;
    }
}

std::vector<ReferenceChain> BestChains(const SeedMap& seedMap, const ChainSettings& settings)
{
    ChainCandidateHeap heap(settings.candidates);
    // These three tables run in parallel, indexed by the order in which references are visited,
    // which is the referenceOrdinal a candidate carries.
    std::vector<std::size_t> referenceIndex;
    std::vector<std::vector<SeedType>> seedsOf;
    std::vector<std::vector<std::size_t>> predecessorOf;

    for (const auto& [reference, seedSet] : seedMap)
    {
        const std::size_t ordinal = referenceIndex.size();
        referenceIndex.push_back(reference);
        auto& seeds = seedsOf.emplace_back();
        seeds.reserve(seqan::length(seedSet));
        for (auto it = seqan::begin(seedSet); it != seqan::end(seedSet); ++it)
            seeds.push_back(*it);
        auto& predecessor = predecessorOf.emplace_back(seeds.size(), NoPredecessor);
        std::vector<int64_t> score(seeds.size());
        for (std::size_t i = 0; i < seeds.size(); ++i)
            score[i] = SeedLength(seeds[i]);
        ChainReferenceSeeds(seeds, &predecessor, &score, ordinal, settings, &heap);
    }

    const auto candidates = heap.TakeLowestFirst();
    std::vector<ReferenceChain> chains(candidates.size());
    // Candidates come lowest first and fill the result from the back, which puts the best chain at
    // index 0. Each candidate is a chain end, so two chains can share seeds.
    auto slot = chains.rbegin();
    for (const auto& candidate : candidates)
    {
        slot->first = referenceIndex[candidate.referenceOrdinal];
        const auto& seeds = seedsOf[candidate.referenceOrdinal];
        const auto& predecessor = predecessorOf[candidate.referenceOrdinal];
        // Every predecessor starts earlier on the reference, so the walk ends;
        // the step bound only guards against a broken link table.
        std::size_t steps = 0;
        for (std::size_t s = candidate.seedOrdinal; s != NoPredecessor && steps < seeds.size();
             s = predecessor[s], ++steps)
        {
            SeedType copy = seeds[s];
            seqan::setScore(copy, 0);
            // Single adds the seed as it is, without merging it with its neighbours. The walk runs
            // from the chain's last seed to its first.
            seqan::addSeed(slot->second, copy, seqan::Single());
        }
        ++slot;
    }
    return chains;
}

}  // namespace Zelvor::SparseAlignment
