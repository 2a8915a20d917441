/*
 * Holds a refusal both as finished text and as its separate parts. The text for what() is fixed at
 * construction, while InFile builds it again from the parts with the file in place.
 */
#include "bam/record/RecordRefused.h"

#include <utility>

#include "bam/record/RecordFault.h"

namespace Zelvor::BAM {

namespace {

std::string Text(const std::string& lead, const std::string& file, const std::string& record,
                 const std::string& field, const std::string& expected, const std::string& found)
{
    const std::string fault = RecordFault(file, record, field, expected, found);
    return lead.empty() ? fault : lead + ": " + fault;
}

}  // namespace

// The base class is initialised before the members, so Text reads the parameters before they are
// moved from.
RecordRefused::RecordRefused(std::string lead, std::string record, const bool scraps, std::string field,
                             std::string expected, std::string found)
    : std::runtime_error{Text(lead, "", record, field, expected, found)},
      lead_{std::move(lead)},
      record_{std::move(record)},
      scraps_{scraps},
      field_{std::move(field)},
      expected_{std::move(expected)},
      found_{std::move(found)}
{
}

std::string RecordRefused::InFile(const std::string& file) const
{
    return Text(lead_, file, record_, field_, expected_, found_);
}

}  // namespace Zelvor::BAM
