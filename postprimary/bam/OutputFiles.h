#pragma once

#include <string>
#include <vector>

#include "bam/file/PublicationJournal.h"
#include "postprimary/application/UserParameters.h"

namespace Zelvor::Primary::Postprimary {

// The names of a run's output files. Every output is written under a
// temporary name and moved to its final name only when all of them are
// complete; the result writer names its files here, and the run checks the
// same names against its inputs before it creates any.
struct OutputFiles
{
    // Where a file stays until the run is complete.
    static std::string TemporaryName(const std::string& finalName);

    // "<prefix>.<suffix>.bam", and its read index.
    static std::string BamName(const std::string& prefix, const std::string& suffix);
    static std::string IndexName(const std::string& bamName);
    static std::string DataSetName(const std::string& prefix);
    static std::string ChipStatsName(const std::string& prefix);

    // Every name the result writer may write for these parameters, final
    // and temporary, with the main BAM file under each of the suffixes given
    // (the output kind is known only once the inputs have been read). The
    // chip statistics are left out: the run never asks for them.
    static std::vector<std::string> Names(const UserParameters& user, const std::vector<std::string>& mainSuffixes);

    // "<prefix>.lock", locked by the run that writes the prefix for as long
    // as it runs.
    static std::string LockName(const std::string& prefix);

    // What Names holds but the final names: the files a run makes and
    // keeps only while it runs.
    static std::vector<std::string> Temporaries(const UserParameters& user,
                                                const std::vector<std::string>& mainSuffixes);

    // Why a run cannot go on when a file no run recorded as its own is at
    // one of its temporary names.
    static std::string InTheWayMessage(const std::string& temporaryName);

    // "<prefix>.journal": the record of the files a run on the prefix makes
    // and of the moves that give them their final names, from before it
    // makes the first to after the last move. Found by a later run, it tells
    // that run what to complete or undo, and which files are a run's own.
    static std::string JournalName(const std::string& prefix);

    // The files a journal of the prefix may name: the final names of every
    // output a run of any kind writes, whose temporaries and kept names follow
    // from them, and the index builders' work files. The lock, the logs and
    // any other file of the prefix are no journal's to name.
    static BAM::PublicationJournal::Names JournalNames(const std::string& prefix);

    // The suffix of every kind of main file a run may write.
    static const std::vector<std::string>& MainSuffixes();
};

}  // namespace Zelvor::Primary::Postprimary
