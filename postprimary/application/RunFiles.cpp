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
#include "bam/file/Publication.h"
#include "bam/file/PublicationJournal.h"
#include "postprimary/application/FileIdentity.h"
#include "postprimary/application/InputSelection.h"
#include "postprimary/application/RunLog.h"
#include "postprimary/bam/BamConfig.h"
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
    const std::optional<std::string> suffix = MainSuffix(user);
    const std::vector<std::string> mainSuffixes =
        suffix ? std::vector<std::string>{*suffix} : std::vector<std::string>{"subreads", "hqregions"};
    std::vector<std::string> names = OutputFiles::Names(user, mainSuffixes);
    // Removed when the run ends.
    names.push_back(OutputFiles::LockName(user.outputPrefix));
    names.push_back(OutputFiles::JournalName(user.outputPrefix));
    names.push_back(BAM::PublicationJournal::StagedName(OutputFiles::JournalName(user.outputPrefix)));
    return names;
}

std::vector<std::string> RunFiles::Made(const UserParameters& user)
{
    std::vector<std::string> names = Outputs(user);
    const size_t outputs = names.size();
    for (size_t i = 0; i < outputs; ++i) {
        // Only a name written under a temporary one is moved into place, and
        // only a file there now is kept aside.
        const std::string temporary = OutputFiles::TemporaryName(names[i]);
        struct stat status{};
        if (std::find(names.begin(), names.begin() + outputs, temporary) != names.begin() + outputs &&
            ::lstat(names[i].c_str(), &status) == 0) {
            try {
                names.push_back(BAM::Publication::KeptNameFor(names[i]));
            } catch (const std::exception&) {
                // A kept name too long to look at: its shortest form is long enough to refuse.
                names.push_back(names[i] + ".prev");
            }
        }
    }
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
    const auto refuse = [&longest](const std::string& what, size_t length, const std::string& where, long limit) {
        throw std::runtime_error("The output prefix (-o) is too long: this run would make " + longest + ", " + what +
                                 " of " + std::to_string(length) + " characters, where " + where +
                                 " allows at most " + std::to_string(limit) + "; choose a shorter output prefix (-o)");
    };
    // PATH_MAX counts the terminating null.
    if (longest.size() >= PATH_MAX) refuse("a path", longest.size(), "the system", PATH_MAX - 1);

    const std::filesystem::path path(longest);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    // -1: no limit, or none to be had; the run then finds out as it goes.
    if (nameMax < 0) return;
    const size_t length = path.filename().string().size();
    if (length > static_cast<size_t>(nameMax)) {
        refuse("a file name", length, "the file system of " + folder, nameMax);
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

void RunFiles::RefuseForeignTemporaries(const UserParameters& user)
{
    if (BAM::FileIdOf(OutputFiles::JournalName(user.outputPrefix))) return;
    const std::optional<std::string> suffix = MainSuffix(user);
    // Inputs that cannot be read are refused for what they are.
    if (!suffix) return;
    for (const auto& name : OutputFiles::Temporaries(user, {*suffix})) {
        if (BAM::FileIdOf(name)) throw std::runtime_error(OutputFiles::InTheWayMessage(name));
    }
}

}  // namespace Zelvor::Primary::Postprimary
