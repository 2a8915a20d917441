/*
 * Both constructors set holeNumber by the same path, because the ZmwRecords one delegates before
 * it adds the file details.
 */
#include "postprimary/application/BamSet.h"

#include <utility>

namespace Zelvor::Primary::Postprimary {

BamSet::BamSet(std::vector<BAM::BamRecord>&& records_, BAM::BamHeader header_)
    : records(std::move(records_)), header(std::move(header_))
{
    // Reads the member, as the parameter records_ has already been moved from.
    if (!records.empty()) holeNumber = records.front().HoleNumber();
}

BamSet::BamSet(BAM::ZmwRecords&& zmw, BAM::BamHeader header_)
    : BamSet(std::move(zmw.records), std::move(header_))
{
    numPrimary = zmw.numPrimary;
    files = std::move(zmw.files);
    absentFrom = zmw.absentFrom;
}

}  // namespace Zelvor::Primary::Postprimary
