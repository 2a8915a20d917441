#include "postprimary/application/BamSet.h"

#include <utility>

namespace Zelvor::Primary::Postprimary {

BamSet::BamSet(std::vector<BAM::BamRecord>&& records_, BAM::BamHeader header_, std::shared_ptr<const Files> files_)
    : records(std::move(records_)), header(std::move(header_)), files(std::move(files_))
{
    if (!records.empty()) holeNumber = records.front().HoleNumber();
}

}  // namespace Zelvor::Primary::Postprimary
