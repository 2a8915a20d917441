/*
 * Builds a read-index filter from the Filter elements of a dataset. FromDataSet hands the elements
 * to FilterFromFilters, which turns each Property into a filter through FilterFromProperty,
 * intersects those of one element and unites the elements. BuildFilter does the choosing: it maps
 * the property name to a BuiltIn kind, then sends the value to a file, flag, list or scalar
 * builder, which converts the text and picks the filter class. The helpers throw whatever
 * exception suits them, and FilterFromProperty rewraps it with the property's name, value and
 * operator. Name files are read while the filter is being built, so the result does not go back to
 * them.
 */
#include "bam/index/ZviFilterFromDataSet.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include <boost/numeric/conversion/cast.hpp>

#include "bam/dataset/DataSet.h"
#include "bam/header/NamedConversion.h"
#include "bam/index/ZviBarcodeFilters.h"
#include "bam/index/ZviColumnFilters.h"
#include "bam/index/ZviComputedFilters.h"
#include "bam/index/ZviMovieNameFilter.h"
#include "bam/index/ZviQueryNameFilter.h"
#include "bam/index/ZviReadGroupFilter.h"
#include "bam/index/ZviReferenceNameFilter.h"
#include "bam/index/ZviZmwModuloFilter.h"
#include "bam/record/LocalContextFlags.h"
#include "bam/record/StringUtilities.h"

namespace Zelvor::BAM::internal {
namespace {

// Keys must be lower case, because BuildFilter lowers the property name before the lookup; a key
// with a capital letter would never match. Several spellings may share one kind: "pos", "ts" and
// "tstart" all select REFERENCE_START.
const std::unordered_map<std::string, BuiltIn> builtInNames{
    {"ae", BuiltIn::ALIGNED_END},
    {"aend", BuiltIn::ALIGNED_END},
    {"alignedlength", BuiltIn::ALIGNED_LENGTH},
    {"as", BuiltIn::ALIGNED_START},
    {"astart", BuiltIn::ALIGNED_START},
    {"readstart", BuiltIn::ALIGNED_START},
    {"bc", BuiltIn::BARCODES},
    {"barcode", BuiltIn::BARCODES},
    {"bcf", BuiltIn::BARCODE_FORWARD},
    {"bq", BuiltIn::BARCODE_QUALITY},
    {"bcq", BuiltIn::BARCODE_QUALITY},
    {"bcr", BuiltIn::BARCODE_REVERSE},
    {"accuracy", BuiltIn::IDENTITY},
    {"identity", BuiltIn::IDENTITY},
    {"cx", BuiltIn::LOCAL_CONTEXT},
    {"movie", BuiltIn::MOVIE_NAME},
    {"qid", BuiltIn::READ_GROUP_ID},
    {"qe", BuiltIn::QUERY_END},
    {"qend", BuiltIn::QUERY_END},
    {"length", BuiltIn::QUERY_LENGTH},
    {"querylength", BuiltIn::QUERY_LENGTH},
    {"qname", BuiltIn::QUERY_NAME},
    {"qname_file", BuiltIn::QUERY_NAME_FILE},
    {"qs", BuiltIn::QUERY_START},
    {"qstart", BuiltIn::QUERY_START},
    {"rq", BuiltIn::READ_ACCURACY},
    {"te", BuiltIn::REFERENCE_END},
    {"tend", BuiltIn::REFERENCE_END},
    {"rname", BuiltIn::REFERENCE_NAME},
    {"ts", BuiltIn::REFERENCE_START},
    {"tstart", BuiltIn::REFERENCE_START},
    {"pos", BuiltIn::REFERENCE_START},
    {"zm", BuiltIn::HOLE_NUMBER},
    {"zmw", BuiltIn::HOLE_NUMBER},
};

// Unlike property names, flag names are matched with their case as written; LocalContextFilter
// only trims white space around them.
const std::unordered_map<std::string, uint8_t> localContextNames{
    {"NO_LOCAL_CONTEXT", NO_LOCAL_CONTEXT},   {"ADAPTER_BEFORE", ADAPTER_BEFORE},
    {"ADAPTER_AFTER", ADAPTER_AFTER},         {"BARCODE_BEFORE", BARCODE_BEFORE},
    {"BARCODE_AFTER", BARCODE_AFTER},         {"FORWARD_PASS", FORWARD_PASS},
    {"REVERSE_PASS", REVERSE_PASS},           {"ADAPTER_BEFORE_BAD", ADAPTER_BEFORE_BAD},
    {"ADAPTER_AFTER_BAD", ADAPTER_AFTER_BAD},
};

// Keys are lower case because HashedZmwFilter lowers the attribute first, so "Uint32Cast" finds
// the first entry.
const std::unordered_map<std::string, ZmwHashType> hashNames{
    {"uint32cast", ZmwHashType::UINT32_CAST},
    {"boosthashcombine", ZmwHashType::BOOST_HASH_COMBINE},
};

std::string ToLower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can have.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\n\v\f\r");
    // Text of nothing but white space has no first character to keep; without this return, substr
    // would be given npos as its start and throw.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\n\v\f\r");
    return text.substr(first, last - first + 1);
}

// Value forms. The standard conversions skip leading white space and ignore
// text after the number. Their own failure texts ("stoi", "stoul") name a
// library function, so the reason says in words what is wrong with the value.
template <typename Convert>
auto ReadNumber(const std::string& text, const char* kind, const char* range, const Convert& convert)
    -> decltype(convert())
{
    // The messages are passed as callables, so the strings are put together only when one is
    // called for. For the text "abc" and a whole-number kind, the first gives "'abc' is not a
    // whole number".
    return ConvertNamed(
        convert, [&] { return "'" + text + "' is not " + kind; },
        [&] { return "'" + text + "' is outside the range of " + range; });
}

unsigned long ToUnsignedLong(const std::string& text)
{
    return ReadNumber(text, "a whole number", "an unsigned 64-bit number", [&] { return std::stoul(text); });
}

uint32_t ToUInt32(const std::string& text)
{
    return static_cast<uint32_t>(ToUnsignedLong(text));
}

uint8_t ToUInt8(const std::string& text)
{
    return static_cast<uint8_t>(ToUnsignedLong(text));
}

int32_t ToInt32(const std::string& text)
{
    return ReadNumber(text, "a whole number", "a signed 32-bit number", [&] { return std::stoi(text); });
}

float ToFloat(const std::string& text)
{
    return ReadNumber(text, "a number", "a 32-bit floating-point number", [&] { return std::stof(text); });
}

int16_t ToBarcode(const std::string& text)
{
    // Goes through 32 bits and then narrows with a check: "-1" passes, while "40000" exceeds 32767
    // and makes numeric_cast throw instead of wrapping to another barcode.
    return boost::numeric_cast<int16_t>(ToInt32(text));
}

template <typename T, typename Convert>
std::vector<T> ConvertAll(const std::vector<std::string>& pieces, Convert convert)
{
    std::vector<T> values;
    values.reserve(pieces.size());
    // Keeps the order of the pieces, and the first piece that fails to convert ends the whole list
    // with its exception.
    for (const auto& piece : pieces) values.push_back(convert(piece));
    return values;
}

void RequireEqualOrNotEqual(Compare::Type cmp, const char* reason)
{
    if (cmp != Compare::EQUAL && cmp != Compare::NOT_EQUAL) throw std::runtime_error{reason};
}

struct ListKind
{
    // Thrown by ListKindFilter when the value is an empty string, before brackets are looked at.
    const char* emptyValueReason;
    // Reason given when a list comes with another operator than EQUAL and NOT_EQUAL;
    // null for kinds that accept any operator with a list.
    const char* listCompareReason;
};

const ListKind& ListKindOf(BuiltIn kind)
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid. The keys must be the same kinds that IsListKind accepts: at() throws for a kind
    // missing here.
    static const std::unordered_map<BuiltIn, ListKind> kinds{
        {BuiltIn::BARCODES, {"empty value for barcode filter property", nullptr}},
        {BuiltIn::BARCODE_FORWARD, {"empty value for barcode_forward filter property", nullptr}},
        {BuiltIn::BARCODE_REVERSE, {"empty value for barcode_reverse filter property", nullptr}},
        {BuiltIn::MOVIE_NAME,
         {"empty value for movie property", "unsupported compare type on movie property"}},
        {BuiltIn::READ_GROUP_ID,
         {"empty value for qid property", "unsupported compare type on qid property"}},
        {BuiltIn::QUERY_NAME,
         {"empty value for query name property", "unsupported compare type on query name property"}},
        {BuiltIn::REFERENCE_NAME,
         {"empty value for reference name property", "unsupported compare type on reference name property"}},
        {BuiltIn::HOLE_NUMBER, {"empty value for ZMW filter property", nullptr}},
    };
    return kinds.at(kind);
}

bool IsListKind(BuiltIn kind)
{
    // A kind added here also needs an entry in ListKindOf and a case in both SingleValueFilter and
    // ListFilter; otherwise its values end in an exception. LOCAL_CONTEXT and QUERY_NAME_FILE are
    // absent because BuildFilter handles them before asking.
    switch (kind) {
        case BuiltIn::BARCODES:
        case BuiltIn::BARCODE_FORWARD:
        case BuiltIn::BARCODE_REVERSE:
        case BuiltIn::MOVIE_NAME:
        case BuiltIn::READ_GROUP_ID:
        case BuiltIn::QUERY_NAME:
        case BuiltIn::REFERENCE_NAME:
        case BuiltIn::HOLE_NUMBER:
            return true;
        default:
            return false;
    }
}

ZviFilter ScalarFilter(BuiltIn kind, const std::string& value, Compare::Type cmp)
{
    // Each filter class becomes a ZviFilter through the converting constructor, that is, an
    // intersection with one member. The conversion follows the column: query positions and lengths
    // are read as signed numbers, aligned and reference positions as unsigned ones, identity and
    // accuracy as floats.
    switch (kind) {
        case BuiltIn::ALIGNED_END:
            return ZviAlignedEndFilter{ToUInt32(value), cmp};
        case BuiltIn::ALIGNED_LENGTH:
            return ZviAlignedLengthFilter{ToUInt32(value), cmp};
        case BuiltIn::ALIGNED_START:
            return ZviAlignedStartFilter{ToUInt32(value), cmp};
        case BuiltIn::BARCODE_QUALITY:
            return ZviBarcodeQualityFilter{ToUInt8(value), cmp};
        case BuiltIn::IDENTITY:
            return ZviIdentityFilter{ToFloat(value), cmp};
        case BuiltIn::QUERY_END:
            return ZviQueryEndFilter{ToInt32(value), cmp};
        case BuiltIn::QUERY_LENGTH:
            return ZviQueryLengthFilter{ToInt32(value), cmp};
        case BuiltIn::QUERY_START:
            return ZviQueryStartFilter{ToInt32(value), cmp};
        case BuiltIn::READ_ACCURACY:
            return ZviReadAccuracyFilter{ToFloat(value), cmp};
        case BuiltIn::REFERENCE_END:
            return ZviReferenceEndFilter{ToUInt32(value), cmp};
        case BuiltIn::REFERENCE_START:
            return ZviReferenceStartFilter{ToUInt32(value), cmp};
        default:
            // Reached only by a kind that BuildFilter should have sent elsewhere, or by a new kind
            // without a case here.
            throw std::logic_error{"not a scalar filter property"};
    }
}

int32_t ToReadGroupNumber(const std::string& text)
{
    // The id is read as an unsigned decimal number and its 32 bits are then taken as signed, so
    // ids from 2147483648 up come out negative: "4294967295" becomes -1.
    return static_cast<int32_t>(ToUInt32(text));
}

ZviFilter SingleValueFilter(BuiltIn kind, const std::string& value, Compare::Type cmp)
{
    // Here the operator is passed on for each kind, so a single hole number can be compared with
    // "less than" or the like, which a list of hole numbers cannot.
    switch (kind) {
        case BuiltIn::BARCODES:
            return ZviBarcodeFilter{ToBarcode(value), cmp};
        case BuiltIn::BARCODE_FORWARD:
            return ZviBarcodeForwardFilter{ToBarcode(value), cmp};
        case BuiltIn::BARCODE_REVERSE:
            return ZviBarcodeReverseFilter{ToBarcode(value), cmp};
        case BuiltIn::MOVIE_NAME:
            return ZviMovieNameFilter{value, cmp};
        case BuiltIn::READ_GROUP_ID:
            return ZviReadGroupFilter{ToReadGroupNumber(value), cmp};
        case BuiltIn::QUERY_NAME:
            return ZviQueryNameFilter{value, cmp};
        case BuiltIn::REFERENCE_NAME:
            return ZviReferenceNameFilter{value, cmp};
        case BuiltIn::HOLE_NUMBER:
            return ZviZmwFilter{ToInt32(value), cmp};
        default:
            throw std::logic_error{"not a list filter property"};
    }
}

ZviFilter ListFilter(BuiltIn kind, const std::vector<std::string>& pieces, Compare::Type cmp)
{
    switch (kind) {
        case BuiltIn::BARCODES:
            // The two values are taken by position, so their order in the text matters, and
            // "1,2,3" is refused rather than cut short.
            if (pieces.size() != 2) throw std::runtime_error{"only 2 barcode values expected"};
            return ZviBarcodesFilter{ToBarcode(pieces[0]), ToBarcode(pieces[1]), cmp};
        // These lists always select the listed values, whatever the operator.
        case BuiltIn::BARCODE_FORWARD:
            return ZviBarcodeForwardFilter{ConvertAll<int16_t>(pieces, ToBarcode), Compare::EQUAL};
        case BuiltIn::BARCODE_REVERSE:
            return ZviBarcodeReverseFilter{ConvertAll<int16_t>(pieces, ToBarcode), Compare::EQUAL};
        case BuiltIn::HOLE_NUMBER:
            return ZviZmwFilter{ConvertAll<int32_t>(pieces, ToInt32), Compare::EQUAL};
        case BuiltIn::MOVIE_NAME:
            // For the name and read group kinds, ListKindFilter has already made sure that the
            // operator is EQUAL or NOT_EQUAL.
            return ZviMovieNameFilter{pieces, cmp};
        case BuiltIn::READ_GROUP_ID:
            return ZviReadGroupFilter{ConvertAll<int32_t>(pieces, ToReadGroupNumber), cmp};
        case BuiltIn::QUERY_NAME:
            return ZviQueryNameFilter{pieces, cmp};
        case BuiltIn::REFERENCE_NAME:
            return ZviReferenceNameFilter{pieces, cmp};
        default:
            throw std::logic_error{"not a list filter property"};
    }
}

ZviFilter ListKindFilter(BuiltIn kind, std::string value, Compare::Type cmp)
{
    // The steps run in a fixed order: refuse an empty value, drop the brackets, then let a comma
    // decide between one value and a list. The empty test has to come first because front() and
    // back() need at least one character.
    const auto& listKind = ListKindOf(kind);
    if (value.empty()) throw std::runtime_error{listKind.emptyValueReason};

    // One pair of enclosing brackets of any kind ("[1,2]", "(1,2]") is dropped.
    const std::string opening{"[({"};
    const std::string closing{"])}"};
    // Both ends must be brackets, otherwise the value is left whole. "[1,2]" has five characters,
    // so substr(1, 3) leaves "1,2".
    if (value.size() >= 2 && opening.find(value.front()) != std::string::npos &&
        closing.find(value.back()) != std::string::npos) {
        value = value.substr(1, value.size() - 2);
    }

    // The comma decides, not the brackets: "[5]" is treated exactly like "5" and keeps its
    // operator.
    if (value.find(',') == std::string::npos) return SingleValueFilter(kind, value, cmp);
    // Barcode and hole number kinds have a null reason and skip this check. ListFilter then passes
    // the operator on for BARCODES and replaces it with EQUAL for the other three.
    if (listKind.listCompareReason) RequireEqualOrNotEqual(cmp, listKind.listCompareReason);
    return ListFilter(kind, Split(value, ','), cmp);
}

// "qname_file" always names a file; a "qname" value does when a file of that
// name lies beside the dataset (a directory never holds names).
bool NamesFileExists(const std::string& value, const PathResolver& resolvePath)
{
    const auto path = resolvePath(value);
    // The error_code overloads report a path that cannot be examined as false instead of throwing,
    // so such a value is simply taken as a query name.
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec);
}

ZviFilter QueryNamesFromFile(const std::string& value, Compare::Type cmp, const PathResolver& resolvePath)
{
    // Checked before the file is touched, with the same text a list of query names gives, so a
    // wrong operator is reported even when the file is missing too.
    RequireEqualOrNotEqual(cmp, "unsupported compare type on query name property");
    const auto path = resolvePath(value);
    std::ifstream in{path};
    std::error_code ec;
    // On some platforms a directory can be opened as a stream and fails only when read, so it is
    // tested for separately.
    if (!in || std::filesystem::is_directory(path, ec)) {
        throw std::runtime_error{"could not open query name file: " + path};
    }
    // Each line is one name, exactly as written: getline removes the newline and nothing else, so
    // blank lines and surrounding spaces are kept.
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) names.push_back(line);
    // The loop ends the same way at the end of the file and on a read error. Without this test a
    // failed read would yield a filter built from part of the names.
    if (in.bad()) throw std::runtime_error{"could not read query name file: " + path};
    return ZviQueryNameFilter{names, cmp};
}

ZviFilter LocalContextFilter(const std::string& value, Compare::Type cmp)
{
    // The test also guards the call of front() below.
    if (value.empty()) throw std::runtime_error{"empty value for local context filter property"};
    uint8_t flags = 0;
    // The first character picks the form. A digit means the flags are given as a number, so "3"
    // sets the two lowest bits; anything else, a leading space or minus sign included, is read as
    // flag names. The forms do not mix, because text after the number is ignored.
    if (std::isdigit(static_cast<unsigned char>(value.front()))) {
        flags = static_cast<uint8_t>(ToInt32(value));
    } else {
        // Names are joined with '|', with optional spaces around each, and their bits are
        // combined, so repeating a name changes nothing.
        for (const auto& piece : Split(value, '|')) {
            const auto name = localContextNames.find(Trimmed(piece));
            if (name == localContextNames.end())
                throw std::out_of_range{"'" + Trimmed(piece) + "' is not a local context flag name"};
            flags |= name->second;
        }
    }
    return ZviLocalContextFilter{flags, cmp};
}

// Selects the ZMWs whose hashed hole number leaves the given remainder. The property's operator is
// not looked at: the comparison is EQUAL whatever it says.
ZviFilter HashedZmwFilter(const Property& property)
{
    const auto& attributes = property.Attributes();
    const auto hash = attributes.find("Hash");
    // There is no default hash: a property with "Modulo" must also carry a "Hash" attribute.
    // "Modulo" itself is known to be present, since BuildFilter looks for it before calling.
    if (hash == attributes.end()) throw std::runtime_error{"Modulo filter not supported on property: "};
    const auto hashType = hashNames.find(ToLower(hash->second));
    if (hashType == hashNames.end()) throw std::runtime_error{"unsuppoerted hash type: " + hash->second};
    const uint32_t modulo = ToUInt32(property.Attribute("Modulo"));
    const uint32_t value = ToUInt32(property.Value());
    return ZviZmwModuloFilter{modulo, value, hashType->second, Compare::EQUAL};
}

// The order of the tests matters. The hashed form is picked out before the operator is parsed, and
// the kinds with value forms of their own are taken before the general list and scalar builders,
// which would reject or misread them.
ZviFilter BuildFilter(const Property& property, const PathResolver& resolvePath)
{
    const auto& value = property.Value();
    // Only the exact lower-case name selects the hashed subset.
    if (property.Name() == "zm" && property.Attributes().count("Modulo") > 0)
        return HashedZmwFilter(property);

    const auto cmp = Compare::TypeFromOperator(property.Operator());
    const auto builtIn = builtInNames.find(ToLower(property.Name()));
    if (builtIn == builtInNames.end())
        throw std::out_of_range{"'" + property.Name() + "' is not a filter property name"};
    const auto kind = builtIn->second;
    // Comes before the list kinds, so brackets and commas in the value stay part of the file name.
    if (kind == BuiltIn::QUERY_NAME_FILE) return QueryNamesFromFile(value, cmp, resolvePath);
    // An empty value is not tried as a file name; it goes on to ListKindFilter and gets that
    // function's "empty value" reason. A value that does name a file is used as one even if it
    // contains commas.
    if (kind == BuiltIn::QUERY_NAME && !value.empty() && NamesFileExists(value, resolvePath))
        return QueryNamesFromFile(value, cmp, resolvePath);
    if (kind == BuiltIn::LOCAL_CONTEXT) return LocalContextFilter(value, cmp);
    if (IsListKind(kind)) return ListKindFilter(kind, value, cmp);
    return ScalarFilter(kind, value, cmp);
}

}  // namespace

ZviFilter FilterFromProperty(const Property& property, const PathResolver& resolvePath)
{
    // Catches the helpers' runtime, range, logic and numeric-cast errors alike, since all derive
    // from std::exception. Callers therefore see one type, with the original text kept as the
    // reason.
    try {
        return BuildFilter(property, resolvePath);
    } catch (const std::exception& e) {
        throw std::runtime_error{"error: could not create filter from XML Property element:\n  Name:     " +
                                 property.Name() + "\n  Value:    " + property.Value() +
                                 "\n  Operator: " + property.Operator() + "\n  reason:   " + e.what() + "\n"};
    }
}

ZviFilter FilterFromFilters(const Filters& filters, const PathResolver& resolvePath)
{
    // Two elements, one holding A and B and the other holding C, give (A and B) or C. With no
    // elements the union stays empty and accepts every row.
    ZviFilter result{ZviFilter::UNION};
    for (size_t i = 0; i < filters.NumChildren(); ++i) {
        const auto& properties = filters.Child<Filter>(i).Properties();
        ZviFilter intersection{ZviFilter::INTERSECT};
        for (size_t j = 0; j < properties.NumChildren(); ++j) {
            intersection.Add(FilterFromProperty(properties.Child<Property>(j), resolvePath));
        }
        // An element without properties is added as well. Its empty intersection accepts every
        // row, and so the whole union does too.
        result.Add(std::move(intersection));
    }
    return result;
}

}  // namespace Zelvor::BAM::internal

namespace Zelvor::BAM {

// A dataset without a Filters element gains an empty one here.
ZviFilter ZviFilter::FromDataSet(const DataSet& dataset)
{
    // The lambda holds the dataset by reference, which is enough because paths are resolved during
    // this call and the finished filter does not keep the resolver.
    return internal::FilterFromFilters(
        dataset.Root().Filters(), [&dataset](const std::string& path) { return dataset.ResolvePath(path); });
}

}  // namespace Zelvor::BAM
