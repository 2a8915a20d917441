#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "bam/record/BamRecordImpl.h"
#include "bam/record/BamTagCodec.h"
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

// One aux field as BAM stores it: name, type code, value.
std::string EncodedField(const char* name, const BAM::Tag& value)
{
    const std::vector<uint8_t> bytes = BAM::BamTagCodec::ToRawData(value);
    std::string field{name};
    field += BAM::BamTagCodec::TagTypeCode(value);
    field.append(bytes.begin(), bytes.end());
    return field;
}

// The scrap tags are printable characters (PopulateScrapTags): type 'A', one byte.
void AppendLetterField(std::string& fields, const char* name, const BAM::Tag& letter)
{
    fields += name;
    fields += 'A';
    fields += letter.ToPrintableChar();
}

void AppendFields(BAM::BamRecordImpl& impl, const std::string& fields)
{
    impl.AppendEncodedFields(reinterpret_cast<const uint8_t*>(fields.data()), fields.size());
}

}  // namespace

uint64_t BasesWritten(const ComplexResult& result, const bool saveScraps)
{
    uint64_t bases = 0;
    for (const ResultPacket& packet : result.packets) {
        if (!IsKnownLetter(packet.type)) return 0;
        const bool main = IsRead(packet) && !packet.isControl;
        if (main || saveScraps) bases += static_cast<uint64_t>(packet.record.Impl().SequenceLength());
    }
    return bases;
}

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
    scrapZmwTagM = letter('M');
    scrapZmwTagC = letter('C');

    // The writer's own tags are the same on every record of a file: encoded
    // once here, appended as bytes per record. The read groups exist by now.
    mainReadGroupField = EncodedField("RG", BAM::Tag(readGroupInfo.Id()));
    if (userParameters->saveScraps)
        scrapsReadGroupField = EncodedField("RG", BAM::Tag(scrapsReadGroupInfo.Id()));
}

void ResultWriter::WriteBatch(std::vector<ComplexResult>& batch, const ChipLayout* layout)
{
    // A ZMW with a letter that has no place in the outputs would be left
    // out of all of them, and the run would end as if complete: it stops the
    // run instead, before anything of its batch is written.
    for (const ComplexResult& result : batch) {
        for (const ResultPacket& packet : result.packets) {
            if (IsKnownLetter(packet.type)) continue;
            throw std::runtime_error("ZMW " + std::to_string(packet.zmwNumber) + ": record " + packet.name +
                                     ": expected a region type of A, B, F, I, L or P, found '" +
                                     static_cast<char>(packet.type) + "'");
        }
    }

    if (!userParameters->noBam) {
        for (ComplexResult& result : batch) {
            ++numZmws;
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
                    case RegionLabelType::ADAPTER:
                        // A control ZMW's adapters are passed through, never called.
                        if (!packet.isControl) ++numAdapters;
                        WriteScrapRecord(scrapRegionTagA, &packet);
                        break;
                    case RegionLabelType::BARCODE:
                        WriteScrapRecord(scrapRegionTagB, &packet);
                        break;
                    case RegionLabelType::LQREGION:
                        WriteScrapRecord(scrapRegionTagL, &packet);
                        break;
                    case RegionLabelType::FILTERED:
                        WriteScrapRecord(scrapRegionTagF, &packet);
                        break;
                    default:
                        break;
                }
            }
            if (chipStats && layout) chipStats->AddData(result.metrics, *layout);
        }
    }

    const auto copyReads = [&](gzFile* gz, bool fastq) {
        for (const ComplexResult& result : batch) {
            for (const ResultPacket& packet : result.packets) {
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

// Packets are built fresh by read cutting and never carry RG, sc or sz: the
// writer's values are appended without looking for earlier ones.
void ResultWriter::WriteSHPRecord(ResultPacket* packet)
{
    AppendFields(packet->record.Impl(), mainReadGroupField);
    WriteRecord(*packet, *bamProducer);
}

void ResultWriter::WriteScrapRecord(const BAM::Tag& scrapRegionTag, ResultPacket* packet)
{
    if (!userParameters->saveScraps) return;
    ++numScraps;
    const BAM::Tag& zmwType = packet->isControl  ? scrapZmwTagC
                              : packet->zmwTypeS ? scrapZmwTagS
                              : packet->zmwTypeM ? scrapZmwTagM
                                                 : scrapZmwTagN;
    // Grown once, all three fields together; the buffer keeps its capacity.
    scrapFields = scrapsReadGroupField;
    AppendLetterField(scrapFields, "sc", scrapRegionTag);
    AppendLetterField(scrapFields, "sz", zmwType);
    AppendFields(packet->record.Impl(), scrapFields);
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
