/*
 * Builds output file names by appending fixed endings to a prefix, without touching the file
 * system. FinalNames combines the single-name helpers according to the user's parameters, and
 * StagedEndings derives the working names from its result, so an output added there gets its
 * temporary and backup names as well. JournalNames does not depend on the parameters and keeps its
 * own list, which has to be extended separately.
 */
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

std::vector<std::string> OutputFiles::FinalNames(const UserParameters& user,
                                                 const std::vector<std::string>& mainSuffixes)
{
    std::vector<std::string> names;
    // Scraps are a BAM file too, so noBam drops them even when saveScraps is set; the data set is
    // listed either way.
    if (!user.noBam) {
        std::vector<std::string> suffixes = mainSuffixes;
        if (user.saveScraps) suffixes.push_back("scraps");
        for (const auto& suffix : suffixes) {
            const std::string bam = BamName(user.outputPrefix, suffix);
            names.push_back(bam);
            names.push_back(IndexName(bam));
        }
    }
    names.push_back(DataSetName(user.outputPrefix));
    if (user.outputFasta) names.push_back(user.outputPrefix + ".fasta.gz");
    if (user.outputFastq) names.push_back(user.outputPrefix + ".fastq.gz");
    return names;
}

std::vector<std::string> OutputFiles::StagedEndings(const UserParameters& user,
                                                    const std::vector<std::string>& mainSuffixes)
{
    std::vector<std::string> endings;
    for (const auto& name : FinalNames(user, mainSuffixes)) {
        // Every final name starts with the prefix, so cutting its length leaves the ending:
        // "out/run1.subreads.bam" with prefix "out/run1" gives ".subreads.bam", and from that
        // ".subreads.bam.tmp" and ".subreads.bam.prev".
        const std::string final = name.substr(user.outputPrefix.size());
        endings.push_back(TemporaryName(final));
        endings.push_back(final + ".prev");
        if (final.ends_with(".bam")) {
            // The index builder's column store, and the inline writer's block list.
            endings.push_back(TemporaryName(IndexName(final)) + ".build");
            endings.push_back(final + ".gzi");
        }
    }
    endings.push_back(".journal");
    endings.push_back(".journal.tmp");
    return endings;
}

std::string OutputFiles::LockName(const std::string& prefix) { return prefix + ".lock"; }

std::string OutputFiles::EarlierVersionsJournalName(const std::string& prefix) { return prefix + ".journal"; }

BAM::PublicationJournal::Names OutputFiles::JournalNames(const std::string& prefix)
{
    BAM::PublicationJournal::Names names;
    names.stem = prefix;
    // A copy, so that adding the scraps leaves the shared list unchanged.
    std::vector<std::string> suffixes = MainSuffixes();
    suffixes.push_back("scraps");
    for (const auto& suffix : suffixes) {
        // The empty prefix yields bare endings such as ".subreads.bam"; the prefix itself is held
        // in stem.
        const std::string bam = BamName("", suffix);
        names.finals.push_back(bam);
        names.finals.push_back(IndexName(bam));
    }
    for (const auto& final :
         {DataSetName(""), ChipStatsName(""), std::string(".fasta.gz"), std::string(".fastq.gz")}) {
        names.finals.push_back(final);
    }
    return names;
}

// The list is built on the first call and lives until the program exits, so the reference stays
// valid.
const std::vector<std::string>& OutputFiles::MainSuffixes()
{
    static const std::vector<std::string> suffixes{"subreads", "hqregions", "zmws"};
    return suffixes;
}

}  // namespace Zelvor::Primary::Postprimary
