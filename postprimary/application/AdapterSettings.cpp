/*
 * Builds one log line from two sources: the adapter count, thresholds and alignment mode come from
 * the labeller, the adapters' name and the on/off switches from the user's parameters.
 */
#include "postprimary/application/AdapterSettings.h"

#include <sstream>

namespace Zelvor::Primary::Postprimary {

std::string AdapterSettingsText(const UserParameters& user, const AdapterLabeler* main)
{
    // Must come first, as everything below dereferences main.
    if (main == nullptr) return "Adapter finding: none without --adapters; the input's adapter calls are kept";
    std::ostringstream text;
    // A count of 1 gives "1 adapter sequence"; 0 or 2 take the plural.
    text << "Adapter finding: " << main->Adapters().size() << " adapter sequence"
         << (main->Adapters().size() == 1 ? "" : "s") << " of " << user.adapters << ", soft accuracy "
         << main->minSoftAccuracy_ << ", hard accuracy " << main->minHardAccuracy_ << ", flanking score "
         << main->minFlankingScore_ << ", flank length " << main->flankLength_ << " bases, "
         << (main->localAlnFlanking_ ? "local" : "global") << " flank alignment, adapter correction "
         << (user.correctAdapters ? "on" : "off") << ", --adpqc " << (user.adpqc ? "on" : "off");
    return text.str();
}

}  // namespace Zelvor::Primary::Postprimary
