#include "postprimary/bam/OutputFiles.h"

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

std::vector<std::string> OutputFiles::Temporaries(const UserParameters& user,
                                                  const std::vector<std::string>& mainSuffixes)
{
    std::vector<std::string> temporaries;
    for (const auto& name : Names(user, mainSuffixes)) {
        if (name.ends_with(".tmp") || name.ends_with(".tmp.build")) temporaries.push_back(name);
    }
    return temporaries;
}

std::string OutputFiles::InTheWayMessage(const std::string& temporaryName)
{
    return "The file " + temporaryName +
           " is in the way: this run writes a temporary file there, and no run on " +
           "this output prefix recorded that file as its own, so it is left alone; move it away, or choose " +
           "another output prefix (-o)";
}

std::string OutputFiles::JournalName(const std::string& prefix) { return prefix + ".journal"; }

BAM::PublicationJournal::Names OutputFiles::JournalNames(const std::string& prefix)
{
    BAM::PublicationJournal::Names names;
    names.stem = prefix;
    std::vector<std::string> suffixes = MainSuffixes();
    suffixes.push_back("scraps");
    for (const auto& suffix : suffixes) {
        const std::string bam = BamName("", suffix);
        names.finals.push_back(bam);
        names.finals.push_back(IndexName(bam));
        names.workFiles.push_back(TemporaryName(IndexName(bam)) + ".build");
    }
    for (const auto& final :
         {DataSetName(""), ChipStatsName(""), std::string(".fasta.gz"), std::string(".fastq.gz")}) {
        names.finals.push_back(final);
    }
    return names;
}

const std::vector<std::string>& OutputFiles::MainSuffixes()
{
    static const std::vector<std::string> suffixes{"subreads", "hqregions", "zmws"};
    return suffixes;
}

}  // namespace Zelvor::Primary::Postprimary
