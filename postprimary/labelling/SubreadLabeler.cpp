/*
 * Builds the labeller in a fixed order: note which lists are configured, parse them, then set up
 * the objects that use them.
 */
#include "postprimary/labelling/SubreadLabeler.h"

namespace Zelvor::Primary::Postprimary {

SubreadLabeler::SubreadLabeler(const std::shared_ptr<UserParameters>& user,
                               const std::shared_ptr<RuntimeMetaData>& rmd)
    : user_{user}, rmd_{rmd}
{
    adaptersLoaded_ = !user_->adapters.empty();
    controlsLoaded_ = !user_->controls.empty();
    // Must precede the Init calls, which work from the parsed lists.
    ParseFastaFiles();
    if (adaptersLoaded_) InitAdapterLabelers();
    if (controlsLoaded_) InitControlFilter();
}

SubreadLabeler::~SubreadLabeler() = default;

void SubreadLabeler::ParseFastaFiles()
{
    if (adaptersLoaded_) ParseAdapterFastaFile();
    if (controlsLoaded_) ParseControlFastaFiles();
}

}  // namespace Zelvor::Primary::Postprimary
