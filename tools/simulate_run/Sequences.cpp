/*
 * Builds the adapter, barcode and control sequences of the simulation and lays named sequences out
 * as FASTA text. The adapters come from constant tables; the barcodes and the control are drawn
 * from generators with constant seeds, so a call repeats its result.
 */
#include "tools/simulate_run/Sequences.h"

#include <set>
#include <stdexcept>

#include "bam/record/SequenceUtils.h"
#include "tools/simulate_run/Random.h"

namespace Zelvor::Simulation {

namespace {

std::string RandomBases(Random& random, size_t length)
{
    std::string bases(length, 'A');
    for (auto& base : bases) base = random.Base();
    return bases;
}

}  // namespace

std::string AdapterSequence(const int index)
{
    static const char* const stems[ADAPTER_COUNT] = {"ATCTTCGAATGTGATTCGCCTT", "CTAAATCCTAGAAATCGGCAGC"};
    static const char* const loops[ADAPTER_COUNT] = {"TCTCTCAACT", "GAGTTACTCT"};
    if (index < 0 || index >= ADAPTER_COUNT) throw std::out_of_range{"no adapter " + std::to_string(index)};
    std::string stem{stems[index]};
    std::string tail = stem;
    BAM::ReverseComplement(tail);
    return stem + loops[index] + tail;
}

std::vector<std::string> BarcodeSet(const int count)
{
    Random random{0xBA5EC0DE5ULL};
    std::set<std::string> seen;
    std::vector<std::string> barcodes;
    // A repeated draw is dropped and another made, so the result holds exactly count distinct
    // entries. A larger set begins with the smaller one: barcode 3 is the same in a set of 4 and
    // in one of 96.
    while (static_cast<int>(barcodes.size()) < count) {
        auto barcode = RandomBases(random, BARCODE_LENGTH);
        if (seen.insert(barcode).second) barcodes.push_back(std::move(barcode));
    }
    return barcodes;
}

std::string ControlReference()
{
    Random random{0xC0A7401ULL};
    return RandomBases(random, 1500);
}

std::string FastaText(const std::vector<FastaEntry>& entries)
{
    std::string text;
    for (const auto& [name, bases] : entries) text += '>' + name + '\n' + bases + '\n';
    return text;
}

}  // namespace Zelvor::Simulation
