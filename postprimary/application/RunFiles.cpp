#include "postprimary/application/RunFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "bam/dataset/DataSet.h"
#include "bam/file/StagingFolder.h"
#include "postprimary/application/FileIdentity.h"
#include "postprimary/application/InputSelection.h"
#include "postprimary/application/RunLog.h"
#include "postprimary/bam/BamConfig.h"
#include "postprimary/bam/OutputFiles.h"

namespace Zelvor::Primary::Postprimary {
namespace {

bool IsBam(const std::string& path) { return path.size() > 4 && path.compare(path.size() - 4, 4, ".bam") == 0; }

// The main file's suffix, or both when the inputs cannot tell which.
std::vector<std::string> MainSuffixes(const UserParameters& user)
{
    const std::optional<std::string> suffix = RunFiles::MainSuffix(user);
    return suffix ? std::vector<std::string>{*suffix} : std::vector<std::string>{"subreads", "hqregions"};
}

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

std::optional<std::string> RunFiles::MainSuffix(const UserParameters& user)
{
    // Whether an input of HQ regions makes the run write HQ regions instead
    // of subreads is up to the input's read type.
    if (user.polymeraseReadMode || user.hqRegionMode ||
        !InputSelection::WritesHqRegions(user, BAM::RecordType::HQREGION)) {
        return BamConfigOf(user).suffix;
    }
    const BAM::RecordType inputType = InputSelection::ExpectedInputType(user);
    if (inputType == BAM::RecordType::UNKNOWN) return std::nullopt;
    return InputSelection::WritesHqRegions(user, inputType) ? hqRegionBamConfig.suffix
                                                            : subreadBamConfig.suffix;
}

std::vector<std::string> RunFiles::Outputs(const UserParameters& user)
{
    std::vector<std::string> names = OutputFiles::FinalNames(user, MainSuffixes(user));
    // Removed when the run ends.
    names.push_back(OutputFiles::LockName(user.outputPrefix));
    return names;
}

std::vector<std::string> RunFiles::Made(const UserParameters& user)
{
    std::vector<std::string> names = Outputs(user);
    // The staging folder, with a name as long as every one it is given.
    const std::string folder = user.outputPrefix + ".staging.XXXXXX";
    names.push_back(folder);
    const std::string staged = folder + "/" + BAM::StagingFolder::LastPart(user.outputPrefix);
    for (const auto& ending : OutputFiles::StagedEndings(user, MainSuffixes(user))) names.push_back(staged + ending);
    names.push_back(RunLog::NextLogName(user.outputPrefix));
    return names;
}

void RunFiles::RefuseNamesTooLong(const UserParameters& user)
{
    // Every name is the prefix and an ending of its own, in one folder: the
    // longest one is the first to go past either limit.
    const std::vector<std::string> names = Made(user);
    const std::string longest = *std::max_element(
        names.begin(), names.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    // PATH_MAX counts the terminating null.
    if (longest.size() >= PATH_MAX) {
        throw std::runtime_error("The output prefix (-o) is too long: this run would make " + longest +
                                 ", a path of " + std::to_string(longest.size()) +
                                 " characters, where the system allows at most " + std::to_string(PATH_MAX - 1) +
                                 "; choose a shorter output prefix (-o)");
    }

    // The staging folder is made in the output folder, on its file system.
    const std::filesystem::path prefix(user.outputPrefix);
    const std::string folder = prefix.has_parent_path() ? prefix.parent_path().string() : ".";
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    // -1: no limit, or none to be had; the run then finds out as it goes.
    if (nameMax < 0) return;
    const auto lastPart = [](const std::string& name) { return std::filesystem::path(name).filename().string(); };
    const std::string longestName = *std::max_element(names.begin(), names.end(), [&](const auto& a, const auto& b) {
        return lastPart(a).size() < lastPart(b).size();
    });
    const size_t length = lastPart(longestName).size();
    if (length > static_cast<size_t>(nameMax)) {
        throw std::runtime_error("The output prefix (-o) is too long: this run would make " + longestName +
                                 ", a file name of " + std::to_string(length) + " characters, where the file " +
                                 "system of " + folder + " allows at most " + std::to_string(nameMax) +
                                 "; choose a shorter output prefix (-o)");
    }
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
