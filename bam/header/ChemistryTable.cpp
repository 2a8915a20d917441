/*
 * Finds the chemistry name for two kits and a basecaller version. The version is cut to
 * major.minor, then the rows of the bundle directory named by the environment are searched, then
 * the built-in rows. The bundle's XML file is parsed on the first request for its directory and
 * kept in a map shared by all threads under a mutex. A bundle that is named but unusable throws,
 * and the built-in rows are then not tried.
 */
#include "bam/header/ChemistryTable.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include "bam/file/FileUtils.h"
#include "bam/header/ChemistryExceptions.h"
#include "bam/header/ReadGroupInfo.h"
#include "bam/record/StringUtilities.h"

namespace Zelvor::BAM {

namespace {

// Compares the first three columns exactly. The result points into the table, so it is good only
// while the table is unchanged; null means no match.
const ChemistryTableRow* FindRow(const ChemistryTable& table, const std::string& bindingKit,
                                 const std::string& sequencingKit, const std::string& version)
{
    for (const auto& row : table)
        if (row[0] == bindingKit && row[1] == sequencingKit && row[2] == version) return &row;
    return nullptr;
}

}  // namespace

ChemistryTable ParseChemistryMappingXml(const std::string& mappingXml)
{
    if (!FileUtils::Exists(mappingXml.c_str()))
        throw BundleChemistryMappingException{mappingXml,
                                              "VRAX_CHEMISTRY_BUNDLE_DIR defined but file not found"};

    std::ifstream in{mappingXml};
    pugi::xml_document doc;
    const auto loaded = doc.load(in);
    if (loaded.status != pugi::status_ok)
        throw BundleChemistryMappingException{
            mappingXml, "unparseable XML, error code:" + std::to_string(static_cast<int>(loaded.status))};

    const auto root = doc.document_element();
    if (!root) throw BundleChemistryMappingException{mappingXml, "could not fetch XML root node"};
    // The root name must match exactly, including case.
    if (std::string{root.name()} != "MappingTable")
        throw BundleChemistryMappingException{mappingXml, "MappingTable not found"};

    ChemistryTable table;
    try {
        // Only direct children named Mapping are read; other elements are skipped.
        for (const auto& mapping : root.children("Mapping")) {
            // In pugixml a missing child reads as an empty string, so an incomplete Mapping gives
            // a row with empty columns, not an exception.
            table.push_back({mapping.child("BindingKit").child_value(),
                             mapping.child("SequencingKit").child_value(),
                             mapping.child("SoftwareVersion").child_value(),
                             mapping.child("SequencingChemistry").child_value()});
        }
    } catch (const std::exception& e) {
        throw BundleChemistryMappingException{mappingXml,
                                              std::string{"Mapping entries unparseable - "} + e.what()};
    }
    return table;
}

const ChemistryTable& GetChemistryTableFromEnv()
{
    static const ChemistryTable empty;
    // Entries are never removed, so references handed out stay valid after
    // the lock is released.
    static std::map<std::string, ChemistryTable> tables;
    // Held while the file is parsed too, so threads asking for the same new directory parse it
    // once.
    static std::mutex tablesMutex;

    const char* directory = std::getenv("VRAX_CHEMISTRY_BUNDLE_DIR");
    if (directory == nullptr || *directory == '\0') return empty;

    const std::lock_guard lock{tablesMutex};
    // The key is the variable's text as it stands, so "/a" and "/a/" are read and kept separately.
    const auto found = tables.find(directory);
    if (found != tables.end()) return found->second;
    // A failed read stores nothing, so a mended file is picked up next time.
    auto table = ParseChemistryMappingXml(std::string{directory} + "/chemistry.xml");
    return tables.emplace(directory, std::move(table)).first->second;
}

std::string ReadGroupInfo::SequencingChemistryFromTriple(const std::string& bindingKit,
                                                         const std::string& sequencingKit,
                                                         const std::string& basecallerVersion)
{
    // Patch and build numbers do not take part in the search: "5.0.1" is looked up as "5.0", and a
    // version with a single part is refused.
    const auto parts = Split(basecallerVersion, '.');
    if (parts.size() < 2) throw std::runtime_error{"basecaller version too short: " + basecallerVersion};
    const auto version = parts[0] + '.' + parts[1];

    // Bundle rows come first so a bundle can override what is built in.
    for (const auto* table : {&GetChemistryTableFromEnv(), &BuiltInChemistryTable()})
        if (const auto* row = FindRow(*table, bindingKit, sequencingKit, version)) return (*row)[3];
    // The exception carries the version as the caller gave it, not the shortened one.
    throw InvalidSequencingChemistryException{bindingKit, sequencingKit, basecallerVersion};
}

}  // namespace Zelvor::BAM
