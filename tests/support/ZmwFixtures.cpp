/*
 * Produces the files that ZMW tests read: BAM files with an optional index, and the dataset XML
 * that names them. PiecesOf lays out records hole by hole, WriteBam stores them, and SubreadSetXml
 * describes the files as a tree of resources. Primary and scraps pieces of a hole are placed so
 * that they interleave without overlapping.
 */
#include "tests/support/ZmwFixtures.h"

#include <map>

#include "bam/file/BamFile.h"
#include "bam/file/BamWriter.h"
#include "bam/index/ZviBuilder.h"
#include "bam/index/ZviFile.h"

namespace Zelvor::Test {

void WriteBam(const std::string& path, const BAM::BamHeader& header,
              const std::vector<BAM::BamRecord>& records, const bool withIndex)
{
    BAM::BamWriter::Config config;
    config.numThreads = 1;
    config.useTempFile = false;
    {
        // The writer is closed and destroyed at the end of this block, so the index below is built
        // from a finished file.
        BAM::BamWriter writer{path, header, config};
        for (const auto& record : records) writer.Write(record);
        writer.Close();
    }
    if (withIndex) BAM::ZviFile::CreateFrom(BAM::BamFile{path}, BAM::ZviBuilder::DefaultCompression, 1);
}

std::vector<BAM::BamRecord> PiecesOf(const std::vector<int32_t>& holeNumbers, const bool scraps)
{
    // A hole's primary pieces sit at 0, 20, 40, ... and its scraps at 10, 30, ...
    std::map<int32_t, int32_t> placed;
    std::vector<BAM::BamRecord> pieces;
    for (const int32_t hole : holeNumbers) {
        // The count per hole starts at 0 and grows with each piece. Holes 7, 7, 9 give primary
        // pieces [0,10), [20,30), [0,10), and scraps [10,20), [30,40), [10,20).
        const int32_t begin = 20 * placed[hole]++ + (scraps ? 10 : 0);
        pieces.push_back(Piece(hole, begin, begin + 10, scraps ? 'A' : 0));
    }
    return pieces;
}

namespace {

// Writes one list of resources and calls itself for the children, four spaces deeper each time. An
// empty list still gives the opening and closing element.
void AppendResources(std::string& xml, const std::vector<Resource>& resources, const std::string& indent)
{
    xml += indent + "<base:ExternalResources>\n";
    for (const auto& resource : resources) {
        xml += indent + "  <base:ExternalResource MetaType=\"" + resource.metaType + "\" ResourceId=\"" +
               resource.path + "\"";
        // A resource without children closes itself, which also ends the recursion.
        if (resource.children.empty()) {
            xml += "/>\n";
            continue;
        }
        xml += ">\n";
        AppendResources(xml, resource.children, indent + "    ");
        xml += indent + "  </base:ExternalResource>\n";
    }
    xml += indent + "</base:ExternalResources>\n";
}

}  // namespace

std::string SubreadSetXml(const std::vector<Resource>& resources, const std::string& filters)
{
    std::string xml = R"(<?xml version="1.0" encoding="utf-8"?>
<pbds:SubreadSet xmlns="http://schemas.morvane.example/ZelvorDatasets.xsd"
    xmlns:pbds="http://schemas.morvane.example/ZelvorDatasets.xsd"
    xmlns:base="http://schemas.morvane.example/ZelvorBaseDataModel.xsd"
    MetaType="Zelvor.DataSet.SubreadSet" Name="fixture" UniqueId="0a0b" Version="4.1.0">
)";
    AppendResources(xml, resources, "  ");
    return xml + filters + "</pbds:SubreadSet>\n";
}

}  // namespace Zelvor::Test
