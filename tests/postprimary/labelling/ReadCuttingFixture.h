/*
 * Builds region labels and runs a SubreadLabeler on them, so that read-cutting tests can state
 * input and outcome briefly. A test makes labels with the helpers, passes them with event data to
 * Cut, and compares the text that Describe makes of the resulting packets.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "postprimary/labelling/SubreadLabeler.h"
#include "tests/postprimary/labelling/LabellingFixture.h"

namespace Zelvor::Test {

using Primary::RegionLabel;
using Primary::RegionLabelType;
using Primary::Postprimary::ControlMetrics;
using Primary::Postprimary::RegionLabels;
using Primary::Postprimary::ResultPacket;
using Primary::Postprimary::RuntimeMetaData;
using Primary::Postprimary::SubreadLabeler;
using Primary::Postprimary::UserParameters;

inline RegionLabel Adapter(int32_t begin, int32_t end, int32_t index = 0, float accuracy = 0.9f,
                           int32_t flankScore = 80)
{
    // The constructor takes no accuracy or flank score, so both are set afterwards.
    RegionLabel label{begin, end, 1.0, index, RegionLabelType::ADAPTER};
    label.accuracy = accuracy;
    label.flankScore = flankScore;
    return label;
}

inline RegionLabel Barcode(int32_t begin, int32_t end, int32_t index)
{
    return RegionLabel{begin, end, 1.0, index, RegionLabelType::BARCODE};
}

inline RegionLabel Hq(int32_t begin, int32_t end)
{
    return RegionLabel{begin, end, 42.0, -1, RegionLabelType::HQREGION};
}

// A labeller in the subread mode of this tool: movie "m1", subreads of at
// least 50 bases, no adapter or control files.
struct Cutter
{
    // Copies of a Cutter share these settings through the pointers, so a change made through one
    // shows in the other.
    std::shared_ptr<UserParameters> user = std::make_shared<UserParameters>(0, nullptr);
    std::shared_ptr<RuntimeMetaData> rmd = std::make_shared<RuntimeMetaData>();

    Cutter()
    {
        user->polymeraseReadMode = false;
        user->minSubreadLength = 50;
        rmd->movieName = "m1";
    }

    std::vector<ResultPacket> Cut(const RegionLabels& labels, const EventData& events,
                                  const ProductivityInfo& info = P1Info(),
                                  std::optional<double> barcodeQuality = 0.0,
                                  const ControlMetrics& control = {}) const
    {
        // A new labeller is built on each call, so settings a test changes between calls reach the
        // next cut.
        const SubreadLabeler labeler{user, rmd};
        return labeler.ReadToResultPacket(info, events, labels, barcodeQuality, control);
    }
};

// "I[50,100)" for each packet, then its cx when staged, in packet order.
inline std::string Describe(const std::vector<ResultPacket>& packets)
{
    std::string out;
    for (const ResultPacket& p : packets) {
        if (!out.empty()) out += " ";
        // The type is printed as the character its value stands for, and the end is start plus
        // length: type 'I', start 50 and length 50 give "I[50,100)", and a cx of 3 makes it
        // "I[50,100)cx3".
        out += static_cast<char>(p.type);
        out += "[" + std::to_string(p.startIndex) + "," + std::to_string(p.startIndex + p.length) + ")";
        const auto cx = p.tags.find("cx");
        if (cx != p.tags.end()) out += "cx" + std::to_string(cx->second.ToUInt8());
    }
    return out;
}

}  // namespace Zelvor::Test
