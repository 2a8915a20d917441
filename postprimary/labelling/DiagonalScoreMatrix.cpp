#include "postprimary/labelling/DiagonalScoreMatrix.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZELVOR_DIAGONAL_AVX2 1
#endif

namespace Zelvor::Primary::Postprimary {

namespace {

// Cells left of column 0 (and row 0 before it): low enough never to win a
// maximum, high enough that the few penalties added to them on the way to
// column 0 cannot wrap around.
constexpr int32_t outside = INT_MIN / 2;
// Where `second` has no base: equals no byte, so never a match or a stutter.
constexpr int32_t noBase = -1;
// Where `first` has no base, in the slots that round the rows up to a
// vector: equals neither a byte nor noBase.
constexpr int32_t noRow = -2;
constexpr int32_t lanes = 8;

struct Job
{
    int32_t* cells;  // diagonal t starts at cells + (t - begin + 2) * stride, or the ring slot of t
    size_t stride;
    int32_t slots;  // rows - 1 rounded up to lanes
    int32_t rows;
    int32_t last;   // last column, n
    int32_t begin;  // the diagonals filled, begin .. end - 1, of n + rows; the
    int32_t end;    // two before begin are in memory
    int32_t row0Step;
    const int32_t* bases;    // bases[r] = base of row r (its slot)
    const int32_t* next;     // next[r] = base of row r + 1, noRow for the last row
    const int32_t* readAt0;  // read base of slot r on diagonal t: readAt0[r - t]
    int32_t* lastRow;        // when kept: the last row, column by column, copied as it is filled
    ScoringScheme s;
};

// The last row is copied a few diagonals behind the one being filled:
// reading a cell straight after the vector store that wrote it waits for
// that store to complete, once per diagonal.
constexpr int32_t lastRowLag = 8;

template <typename CellType>
void CopyLastRowCell(int32_t* lastRow, const CellType* cells, size_t stride, int32_t begin, int32_t t,
                     int32_t lastRowSlot, int32_t last)
{
    const int32_t lastColumn = t - lastRowSlot;
    if (lastColumn >= 0 && lastColumn <= last)
        lastRow[lastColumn] = cells[static_cast<size_t>(t - begin + 2) * stride + static_cast<size_t>(lastRowSlot)];
}

// The diagonals the fill left behind.
template <typename CellType>
void CopyLastRowTail(int32_t* lastRow, const CellType* cells, size_t stride, int32_t begin, int32_t end,
                     int32_t lastRowSlot, int32_t last)
{
    for (int32_t t = std::max(begin, end - lastRowLag); t < end; ++t)
        CopyLastRowCell(lastRow, cells, stride, begin, t, lastRowSlot, last);
}

// For the 32-bit Job and the 16-bit NarrowJob alike.
template <bool TrackMax, typename AnyJob>
auto* Diagonal(const AnyJob& job, int32_t t)
{
    // The maximum needs no traceback and so keeps only a ring of three.
    const auto index = TrackMax ? static_cast<size_t>((t + 3) % 3) : static_cast<size_t>(t - job.begin + 2);
    return job.cells + index * job.stride;
}

// Valid slots of diagonal t: rows 1 .. rows - 1 whose column t - r is 0 .. n.
template <typename AnyJob>
int32_t FirstValid(const AnyJob& job, int32_t t)
{
    return std::max(1, t - job.last);
}
template <typename AnyJob>
int32_t LastValid(const AnyJob& job, int32_t t)
{
    return std::min(job.rows - 1, t);
}

template <bool TrackMax>
int32_t RunPlain(const Job& job)
{
    int32_t best = 0;
    for (int32_t t = job.begin; t < job.end; ++t) {
        int32_t* cur = Diagonal<TrackMax>(job, t);
        const int32_t* prev = Diagonal<TrackMax>(job, t - 1);
        const int32_t* prev2 = Diagonal<TrackMax>(job, t - 2);
        const int32_t* read = job.readAt0 - t;
        cur[0] = t * job.row0Step;
        const int32_t lastColumn = t - (job.rows - 1);
        for (int32_t r = 1; r <= job.slots; ++r) {
            const int32_t b = read[r];
            const int32_t d = prev2[r - 1] + (b == job.bases[r] ? job.s.match : job.s.mismatch);
            const int32_t u = prev[r - 1] + job.s.deletion;
            const int32_t l = prev[r] + (b == job.next[r] ? job.s.branch : job.s.insertion);
            cur[r] = std::max(d, std::max(u, l));
        }
        if constexpr (!TrackMax)
            if (lastColumn >= 0 && lastColumn <= job.last) job.lastRow[lastColumn] = cur[job.rows - 1];
        if constexpr (TrackMax)
            for (int32_t r = FirstValid(job, t); r <= LastValid(job, t); ++r) best = std::max(best, cur[r]);
    }
    return best;
}

#ifdef ZELVOR_DIAGONAL_AVX2
__attribute__((target("avx2"))) inline __m256i load(const int32_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

template <bool TrackMax>
__attribute__((target("avx2"))) int32_t RunAvx2(const Job& job)
{
    const __m256i match = _mm256_set1_epi32(job.s.match);
    const __m256i mismatch = _mm256_set1_epi32(job.s.mismatch);
    const __m256i deletion = _mm256_set1_epi32(job.s.deletion);
    const __m256i branch = _mm256_set1_epi32(job.s.branch);
    const __m256i insertion = _mm256_set1_epi32(job.s.insertion);
    const __m256i laneIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i low = _mm256_set1_epi32(outside);
    __m256i best = _mm256_setzero_si256();
    // Locals, so that the stores into the matrix cannot be taken to change them.
    const int32_t slots = job.slots;
    const int32_t* bases = job.bases;
    const int32_t* next = job.next;

    for (int32_t t = job.begin; t < job.end; ++t) {
        int32_t* cur = Diagonal<TrackMax>(job, t);
        const int32_t* prev = Diagonal<TrackMax>(job, t - 1);
        const int32_t* prev2 = Diagonal<TrackMax>(job, t - 2);
        const int32_t* read = job.readAt0 - t;
        cur[0] = t * job.row0Step;
        const __m256i first = _mm256_set1_epi32(FirstValid(job, t) - 1);
        const __m256i lastPlusOne = _mm256_set1_epi32(LastValid(job, t) + 1);
        for (int32_t r = 1; r <= slots; r += lanes) {
            const __m256i b = load(read + r);
            const __m256i isMatch = _mm256_cmpeq_epi32(b, load(bases + r));
            const __m256i isStutter = _mm256_cmpeq_epi32(b, load(next + r));
            const __m256i d =
                _mm256_add_epi32(load(prev2 + r - 1), _mm256_blendv_epi8(mismatch, match, isMatch));
            const __m256i u = _mm256_add_epi32(load(prev + r - 1), deletion);
            const __m256i l =
                _mm256_add_epi32(load(prev + r), _mm256_blendv_epi8(insertion, branch, isStutter));
            const __m256i v = _mm256_max_epi32(d, _mm256_max_epi32(u, l));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(cur + r), v);
            if constexpr (TrackMax) {
                const __m256i row = _mm256_add_epi32(laneIndex, _mm256_set1_epi32(r));
                const __m256i valid =
                    _mm256_and_si256(_mm256_cmpgt_epi32(row, first), _mm256_cmpgt_epi32(lastPlusOne, row));
                best = _mm256_max_epi32(best, _mm256_blendv_epi8(low, v, valid));
            }
        }
        if constexpr (!TrackMax)
            if (t - lastRowLag >= job.begin)
                CopyLastRowCell(job.lastRow, job.cells, job.stride, job.begin, t - lastRowLag, job.rows - 1,
                                job.last);
    }
    if constexpr (!TrackMax)
        CopyLastRowTail(job.lastRow, job.cells, job.stride, job.begin, job.end, job.rows - 1, job.last);
    alignas(32) int32_t out[lanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), best);
    return *std::max_element(out, out + lanes);
}

// Up to eight vectors of rows (an adapter of up to 64 bases): the last two
// diagonals stay in registers. Reading them back from memory, each vector
// straddling two earlier stores, stalls the loads until the stores retire.
template <int32_t V, bool TrackMax>
__attribute__((target("avx2"))) int32_t RunAvx2InRegisters(const Job& job)
{
    const __m256i match = _mm256_set1_epi32(job.s.match);
    const __m256i mismatch = _mm256_set1_epi32(job.s.mismatch);
    const __m256i deletion = _mm256_set1_epi32(job.s.deletion);
    const __m256i branch = _mm256_set1_epi32(job.s.branch);
    const __m256i insertion = _mm256_set1_epi32(job.s.insertion);
    const __m256i laneIndex = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8);
    const __m256i low = _mm256_set1_epi32(outside);
    // Moves every lane up by one: lane j takes lane j - 1, lane 0 lane 7.
    const __m256i rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    __m256i best = _mm256_setzero_si256();
    const int32_t* bases = job.bases;
    const int32_t* next = job.next;
    const int32_t row0Step = job.row0Step;

    // prev: diagonal t - 1, slot 1 + 8k + j in lane j of vector k.
    // diag: diagonal t - 2 moved down one slot, as the diagonal step reads it.
    __m256i prev[V];
    __m256i diag[V];
    // Both start from the two diagonals in memory before the first one.
    const int32_t* before = Diagonal<TrackMax>(job, job.begin - 1);
    const int32_t* before2 = Diagonal<TrackMax>(job, job.begin - 2);
    for (int32_t k = 0; k < V; ++k) {
        prev[k] = load(before + 1 + k * lanes);
        diag[k] = load(before2 + k * lanes);
    }
    int32_t row0Before = before[0];  // row 0 of diagonal t - 1

    for (int32_t t = job.begin; t < job.end; ++t) {
        int32_t* cur = Diagonal<TrackMax>(job, t);
        const int32_t* read = job.readAt0 - t;
        const int32_t row0 = t * row0Step;
        if constexpr (!TrackMax) cur[0] = row0;
        const __m256i first = _mm256_set1_epi32(FirstValid(job, t) - 1);
        const __m256i lastPlusOne = _mm256_set1_epi32(LastValid(job, t) + 1);
        __m256i carry = _mm256_set1_epi32(row0Before);
#pragma GCC unroll 8
        for (int32_t k = 0; k < V; ++k) {
            const int32_t r = 1 + k * lanes;
            const __m256i rotated = _mm256_permutevar8x32_epi32(prev[k], rotate);
            const __m256i up = _mm256_blend_epi32(rotated, carry, 0x01);
            carry = rotated;
            const __m256i b = load(read + r);
            const __m256i isMatch = _mm256_cmpeq_epi32(b, load(bases + r));
            const __m256i isStutter = _mm256_cmpeq_epi32(b, load(next + r));
            const __m256i d = _mm256_add_epi32(diag[k], _mm256_blendv_epi8(mismatch, match, isMatch));
            const __m256i u = _mm256_add_epi32(up, deletion);
            const __m256i l = _mm256_add_epi32(prev[k], _mm256_blendv_epi8(insertion, branch, isStutter));
            const __m256i v = _mm256_max_epi32(d, _mm256_max_epi32(u, l));
            diag[k] = up;
            prev[k] = v;
            if constexpr (TrackMax) {
                const __m256i row = _mm256_add_epi32(laneIndex, _mm256_set1_epi32(k * lanes));
                const __m256i valid =
                    _mm256_and_si256(_mm256_cmpgt_epi32(row, first), _mm256_cmpgt_epi32(lastPlusOne, row));
                best = _mm256_max_epi32(best, _mm256_blendv_epi8(low, v, valid));
            } else {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(cur + r), v);
            }
        }
        if constexpr (!TrackMax)
            if (t - lastRowLag >= job.begin)
                CopyLastRowCell(job.lastRow, job.cells, job.stride, job.begin, t - lastRowLag, job.rows - 1,
                                job.last);
        row0Before = row0;
    }
    if constexpr (!TrackMax)
        CopyLastRowTail(job.lastRow, job.cells, job.stride, job.begin, job.end, job.rows - 1, job.last);
    alignas(32) int32_t out[lanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), best);
    return *std::max_element(out, out + lanes);
}

// Adapter searches again, in 16-bit cells: twice the rows per instruction.
// Only taken where no cell can leave 16 bits (see FitsSixteenBits); additions
// saturate, so that the cells left of column 0, which start at the lowest
// value, stay there instead of wrapping round.
struct NarrowJob
{
    int16_t* cells;  // diagonal t starts at cells + (t - begin + 2) * stride
    size_t stride;
    int32_t rows;
    int32_t last;
    int32_t begin;
    int32_t end;
    const int16_t* bases;
    const int16_t* next;
    const int16_t* readAt0;
    int32_t* lastRow;
    ScoringScheme s;
};

__attribute__((target("avx2"))) inline __m256i load(const int16_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline __m256i set16(int32_t v)
{
    return _mm256_set1_epi16(static_cast<int16_t>(v));
}

template <int32_t V>
__attribute__((target("avx2"))) void RunAvx2Narrow(const NarrowJob& job)
{
    constexpr int32_t narrowLanes = 16;
    const __m256i match = set16(job.s.match);
    const __m256i mismatch = set16(job.s.mismatch);
    const __m256i deletion = set16(job.s.deletion);
    const __m256i branch = set16(job.s.branch);
    const __m256i insertion = set16(job.s.insertion);
    const int16_t* bases = job.bases;
    const int16_t* next = job.next;
    const int32_t lastRowSlot = job.rows - 1;
    // The job's fields in locals: the stores into the cells and the last row
    // could otherwise be taken to change them, and they were read again on
    // every diagonal.
    int16_t* const cells = job.cells;
    const size_t stride = job.stride;
    const int32_t begin = job.begin;
    const int32_t end = job.end;
    const int32_t last = job.last;
    int32_t* const lastRow = job.lastRow;
    const int16_t* const readAt0 = job.readAt0;

    __m256i prev[V];
    __m256i diag[V];
    const int16_t* before = cells + stride;
    const int16_t* before2 = cells;
    for (int32_t k = 0; k < V; ++k) {
        prev[k] = load(before + 1 + k * narrowLanes);
        diag[k] = load(before2 + k * narrowLanes);
    }
    int16_t row0Before = before[0];

    int16_t* cur = cells + 2 * stride;
    for (int32_t t = begin; t < end; ++t, cur += stride) {
        const int16_t* read = readAt0 - t;
        cur[0] = 0;
        // Lane 0 of the first vector takes row 0 of the diagonal before.
        __m256i carry = _mm256_set1_epi16(row0Before);
#pragma GCC unroll 4
        for (int32_t k = 0; k < V; ++k) {
            const int32_t r = 1 + k * narrowLanes;
            // Every lane up by one, lane 0 from the top lane of `carry`.
            const __m256i across = _mm256_permute2x128_si256(prev[k], carry, 0x03);
            const __m256i up = _mm256_alignr_epi8(prev[k], across, 14);
            carry = prev[k];
            const __m256i b = load(read + r);
            const __m256i isMatch = _mm256_cmpeq_epi16(b, load(bases + r));
            const __m256i isStutter = _mm256_cmpeq_epi16(b, load(next + r));
            const __m256i d = _mm256_adds_epi16(diag[k], _mm256_blendv_epi8(mismatch, match, isMatch));
            const __m256i u = _mm256_adds_epi16(up, deletion);
            const __m256i l = _mm256_adds_epi16(prev[k], _mm256_blendv_epi8(insertion, branch, isStutter));
            const __m256i v = _mm256_max_epi16(d, _mm256_max_epi16(u, l));
            diag[k] = up;
            prev[k] = v;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(cur + r), v);
        }
        if (t - lastRowLag >= begin)
            CopyLastRowCell(lastRow, cells, stride, begin, t - lastRowLag, lastRowSlot, last);
        row0Before = 0;
    }
    CopyLastRowTail(lastRow, cells, stride, begin, end, lastRowSlot, last);
}

void RunNarrow(const NarrowJob& job, int32_t vectors)
{
    switch (vectors) {
        case 1:
            return RunAvx2Narrow<1>(job);
        case 2:
            return RunAvx2Narrow<2>(job);
        case 3:
            return RunAvx2Narrow<3>(job);
        default:
            return RunAvx2Narrow<4>(job);
    }
}

__attribute__((target("avx2"))) int32_t Largest16(const __m256i v)
{
    alignas(32) int16_t out[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), v);
    return *std::max_element(out, out + 16);
}

// The largest cell in 16-bit cells, for any number of rows: the two
// diagonals before are read back from a ring of three. Every few diagonals
// the best so far is held against `stopAbove`, for callers that only ask
// whether the largest cell passes it.
__attribute__((target("avx2"))) int32_t RunAvx2NarrowMax(const NarrowJob& job, const int32_t stopAbove)
{
    constexpr int32_t narrowLanes = 16;
    constexpr int32_t checkEvery = 16;
    const __m256i match = set16(job.s.match);
    const __m256i mismatch = set16(job.s.mismatch);
    const __m256i deletion = set16(job.s.deletion);
    const __m256i branch = set16(job.s.branch);
    const __m256i insertion = set16(job.s.insertion);
    const __m256i laneIndex = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i low = set16(INT16_MIN);
    __m256i best = _mm256_setzero_si256();
    const int32_t slots = static_cast<int32_t>(job.stride) - narrowLanes;
    const int16_t* bases = job.bases;
    const int16_t* next = job.next;

    for (int32_t t = job.begin; t < job.end; ++t) {
        int16_t* cur = Diagonal<true>(job, t);
        const int16_t* prev = Diagonal<true>(job, t - 1);
        const int16_t* prev2 = Diagonal<true>(job, t - 2);
        const int16_t* read = job.readAt0 - t;
        cur[0] = 0;
        const __m256i first = set16(FirstValid(job, t) - 1);
        const __m256i lastPlusOne = set16(LastValid(job, t) + 1);
        for (int32_t r = 1; r <= slots; r += narrowLanes) {
            const __m256i b = load(read + r);
            const __m256i isMatch = _mm256_cmpeq_epi16(b, load(bases + r));
            const __m256i isStutter = _mm256_cmpeq_epi16(b, load(next + r));
            const __m256i d = _mm256_adds_epi16(load(prev2 + r - 1), _mm256_blendv_epi8(mismatch, match, isMatch));
            const __m256i u = _mm256_adds_epi16(load(prev + r - 1), deletion);
            const __m256i l = _mm256_adds_epi16(load(prev + r), _mm256_blendv_epi8(insertion, branch, isStutter));
            const __m256i v = _mm256_max_epi16(d, _mm256_max_epi16(u, l));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(cur + r), v);
            const __m256i row = _mm256_add_epi16(laneIndex, set16(r));
            const __m256i valid =
                _mm256_and_si256(_mm256_cmpgt_epi16(row, first), _mm256_cmpgt_epi16(lastPlusOne, row));
            best = _mm256_max_epi16(best, _mm256_blendv_epi8(low, v, valid));
        }
        if (t % checkEvery == checkEvery - 1 && Largest16(best) > stopAbove) break;
    }
    return Largest16(best);
}

template <bool TrackMax>
int32_t RunAvx2Any(const Job& job)
{
    switch (job.slots / lanes) {
        case 1:
            return RunAvx2InRegisters<1, TrackMax>(job);
        case 2:
            return RunAvx2InRegisters<2, TrackMax>(job);
        case 3:
            return RunAvx2InRegisters<3, TrackMax>(job);
        case 4:
            return RunAvx2InRegisters<4, TrackMax>(job);
        case 5:
            return RunAvx2InRegisters<5, TrackMax>(job);
        case 6:
            return RunAvx2InRegisters<6, TrackMax>(job);
        case 7:
            return RunAvx2InRegisters<7, TrackMax>(job);
        case 8:
            return RunAvx2InRegisters<8, TrackMax>(job);
        default:
            return RunAvx2<TrackMax>(job);
    }
}

#endif

std::atomic<bool> vectorAllowed{true};

bool HasAvx2()
{
#ifdef ZELVOR_DIAGONAL_AVX2
    static const bool has = __builtin_cpu_supports("avx2");
    return has && vectorAllowed.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

template <bool TrackMax>
int32_t Dispatch(const Job& job)
{
#ifdef ZELVOR_DIAGONAL_AVX2
    if (HasAvx2()) return RunAvx2Any<TrackMax>(job);
#endif
    return RunPlain<TrackMax>(job);
}

// Whether every cell of an end-to-end adapter matrix with row 0 at zero fits
// in 16 bits. With no reward for extra read bases, a cell of row r lies
// between r deletions and r matches; the cells left of column 0 start at the
// lowest value and must stay below every real cell of column 0 while they
// gain at most a match per row.
bool FitsSixteenBits(const ScoringScheme& s, int32_t rows)
{
    if (s.insertion > 0 || s.branch > 0) return false;
    const int64_t sum = std::abs(static_cast<int64_t>(s.match)) + std::abs(static_cast<int64_t>(s.mismatch)) +
                        std::abs(static_cast<int64_t>(s.insertion)) +
                        std::abs(static_cast<int64_t>(s.deletion)) + std::abs(static_cast<int64_t>(s.branch));
    return (static_cast<int64_t>(rows) + 2) * sum < 16384;
}

std::atomic<size_t> wholeBytesLimit{DiagonalScoreMatrix::Defaults().wholeBytes};
std::atomic<int32_t> pieceDiagonalsLimit{DiagonalScoreMatrix::Defaults().pieceDiagonals};
std::atomic<int32_t> keptEveryLimit{DiagonalScoreMatrix::Defaults().keptEvery};
std::atomic<size_t> keptBytesLimit{DiagonalScoreMatrix::Defaults().keptBytes};

template <typename T>
void GiveBackIfLarger(std::vector<T>& buffer, size_t bytes)
{
    if (buffer.capacity() * sizeof(T) > bytes) std::vector<T>().swap(buffer);
}

}  // namespace

void DiagonalScoreMatrix::UseVectorInstructions(bool use)
{
    vectorAllowed = use;
}

void DiagonalScoreMatrix::SetLimits(const Limits& limits)
{
    wholeBytesLimit = limits.wholeBytes;
    pieceDiagonalsLimit = std::max(limits.pieceDiagonals, 1);
    keptEveryLimit = std::max(limits.keptEvery, 1);
    keptBytesLimit = limits.keptBytes;
}

void DiagonalScoreMatrix::GiveBackLargeBuffers()
{
    // The window of a matrix stored whole may take the largest size stored
    // whole: that one stays for the next read.
    const size_t whole = wholeBytesLimit.load(std::memory_order_relaxed);
    const size_t kept = keptBytesLimit.load(std::memory_order_relaxed);
    GiveBackIfLarger(cells_, std::max(whole, kept));
    GiveBackIfLarger(narrowCells_, std::max(whole, kept));
    GiveBackIfLarger(checkpoints_, kept);
    GiveBackIfLarger(narrowCheckpoints_, kept);
    GiveBackIfLarger(narrowReversed_, kept);
    GiveBackIfLarger(narrowBases_, kept);
    GiveBackIfLarger(narrowNext_, kept);
    GiveBackIfLarger(lastRow_, kept);
    GiveBackIfLarger(reversed_, kept);
    GiveBackIfLarger(bases_, kept);
    GiveBackIfLarger(nextBases_, kept);
    // The cells may be gone with the buffers.
    filled_ = false;
}

size_t DiagonalScoreMatrix::HeldBytes() const
{
    const auto bytes = [](const auto& buffer) { return buffer.capacity() * sizeof(buffer[0]); };
    return bytes(cells_) + bytes(narrowCells_) + bytes(checkpoints_) + bytes(narrowCheckpoints_) +
           bytes(narrowReversed_) + bytes(narrowBases_) + bytes(narrowNext_) + bytes(lastRow_) +
           bytes(reversed_) + bytes(bases_) + bytes(nextBases_);
}

void DiagonalScoreMatrix::Fill(const char* first, int32_t rows, const char* second, int32_t columns,
                               const ScoringScheme& scoring, int32_t row0Step)
{
    Run(first, rows, second, columns, scoring, row0Step, true);
}

int32_t DiagonalScoreMatrix::FillMax(const char* first, int32_t rows, const char* second, int32_t columns,
                                     const ScoringScheme& scoring, int32_t stopAbove)
{
    stopAbove_ = stopAbove;
    return Run(first, rows, second, columns, scoring, 0, false);
}

int32_t DiagonalScoreMatrix::Run(const char* first, int32_t rows, const char* second, int32_t columns,
                                 const ScoringScheme& scoring, int32_t row0Step, bool keep)
{
    rows_ = std::max(rows, 0);
    columns_ = std::max(columns, 0);
    row0Step_ = row0Step;
    scoring_ = scoring;
    filled_ = false;
    windowBegin_ = windowEnd_ = 0;
    if (rows_ == 0 || columns_ == 0) return 0;

    diagonals_ = columns_ - 1 + rows_;
    narrow_ = false;
#ifdef ZELVOR_DIAGONAL_AVX2
    // A traceback reads the cells back, which the registers hold for up to
    // 64 rows; the largest cell alone needs no more than a ring of three.
    narrow_ = row0Step == 0 && rows_ >= 2 && (!keep || rows_ - 1 <= 64) && FitsSixteenBits(scoring, rows_) &&
              HasAvx2();
#endif
    if (narrow_) {
        PrepareNarrow(first, second);
    } else {
        const int32_t slots = (rows_ - 1 + lanes - 1) / lanes * lanes;
        stride_ = static_cast<size_t>(slots) + lanes;
        PrepareWide(first, second);
    }
    if (!keep) {
        // A ring of three diagonals; -2 and -1 lie wholly left of column 0.
        if (narrow_) {
            if (narrowCells_.size() < 3 * stride_) narrowCells_.resize(3 * stride_);
            std::fill_n(narrowCells_.begin(), 3 * stride_, static_cast<int16_t>(INT16_MIN));
        } else {
            if (cells_.size() < 3 * stride_) cells_.resize(3 * stride_);
            std::fill_n(cells_.begin(), 3 * stride_, outside);
        }
        const int32_t best = RunDiagonals(0, diagonals_, false);
        windowBegin_ = windowEnd_ = 0;
        return best;
    }

    lastRow_.resize(static_cast<size_t>(columns_));
    // A matrix of row 0 alone has no diagonal slot for it.
    if (rows_ == 1)
        for (int32_t c = 0; c < columns_; ++c) lastRow_[static_cast<size_t>(c)] = c * row0Step;
    FillInPieces();
    filled_ = true;
    return 0;
}

void DiagonalScoreMatrix::PrepareWide(const char* first, const char* second)
{
    const int32_t n = columns_ - 1;
    // Slot r holds row r; slot 0 row 0. Slots past the last row pad the
    // vectors: they are computed but never read into a real cell.
    bases_.assign(stride_, noRow);
    nextBases_.assign(stride_, noRow);
    for (int32_t r = 1; r < rows_; ++r) {
        bases_[static_cast<size_t>(r)] = static_cast<unsigned char>(first[r - 1]);
        if (r < rows_ - 1) nextBases_[static_cast<size_t>(r)] = static_cast<unsigned char>(first[r]);
    }

    // Slot r of diagonal t is column t - r, whose read base is second[t - r - 1]:
    // back to front, that is reversed_[pad + n - t + r].
    pad_ = static_cast<size_t>(rows_) + lanes;
    reversed_.assign(pad_ + static_cast<size_t>(n) + stride_, noBase);
    for (int32_t i = 0; i < n; ++i)
        reversed_[pad_ + static_cast<size_t>(i)] = static_cast<unsigned char>(second[n - 1 - i]);
}

void DiagonalScoreMatrix::FillInPieces()
{
    const size_t cellBytes = narrow_ ? sizeof(int16_t) : sizeof(int32_t);
    const size_t wholeBytes = (static_cast<size_t>(diagonals_) + 2) * stride_ * cellBytes;
    const size_t wholeLimit = wholeBytesLimit.load(std::memory_order_relaxed);
    const bool whole = wholeBytes <= wholeLimit;
    const int32_t piece = whole ? diagonals_ : std::min(diagonals_, pieceDiagonalsLimit.load());
    keptEvery_ = whole ? 0 : std::min(piece, keptEveryLimit.load());
    if (!whole) {
        // A traceback spans about twice the rows; the refill starts at a
        // kept pair, up to keptEvery_ diagonals before where it must.
        const int32_t wanted = 2 * rows_ + keptEvery_;
        refill_ = std::min((wanted + keptEvery_ - 1) / keptEvery_, piece / keptEvery_) * keptEvery_;
    }

    const size_t window = (static_cast<size_t>(piece) + 2) * stride_;
    const size_t front = 2 * stride_;
    const size_t pairs = whole ? 0 : static_cast<size_t>((diagonals_ + keptEvery_ - 1) / keptEvery_);
    // Each stretch starts from the two diagonals before it, in front of the
    // window: first the two left of column 0, then the last two of the
    // stretch before.
    const auto fill = [&](auto& cells, auto& pairStore, auto low) {
        // Nothing the cells held is needed again, so nothing is copied; and
        // a matrix stored whole reserves the room of the largest one, so that
        // a thread grows its window once, not with every longer read. Room
        // never used takes no memory.
        if (cells.size() < window) {
            cells.clear();
            cells.reserve(whole ? std::max(window, wholeLimit / cellBytes) : window);
            cells.resize(window);
        }
        if (pairStore.size() < pairs * front) pairStore.resize(pairs * front);
        std::fill_n(cells.begin(), front, low);
        for (int32_t begin = 0; begin < diagonals_; begin += piece) {
            if (begin > 0) {
                const auto last = static_cast<std::ptrdiff_t>(static_cast<size_t>(piece) * stride_);
                std::copy_n(cells.begin() + last, front, cells.begin());
            }
            const int32_t end = std::min(begin + piece, diagonals_);
            RunDiagonals(begin, end, true);
            if (whole) continue;
            // The pair before diagonal t lies at t - begin in the window.
            for (int32_t t = (begin + keptEvery_ - 1) / keptEvery_ * keptEvery_; t < end; t += keptEvery_) {
                const auto from = static_cast<std::ptrdiff_t>(static_cast<size_t>(t - begin) * stride_);
                const auto to = static_cast<std::ptrdiff_t>(static_cast<size_t>(t / keptEvery_) * front);
                std::copy_n(cells.begin() + from, front, pairStore.begin() + to);
            }
        }
    };
    if (narrow_)
        fill(narrowCells_, narrowCheckpoints_, static_cast<int16_t>(INT16_MIN));
    else
        fill(cells_, checkpoints_, outside);
}

void DiagonalScoreMatrix::FillAgainUpTo(const int32_t diagonal)
{
    if (!filled_ || keptEvery_ == 0 || diagonal < 0 || diagonal >= diagonals_)
        throw std::out_of_range("score matrix cell outside the filled matrix");
    // Up to the end of the diagonal's interval between kept pairs, from
    // refill_ diagonals before that.
    const int32_t end = std::min((diagonal / keptEvery_ + 1) * keptEvery_, diagonals_);
    const int32_t begin = std::max((diagonal / keptEvery_ + 1) * keptEvery_ - refill_, 0);
    const size_t front = 2 * stride_;
    const auto from = static_cast<std::ptrdiff_t>(static_cast<size_t>(begin / keptEvery_) * front);
    if (narrow_)
        std::copy_n(narrowCheckpoints_.begin() + from, front, narrowCells_.begin());
    else
        std::copy_n(checkpoints_.begin() + from, front, cells_.begin());
    RunDiagonals(begin, end, true);
}

int32_t DiagonalScoreMatrix::RunDiagonals(const int32_t begin, const int32_t end, const bool keep)
{
    windowBegin_ = begin;
    windowEnd_ = end;
    const int32_t n = columns_ - 1;
#ifdef ZELVOR_DIAGONAL_AVX2
    if (narrow_) {
        NarrowJob job{};
        job.cells = narrowCells_.data();
        job.stride = stride_;
        job.rows = rows_;
        job.last = n;
        job.begin = begin;
        job.end = end;
        job.bases = narrowBases_.data();
        job.next = narrowNext_.data();
        job.readAt0 = narrowReversed_.data() + pad_ + static_cast<size_t>(n);
        job.lastRow = lastRow_.data();
        job.s = scoring_;
        if (!keep) return RunAvx2NarrowMax(job, stopAbove_);
        const auto slots = static_cast<int32_t>(stride_) - 16;
        Zelvor::Primary::Postprimary::RunNarrow(job, slots / 16);
        return 0;
    }
#endif
    Job job{};
    job.cells = cells_.data();
    job.stride = stride_;
    job.slots = static_cast<int32_t>(stride_) - lanes;
    job.rows = rows_;
    job.last = n;
    job.begin = begin;
    job.end = end;
    job.row0Step = row0Step_;
    job.bases = bases_.data();
    job.next = nextBases_.data();
    job.readAt0 = reversed_.data() + pad_ + static_cast<size_t>(n);
    job.lastRow = keep ? lastRow_.data() : nullptr;
    job.s = scoring_;
    return keep ? Dispatch<false>(job) : Dispatch<true>(job);
}

void DiagonalScoreMatrix::PrepareNarrow([[maybe_unused]] const char* first,
                                        [[maybe_unused]] const char* second)
{
#ifdef ZELVOR_DIAGONAL_AVX2
    constexpr int32_t narrowLanes = 16;
    const int32_t n = columns_ - 1;
    const int32_t slots = (rows_ - 1 + narrowLanes - 1) / narrowLanes * narrowLanes;
    stride_ = static_cast<size_t>(slots) + narrowLanes;

    narrowBases_.assign(stride_, static_cast<int16_t>(noRow));
    narrowNext_.assign(stride_, static_cast<int16_t>(noRow));
    for (int32_t r = 1; r < rows_; ++r) {
        narrowBases_[static_cast<size_t>(r)] = static_cast<unsigned char>(first[r - 1]);
        if (r < rows_ - 1) narrowNext_[static_cast<size_t>(r)] = static_cast<unsigned char>(first[r]);
    }
    pad_ = static_cast<size_t>(rows_) + narrowLanes;
    narrowReversed_.assign(pad_ + static_cast<size_t>(n) + stride_, static_cast<int16_t>(noBase));
    // The read of a whole HQ region is reversed and widened for every fill:
    // eight bases at a time, their order turned round in one word.
    const auto* bases = reinterpret_cast<const unsigned char*>(second);
    int16_t* to = narrowReversed_.data() + pad_;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bases + (n - 8 - i), sizeof word);
        const __m128i reversed = _mm_cvtsi64_si128(static_cast<long long>(__builtin_bswap64(word)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_unpacklo_epi8(reversed, _mm_setzero_si128()));
    }
    for (; i < n; ++i) to[i] = bases[n - 1 - i];
#endif
}

}  // namespace Zelvor::Primary::Postprimary
