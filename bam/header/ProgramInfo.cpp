/*
 * Reads and writes the @PG line of a SAM header. FromSam sorts the fields of a line into named
 * members and a map of custom tags, and ToSam writes them back in a fixed order, so a line may
 * come back with its tags rearranged. The setters return the object itself, so calls can be
 * chained.
 */
#include "bam/header/ProgramInfo.h"

#include "bam/header/SamHeaderFields.h"
#include "bam/header/SamHeaderKeys.h"

namespace Zelvor::BAM {

namespace Keys = SamHeaderKeys;

ProgramInfo::ProgramInfo(std::string id) : id_{std::move(id)} {}

ProgramInfo ProgramInfo::FromSam(const std::string& line)
{
    ProgramInfo program;
    // The fields are a temporary list owned by this loop, so their values can be moved out.
    for (auto& [tag, value] : SplitHeaderLine(line)) {
        if (tag == Keys::ProgramId)
            program.id_ = std::move(value);
        else if (tag == Keys::CommandLine)
            program.commandLine_ = std::move(value);
        else if (tag == Keys::Description)
            program.description_ = std::move(value);
        else if (tag == Keys::ProgramName)
            program.name_ = std::move(value);
        else if (tag == Keys::PreviousProgramId)
            program.previousProgramId_ = std::move(value);
        else if (tag == Keys::ProgramVersion)
            program.version_ = std::move(value);
        else
            program.custom_[tag] = std::move(value);
    }
    return program;
}

std::string ProgramInfo::ToSam() const
{
    const auto& line = Keys::ProgramLine;
    std::string out = line + CheckedSamTag(line, Keys::ProgramId, id_);
    // An empty member counts as not set. A tag that was read with an empty value is therefore not
    // written again, except ID and custom tags, which do not pass through here.
    const auto optional = [&](const std::string& tag, const std::string& value) {
        if (!value.empty()) out += CheckedSamTag(line, tag, value);
    };
    optional(Keys::ProgramName, name_);
    optional(Keys::ProgramVersion, version_);
    optional(Keys::Description, description_);
    optional(Keys::PreviousProgramId, previousProgramId_);
    optional(Keys::CommandLine, commandLine_);
    // The map is sorted by tag, so equal contents give equal text.
    for (const auto& [tag, value] : custom_) out += CheckedSamTag(line, tag, value);
    return out;
}

ProgramInfo& ProgramInfo::CommandLine(std::string commandLine)
{
    commandLine_ = std::move(commandLine);
    return *this;
}

ProgramInfo& ProgramInfo::Description(std::string description)
{
    description_ = std::move(description);
    return *this;
}

ProgramInfo& ProgramInfo::Id(std::string id)
{
    id_ = std::move(id);
    return *this;
}

ProgramInfo& ProgramInfo::Name(std::string name)
{
    name_ = std::move(name);
    return *this;
}

ProgramInfo& ProgramInfo::PreviousProgramId(std::string id)
{
    previousProgramId_ = std::move(id);
    return *this;
}

ProgramInfo& ProgramInfo::Version(std::string version)
{
    version_ = std::move(version);
    return *this;
}

// Replaces the whole map; tags set earlier are not merged in.
ProgramInfo& ProgramInfo::CustomTags(std::map<std::string, std::string> custom)
{
    custom_ = std::move(custom);
    return *this;
}

}  // namespace Zelvor::BAM
