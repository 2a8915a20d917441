#include "postprimary/labelling/KmerMatches.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "common/api/GiveBackOnExit.h"
#include "postprimary/labelling/PalindromeSearch.h"

namespace Zelvor::Primary::Postprimary {

namespace {

std::vector<uint64_t> Powers(uint64_t k)
{
    std::vector<uint64_t> powers(k + 1);
    uint64_t value = 1;
    for (auto& power : powers) {
        power = value;
        value *= 4;
    }
    return powers;
}

// Up to this size a k-mer table has four slots or more per k-mer.
constexpr size_t sparseTableBytes = size_t{4} << 20;

// Last start position of each k-mer code: open addressing over a power-of-two
// table of at least two slots per k-mer, reused by the thread from read to
// read. At that size the table is the largest part of the search's memory
// and its lookups most of its time, so a slot is as small as the codes allow.
template <typename Slot>
class KmerPositions
{
public:
    // Makes room for `expected` k-mers and empties the slots in use.
    void Reset(size_t expected)
    {
        // Most lookups find nothing, and end at the first empty slot. At four
        // slots a k-mer they mostly end at once; at two, runs of used slots
        // are long enough that many walk one first, on a branch mispredicted,
        // and reads of some tens of kb were searched a third slower per base
        // than reads of 10 kb. Beyond a few megabytes of table (reads of over
        // a hundred kb) a table keeps to two slots a k-mer, which bounds the
        // search's memory per base for the longest reads.
        size_t size = 16;
        while (size < 4 * expected) size *= 2;
        if (size * sizeof(Slot) > sparseTableBytes) {
            size = 16;
            while (size < 2 * expected) size *= 2;
        }
        // Slots are plain integers, empty when zero: cleared as bytes.
        static_assert(std::is_trivially_copyable_v<Slot>);
        if (slots_.size() < size)
            slots_.assign(size, Slot{});
        else
            std::memset(static_cast<void*>(slots_.data()), 0, size * sizeof(Slot));
        mask_ = size - 1;
    }
    // The last position of the code, or `empty` when not seen yet; then
    // records `position` as its last.
    uint64_t Exchange(uint64_t code, uint32_t position)
    {
        Slot& slot = Locate(code);
        const uint64_t last = slot.Used() ? slot.position : empty;
        slot.Set(code, position);
        return last;
    }
    uint64_t Find(uint64_t code) const
    {
        const Slot& slot = const_cast<KmerPositions*>(this)->Locate(code);
        return slot.Used() ? slot.position : empty;
    }
    // Starts loading the slot where the search for `code` begins.
    void Prefetch(uint64_t code) const { __builtin_prefetch(slots_.data() + (Hash(code) & mask_)); }

    // Lets go of a table grown beyond `maxBytes`; the next Reset makes one.
    void GiveBackIfLarger(size_t maxBytes) { Zelvor::GiveBackIfLarger(slots_, maxBytes); }

    static constexpr uint64_t empty = ~uint64_t{0};

private:
    // The slot holding `code`, or the empty one where it would go.
    Slot& Locate(uint64_t code)
    {
        size_t i = Hash(code) & mask_;
        while (slots_[i].Used() && !slots_[i].Holds(code)) i = (i + 1) & mask_;
        return slots_[i];
    }

    static size_t Hash(uint64_t code) { return static_cast<size_t>((code * 0x9E3779B97F4A7C15ULL) >> 20); }

    std::vector<Slot> slots_;
    size_t mask_ = 0;
};

// The codes of k-mers of up to 15 bases fit in 30 bits: the code plus one
// marks the slot as used, and a slot takes 8 bytes. Only while every byte is
// a base: skipping one leaves the rolling codes unaligned, and they can then
// take any 64-bit value.
struct NarrowSlot
{
    uint32_t key = 0;
    uint32_t position = 0;

    bool Used() const { return key != 0; }
    bool Holds(uint64_t code) const { return key == code + 1; }
    void Set(uint64_t code, uint32_t at)
    {
        key = static_cast<uint32_t>(code + 1);
        position = at;
    }
};
constexpr uint64_t narrowSlotMaxK = 15;

// Longer k-mers: any 64-bit code.
struct WideSlot
{
    uint64_t key = 0;
    uint32_t position = 0;
    uint32_t used = 0;

    bool Used() const { return used != 0; }
    bool Holds(uint64_t code) const { return key == code; }
    void Set(uint64_t code, uint32_t at)
    {
        key = code;
        position = at;
        used = 1;
    }
};

// 0 .. 3 for A, C, G, T; 4 for any other byte, which the codes skip.
constexpr std::array<uint8_t, 256> MakeBaseCodes()
{
    std::array<uint8_t, 256> codes{};
    for (auto& code : codes) code = 4;
    codes['A'] = 0;
    codes['C'] = 1;
    codes['G'] = 2;
    codes['T'] = 3;
    return codes;
}
constexpr std::array<uint8_t, 256> baseCodes = MakeBaseCodes();

// UpdateKmerHash without its branch per base, which a random sequence
// mispredicts every other time.
inline void RollKmer(const char* sequence, uint64_t pos, uint64_t k, uint64_t p, uint64_t& forward,
                     uint64_t& reverse)
{
    const uint64_t out = baseCodes[static_cast<unsigned char>(sequence[pos - 1])];
    if (out < 4) {
        forward = 4 * (forward - out * p);
        reverse = (reverse - (3 - out)) / 4;
    }
    const uint64_t in = baseCodes[static_cast<unsigned char>(sequence[pos + k - 1])];
    if (in < 4) {
        forward += in;
        reverse += (3 - in) * p;
    }
}

template <typename Slot>
void FindMatches(const std::string& sequence, const uint64_t k, std::vector<PositionPair>& palindromes,
                 std::vector<PositionPair>& repeats)
{
    const auto powers = Powers(k);
    const uint64_t p = powers[k - 1];
    thread_local KmerPositions<Slot> lastSeen;
    lastSeen.Reset(sequence.size());
    const uint64_t count = sequence.size() - k + 1;

    // The codes are rolled a few positions ahead of their lookups, and the
    // slots they will look at fetched meanwhile: most lookups miss the
    // cache, and this way several misses are under way at once.
    constexpr uint64_t ahead = 8;
    constexpr uint64_t ring = 16;
    static_assert(ahead < ring && (ring & (ring - 1)) == 0);
    std::array<uint64_t, ring> forwardAt{};
    std::array<uint64_t, ring> reverseAt{};
    const auto first = HashKmer(sequence, 0, k, powers);
    uint64_t forward = first.first;
    uint64_t reverse = first.second;
    uint64_t rolled = 0;  // the positions whose codes are in the ring
    const auto rollOn = [&] {
        forwardAt[rolled % ring] = forward;
        reverseAt[rolled % ring] = reverse;
        lastSeen.Prefetch(forward);
        lastSeen.Prefetch(reverse);
        if (++rolled < count) RollKmer(sequence.data(), rolled, k, p, forward, reverse);
    };
    while (rolled < std::min(ahead, count)) rollOn();

    for (uint64_t x = 0; x < count; ++x) {
        if (rolled < count) rollOn();
        const uint64_t last = lastSeen.Exchange(forwardAt[x % ring], static_cast<uint32_t>(x));
        // One lap later the same k-mer comes round again.
        if (last != KmerPositions<Slot>::empty && x - last > 100)
            repeats.emplace_back(static_cast<uint32_t>(x), static_cast<uint32_t>(last));
        const uint64_t mirror = lastSeen.Find(reverseAt[x % ring]);
        if (mirror != KmerPositions<Slot>::empty && x - mirror >= k)
            palindromes.emplace_back(static_cast<uint32_t>(x + k - 1), static_cast<uint32_t>(mirror));
    }
    lastSeen.GiveBackIfLarger(keptBufferBytes);
}


}  // namespace

void FindKmerMatches(const std::string& sequence, const uint64_t k, std::vector<PositionPair>& palindromes,
                     std::vector<PositionPair>& repeats)
{
    const bool onlyBases = std::all_of(sequence.begin(), sequence.end(), [](const char c) {
        return baseCodes[static_cast<unsigned char>(c)] < 4;
    });
    if (k <= narrowSlotMaxK && onlyBases)
        FindMatches<NarrowSlot>(sequence, k, palindromes, repeats);
    else
        FindMatches<WideSlot>(sequence, k, palindromes, repeats);
}

}  // namespace Zelvor::Primary::Postprimary
