#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bam/dataset/DataSetBase.h"
#include "bam/dataset/XmlReader.h"
#include "bam/dataset/XmlWriter.h"
#include "tests/support/RunCommand.h"

namespace Zelvor::BAM::Test {

inline const std::string DATASETS_URI = "http://schemas.morvane.example/ZelvorDatasets.xsd";
inline const std::string BASE_URI = "http://schemas.morvane.example/ZelvorBaseDataModel.xsd";
inline const std::string XSI_URI = "http://www.w3.org/2001/XMLSchema-instance";
inline const std::string SUBREAD_BAM = "Zelvor.SubreadFile.SubreadBamFile";

inline std::unique_ptr<DataSetBase> ReadXml(const std::string& xml)
{
    std::istringstream in{xml};
    return XmlReader::FromStream(in);
}

inline std::string WriteXml(const DataSetBase& dataset)
{
    std::ostringstream out;
    XmlWriter::ToStream(dataset, out);
    return out.str();
}

inline std::vector<std::string> Ids(const ExternalResources& resources)
{
    std::vector<std::string> ids;
    for (const auto& resource : resources) ids.push_back(resource.ResourceId());
    return ids;
}

// The message of the exception an action throws; "no error" when it throws none.
inline std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// A BAM file without records, written by samtools from a SAM header. The sort
// order goes on the @HD line when given; "zv" marks it as written by us.
inline void WriteHeaderOnlyBam(const std::string& path, const std::string& sortOrder = "",
                               const std::string& readGroupLines = "", bool zelvorBam = true)
{
    std::string sam = "@HD\tVN:1.6";
    if (!sortOrder.empty()) sam += "\tSO:" + sortOrder;
    if (zelvorBam) sam += "\tzv:3.0.1";
    sam += "\n" + readGroupLines;
    const std::string samPath = path + ".sam";
    Zelvor::Test::WriteFile(samPath, sam);
    const auto result = Zelvor::Test::RunCommand(SAMTOOLS_EXECUTABLE, {"view", "-b", "-o", path, samPath});
    if (result.exitStatus != 0) throw std::runtime_error{"samtools failed: " + result.err};
    std::filesystem::remove(samPath);
}

// Runs in another working directory for the lifetime of the object.
class WorkingDirectory
{
public:
    explicit WorkingDirectory(const std::filesystem::path& directory)
        : previous_{std::filesystem::current_path()}
    {
        std::filesystem::current_path(directory);
    }
    ~WorkingDirectory() { std::filesystem::current_path(previous_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

}  // namespace Zelvor::BAM::Test
