/*
 * Builds the texts of the chemistry errors once, at construction, so that what() only hands out a
 * stored string.
 */
#include "bam/header/ChemistryExceptions.h"

namespace Zelvor::BAM {

// The arguments are moved from before message_ is built, so the text reads the members. This needs
// message_ to stay declared last in the class.
InvalidSequencingChemistryException::InvalidSequencingChemistryException(std::string bindingKit,
                                                                         std::string sequencingKit,
                                                                         std::string basecallerVersion)
    : bindingKit_{std::move(bindingKit)},
      sequencingKit_{std::move(sequencingKit)},
      basecallerVersion_{std::move(basecallerVersion)},
      message_{
          "unsupported sequencing chemistry combination:\n"
          "    binding kit:        " +
          bindingKit_ +
          "\n"
          "    sequencing kit:     " +
          sequencingKit_ +
          "\n"
          "    basecaller version: " +
          basecallerVersion_ + "\n"}
{
}

// Here too message_ reads the member, which must be declared before it.
BundleChemistryMappingException::BundleChemistryMappingException(std::string mappingXml,
                                                                 const std::string& reason)
    : mappingXml_{std::move(mappingXml)}, message_{"invalid " + mappingXml_ + ": " + reason}
{
}

}  // namespace Zelvor::BAM
