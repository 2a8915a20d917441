/*
 * Walks the raw auxiliary fields of input records and tallies the tags that are not on a fixed
 * list. Count fills the caller's own map without locking; Add merges such a map into the shared
 * total under the mutex, and Warning turns that total into one message. Warning therefore covers
 * only what was added before it is called.
 */
#include "postprimary/application/UncarriedTags.h"

#include <array>
#include <bitset>
#include <cstring>

#include <htslib/sam.h>

#include "bam/record/BamRecordImpl.h"
#include "bam/record/BamTagCodec.h"

namespace Zelvor::Primary::Postprimary {

namespace {

// The size must match the number of entries: a larger one would leave null pointers at the end,
// which Key would read through.
constexpr std::array<const char*, 33> carriedTags{
    // per-base and per-pulse data
    "dq", "dt", "iq", "ip", "mq", "pw", "sq", "st", "pa", "pc", "pd", "pe", "pg", "pi", "pm", "pq", "ps",
    "pt", "pv", "px", "sf",
    // one value per record
    "zm", "qs", "qe", "RG", "cx", "sc", "sz", "sn", "bc", "bq", "rq", "np"};

size_t Key(const uint8_t* name)
{
    // Two bytes fill 16 bits, so each possible name has its own slot in the 65536-bit set: "zm" is
    // 0x7A and 0x6D, giving 0x7A6D.
    return size_t{name[0]} << 8 | name[1];
}

const std::bitset<65536>& Carried()
{
    // Built on the first call only; the language makes this initialization safe when several
    // threads arrive at once.
    static const std::bitset<65536> carried = [] {
        std::bitset<65536> set;
        for (const char* tag : carriedTags) set.set(Key(reinterpret_cast<const uint8_t*>(tag)));
        return set;
    }();
    return carried;
}

}  // namespace

void UncarriedTags::Count(const std::vector<BAM::BamRecord>& records, Counts& counts)
{
    const auto& carried = Carried();
    for (const auto& record : records) {
        const bam1_t* raw = record.Impl().RawRecord().get();
        const uint8_t* aux = bam_get_aux(raw);
        const auto length = static_cast<size_t>(bam_get_l_aux(raw));
        // The records were checked whole before: a field that does not fit
        // ends the walk rather than the run.
        for (size_t p = 0; p + 3 <= length;) {
            size_t field = 0;
            try {
                // The length is measured from the type byte, which follows the two name bytes;
                // hence the loop asks for at least three bytes.
                field = BAM::BamTagCodec::FieldLength(aux + p + 2, length - p - 2);
            } catch (const std::exception&) {
                break;
            }
            if (!carried.test(Key(aux + p))) ++counts[std::string{reinterpret_cast<const char*>(aux + p), 2}];
            // field covers the type byte and the value, so a 32-bit integer tag moves p on by 2 +
            // 5 = 7 bytes.
            p += 2 + field;
        }
    }
}

void UncarriedTags::Add(const Counts& counts)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [tag, n] : counts) counts_[tag] += n;
}

std::string UncarriedTags::Warning() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (counts_.empty()) return {};
    std::string list;
    for (const auto& [tag, n] : counts_) {
        list +=
            (list.empty() ? "" : ", ") + tag + " (" + std::to_string(n) + (n == 1 ? " record)" : " records)");
    }
    // The tags named in this text are written by hand, so a change to carriedTags needs the same
    // change here.
    return "Tags the outputs do not carry were left out: " + list +
           ". The outputs carry the per-base and per-pulse data and zm, qs, qe, RG, np, cx, sc, sz, sn, bc, "
           "bq and rq (see the README)";
}

}  // namespace Zelvor::Primary::Postprimary
