// Adapter calling on reads of a circular template, short inserts and adapter
// dimers most of all, and the palindrome search on calls that are right,
// missing, shifted, cut short or empty. Whatever they find, the calls must
// lie in read order, inside the read, each one beginning where the one
// before it ended or later: read cutting goes on from the end of each call,
// and a call that begins before that end writes bases twice.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/zelvor/primary/PacketFieldName.h"
#include "common/zelvor/primary/RegionLabel.h"
#include "fuzz/FuzzInput.h"
#include "postprimary/application/RuntimeMetaData.h"
#include "postprimary/application/UserParameters.h"
#include "postprimary/bam/EventData.h"
#include "postprimary/bam/InsertState.h"
#include "postprimary/labelling/PalindromeSearch.h"
#include "postprimary/labelling/SubreadLabeler.h"

using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;

namespace {

// A hairpin: it reads the same on both strands.
const std::string adapter = "ATCTTCGAATGTGATTCGCCTTTCTCTCAACTAAGGCGAATCACATTCGAAGAT";

// The input as a stream of choices; past its end every choice is 0.
class Choices
{
public:
    Choices(const uint8_t* data, size_t size) : data_{data}, size_{size} {}
    uint32_t Next(uint32_t n) { return n == 0 ? 0 : (at_ < size_ ? data_[at_++] : 0u) % n; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

std::string ReverseComplement(const std::string& bases)
{
    std::string out(bases.rbegin(), bases.rend());
    for (auto& c : out) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : c == 'T' ? 'A' : c;
    return out;
}

const SubreadLabeler& Labeler()
{
    static Zelvor::Fuzz::FuzzFile fasta(".fasta");
    static const std::unique_ptr<SubreadLabeler> labeler = [] {
        std::ofstream(fasta.Name()) << ">adapter0\n" << adapter << "\n";
        auto user = std::make_shared<UserParameters>(0, nullptr);
        user->adapters = fasta.Name();
        user->localAlnFlanking = true;
        user->minPolymeraseReadLength = 1;
        auto rmd = std::make_shared<RuntimeMetaData>();
        rmd->platform = Platform::OSTRELII;
        return std::make_unique<SubreadLabeler>(user, rmd);
    }();
    return *labeler;
}

EventData BasesOnly(const std::string& bases)
{
    std::vector<std::vector<uint32_t>> packets(PacketFieldName::count);
    for (const char c : bases) packets[PacketFieldName::READOUT].push_back(static_cast<uint32_t>(c));
    EventDataParent parent{RawEventData{std::move(packets)}};
    std::vector<InsertState> states(parent.NumEvents(), InsertState::BASE);
    return EventData{0, 4391, false, std::move(parent), std::move(states)};
}

void ExpectTiling(const std::vector<RegionLabel>& labels, int32_t length)
{
    int32_t reached = 0;
    for (const auto& label : labels) {
        if (label.begin < reached || label.end < label.begin || label.end > length) std::abort();
        reached = label.end;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Choices choose(data, size);
    const uint32_t insertLength = choose.Next(160);
    const uint32_t passes = 2 + choose.Next(14);
    // Errors per thousand bases, for each kind. Past the input's end every
    // choice is 0, the one that leaves a base as it is, keeps a call and
    // takes the whole read.
    const uint32_t errors = choose.Next(80);
    std::string insert;
    for (uint32_t i = 0; i < insertLength; ++i) insert += "ACGT"[choose.Next(4)];
    const std::string rc = ReverseComplement(insert);
    const auto noisy = [&](const std::string& bases) {
        std::string out;
        for (const char c : bases) {
            const uint32_t roll = choose.Next(256) * 4;
            if (roll > 0 && roll <= errors) continue;
            if (roll > errors && roll <= 2 * errors) out += "ACGT"[choose.Next(4)];
            out += roll > 2 * errors && roll <= 3 * errors ? "ACGT"[choose.Next(4)] : c;
        }
        return out;
    };

    std::string read = noisy(insert.substr(choose.Next(insertLength + 1)));
    std::vector<RegionLabel> calls;
    for (uint32_t pass = 0; pass < passes; ++pass) {
        const auto begin = static_cast<int32_t>(read.size());
        read += noisy(adapter);
        const auto end = static_cast<int32_t>(read.size());
        read += noisy(pass % 2 == 0 ? rc : insert);
        // The call of this adapter: right, missing, shifted, cut short or empty.
        RegionLabel call(begin, end, 200, 0, RegionLabelType::ADAPTER);
        switch (choose.Next(8)) {
            case 1:
                continue;
            case 2:
                call.begin += static_cast<int32_t>(choose.Next(41)) - 20;
                call.end += static_cast<int32_t>(choose.Next(41)) - 20;
                break;
            case 3:
                call.end = call.begin + static_cast<int32_t>(choose.Next(static_cast<uint32_t>(end - begin) + 1));
                break;
            case 4:
                call.end = call.begin;
                break;
            default:
                break;
        }
        call.accuracy = 0.5f + static_cast<float>(choose.Next(50)) / 100.0f;
        call.flankScore = static_cast<int32_t>(choose.Next(300)) - 1;
        // The search is given calls as adapter calling makes them: in read
        // order and apart.
        if (call.begin < 0 || call.end < call.begin || (!calls.empty() && call.begin < calls.back().end)) continue;
        calls.push_back(call);
    }
    const auto length = static_cast<int32_t>(read.size());
    while (!calls.empty() && calls.back().end > length) calls.pop_back();
    const int32_t hqBegin = static_cast<int32_t>(choose.Next(static_cast<uint32_t>(length) / 4 + 1));
    const int32_t hqEnd = length - static_cast<int32_t>(choose.Next(static_cast<uint32_t>(length) / 4 + 1));
    if (hqEnd <= hqBegin) return -1;
    const RegionLabel hq(hqBegin, hqEnd, 42, 0, RegionLabelType::HQREGION);
    std::vector<RegionLabel> inside;
    for (const auto& call : calls)
        if (call.begin >= hqBegin && call.end <= hqEnd) inside.push_back(call);

    ExpectTiling(PalindromeSearch(read, inside, hq), length);

    const auto called = Labeler().CallAdapters(BasesOnly(read), hq, false);
    ExpectTiling(called.adapters, length);
    if (called.hqRegion.begin > hqBegin || called.hqRegion.end < hqEnd) std::abort();
    return 0;
}
