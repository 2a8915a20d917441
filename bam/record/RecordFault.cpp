/*
 * Builds the texts that report faulty input. The three fault functions join a file prefix, the
 * thing at fault and a closing clause, and share the helpers for the first and last part, so a
 * change to either helper alters all three messages. The remaining functions word a tag's name and
 * its stored type.
 */
#include "bam/record/RecordFault.h"

namespace Zelvor::BAM {

namespace {

// Records built in memory come from no file: their faults start at the record.
std::string Where(const std::string& file)
{
    return file.empty() ? std::string{} : file + ": ";
}

std::string Said(const std::string& expected, const std::string& found)
{
    return "expected " + expected + ", found " + found;
}

// Lower-case letters are the signed integer types and upper-case ones the unsigned. An unknown
// letter gets words instead of an exception, so that a damaged field can still be described.
std::string ElementText(const char elementType)
{
    switch (elementType) {
        case 'c':
            return "8-bit signed";
        case 'C':
            return "8-bit unsigned";
        case 's':
            return "16-bit signed";
        case 'S':
            return "16-bit unsigned";
        case 'i':
            return "32-bit signed";
        case 'I':
            return "32-bit unsigned";
        case 'f':
            return "floats";
        default:
            return "elements of an unknown type";
    }
}

}  // namespace

std::string RecordFault(const std::string& file, const std::string& record, const std::string& field,
                        const std::string& expected, const std::string& found)
{
    return Where(file) + "record " + record + ": " + field + ": " + Said(expected, found);
}

std::string ZmwFault(const std::string& file, const std::string& zmw, const std::string& expected,
                     const std::string& found)
{
    return Where(file) + "ZMW " + zmw + ": " + Said(expected, found);
}

std::string ReadGroupFault(const std::string& file, const std::string& id, const std::string& field,
                           const std::string& expected, const std::string& found)
{
    return Where(file) + "read group " + id + ": " + field + ": " + Said(expected, found);
}

std::string TagField(const std::string& label)
{
    return "tag " + label;
}

std::string StoredTypeText(const char type, const char elementType)
{
    const std::string code{type};
    switch (type) {
        case 'B':
            // An array of type 'S' reads "16-bit unsigned (B:S)".
            return ElementText(elementType) + " (B:" + std::string{elementType} + ")";
        case 'Z':
            return "a string (Z)";
        case 'H':
            return "a hex string (H)";
        case 'A':
            return "a character (A)";
        case 'f':
            return "a float (f)";
        case 'd':
            return "a double (d)";
        // All integer widths share one wording; the letter in parentheses tells them apart, as in
        // "an integer (s)".
        case 'c':
        case 'C':
        case 's':
        case 'S':
        case 'i':
        case 'I':
            return "an integer (" + code + ")";
        // An unknown letter is shown as it was found: 'x' gives "a field of unknown type (x)".
        default:
            return "a field of unknown type (" + code + ")";
    }
}

}  // namespace Zelvor::BAM
