#include "postprimary/application/RecordRunChecks.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "bam/record/BamRecordImpl.h"
#include "bam/record/RecordFault.h"
#include "bam/record/SamTagCodec.h"

namespace Zelvor::Primary::Postprimary {

namespace {

bool IsScrap(const BAM::BamRecord& record)
{
    return record.Impl().HasTag("sc");
}

// A tag as its SAM field reads, e.g. bc:B:C,2,3.
std::string SamField(const std::string& name, const BAM::Tag& value)
{
    BAM::TagCollection tags;
    tags[name] = value;
    return BAM::SamTagCodec::Encode(tags);
}

// The pair of a bc tag; refuses any other form than two 16-bit indexes.
std::vector<uint16_t> PairOf(const BamSet& zmw, const BAM::BamRecord& record, const BAM::Tag& bc)
{
    if (bc.Kind() != BAM::TagKind::UINT16_ARRAY || bc.ToUInt16Array().size() != 2)
        throw std::runtime_error(RecordRefusal(zmw, record, "bc", "two barcode indexes (B:S)", SamField("bc", bc)));
    return bc.ToUInt16Array();
}

int32_t QualityOf(const BamSet& zmw, const BAM::BamRecord& record, const BAM::Tag& bq)
{
    if (bq.IsIntegral()) {
        const int64_t value = bq.Kind() == BAM::TagKind::UINT32 ? int64_t{bq.ToUInt32()} : int64_t{bq.ToInt32()};
        if (value >= 0 && value <= 255) return static_cast<int32_t>(value);
    }
    throw std::runtime_error(RecordRefusal(zmw, record, "bq", "a whole number from 0 to 255", SamField("bq", bq)));
}

// A scraps record marked as a control; a malformed sz is left to stitching.
bool IsControl(const BAM::BamRecord& record)
{
    if (!record.HasScrapZmwType()) return false;
    try {
        return record.ScrapZmwType() == BAM::ZmwType::CONTROL;
    } catch (const std::exception&) {
        return false;
    }
}

std::string PairText(const std::vector<uint16_t>& pair)
{
    return std::to_string(pair[0]) + "," + std::to_string(pair[1]);
}

}  // namespace

std::string RecordRefusal(const BamSet& zmw, const BAM::BamRecord& record, const std::string& tag,
                          const std::string& expected, const std::string& found)
{
    std::string file;
    if (zmw.files) file = (IsScrap(record) ? zmw.files->scraps : zmw.files->primary).Path();
    return BAM::RecordFault(file, record.FullName(), BAM::TagField(tag), expected, found);
}

void CheckBarcodes(const BamSet& zmw, const RuntimeMetaData& rmd)
{
    // The barcodes of the first primary record, which the others must repeat.
    const BAM::BamRecord* first = nullptr;
    std::optional<std::vector<uint16_t>> firstPair;
    std::optional<int32_t> firstQuality;
    for (const auto& record : zmw.records) {
        const BAM::Tag bc = record.Impl().TagValue("bc");
        const BAM::Tag bq = record.Impl().TagValue("bq");
        if (bc.IsBlank() && bq.IsBlank()) {
            if (!IsScrap(record) && first && firstPair) {
                throw std::runtime_error(RecordRefusal(zmw, record, "bc",
                                                       PairText(*firstPair) + " as on record " + first->FullName(),
                                                       "none"));
            }
            if (!IsScrap(record) && !first) first = &record;
            continue;
        }
        const std::string& tag = bc.IsBlank() ? "bq" : "bc";
        const std::string found = SamField(tag, bc.IsBlank() ? bq : bc);
        // Barcode indexes mean something only against the set the header names.
        if (!rmd.barcodeSetDeclared) {
            throw std::runtime_error(RecordRefusal(
                zmw, record, tag, "none, as the read groups declare no barcode set (no BarcodeFile)", found));
        }
        // The outputs carry a ZMW's barcodes on its subreads only.
        if (IsScrap(record)) {
            throw std::runtime_error(RecordRefusal(
                zmw, record, tag, "none on a scraps record (a ZMW's barcodes travel on its subreads)", found));
        }
        if (bc.IsBlank()) {
            throw std::runtime_error(
                RecordRefusal(zmw, record, "bc", "a barcode pair beside the barcode quality " + found, "none"));
        }
        const auto pair = PairOf(zmw, record, bc);
        const std::optional<int32_t> quality =
            bq.IsBlank() ? std::nullopt : std::optional<int32_t>{QualityOf(zmw, record, bq)};
        // An index names a barcode of the declared set: any other names none.
        for (const uint16_t index : pair) {
            if (rmd.barcodeCount >= 0 && index >= rmd.barcodeCount) {
                throw std::runtime_error(RecordRefusal(
                    zmw, record, "bc",
                    "barcode indexes below " + std::to_string(rmd.barcodeCount) +
                        ", as the read groups declare BarcodeCount=" + std::to_string(rmd.barcodeCount),
                    std::to_string(index) + " (in " + PairText(pair) + ")"));
            }
        }
        if (rmd.barcodeMode == 0 && pair[0] != pair[1]) {
            throw std::runtime_error(RecordRefusal(
                zmw, record, "bc", "two equal barcodes, as the read groups declare BarcodeMode=Symmetric",
                PairText(pair)));
        }
        if (!first) {
            first = &record;
            firstPair = pair;
            firstQuality = quality;
            continue;
        }
        // One pair and one quality per ZMW: the outputs give them to every subread.
        const std::string asOnFirst = " as on record " + first->FullName();
        if (!firstPair) throw std::runtime_error(RecordRefusal(zmw, record, "bc", "none" + asOnFirst, PairText(pair)));
        if (*firstPair != pair) {
            throw std::runtime_error(
                RecordRefusal(zmw, record, "bc", PairText(*firstPair) + asOnFirst, PairText(pair)));
        }
        if (firstQuality != quality) {
            throw std::runtime_error(RecordRefusal(
                zmw, record, "bq", (firstQuality ? std::to_string(*firstQuality) : "none") + asOnFirst,
                quality ? std::to_string(*quality) : "none"));
        }
    }
}

void CheckControl(const BamSet& zmw)
{
    const BAM::BamRecord* primary = nullptr;
    const BAM::BamRecord* control = nullptr;
    for (const auto& record : zmw.records) {
        if (!IsScrap(record)) {
            if (!primary) primary = &record;
        } else if (!control && IsControl(record)) {
            control = &record;
        }
    }
    if (!primary || !control) return;
    const std::string primaryFile = zmw.files ? " in " + zmw.files->primary.Path() : "";
    throw std::runtime_error(RecordRefusal(zmw, *control, "sz",
                                           "N, S or M, as the ZMW has record " + primary->FullName() + primaryFile +
                                               " (a control ZMW is all scraps)",
                                           "C"));
}

void CheckContextFlags(const BamSet& zmw)
{
    // Stitching takes a record with context flags for a subread: on a scraps
    // record they would make a subread of a scrap, which no output subread
    // then matches.
    const BAM::BamRecord* flaggedScrap = nullptr;
    size_t flags = 0;
    size_t subreads = 0;
    for (const auto& record : zmw.records) {
        const bool flagged = record.Impl().HasTag("cx");
        if (flagged) ++flags;
        if (!IsScrap(record)) {
            ++subreads;
        } else if (flagged && !flaggedScrap) {
            flaggedScrap = &record;
        }
    }
    if (!flaggedScrap) return;
    // The record and its fault first; the counts as the labeller would find them after.
    throw std::runtime_error(RecordRefusal(zmw, *flaggedScrap, "cx",
                                           "none on a scraps record (context flags belong to subreads)",
                                           SamField("cx", flaggedScrap->Impl().TagValue("cx"))) +
                             " (#cx " + std::to_string(flags) + " tags and #subreads " + std::to_string(subreads) +
                             " are different)");
}

}  // namespace Zelvor::Primary::Postprimary
