#pragma once

#include <map>
#include <string>

namespace Zelvor::BAM {

// One @PG line: a program that produced or processed the file.
class ProgramInfo
{
public:
    ProgramInfo() = default;
    explicit ProgramInfo(std::string id);

    // Parses one whole @PG line (prefix included, no line end). Tags other
    // than ID, CL, DS, PN, PP and VN become custom tags; a repeated tag keeps
    // its last value. Lines or fields too short throw std::out_of_range.
    static ProgramInfo FromSam(const std::string& line);

    // The @PG line without a line end: ID always, then PN, VN, DS, PP, CL when
    // set, then the custom tags in tag order.
    std::string ToSam() const;

    const std::string& CommandLine() const { return commandLine_; }
    const std::string& Description() const { return description_; }
    const std::string& Id() const { return id_; }
    const std::string& Name() const { return name_; }
    const std::string& PreviousProgramId() const { return previousProgramId_; }
    const std::string& Version() const { return version_; }
    const std::map<std::string, std::string>& CustomTags() const { return custom_; }

    ProgramInfo& CommandLine(std::string commandLine);
    ProgramInfo& Description(std::string description);
    ProgramInfo& Id(std::string id);
    ProgramInfo& Name(std::string name);
    ProgramInfo& PreviousProgramId(std::string id);
    ProgramInfo& Version(std::string version);
    ProgramInfo& CustomTags(std::map<std::string, std::string> custom);

private:
    std::string commandLine_;
    std::string description_;
    std::string id_;
    std::string name_;
    std::string previousProgramId_;
    std::string version_;
    std::map<std::string, std::string> custom_;
};

}  // namespace Zelvor::BAM
