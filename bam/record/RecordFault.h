#pragma once

#include <string>

namespace Zelvor::BAM {

// The words of a refusal of damaged or contradicting input, so that every
// such refusal reads alike: where the fault is (the file, then the record,
// ZMW or read group, then the field), what was expected and what was found.
//
//   in.subreads.bam: record m1/1005/77_566: tag pe: expected 2842 values (one per pulse in pc), found 2839
//
// `field` names the part of the record: "tag pe" (see TagField), "QUAL", "SEQ", "name".
// An empty `file` (records built in memory) leaves out the file and its colon.
std::string RecordFault(const std::string& file, const std::string& record, const std::string& field,
                        const std::string& expected, const std::string& found);

// A fault of a whole ZMW, no single record of which is to blame; `zmw` is
// movie/hole.
std::string ZmwFault(const std::string& file, const std::string& zmw, const std::string& expected,
                     const std::string& found);

// A fault of one read group of a file's header; `field` is the header field
// (PU, PM, ...).
std::string ReadGroupFault(const std::string& file, const std::string& id, const std::string& field,
                           const std::string& expected, const std::string& found);

// "tag xx".
std::string TagField(const std::string& label);

// How an aux field is stored, in words: "32-bit unsigned (B:I)" for an
// array, "a string (Z)" for anything else. `elementType` is read for arrays only.
std::string StoredTypeText(char type, char elementType);

}  // namespace Zelvor::BAM
