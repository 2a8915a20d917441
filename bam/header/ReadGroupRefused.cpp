/*
 * Keeps the parts of a refusal and formats them twice: once at construction, without a file, for
 * what(), and again in InFile with the file named. Both go through Text, so the two messages
 * cannot drift apart.
 */
#include "bam/header/ReadGroupRefused.h"

#include <utility>

#include "bam/record/RecordFault.h"

namespace Zelvor::BAM {

namespace {

std::string Text(const std::string& lead, const std::string& file, const std::string& id,
                 const std::string& field, const std::string& expected, const std::string& found)
{
    // An empty id is replaced only in the message; id_ stays empty.
    const std::string fault = ReadGroupFault(file, id.empty() ? "without ID" : id, field, expected, found);
    return lead.empty() ? fault : lead + ": " + fault;
}

}  // namespace

// The base is initialised before the members, so Text still sees the arguments whole before they
// are moved away.
ReadGroupRefused::ReadGroupRefused(std::string lead, std::string id, std::string field, std::string expected,
                                   std::string found)
    : std::runtime_error{Text(lead, "", id, field, expected, found)},
      lead_{std::move(lead)},
      id_{std::move(id)},
      field_{std::move(field)},
      expected_{std::move(expected)},
      found_{std::move(found)}
{
}

std::string ReadGroupRefused::InFile(const std::string& file) const
{
    return Text(lead_, file, id_, field_, expected_, found_);
}

}  // namespace Zelvor::BAM
