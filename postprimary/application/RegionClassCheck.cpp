#include "postprimary/application/RegionClassCheck.h"

#include <algorithm>
#include <stdexcept>

#include "bam/record/RecordFault.h"

namespace Zelvor::Primary::Postprimary {

namespace {

char OutputClass(const ResultPacket& packet)
{
    switch (packet.type) {
        case RegionLabelType::INSERT:
        case RegionLabelType::POLYMERASEREAD:
            // The writer puts a control's reads among the filtered scraps.
            return packet.isControl ? 'F' : 'S';
        default:
            return static_cast<char>(packet.type);
    }
}

std::string ClassText(const char regionClass, const bool hqRegionInput)
{
    switch (regionClass) {
        case 'S':
            return hqRegionInput ? "an HQ region" : "a subread";
        case 'A':
            return "an adapter scrap (A)";
        case 'B':
            return "a barcode scrap (B)";
        case 'F':
            return "a filtered scrap (F)";
        case 'L':
            return "a low-quality scrap (L)";
        default:
            return std::string{"a record of region letter '"} + regionClass + "'";
    }
}

std::string Bases(const int64_t begin, const int64_t end)
{
    return "bases " + std::to_string(begin) + " to " + std::to_string(end);
}

}  // namespace

std::vector<ClassSpan> InputClassSpans(const std::vector<BAM::BamRecord>& records, const size_t numPrimary)
{
    std::vector<ClassSpan> spans;
    spans.reserve(records.size());
    for (size_t k = 0; k < records.size(); ++k) {
        const BAM::BamRecord& record = records[k];
        ClassSpan span{record.QueryStart(), record.QueryEnd(), 'S'};
        if (k >= numPrimary) {
            span.regionClass =
                record.HasScrapRegionType() ? static_cast<char>(record.ScrapRegionType()) : '?';
        }
        span.fromPrimary = k < numPrimary;
        spans.push_back(span);
    }
    std::sort(spans.begin(), spans.end(),
              [](const ClassSpan& a, const ClassSpan& b) { return a.begin < b.begin; });
    return spans;
}

std::optional<ClassFault> RegionClassMove(const std::vector<ClassSpan>& input,
                                          const std::vector<ResultPacket>& packets, const ClassMoves& moves)
{
    if (input.empty()) return std::nullopt;
    // Without adapter stretches the HQ region is cut as one read, barcodes
    // and all; with them, each read lies between adapters and barcodes, which
    // are cut off it.
    const bool hasAdapters =
        std::any_of(input.begin(), input.end(), [](const ClassSpan& s) { return s.regionClass == 'A'; });
    // An HQ region is written whole over every stretch inside it.
    const auto joinsRead = [&](const ClassSpan& span) {
        switch (span.regionClass) {
            case 'S':
            case 'F':
                return true;
            case 'A':
                return moves.hqRegionInput;
            case 'B':
                return moves.hqRegionInput || !hasAdapters;
            default:
                return false;
        }
    };

    // Packets are few; their order is that of the read, but a stable order
    // of the starts is all this needs and costs nothing when already sorted.
    std::vector<const ResultPacket*> written;
    written.reserve(packets.size());
    for (const ResultPacket& packet : packets) {
        if (packet.length > 0) written.push_back(&packet);
    }
    std::stable_sort(written.begin(), written.end(), [](const ResultPacket* a, const ResultPacket* b) {
        return a->startIndex < b->startIndex;
    });

    const int64_t readEnd = input.back().end;
    int64_t at = input.front().begin;
    size_t first = 0;
    for (const ResultPacket* packet : written) {
        const int64_t begin = packet->startIndex;
        const int64_t end = begin + static_cast<int64_t>(packet->length);
        const char out = OutputClass(*packet);
        if (begin > at)
            return ClassFault{true, Bases(at, begin) + " in a record of the outputs", "them in none"};
        if (begin < at)
            return ClassFault{true, Bases(begin, at) + " in one record of the outputs", "them in two"};
        while (first < input.size() && input[first].end <= begin) ++first;
        size_t last = first;
        while (last < input.size() && input[last].begin < end) ++last;
        const auto holds = [&](const ClassSpan& span) { return begin <= span.begin && span.end <= end; };
        // A filtered stretch is filtered anew as a whole: it comes back as
        // the read it was, or, where barcodes join the read, with them.
        const auto filteredJoins = [&](const ClassSpan& filtered) {
            if (moves.hqRegionInput) return true;
            if (!holds(filtered)) return false;
            for (size_t k = first; k < last; ++k) {
                const ClassSpan& other = input[k];
                if (&other == &filtered || other.end <= other.begin) continue;
                if (other.regionClass != 'B' || hasAdapters || !holds(other)) return false;
            }
            return true;
        };
        // A read is filtered when it is short, its ZMW fails the
        // productivity filter or is a control.
        const bool filteredAnew =
            packet->isControl || !moves.productive || end - begin < moves.minSubreadLength;
        const auto allowed = [&](const ClassSpan& span) {
            if (span.regionClass == out) return true;
            if (out != 'S' && out != 'F') return false;
            if (!joinsRead(span)) return false;
            if (span.regionClass == 'F' && !filteredJoins(span)) return false;
            return out == 'S' || filteredAnew;
        };
        bool holdsRead = false;
        for (size_t k = first; k < last; ++k) {
            const ClassSpan& span = input[k];
            if (span.end <= span.begin) continue;
            const std::string bases =
                Bases(std::max(begin, int64_t{span.begin}), std::min(end, int64_t{span.end}));
            const std::string found = "them in " + ClassText(out, moves.hqRegionInput) + " " + packet->name;
            if (!allowed(span)) {
                return ClassFault{
                    span.fromPrimary,
                    bases + " in " + ClassText(span.regionClass, moves.hqRegionInput) + " as in the input",
                    found};
            }
            // Two reads of the input written as one would join inserts that
            // no adapter call joined.
            if (span.regionClass == 'S' && !moves.hqRegionInput) {
                if (holdsRead) {
                    return ClassFault{span.fromPrimary,
                                      bases + " in " + ClassText('S', false) + " of its own as in the input",
                                      found};
                }
                holdsRead = true;
            }
        }
        at = end;
    }
    if (at < readEnd)
        return ClassFault{true, Bases(at, readEnd) + " in a record of the outputs", "them in none"};
    return std::nullopt;
}

void CheckRegionClassesKept(const std::vector<ClassSpan>& input, const std::vector<ResultPacket>& packets,
                            const ClassMoves& moves, const BAM::ZmwSourceFiles& files,
                            const int32_t holeNumber)
{
    const std::optional<ClassFault> fault = RegionClassMove(input, packets, moves);
    if (!fault) return;
    const BAM::SourceFile& file = fault->inPrimary ? files.primary : files.scraps;
    const auto& readGroups = file.ReadGroups();
    const std::string movie = readGroups.empty() ? std::string{} : readGroups.front().second;
    // The damage may lie in a record of either file: both are named.
    throw std::runtime_error(BAM::ZmwFault(
        file.Path(), movie + "/" + std::to_string(holeNumber),
        fault->expected + " (" + files.primary.Path() + " and " + files.scraps.Path() + ")", fault->found));
}

}  // namespace Zelvor::Primary::Postprimary
