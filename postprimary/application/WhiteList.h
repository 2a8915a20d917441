#pragma once

#include <string>
#include <vector>

#include "bam/stitch/HoleNumberRanges.h"

// Hole-number white lists: comma-separated integers and inclusive ranges a-b,
// e.g. "1,3-5,2" gives 1, 3, 4, 5, 2. Order and duplicates are kept as written.
// A malformed list is final: the message goes to standard error and the process
// ends with status 1, before any run starts.

std::vector<int> ParseData(const std::string& text);

// The same parse, failing with std::invalid_argument carrying the message
// ParseData prints, for callers that must not end the process.
std::vector<int> ParseWhiteList(const std::string& text);

// The set of hole numbers a list names, with its ranges kept as ranges: the
// list's order and repeats do not count, and no range is expanded. Fails as
// ParseData does, by message and exit or (the second) by exception.
Zelvor::BAM::HoleNumberRanges ParseDataRanges(const std::string& text);
Zelvor::BAM::HoleNumberRanges ParseWhiteListRanges(const std::string& text);

// The pieces between delimiters, empty ones included, but no empty piece after
// a delimiter that ends the text (as a line reader gives lines).
std::vector<std::string> SplitStringToArray(const std::string& text, char delimiter);

// The integer a text holds: a sign and blanks around it allowed, nothing else.
int ConvertString2Int(const std::string& text);
