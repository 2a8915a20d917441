/*
 * Builds one BAM record from a ZMW's full-read arrays and one piece of that read. The kind of
 * piece picks the header, the read group and whether scrap letters are added, while its begin and
 * end slice the per-base arrays directly and the per-pulse arrays through an index. Headers, ids
 * and movie name are set up once by the constructor, and Build only reads them.
 */
#include "tools/simulate_run/RecordBuilder.h"

#include <stdexcept>

#include "bam/record/Tag.h"

namespace Zelvor::Simulation {

namespace {

std::string FirstReadGroupId(const BAM::BamHeader& header)
{
    const auto ids = header.ReadGroupIds();
    if (ids.empty()) throw std::invalid_argument{"header without read group"};
    return ids.front();
}

template <typename T>
std::vector<T> Slice(const std::vector<T>& values, int32_t begin, int32_t end)
{
    return std::vector<T>(values.begin() + begin, values.begin() + end);
}

std::string Slice(const std::string& values, int32_t begin, int32_t end)
{
    return values.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

// The letter travels as its character code, 76 for 'L'; the modifier is what marks it as a
// character rather than a number.
BAM::Tag Letter(char letter)
{
    return BAM::Tag{static_cast<int32_t>(letter), BAM::TagModifier::PRINTABLE_CHAR};
}

}  // namespace

// The ids are read from the members, not from the parameters, which have been moved from by then.
// This works because the class declares both headers ahead of the ids, and members are initialised
// in declaration order.
RecordBuilder::RecordBuilder(BAM::BamHeader primaryHeader, BAM::BamHeader scrapsHeader,
                             const bool losslessFrames)
    : primaryHeader_{std::move(primaryHeader)},
      scrapsHeader_{std::move(scrapsHeader)},
      primaryReadGroupId_{FirstReadGroupId(primaryHeader_)},
      scrapsReadGroupId_{FirstReadGroupId(scrapsHeader_)},
      losslessFrames_{losslessFrames}
{
    movieName_ = primaryHeader_.ReadGroup(primaryReadGroupId_).MovieName();
}

BAM::BamRecord RecordBuilder::Build(const SimulatedZmw& zmw, const RecordPiece& piece) const
{
    const auto b = piece.begin;
    const auto e = piece.end;
    BAM::BamRecord record{piece.IsPrimary() ? primaryHeader_ : scrapsHeader_};
    auto& impl = record.Impl();
    impl.Name(movieName_ + '/' + std::to_string(zmw.holeNumber) + '/' + std::to_string(b) + '_' +
              std::to_string(e));
    impl.SetSequenceAndQualities(zmw.bases.data() + b, static_cast<size_t>(e - b), zmw.qualities.data() + b);

    BAM::TagCollection tags;
    tags["zm"] = BAM::Tag{zmw.holeNumber};
    tags["qs"] = BAM::Tag{b};
    tags["qe"] = BAM::Tag{e};
    tags["np"] = BAM::Tag{int32_t{1}};
    tags["sn"] = BAM::Tag{std::vector<float>(zmw.snr.begin(), zmw.snr.end())};
    tags["rq"] = BAM::Tag{zmw.readAccuracy};
    if (piece.contextFlags) tags["cx"] = BAM::Tag{*piece.contextFlags};
    if (piece.barcodes) {
        tags["bc"] = BAM::Tag{std::vector<uint16_t>{piece.barcodes->first, piece.barcodes->second}};
        tags["bq"] = BAM::Tag{piece.barcodeQuality};
    }

    // This setting must agree with the one the headers were made with, since MakeReadGroup names
    // the frame codec there. In the second branch each value goes into a single byte, so it has to
    // fit 0 to 255 already.
    if (losslessFrames_) {
        tags["ip"] = BAM::Tag{Slice(zmw.ipd, b, e)};
        tags["pw"] = BAM::Tag{Slice(zmw.pulseWidth, b, e)};
    } else {
        tags["ip"] = BAM::Tag{std::vector<uint8_t>(zmw.ipd.begin() + b, zmw.ipd.begin() + e)};
        tags["pw"] = BAM::Tag{std::vector<uint8_t>(zmw.pulseWidth.begin() + b, zmw.pulseWidth.begin() + e)};
    }

    // One array answers for all six: they are expected to be filled together, each with a value
    // for every base of the read.
    if (!zmw.deletionQV.empty()) {
        tags["dq"] = BAM::Tag{Slice(zmw.deletionQV, b, e)};
        tags["dt"] = BAM::Tag{Slice(zmw.deletionTag, b, e)};
        tags["iq"] = BAM::Tag{Slice(zmw.insertionQV, b, e)};
        tags["mq"] = BAM::Tag{Slice(zmw.mergeQV, b, e)};
        tags["sq"] = BAM::Tag{Slice(zmw.substitutionQV, b, e)};
        tags["st"] = BAM::Tag{Slice(zmw.substitutionTag, b, e)};
    }

    if (!zmw.pulses.empty()) {
        // The pulses of a stretch: those in front of each of its bases, and
        // after its last base when it ends the read.
        const auto& p = zmw.pulses;
        // baseStart maps a base to its first pulse and needs one entry more than there are bases,
        // as e may equal the read length. With starts {0, 2, 3, 6}, bases [1, 3) take pulses [2,
        // 6). Neighbouring pieces look up the same entry at their shared border, so no pulse is
        // lost or written twice between them.
        const auto pb = p.baseStart[static_cast<size_t>(b)];
        const auto pe = p.baseStart[static_cast<size_t>(e)];
        tags["pc"] = BAM::Tag{Slice(p.pulseCall, pb, pe)};
        tags["pe"] = BAM::Tag{Slice(p.exclusion, pb, pe)};
        tags["pd"] = BAM::Tag{Slice(p.prePulseFrames, pb, pe)};
        tags["px"] = BAM::Tag{Slice(p.pulseCallWidth, pb, pe)};
        tags["sf"] = BAM::Tag{Slice(p.startFrame, pb, pe)};
        tags["pa"] = BAM::Tag{Slice(p.pkmean, pb, pe)};
        tags["pm"] = BAM::Tag{Slice(p.pkmid, pb, pe)};
        tags["ps"] = BAM::Tag{Slice(p.pkmean2, pb, pe)};
        tags["pi"] = BAM::Tag{Slice(p.pkmid2, pb, pe)};
        tags["pq"] = BAM::Tag{Slice(p.labelQV, pb, pe)};
        tags["pv"] = BAM::Tag{Slice(p.altLabelQV, pb, pe)};
        tags["pg"] = BAM::Tag{Slice(p.pulseMergeQV, pb, pe)};
        tags["pt"] = BAM::Tag{Slice(p.altLabel, pb, pe)};
    }
    impl.Tags(tags);

    if (piece.IsPrimary()) {
        impl.AddTag("RG", BAM::Tag{primaryReadGroupId_});
    } else {
        impl.AddTag("RG", BAM::Tag{scrapsReadGroupId_});
        impl.AddTag("sc", Letter(piece.scrapRegion));
        impl.AddTag("sz", Letter(piece.zmwType));
    }
    return record;
}

}  // namespace Zelvor::Simulation
