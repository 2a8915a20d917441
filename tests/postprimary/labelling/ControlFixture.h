#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace Zelvor::Test {

// Deterministic random bases: the raw engine output is fixed by the
// standard, unlike its distributions.
inline std::string RandomBases(std::size_t length, uint32_t seed)
{
    std::mt19937 engine(seed);
    std::string bases(length, 'A');
    for (auto& base : bases)
        base = "ACGT"[engine() & 3];
    return bases;
}

// A copy of `bases` in which about `errorRate` of the positions carry a
// substitution, an insertion or a deletion (equally often).
inline std::string WithErrors(const std::string& bases, double errorRate, uint32_t seed)
{
    std::mt19937 engine(seed);
    const auto threshold = static_cast<uint32_t>(errorRate * 4294967295.0);
    std::string out;
    out.reserve(bases.size() + bases.size() / 10);
    for (char base : bases)
    {
        if (engine() >= threshold)
        {
            out.push_back(base);
            continue;
        }
        switch (engine() % 3)
        {
            case 0: out.push_back(base == 'A' ? 'C' : 'A'); break;            // substitution
            case 1: out.push_back(base); out.push_back("ACGT"[engine() & 3]); break;  // insertion
            default: break;                                                   // deletion
        }
    }
    return out;
}

inline std::string ReverseComplement(const std::string& bases)
{
    std::string out(bases.rbegin(), bases.rend());
    for (auto& base : out)
        base = base == 'A' ? 'T' : base == 'C' ? 'G' : base == 'G' ? 'C' : 'A';
    return out;
}

// One control template: adapter and control as the FASTA files hold them,
// and the template read once around its circle.
struct ControlTemplate
{
    std::string adapter = RandomBases(45, 7);
    std::string control = RandomBases(1500, 11);

    std::string Circle() const { return adapter + control + adapter + ReverseComplement(control); }
    // `length` bases of the circle read round and round from `offset`.
    std::string Read(std::size_t offset, std::size_t length) const
    {
        const std::string circle = Circle();
        std::string read;
        while (read.size() < offset + length)
            read += circle;
        return read.substr(offset, length);
    }
};

}  // namespace Zelvor::Test
