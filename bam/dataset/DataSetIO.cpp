#include "bam/dataset/DataSetIO.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "bam/dataset/DataSetBase.h"
#include "bam/dataset/XmlReader.h"
#include "bam/dataset/XmlWriter.h"

namespace Zelvor::BAM::DataSetIO {

std::unique_ptr<DataSetBase> FromXmlString(const std::string& xml)
{
    if (xml.empty()) throw std::runtime_error{"empty XML string"};
    std::istringstream in{xml};
    return XmlReader::FromStream(in);
}

void ToStream(const DataSetBase& dataset, std::ostream& out)
{
    XmlWriter::ToStream(dataset, out);
}

void ToStream(const std::unique_ptr<DataSetBase>& dataset, std::ostream& out)
{
    XmlWriter::ToStream(dataset, out);
}

void ToFile(const DataSetBase& dataset, const std::string& filename)
{
    std::ofstream file{filename, std::ios::out | std::ios::trunc | std::ios::binary};
    if (!file) throw std::runtime_error{"could not open XML file for writing: " + filename};

    // The document is built in full first, so a failure while converting it
    // and a failure of the disk are told apart.
    std::ostringstream text;
    XmlWriter::ToStream(dataset, text);
    file << text.str();
    file.close();
    if (!file) throw std::runtime_error{"could not write XML file: " + filename};
}

void ToFile(const std::unique_ptr<DataSetBase>& dataset, const std::string& filename)
{
    if (!dataset) throw std::runtime_error{"could not convert dataset node to XML"};
    ToFile(*dataset, filename);
}

}  // namespace Zelvor::BAM::DataSetIO
