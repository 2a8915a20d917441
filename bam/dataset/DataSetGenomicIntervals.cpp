// The reference regions that an alignment dataset's filters select.

#include <algorithm>
#include <limits>
#include <map>
#include <stdexcept>

#include <boost/icl/interval_set.hpp>
#include <boost/lexical_cast.hpp>

#include "bam/dataset/DataSet.h"
#include "bam/dataset/DataSetBase.h"
#include "bam/dataset/Filter.h"
#include "bam/file/BamFile.h"

namespace Zelvor::BAM {

namespace {

using IntervalSet = boost::icl::interval_set<int32_t>;
using Interval = IntervalSet::interval_type;

// Serves as the exclusive end of unbounded ranges, so this position itself is never part of a
// working set.
constexpr int32_t MAX_POSITION = std::numeric_limits<int32_t>::max();

// Reference name to length over all BAM headers; one name with two lengths
// means the files were aligned to different references.
std::map<std::string, int32_t> ReferenceLengths(const DataSet& dataset)
{
    std::map<std::string, int32_t> lengths;
    for (const auto& file : dataset.BamFiles()) {
        const BamHeader& header = file.Header();
        const size_t count = header.SequenceNames().size();
        for (size_t i = 0; i < count; ++i) {
            const SequenceInfo sequence = header.Sequence(static_cast<int32_t>(i));
            // The header stores the length as text; one that is not a 32-bit integer throws
            // boost::bad_lexical_cast.
            const auto length = boost::lexical_cast<int32_t>(sequence.Length());
            // When the name is already known, emplace leaves the stored length alone and returns
            // its entry. The same reference in several files is therefore accepted as long as the
            // lengths agree.
            const auto [known, inserted] = lengths.emplace(sequence.Name(), length);
            if (!inserted && known->second != length) {
                throw std::runtime_error{sequence.Name() + " occurs twice with different lengths ('" +
                                         std::to_string(known->second) + "' and '" + std::to_string(length) +
                                         "')"};
            }
        }
    }
    return lengths;
}

// A bound one past a position; kept inside the 32-bit range, which the
// working set never reaches anyway.
int32_t Shifted(const int32_t value, const int64_t by)
{
    // Added in 64 bits because the largest 32-bit value plus 1 would overflow; the clamp then
    // brings it back to MAX_POSITION.
    const int64_t shifted = static_cast<int64_t>(value) + by;
    return static_cast<int32_t>(
        std::clamp<int64_t>(shifted, std::numeric_limits<int32_t>::min(), MAX_POSITION));
}

}  // namespace

std::vector<GenomicInterval> DataSet::GenomicIntervals() const
{
    // Read even when there are filters: rname values are checked against these names and clipped
    // to these lengths.
    const auto lengths = ReferenceLengths(*this);
    const Filters& filters = Root().Filters();

    // Properties within one filter intersect, while filters on the same reference are united here.
    // The map's ordering gives the name order of the result.
    std::map<std::string, IntervalSet> selected;
    for (size_t f = 0; f < filters.Size(); ++f) {
        const Filter& filter = filters[f];
        // Starts as the full range and is narrowed by each property. With rname of length 1000,
        // tstart < 500 and tend > 200, it goes to [0, 1000), [0, 500) and finally [200, 500).
        IntervalSet working{Interval::right_open(0, MAX_POSITION)};
        std::string referenceName;
        bool hasReference = false;

        const Properties& properties = filter.Properties();
        for (size_t p = 0; p < properties.Size(); ++p) {
            const Property& property = properties[p];
            const std::string& name = property.Name();
            const std::string& op = property.Operator();
            const std::string& value = property.Value();
            if (name == "rname") {
                if (op != "=") {
                    throw std::runtime_error{
                        "'" + op + "' is an unrecognized property operator, only '=' is recognized"};
                }
                const auto length = lengths.find(value);
                if (length == lengths.end())
                    throw std::runtime_error{"Could not find contig '" + value + "' in BAM files"};
                referenceName = value;
                hasReference = true;
                // Clipping to the reference length gives an end to filters that have no tstart
                // bound.
                working &= Interval::right_open(0, length->second);
            } else if (name == "tstart") {
                if (op != "<" && op != "<=")
                    throw std::runtime_error{"tstart only supports '<' and '<=' operators"};
                const auto bound = boost::lexical_cast<int32_t>(value);
                // "< 100" keeps [0, 100) and "<= 100" keeps [0, 101). A bound that leaves no
                // positions, such as "< 0", empties the working set.
                working &= Interval::right_open(0, op == "<" ? bound : Shifted(bound, 1));
            } else if (name == "tend") {
                if (op != ">" && op != ">=")
                    throw std::runtime_error{"tend only supports '>' and '>=' operators"};
                const auto bound = boost::lexical_cast<int32_t>(value);
                // An end is exclusive, so an alignment with tend > 100 reaches at least position
                // 100 and the range starts there; ">= 100" starts it at 99.
                working &= Interval::right_open(op == ">" ? bound : Shifted(bound, -1), MAX_POSITION);
            } else {
                // Unknown properties are refused, not skipped, since ignoring one would silently
                // widen the selection.
                throw std::runtime_error{"'" + name + "' is an unrecognized filter property name"};
            }
        }
        // Checked after the loop, so rname may stand anywhere among the properties. A filter with
        // no properties fails here too.
        if (!hasReference) throw std::runtime_error{"Current filter does not have a valid 'rname' attribute"};
        // The set joins overlapping and touching ranges: [0, 100) and [100, 200) become [0, 200).
        // An empty working set still creates the map entry but contributes no interval.
        selected[referenceName] += working;
    }

    std::vector<GenomicInterval> result;
    // Whole references are returned only when there are no filters; filters that leave nothing
    // give an empty result.
    if (filters.Size() == 0) {
        for (const auto& [name, length] : lengths) result.emplace_back(name, 0, length);
        return result;
    }
    for (const auto& [name, ranges] : selected) {
        // Taking the first position and the one after the last gives half-open bounds, so [200,
        // 500) is returned as 200 and 500.
        for (const auto& range : ranges)
            result.emplace_back(name, boost::icl::first(range), boost::icl::last_next(range));
    }
    return result;
}

}  // namespace Zelvor::BAM
