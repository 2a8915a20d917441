#include "postprimary/bam/OutputFiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "bam/file/Publication.h"

namespace Zelvor::Primary::Postprimary {

std::string OutputFiles::TemporaryName(const std::string& finalName) { return finalName + ".tmp"; }

std::string OutputFiles::BamName(const std::string& prefix, const std::string& suffix)
{
    return prefix + "." + suffix + ".bam";
}

std::string OutputFiles::IndexName(const std::string& bamName) { return bamName + ".zvi"; }

std::string OutputFiles::DataSetName(const std::string& prefix) { return prefix + ".subreadset.xml"; }

std::string OutputFiles::ChipStatsName(const std::string& prefix) { return prefix + ".sts.xml"; }

std::vector<std::string> OutputFiles::Names(const UserParameters& user, const std::vector<std::string>& mainSuffixes)
{
    std::vector<std::string> names;
    const auto withTemporary = [&names](const std::string& name) {
        names.push_back(name);
        names.push_back(TemporaryName(name));
    };
    if (!user.noBam) {
        std::vector<std::string> suffixes = mainSuffixes;
        if (user.saveScraps) suffixes.push_back("scraps");
        for (const auto& suffix : suffixes) {
            const std::string bam = BamName(user.outputPrefix, suffix);
            withTemporary(bam);
            withTemporary(IndexName(bam));
            // The index builder's column store, and the inline writer's block list.
            names.push_back(TemporaryName(IndexName(bam)) + ".build");
            names.push_back(bam + ".gzi");
        }
    }
    withTemporary(DataSetName(user.outputPrefix));
    if (user.outputFasta) withTemporary(user.outputPrefix + ".fasta.gz");
    if (user.outputFastq) withTemporary(user.outputPrefix + ".fastq.gz");
    return names;
}

std::string OutputFiles::LockName(const std::string& prefix) { return prefix + ".lock"; }

std::vector<std::string> OutputFiles::Leftovers(const std::string& prefix)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(prefix).parent_path();
    const std::string base = fs::path(prefix).filename().string();

    // Names within the folder. An earlier run may have written another
    // output kind, or FASTA copies, than this one will: all of them count.
    std::vector<std::string> finals;
    std::vector<std::string> temporaries;
    for (const char* suffix : {"subreads", "hqregions", "zmws", "scraps"}) {
        const std::string bam = BamName(base, suffix);
        finals.push_back(bam);
        finals.push_back(IndexName(bam));
        temporaries.push_back(TemporaryName(IndexName(bam)) + ".build");
    }
    for (const std::string& name : {DataSetName(base), ChipStatsName(base), base + ".fasta.gz", base + ".fastq.gz"}) {
        finals.push_back(name);
    }
    for (const auto& name : finals) temporaries.push_back(TemporaryName(name));

    std::vector<std::string> found;
    std::error_code error;
    fs::directory_iterator entries(folder.empty() ? fs::path(".") : folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (name.compare(0, base.size() + 1, base + ".") != 0) continue;
        std::error_code ignored;
        if (entries->symlink_status(ignored).type() == fs::file_type::directory) continue;
        const bool temporary = std::find(temporaries.begin(), temporaries.end(), name) != temporaries.end();
        const bool kept = std::any_of(finals.begin(), finals.end(), [&name](const std::string& final) {
            return BAM::Publication::IsKeptName(name, final);
        });
        if (temporary || kept) found.push_back((folder / name).string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace Zelvor::Primary::Postprimary
