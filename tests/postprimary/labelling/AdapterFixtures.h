/*
 * Turns short strings of bases and FASTA text into the inputs adapter calling needs. The fixture's
 * constructor writes the adapter file and fills in the options, and the labeller is built from
 * both only when first asked for. Tests therefore change `user` or `rmd` between construction and
 * the first `Labeler()` call.
 */
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "postprimary/application/RuntimeMetaData.h"
#include "postprimary/application/UserParameters.h"
#include "postprimary/bam/EventData.h"
#include "postprimary/labelling/SubreadLabeler.h"
#include "tests/postprimary/bam/EventDataFixture.h"
#include "tests/support/TempDir.h"

namespace Zelvor::Test {

inline std::string ReverseComplementOf(std::string s)
{
    std::string out(s.rbegin(), s.rend());
    // Bytes other than upper-case ACGT pass through unchanged: "AACN" is reversed to "NCAA" and
    // becomes "NGTT".
    for (auto& c : out) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : c == 'T' ? 'A' : c;
    return out;
}

// Event data holding only the base calls, as adapter calling reads them.
inline Primary::Postprimary::EventData BasesOnly(const std::string& bases)
{
    return MakeEventData({{Primary::PacketFieldName::READOUT, Chars(bases)}});
}

// A labeller over an adapter file written in its own temporary directory,
// with the command line's defaults for the adapter options.
struct LabelerFixture
{
    explicit LabelerFixture(const std::string& fastaText,
                            Primary::Postprimary::Platform platform = Primary::Postprimary::Platform::OSTRELII)
    {
        const auto path = dir.File("adapters.fasta");
        // The unnamed stream is destroyed at the end of this statement, so the text is flushed and
        // the file closed before a labeller is built.
        std::ofstream(path) << fastaText;
        user->adapters = path;
        user->localAlnFlanking = true;
        user->minPolymeraseReadLength = 1;
        rmd->platform = platform;
    }

    Primary::Postprimary::SubreadLabeler& Labeler()
    {
        // Later calls return the same object.
        if (!labeler) labeler = std::make_unique<Primary::Postprimary::SubreadLabeler>(user, rmd);
        return *labeler;
    }

    // Declared first and so destroyed last, after the labeller.
    TempDir dir;
    std::shared_ptr<Primary::Postprimary::UserParameters> user =
        std::make_shared<Primary::Postprimary::UserParameters>(0, nullptr);
    std::shared_ptr<Primary::Postprimary::RuntimeMetaData> rmd =
        std::make_shared<Primary::Postprimary::RuntimeMetaData>();
    std::unique_ptr<Primary::Postprimary::SubreadLabeler> labeler;
};

}  // namespace Zelvor::Test
