#pragma once

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bam/dataset/DataSetBase.h"
#include "bam/dataset/XmlReader.h"
#include "bam/dataset/XmlWriter.h"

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

}  // namespace Zelvor::BAM::Test
