#include "postprimary/application/RunFiles.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "bam/dataset/DataSet.h"
#include "postprimary/application/FileIdentity.h"
#include "postprimary/bam/OutputFiles.h"

namespace Zelvor::Primary::Postprimary {
namespace {

bool IsBam(const std::string& path) { return path.size() > 4 && path.compare(path.size() - 4, 4, ".bam") == 0; }

}  // namespace

std::vector<std::string> RunFiles::Inputs(const UserParameters& user)
{
    std::vector<std::string> inputs{user.primaryInputFile};
    if (!user.scrapsInputFile.empty()) {
        inputs.push_back(user.scrapsInputFile);
    } else {
        try {
            const BAM::DataSet dataset{user.primaryInputFile};
            for (const auto& file : dataset.AllFiles()) inputs.push_back(file);
        } catch (const std::exception&) {
        }
    }
    const size_t named = inputs.size();
    for (size_t i = 0; i < named; ++i) {
        if (IsBam(inputs[i])) inputs.push_back(OutputFiles::IndexName(inputs[i]));
    }
    return inputs;
}

std::vector<std::string> RunFiles::Outputs(const UserParameters& user)
{
    // Whether an input of HQ regions makes the run write HQ regions instead
    // of subreads is known only once the inputs have been read: until then
    // both names count.
    std::vector<std::string> mainSuffixes;
    if (user.polymeraseReadMode) {
        mainSuffixes = {"zmws"};
    } else if (!user.adapters.empty() || !user.controls.empty()) {
        mainSuffixes = {"subreads"};
    } else {
        mainSuffixes = {"subreads", "hqregions"};
    }
    std::vector<std::string> names = OutputFiles::Names(user, mainSuffixes);
    // Removed when the run ends.
    names.push_back(OutputFiles::LockName(user.outputPrefix));
    names.push_back(OutputFiles::JournalName(user.outputPrefix));
    return names;
}

void RunFiles::RefuseOutputOverInput(const UserParameters& user)
{
    std::vector<std::pair<std::string, FileIdentity>> inputs;
    for (const auto& input : Inputs(user)) inputs.emplace_back(input, FileIdentity(input));
    for (const auto& output : Outputs(user)) {
        const FileIdentity identity(output);
        for (const auto& [input, inputIdentity] : inputs) {
            if (identity == inputIdentity) {
                throw std::runtime_error("The output file " + output + " would replace the input file " + input +
                                         "; choose another output prefix (-o)");
            }
        }
    }
}

}  // namespace Zelvor::Primary::Postprimary
