/*
 * Turns the truth of simulated ZMWs into tab-separated rows and reads such rows back. Writing
 * filters the single region list of a ZMW by kind into three columns; parsing reads the three
 * columns into one list again and sorts it by begin to regain the read order. The text holds no
 * strand for adapters and barcodes and no index for barcode intervals, so the parser takes these
 * from the defaults of TrueRegion and from the barcode column. A row that fails a check ends in
 * Malformed, which puts the whole row into the exception.
 */
#include "tools/simulate_run/TruthTable.h"

#include <algorithm>
#include <stdexcept>

#include "bam/record/StringUtilities.h"

namespace Zelvor::Simulation {

namespace {

// Barcode intervals get no suffix, as their index is the barcode column of the row. A forward
// insert from 45 to 1200 becomes 45-1200:+, and adapter 1 from 0 to 45 becomes 0-45:1.
std::string Intervals(const SimulatedZmw& zmw, RegionKind kind)
{
    std::string text;
    for (const auto& region : zmw.regions) {
        if (region.kind != kind) continue;
        if (!text.empty()) text += ',';
        text += std::to_string(region.begin) + '-' + std::to_string(region.end);
        if (kind == RegionKind::ADAPTER) text += ':' + std::to_string(region.index);
        if (kind == RegionKind::INSERT) text += region.strand == BAM::Strand::FORWARD ? ":+" : ":-";
    }
    return text.empty() ? "." : text;
}

[[noreturn]] void Malformed(const std::string& row)
{
    throw std::runtime_error{"malformed truth row: " + row};
}

// std::stoi throws for text without digits and for overflow, but stops quietly at trailing
// characters. The count of used characters catches those: 12x uses 2 of 3 and is malformed.
int32_t Number(const std::string& text, const std::string& row)
{
    size_t used = 0;
    int32_t value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        Malformed(row);
    }
    if (used != text.size()) Malformed(row);
    return value;
}

void ReadIntervals(const std::string& text, RegionKind kind, int32_t barcode, const std::string& row,
                   std::vector<TrueRegion>& regions)
{
    if (text == ".") return;
    for (const auto& item : BAM::Split(text, ',')) {
        // In 10-250:- the first dash is at 2 and the colon, searched from there, at 6. That gives
        // begin 10 and the 3 characters 250 as end, and leaves the dash of the strand in the
        // suffix.
        const auto dash = item.find('-');
        if (dash == std::string::npos) Malformed(row);
        const auto colon = item.find(':', dash);
        TrueRegion region;
        region.kind = kind;
        region.begin = Number(item.substr(0, dash), row);
        region.end = Number(
            item.substr(dash + 1, colon == std::string::npos ? std::string::npos : colon - dash - 1), row);
        const auto suffix = colon == std::string::npos ? std::string{} : item.substr(colon + 1);
        if (kind == RegionKind::ADAPTER) {
            // An adapter without an index has an empty suffix, which Number rejects.
            region.index = Number(suffix, row);
        } else if (kind == RegionKind::INSERT) {
            if (suffix != "+" && suffix != "-") Malformed(row);
            region.strand = suffix == "+" ? BAM::Strand::FORWARD : BAM::Strand::REVERSE;
        } else {
            if (!suffix.empty()) Malformed(row);
            region.index = barcode;
        }
        regions.push_back(region);
    }
}

}  // namespace

std::string TruthHeaderLine()
{
    return "hole_number\tread_length\thq_begin\thq_end\tcontrol\tbarcode\tinsert_length\tadapters\tbarcodes\t"
           "inserts";
}

std::string TruthRow(const SimulatedZmw& zmw)
{
    return std::to_string(zmw.holeNumber) + '\t' + std::to_string(zmw.ReadLength()) + '\t' +
           std::to_string(zmw.hqBegin) + '\t' + std::to_string(zmw.hqEnd) + '\t' +
           (zmw.isControl ? "1" : "0") + '\t' + (zmw.barcode < 0 ? "." : std::to_string(zmw.barcode)) + '\t' +
           std::to_string(zmw.insertLength) + '\t' + Intervals(zmw, RegionKind::ADAPTER) + '\t' +
           Intervals(zmw, RegionKind::BARCODE) + '\t' + Intervals(zmw, RegionKind::INSERT);
}

TruthRecord ParseTruthRow(const std::string& row)
{
    const auto fields = BAM::Split(row, '\t');
    if (fields.size() != 10) Malformed(row);
    TruthRecord record;
    record.holeNumber = Number(fields[0], row);
    record.readLength = Number(fields[1], row);
    record.hqBegin = Number(fields[2], row);
    record.hqEnd = Number(fields[3], row);
    if (fields[4] != "0" && fields[4] != "1") Malformed(row);
    record.isControl = fields[4] == "1";
    record.barcode = fields[5] == "." ? -1 : Number(fields[5], row);
    record.insertLength = Number(fields[6], row);
    ReadIntervals(fields[7], RegionKind::ADAPTER, record.barcode, row, record.regions);
    ReadIntervals(fields[8], RegionKind::BARCODE, record.barcode, row, record.regions);
    ReadIntervals(fields[9], RegionKind::INSERT, record.barcode, row, record.regions);
    // The lists arrive grouped by kind, so adapters at 0 and 500 come before an insert at 45 until
    // this sort interleaves them.
    std::stable_sort(record.regions.begin(), record.regions.end(),
                     [](const TrueRegion& a, const TrueRegion& b) { return a.begin < b.begin; });
    return record;
}

TruthRecord TruthOf(const SimulatedZmw& zmw)
{
    TruthRecord record;
    record.holeNumber = zmw.holeNumber;
    record.readLength = zmw.ReadLength();
    record.hqBegin = zmw.hqBegin;
    record.hqEnd = zmw.hqEnd;
    record.isControl = zmw.isControl;
    record.barcode = zmw.barcode;
    record.insertLength = zmw.insertLength;
    record.regions = zmw.regions;
    return record;
}

}  // namespace Zelvor::Simulation
