#pragma once

#include <string>
#include <vector>

#include "bam/file/PublicationJournal.h"
#include "postprimary/application/UserParameters.h"

namespace Zelvor::Primary::Postprimary {

// The names of a run's output files. Every output is written under a
// temporary name in the run's staging folder and moved to its final name
// only when all of them are complete; the result writer names its files
// here, and the run checks the same names against its inputs before it
// creates any.
struct OutputFiles
{
    // Where a file stays until the run is complete, for a name in the
    // staging folder.
    static std::string TemporaryName(const std::string& finalName);

    // "<prefix>.<suffix>.bam", and its read index.
    static std::string BamName(const std::string& prefix, const std::string& suffix);
    static std::string IndexName(const std::string& bamName);
    static std::string DataSetName(const std::string& prefix);
    static std::string ChipStatsName(const std::string& prefix);

    // Every final name the result writer may write for these parameters,
    // with the main BAM file under each of the suffixes given (the output
    // kind is known only once the inputs have been read). The chip
    // statistics are left out: the run never asks for them.
    static std::vector<std::string> FinalNames(const UserParameters& user,
                                               const std::vector<std::string>& mainSuffixes);

    // What the names a run makes in its staging folder, each the folder's
    // name and "/<last part of the prefix>", end in: the temporaries of the
    // final names, the index builders' work files, the names earlier
    // outputs are kept under while the new ones take their places, and the
    // journal.
    static std::vector<std::string> StagedEndings(const UserParameters& user,
                                                  const std::vector<std::string>& mainSuffixes);

    // "<prefix>.lock", locked by the run that writes the prefix for as long
    // as it runs.
    static std::string LockName(const std::string& prefix);

    // "<prefix>.journal": where an earlier version of this tool kept its
    // record of a run's files beside the outputs.
    static std::string EarlierVersionsJournalName(const std::string& prefix);

    // The final names a journal of the prefix may name: every output a run
    // of any kind writes. The lock, the logs and any other file of the
    // prefix are no journal's to name.
    static BAM::PublicationJournal::Names JournalNames(const std::string& prefix);

    // The suffix of every kind of main file a run may write.
    static const std::vector<std::string>& MainSuffixes();
};

}  // namespace Zelvor::Primary::Postprimary
