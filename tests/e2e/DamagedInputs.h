#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/RunCommand.h"

namespace Zelvor::Test {

// Copies a file without its last `cut` bytes.
void Truncate(const std::string& from, const std::string& to, std::uintmax_t cut);

// The same with the end-of-file block put back: the damage shows only while
// the run reads, after every thread has started.
void CutInside(const std::string& from, const std::string& to, size_t cut);

// Rewrites a BAM file through its SAM text: the header text and the record
// lines, in file order, pass through the given edits. Written with htslib
// alone, so a damaged input is made the way another program would make it.
void RewriteBam(const std::string& from, const std::string& to,
                const std::function<std::string(std::string)>& editHeader,
                const std::function<std::vector<std::string>(std::vector<std::string>)>& editRecords);

// A BAM file as SAM text, read and written with htslib alone.
struct SamText
{
    std::string header;
    std::vector<std::string> records;
};
SamText ReadSam(const std::string& path);
void WriteSam(const std::string& path, const SamText& sam);

// One aux field of a SAM record line, "xx:T:value" ("xx:B:S,1,2" for an
// array); empty when the line has none.
std::string FieldOf(const std::string& line, const std::string& tag);
// The line with the field of that tag replaced by `field` ("xx:T:value"),
// or removed when `field` is empty; throws when the line has none.
std::string WithField(const std::string& line, const std::string& tag, const std::string& field);
// The values of an array field ("xx:B:S,1,2" gives 1 and 2), or the
// characters of a string field.
std::vector<std::string> FieldValues(const std::string& field);
// The name of a record line.
std::string NameOf(const std::string& line);

// A base-level record line (no pulse calls) cut in two at `at` bases from
// its start, or two such lines of one ZMW that follow each other in the read
// joined into one: bases, qualities and every per-base tag cut or joined,
// qs, qe and the name made to match; the other fields are the first line's.
std::pair<std::string, std::string> SplitRecord(const std::string& line, size_t at);
std::string JoinRecords(const std::string& first, const std::string& second);

inline std::string Same(std::string text) { return text; }
inline std::vector<std::string> SameRecords(std::vector<std::string> lines) { return lines; }

// The text with the first `from` replaced; throws when there is none, so that
// a fixture that no longer matches fails loudly instead of testing nothing.
std::string Replace(std::string text, const std::string& from, const std::string& to);

// Runs the tool under a time limit, behind an optional wrapper command: a
// hanging run ends with status 124 instead of stalling the suite.
CommandResult MorvaneBounded(const std::vector<std::string>& wrapper, const std::vector<std::string>& args);

}  // namespace Zelvor::Test
