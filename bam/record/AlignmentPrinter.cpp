/*
 * Lines up a read with its reference and writes the result as text for a terminal. Print asks the
 * record for the gapped read and the reader for the gapped reference in the same orientation, so
 * one index addresses the same column in both strings. A single pass over the columns builds the
 * blocks and counts matches and read bases, which is why the header text is put together last
 * although it comes first in the result.
 */
#include "bam/record/AlignmentPrinter.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace Zelvor::BAM {

namespace {

constexpr size_t COLUMNS_PER_BLOCK = 40;
constexpr const char* HIGHLIGHT_ON = "\033[1m\033[31m";
constexpr const char* HIGHLIGHT_OFF = "\033[0m\033[39;49m";

std::string Highlighted(const char c)
{
    return HIGHLIGHT_ON + std::string(1, c) + HIGHLIGHT_OFF;
}

// The two numbers as text, the shorter left-padded to the longer's width.
std::pair<std::string, std::string> PaddedPair(const int64_t first, const int64_t second)
{
    std::string a = std::to_string(first);
    std::string b = std::to_string(second);
    const size_t width = std::max(a.size(), b.size());
    // Positions 95 and 1200 become "  95" and "1200", so the bases of both lines start in the same
    // column.
    a.insert(0, width - a.size(), ' ');
    b.insert(0, width - b.size(), ' ');
    return {a, b};
}

}  // namespace

AlignmentPrinter::AlignmentPrinter(const IndexedFastaReader& reader) : reader_{reader} {}

std::string AlignmentPrinter::Print(const BamRecord& record, const Orientation orientation)
{
    const std::string seq = record.Sequence(orientation, true, true);
    const std::string ref = reader_.ReferenceSubsequence(record, orientation, true, true);
    if (seq.size() != ref.size())
        throw std::runtime_error{"Sequence and reference parts are of different size"};
    const size_t columns = seq.size();

    int64_t refPos = record.ReferenceStart();
    int64_t readPos = record.QueryStart();
    float matches = 0.0F;
    int readLength = 0;
    std::string alignment;

    for (size_t begin = 0; begin < columns; begin += COLUMNS_PER_BLOCK) {
        const auto [refStartText, readStartText] = PaddedPair(refPos, readPos);
        std::string refLine = refStartText + " : ";
        std::string readLine = readStartText + " : ";
        // Blank for the label and the three characters of " : ", so a marker stands right under
        // its base.
        std::string markerLine(refStartText.size() + 3, ' ');

        for (size_t i = begin; i < std::min(begin + COLUMNS_PER_BLOCK, columns); ++i) {
            refLine += ref[i];
            if (seq[i] == ref[i]) {
                matches += 1.0F;
                // refPos still names this column's base, as it moves on only at the end of the
                // loop body; position 0 is left without a highlight.
                const bool tenth = refPos != 0 && refPos % 10 == 0;
                markerLine += tenth ? Highlighted('|') : std::string{"|"};
                readLine += seq[i];
            } else if (seq[i] != '-' && ref[i] != '-') {
                markerLine += '.';
                readLine += Highlighted(seq[i]);
            } else {
                markerLine += ' ';
                readLine += seq[i];
            }
            // A gap uses up no position: 40 columns with 2 reference gaps take refPos from 100 to
            // 138, and the next block starts at 138.
            if (seq[i] != '-') {
                ++readLength;
                ++readPos;
            }
            if (ref[i] != '-') ++refPos;
        }

        const auto [refEndText, readEndText] = PaddedPair(refPos, readPos);
        readLine += " : " + readEndText;
        refLine += " : " + refEndText;
        alignment += refLine + '\n' + markerLine + '\n' + readLine + "\n\n";
    }

    // An alignment without columns has nothing that agrees: 0, not 0/0.
    const float concordance = columns == 0 ? 0.0F : matches / static_cast<float>(columns);
    std::ostringstream out;
    out.precision(3);
    out << "Read        : " << record.FullName() << '\n'
        << "Reference   : " << record.ReferenceName() << '\n'
        << '\n'
        << "Read-length : " << readLength << '\n'
        << "Concordance : " << concordance << '\n'
        << '\n'
        << alignment;
    return out.str();
}

}  // namespace Zelvor::BAM
