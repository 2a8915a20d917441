#pragma once

#include <string>

#include "bam/record/BamRecord.h"
#include "postprimary/application/BamSet.h"
#include "postprimary/application/RuntimeMetaData.h"

namespace Zelvor::Primary::Postprimary {

// Checks of one ZMW's input records against one another and against the run
// facts of the header, made on the worker before the records are stitched.
// A ZMW that does not fit is refused: converted, it would come out with
// values its input did not have. Each throws std::runtime_error in the form
// of RecordRefusal.

// "<file>: record <name>: tag <tag>: expected <expected>, found <found>", the
// file being the scraps file for a record with a scrap region type (sc) and
// the primary file for any other; without files the message starts at
// "record".
std::string RecordRefusal(const BamSet& zmw, const BAM::BamRecord& record, const std::string& tag,
                          const std::string& expected, const std::string& found);

// The barcodes a ZMW carries are those of its primary records (subreads or
// HQ regions), which the outputs carry on: every one of them holds the same
// pair (bc) and quality (bq), or none does; a quality goes with a pair; no
// scraps record holds either; the pair is two equal barcodes when the read
// groups declare symmetric barcodes; and the read groups declare a barcode
// set whenever a record holds a barcode, with indexes below its count.
void CheckBarcodes(const BamSet& zmw, const RuntimeMetaData& rmd);

// A ZMW whose scraps records mark it as a control (sz C) is written to the
// scraps file whole: it has no record in the primary file.
void CheckControl(const BamSet& zmw);

// No scraps record holds context flags (cx): refused naming the record, and
// after it the counts of flags and subreads as the labeller would find them.
void CheckContextFlags(const BamSet& zmw);

}  // namespace Zelvor::Primary::Postprimary
