#pragma once

#include <exception>
#include <string>

namespace Zelvor::BAM {

// A binding kit, sequencing kit and basecaller version that no chemistry
// table knows.
class InvalidSequencingChemistryException : public std::exception
{
public:
    InvalidSequencingChemistryException(std::string bindingKit, std::string sequencingKit,
                                        std::string basecallerVersion);

    const std::string& BindingKit() const { return bindingKit_; }
    const std::string& SequencingKit() const { return sequencingKit_; }
    const std::string& BasecallerVersion() const { return basecallerVersion_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string bindingKit_;
    std::string sequencingKit_;
    std::string basecallerVersion_;
    std::string message_;
};

// A chemistry mapping file that was named but cannot be used.
class BundleChemistryMappingException : public std::exception
{
public:
    BundleChemistryMappingException(std::string mappingXml, const std::string& reason);

    const std::string& MappingXml() const { return mappingXml_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string mappingXml_;
    std::string message_;
};

}  // namespace Zelvor::BAM
