/*
 * Holds the compiled-in rows that turn a binding kit, a sequencing kit and a basecaller version
 * into a chemistry name. ReadGroupInfo::SequencingChemistryFromTriple searches them after the rows
 * of the chemistry bundle, so a name here is used only when the bundle has no row for the same
 * three values. The search compares whole strings, so the version column must hold just
 * major.minor.
 */
#include "bam/header/ChemistryTable.h"

namespace Zelvor::BAM {

// The table is built on the first call and lives until the process ends, so callers may keep the
// reference and pointers to its rows. C++ makes that first initialisation safe between threads.
const ChemistryTable& BuiltInChemistryTable()
{
    // Binding kit, sequencing kit, basecaller major.minor, chemistry. A kit
    // pair stays valid across several basecaller releases; Dogwood moved to
    // its third revision with basecaller 5.0 without a kit change.
    static const ChemistryTable table{
        {"ZB-1105", "ZS-2107", "2.0", "Alder-1"},   {"ZB-1105", "ZS-2107", "2.1", "Alder-1"},
        {"ZB-1105", "ZS-2107", "2.2", "Alder-1"},   {"ZB-1105", "ZS-2107", "2.3", "Alder-1"},
        {"ZB-1105", "ZS-2230", "2.1", "Alder-2"},   {"ZB-1105", "ZS-2230", "2.2", "Alder-2"},
        {"ZB-1105", "ZS-2230", "2.3", "Alder-2"},   {"ZB-1105", "ZS-2230", "3.0", "Alder-2"},
        {"ZB-1220", "ZS-2230", "2.3", "Birch-1"},   {"ZB-1220", "ZS-2230", "3.0", "Birch-1"},
        {"ZB-1220", "ZS-2230", "3.1", "Birch-1"},   {"ZB-1220", "ZS-2230", "3.2", "Birch-1"},
        {"ZB-1220", "ZS-2350", "3.0", "Birch-2"},   {"ZB-1220", "ZS-2350", "3.1", "Birch-2"},
        {"ZB-1220", "ZS-2350", "3.2", "Birch-2"},   {"ZB-1220", "ZS-2350", "3.3", "Birch-2"},
        {"ZB-1340", "ZS-2350", "3.1", "Cedar-1"},   {"ZB-1340", "ZS-2350", "3.2", "Cedar-1"},
        {"ZB-1340", "ZS-2350", "3.3", "Cedar-1"},   {"ZB-1340", "ZS-2350", "4.0", "Cedar-1"},
        {"ZB-1340", "ZS-2470", "3.3", "Cedar-2"},   {"ZB-1340", "ZS-2470", "4.0", "Cedar-2"},
        {"ZB-1340", "ZS-2470", "4.1", "Cedar-2"},   {"ZB-1340", "ZS-2470", "4.2", "Cedar-2"},
        {"ZB-1460", "ZS-2470", "4.0", "Dogwood-1"}, {"ZB-1460", "ZS-2470", "4.1", "Dogwood-1"},
        {"ZB-1460", "ZS-2470", "4.2", "Dogwood-1"}, {"ZB-1460", "ZS-2470", "5.0", "Dogwood-1"},
        {"ZB-1460", "ZS-2590", "4.1", "Dogwood-2"}, {"ZB-1460", "ZS-2590", "4.2", "Dogwood-2"},
        {"ZB-1460", "ZS-2590", "5.0", "Dogwood-3"}, {"ZB-1460", "ZS-2590", "5.1", "Dogwood-3"},
        {"ZB-1580", "ZS-2590", "5.0", "Elm-1"},     {"ZB-1580", "ZS-2590", "5.1", "Elm-1"},
        {"ZB-1580", "ZS-2590", "5.2", "Elm-1"},     {"ZB-1580", "ZS-2590", "6.0", "Elm-1"},
        {"ZB-1580", "ZS-2610", "5.1", "Elm-2"},     {"ZB-1580", "ZS-2610", "5.2", "Elm-2"},
        {"ZB-1580", "ZS-2610", "6.0", "Elm-2"},     {"ZB-1580", "ZS-2610", "6.1", "Elm-2"},
        {"ZB-1610", "ZS-2610", "5.2", "Fir-1"},     {"ZB-1610", "ZS-2610", "6.0", "Fir-1"},
        {"ZB-1610", "ZS-2610", "6.1", "Fir-1"},     {"ZB-1610", "ZS-2610", "6.2", "Fir-1"},
    };
    // No kit pair lists the same version twice, so the order of these rows does not change a
    // result. For example, ZB-1460 with ZS-2590 gives Dogwood-2 for 4.2 and Dogwood-3 for 5.0,
    // while 5.2 matches no row.
    return table;
}

}  // namespace Zelvor::BAM
