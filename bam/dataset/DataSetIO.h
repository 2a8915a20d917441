#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace Zelvor::BAM {

class DataSetBase;

// Reading dataset documents from text and writing them to streams and files.
namespace DataSetIO {

// Throws "empty XML string" for empty text, else the reader's errors.
std::unique_ptr<DataSetBase> FromXmlString(const std::string& xml);

void ToStream(const DataSetBase& dataset, std::ostream& out);
void ToStream(const std::unique_ptr<DataSetBase>& dataset, std::ostream& out);

// Creates or truncates the file. Throws "could not open XML file for
// writing: " + name when it cannot be opened and "could not write XML file: "
// + name when writing or closing it fails.
void ToFile(const DataSetBase& dataset, const std::string& filename);
void ToFile(const std::unique_ptr<DataSetBase>& dataset, const std::string& filename);

}  // namespace DataSetIO
}  // namespace Zelvor::BAM
