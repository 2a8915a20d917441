#include <exception>

#include "bam/record/BamRecordImpl.h"
#include "common/api/logging/ZVLogger.h"
#include "postprimary/bam/ResultWriter.h"

namespace Zelvor::Primary::Postprimary {
namespace {

bool IsKnownLetter(RegionLabelType type)
{
    switch (type) {
        case RegionLabelType::ADAPTER:
        case RegionLabelType::BARCODE:
        case RegionLabelType::FILTERED:
        case RegionLabelType::INSERT:
        case RegionLabelType::LQREGION:
        case RegionLabelType::POLYMERASEREAD:
            return true;
        default:
            return false;
    }
}

bool IsRead(const ResultPacket& packet)
{
    return packet.type == RegionLabelType::INSERT || packet.type == RegionLabelType::POLYMERASEREAD;
}

// A record may arrive carrying a read group or scrap type of its input; the
// output's own values replace them, so that every record names a read group
// of the header it is written under.
void SetTag(BAM::BamRecordImpl& impl, const char* name, const BAM::Tag& value)
{
    if (impl.HasTag(name)) impl.RemoveTag(name);
    impl.AddTag(name, value);
}

}  // namespace

void ResultWriter::PopulateScrapTags()
{
    const auto letter = [](char c) {
        BAM::Tag tag(static_cast<int32_t>(c));
        tag.Modifier(BAM::TagModifier::PRINTABLE_CHAR);
        return tag;
    };
    scrapRegionTagA = letter('A');
    scrapRegionTagB = letter('B');
    scrapRegionTagL = letter('L');
    scrapRegionTagF = letter('F');
    scrapZmwTagN = letter('N');
    scrapZmwTagS = letter('S');
    scrapZmwTagC = letter('C');
}

void ResultWriter::WriteBatch(std::vector<ComplexResult>& batch, const ChipLayout* layout)
{
    // A ZMW with a letter we cannot route is left out of every output, the
    // FASTA and FASTQ copies included, so that all outputs hold the same ZMWs.
    std::vector<bool> skip(batch.size(), false);
    for (size_t i = 0; i < batch.size(); ++i) {
        for (const ResultPacket& packet : batch[i].packets) {
            if (!IsKnownLetter(packet.type)) skip[i] = true;
        }
        if (skip[i]) {
            ZV_LOG(ERROR) << "Skipping ZMW number " << batch[i].packets.front().zmwNumber
                          << " due to unknown RegionLabelType";
        }
    }

    if (!userParameters->noBam) {
        for (size_t i = 0; i < batch.size(); ++i) {
            if (skip[i]) continue;
            ComplexResult& result = batch[i];
            for (ResultPacket& packet : result.packets) {
                if (abort) return;
                switch (packet.type) {
                    case RegionLabelType::INSERT:
                    case RegionLabelType::POLYMERASEREAD:
                        if (packet.isControl) {
                            WriteScrapRecord(scrapRegionTagF, &packet);
                        } else {
                            ++numRecords;
                            totalLength += packet.length;
                            WriteSHPRecord(&packet);
                        }
                        break;
                    case RegionLabelType::ADAPTER: WriteScrapRecord(scrapRegionTagA, &packet); break;
                    case RegionLabelType::BARCODE: WriteScrapRecord(scrapRegionTagB, &packet); break;
                    case RegionLabelType::LQREGION: WriteScrapRecord(scrapRegionTagL, &packet); break;
                    case RegionLabelType::FILTERED: WriteScrapRecord(scrapRegionTagF, &packet); break;
                    default: break;
                }
            }
            if (chipStats && layout) chipStats->AddData(result.metrics, *layout);
        }
    }

    const auto copyReads = [&](gzFile* gz, bool fastq) {
        for (size_t i = 0; i < batch.size(); ++i) {
            if (skip[i]) continue;
            for (const ResultPacket& packet : batch[i].packets) {
                if (abort) return;
                if (packet.isControl || !IsRead(packet)) continue;
                if (fastq) {
                    WriteFastq(packet, gz);
                } else {
                    WriteFasta(packet, gz);
                }
            }
        }
    };
    if (userParameters->outputFasta) copyReads(&fastaGz, false);
    if (userParameters->outputFastq) copyReads(&fastqGz, true);
}

void ResultWriter::WriteSHPRecord(ResultPacket* packet)
{
    auto& impl = packet->record.Impl();
    SetTag(impl, "RG", BAM::Tag(readGroupInfo.Id()));
    // Scrap types belong to the scraps file only.
    impl.RemoveTag("sc");
    impl.RemoveTag("sz");
    WriteRecord(*packet, *bamProducer);
}

void ResultWriter::WriteScrapRecord(const BAM::Tag& scrapRegionTag, ResultPacket* packet)
{
    if (!userParameters->saveScraps) return;
    auto& impl = packet->record.Impl();
    SetTag(impl, "RG", BAM::Tag(scrapsReadGroupInfo.Id()));
    SetTag(impl, "sc", scrapRegionTag);
    SetTag(impl, "sz", packet->isControl ? scrapZmwTagC : packet->zmwTypeS ? scrapZmwTagS : scrapZmwTagN);
    WriteRecord(*packet, *scrapsBamProducer);
}

void ResultWriter::WriteRecord(ResultPacket& packet, BamProducer& producer)
{
    packet.record.Header(producer.bamHeader);
    try {
        producer.Writer()->Write(packet.record);
    } catch (const std::exception&) {
        ZV_LOG(ERROR) << "[ResultWriter] Error saving to BAM " << producer.bamFileName;
        throw;
    }
}

}  // namespace Zelvor::Primary::Postprimary
