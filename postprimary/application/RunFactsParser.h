#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bam/header/BamHeader.h"
#include "bam/header/ProgramInfo.h"
#include "bam/header/ReadGroupInfo.h"
#include "bam/header/ReadGroupVocabulary.h"
#include "common/zelvor/primary/FileHeader.h"
#include "postprimary/application/RuntimeMetaData.h"
#include "postprimary/application/UserParameters.h"

namespace Zelvor::Primary::Postprimary {

class InputSelection;

// Reads the facts of the input run from the headers of its primary and its
// scraps BAM file: the run facts shared with the labeller and the writer,
// the run header (chip layout, base-call file versions, frame rate, packet
// fields) and the per-base and per-pulse features the read groups declare.
// Runs on the main thread before any worker exists; afterwards its results
// are only read.
class RunFactsParser
{
public:
    // Starts the run facts and the run header afresh, merges the read groups
    // of the primary, then of the scraps header, chooses the chip layout and
    // the packet fields, and appends to `programs` the primary header's
    // program records that the outputs carry over. Returns the run number:
    // one more than the highest number of an earlier run of this tool in
    // the primary header, 0 without one. Throws std::runtime_error when the
    // read groups disagree or the platform is not supported, and the
    // standard conversion errors for malformed numbers.
    int ParseHeader(const BAM::BamHeader& primary, const BAM::BamHeader& scraps,
                    std::vector<BAM::ProgramInfo>* programs);
    // The same with the headers of the file pair the inputs read first; the
    // read groups of every other pair must agree with them as well, checked
    // before any record is read, and each file must declare the per-base and
    // per-pulse data of the same file of the first pair. The records of every
    // pair are written under one read group, which would otherwise relabel
    // another run's records or leave their tags undeclared.
    int ParseHeader(const InputSelection& inputs, std::vector<BAM::ProgramInfo>* programs);

    // Merges the read groups of one header into the run facts, the run
    // header and the features; a header without read groups changes nothing.
    // `source` names the header's file in the refusal of read groups that
    // disagree, which names the read group and the file of each value.
    // A read group that declares pulse calls (pc) makes the run header's
    // internal mode 1: the outputs then declare pc and pe, and the other
    // per-pulse features the read groups declare. Two read groups that
    // declare ip, or pw, in different encodings make the ParseHeader forms
    // above throw std::runtime_error. A read group that names a barcode set
    // in part (not all of BarcodeFile, BarcodeHash, BarcodeCount,
    // BarcodeMode and BarcodeQuality, or an empty file name), or another set,
    // mode or quality type than an earlier one, is refused: the outputs
    // declare the input's barcode set as it stands.
    void ParseHeader(const BAM::BamHeader& header, const std::string& source);

    // Notes a feature of a read group, once, in order of first sight.
    void AddBaseFeature(const BAM::ReadGroupInfo& readGroup, const BAM::BaseFeature& feature);

    const std::shared_ptr<RuntimeMetaData>& RunFacts() const { return rmd_; }
    const std::unique_ptr<FileHeader>& RunHeader() const { return fileHeader_; }
    std::unique_ptr<FileHeader>& RunHeader() { return fileHeader_; }
    const std::vector<BAM::BaseFeature>& BaseFeatures() const { return baseFeatures_; }

private:
    void Start();
    // Algorithm steps after the read groups: program records, chip layout,
    // packet fields; returns the run number.
    int Conclude(const BAM::BamHeader& primary, std::vector<BAM::ProgramInfo>* programs);
    void ParseFilePairs(const std::vector<std::pair<std::string, std::string>>& pairs);
    void ParseReadGroup(const BAM::ReadGroupInfo& readGroup, const std::string& source);
    // Fills an empty target with a non-empty value, or insists on equality.
    void TakeOrCompare(std::string& target, const char* field, const char* message,
                       const BAM::ReadGroupInfo& readGroup, const std::string& source,
                       const std::string& value);
    // Where the run's value of a read-group field came from, and the refusal
    // of a later read group that holds another.
    void Note(const char* field, const BAM::ReadGroupInfo& readGroup, const std::string& source,
              const std::string& value);
    std::runtime_error Differ(const char* message, const char* field, const BAM::ReadGroupInfo& readGroup,
                              const std::string& source, const std::string& value) const;

    struct Origin
    {
        std::string source;
        std::string readGroup;
        std::string value;
    };
    void ParseBarcodeSet(const BAM::ReadGroupInfo& readGroup, const std::string& source);
    // A header's read group that does not fit: "<source>: read group <id>:
    // <field>: expected <what>, found <what>".
    std::runtime_error HeaderRefusal(const BAM::ReadGroupInfo& readGroup, const std::string& source,
                                     const std::string& field, const std::string& expected,
                                     const std::string& found) const;

    std::shared_ptr<RuntimeMetaData> rmd_ = std::make_shared<RuntimeMetaData>();
    std::unique_ptr<FileHeader> fileHeader_ = std::make_unique<FileHeader>();
    std::vector<BAM::BaseFeature> baseFeatures_;
    // The read group that first named the run's barcode set; empty while none has.
    std::string barcodeReadGroup_;
    // The encoding of ip and of pw, with the read group that declared it
    // first: every read group that declares the field must agree, as the
    // output declares one encoding for the records of all of them.
    std::optional<std::pair<BAM::FrameCodec, std::string>> ipdCodec_;
    std::optional<std::pair<BAM::FrameCodec, std::string>> pulseWidthCodec_;
    // The first disagreement between them, refused once every header is read.
    std::string frameCodecConflict_;
    // By read-group field (PU, PM, ...): the file and read group of the value
    // the run took.
    std::map<std::string, Origin> origins_;
};

// Whether the run cuts reads with asymmetric barcodes, decided once from the
// input read groups' barcode mode before the workers start, so that every
// ZMW of a run is cut alike.
void DecideAsymmetricBarcodes(UserParameters& user, const RuntimeMetaData& rmd);

}  // namespace Zelvor::Primary::Postprimary
