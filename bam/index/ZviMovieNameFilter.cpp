/*
 * Turns movie names into a read-group filter once, at construction, then answers each row by
 * asking that filter and inverting the answer for NOT_EQUAL. A single name gives one read-group
 * filter, while a list is joined in a union. The compare type is stored unchecked and first looked
 * at when a row is tested.
 */
#include "bam/index/ZviMovieNameFilter.h"

#include <stdexcept>

#include "bam/header/ReadGroupId.h"
#include "bam/index/ZviReadGroupFilter.h"

namespace Zelvor::BAM {
namespace {

// Transcripts belong to one read group whatever their source movie.
const std::string& TranscriptReadGroupId()
{
    static const std::string id = MakeReadGroupId("transcript", "TRANSCRIPT");
    return id;
}

// The read types a movie's records can carry in the files this filter serves.
ZviFilter MovieFilter(const std::string& movieName)
{
    if (movieName == "transcript") return ZviReadGroupFilter{TranscriptReadGroupId(), Compare::EQUAL};
    std::vector<std::string> ids;
    for (const char* readType : {"POLYMERASE", "HQREGION", "SUBREAD", "SCRAP", "UNKNOWN", "CCS"}) {
        ids.push_back(MakeReadGroupId(movieName, readType));
    }
    return ZviReadGroupFilter{ids, Compare::EQUAL};
}

}  // namespace

ZviMovieNameFilter::ZviMovieNameFilter(const std::string& movieName, Compare::Type cmp)
    : movieFilter_{MovieFilter(movieName)}, cmp_{cmp}
{
}

ZviMovieNameFilter::ZviMovieNameFilter(const std::vector<std::string>& movieNames, Compare::Type cmp)
    : movieFilter_{ZviFilter::UNION}, cmp_{cmp}
{
    // The inner filters stay EQUAL and the negation is applied to the whole union. With NOT_EQUAL
    // inside, a row of movie A would pass through movie B's filter.
    for (const auto& movieName : movieNames) movieFilter_.Add(MovieFilter(movieName));
}

bool ZviMovieNameFilter::Accepts(const ZviRawData& index, size_t row) const
{
    switch (cmp_) {
        case Compare::EQUAL:
            return movieFilter_.Accepts(index, row);
        case Compare::NOT_EQUAL:
            return !movieFilter_.Accepts(index, row);
        default:
            throw std::runtime_error{"unsupported compare type on movie name filter"};
    }
}

}  // namespace Zelvor::BAM
