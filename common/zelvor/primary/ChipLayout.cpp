/*
 * Maps layout names to chip classes and to builders of layout objects, and holds the base class's
 * defaults. One table drives Factory, GetChipClass and GetLayoutNames, so an added row reaches all
 * three. A name not in the table, a zero pixel count per ZMW and a chip class without a known
 * geometry end in Fail, which throws.
 */
#include "common/zelvor/primary/ChipLayout.h"

#include <stdexcept>

#include "common/api/BackTrace.h"
#include "common/api/ZVExceptionEx.h"
#include "common/zelvor/primary/ChipLayoutKBX2.h"
#include "common/zelvor/primary/ChipLayoutKBX3.h"
#include "common/zelvor/primary/ChipLayoutTolvek1.h"
#include "common/zelvor/primary/ChipLayoutTolvek1p0QMV.h"

namespace Zelvor::Primary {

namespace {

// The noreturn mark lets callers end a value-returning path here; line and function are passed in
// so that the exception names the calling place, not this helper.
[[noreturn]] void Fail(const std::string& message, int line, const char* function)
{
    throw ZVExceptionEx<std::runtime_error>(message, __FILE__, line, function, GetBackTrace(5));
}

struct KnownLayout
{
    const char* name;
    ChipClass::RawEnum chipClass;
    std::unique_ptr<ChipLayout> (*build)();
};

// Gives each layout type a plain function of one common signature, which the table can store as a
// pointer.
template <typename Layout>
std::unique_ptr<ChipLayout> Build()
{
    return std::make_unique<Layout>();
}

// Names are matched exactly, in this order.
const KnownLayout knownLayouts[] = {
    {"OstrEL_4.0_KBX2", ChipClass::Ostrel, &Build<ChipLayoutKBX2>},
    {"OstrEL_4.0_KBX3", ChipClass::Ostrel, &Build<ChipLayoutKBX3>},
    {"ChipLayoutTolvek1", ChipClass::Tolvek, &Build<ChipLayoutTolvek1>},
    {"Tolvek_1p0_QMV", ChipClass::Tolvek, &Build<ChipLayoutTolvek1p0QMV>},
};

// The result points into the static table, so it stays valid and must not be deleted; null means
// an unknown name, which both callers test before use.
const KnownLayout* FindLayout(const std::string& name)
{
    for (const KnownLayout& layout : knownLayouts) {
        if (name == layout.name) return &layout;
    }
    return nullptr;
}

}  // namespace

ChipLayout::ChipLayout(const Params& params)
    : minUnitCellX_(params.minUnitCellX),
      minUnitCellY_(params.minUnitCellY),
      maxUnitCellX_(params.maxUnitCellX),
      maxUnitCellY_(params.maxUnitCellY),
      rowPixelsPerZmw_(params.rowPixelsPerZmw),
      colPixelsPerZmw_(params.colPixelsPerZmw),
      unitCellOffsetX_(params.unitCellOffsetX),
      unitCellOffsetY_(params.unitCellOffsetY)
{
    // Thrown from the constructor, so no layout object is created with a zero pixel count.
    if (colPixelsPerZmw_ == 0) Fail("bad colPixelsPerZmw, was zero", __LINE__, "ChipLayout");
    if (rowPixelsPerZmw_ == 0) Fail("bad rowPixelsPerZmw_,was zero", __LINE__, "ChipLayout");
}

// The defaults from here to IsScatteringMetrology ignore both arguments: everything counts as
// sequencing, and nothing as a laser, aperture or scattering special case.
bool ChipLayout::IsSequencing(std::uint16_t, std::uint16_t) const
{
    return true;
}
bool ChipLayout::IsPorSequencing(std::uint16_t, std::uint16_t) const
{
    return true;
}
bool ChipLayout::IsLaserScatter(std::uint16_t, std::uint16_t) const
{
    return false;
}
bool ChipLayout::IsLaserPower0p0x(std::uint16_t, std::uint16_t) const
{
    return false;
}
bool ChipLayout::IsLaserPower0p5x(std::uint16_t, std::uint16_t) const
{
    return false;
}
bool ChipLayout::IsLaserPower1p5x(std::uint16_t, std::uint16_t) const
{
    return false;
}
bool ChipLayout::IsLaserPower2p0x(std::uint16_t, std::uint16_t) const
{
    return false;
}
bool ChipLayout::IsApertureClosed(std::uint16_t, std::uint16_t) const
{
    return false;
}
bool ChipLayout::IsApertureOpen(std::uint16_t, std::uint16_t) const
{
    return false;
}
bool ChipLayout::IsScatteringMetrology(std::uint16_t, std::uint16_t) const
{
    return false;
}

std::unique_ptr<ChipLayout> ChipLayout::Factory(const std::string& layoutName)
{
    const KnownLayout* layout = FindLayout(layoutName);
    if (!layout) Fail("ChipLayout::Factory can't produce " + layoutName, __LINE__, "Factory");
    // A new object on each call, owned by the caller.
    return layout->build();
}

ChipClass ChipLayout::GetChipClass(const std::string& layoutName)
{
    const KnownLayout* layout = FindLayout(layoutName);
    if (!layout) Fail("ChipLayout::GetChipClass can't get for " + layoutName, __LINE__, "GetChipClass");
    return layout->chipClass;
}

const std::vector<std::string>& ChipLayout::GetLayoutNames()
{
    // Filled once, on the first call, in table order.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const KnownLayout& layout : knownLayouts) list.emplace_back(layout.name);
        return list;
    }();
    return names;
}

OstrelSensorROI ChipLayout::GetSensorROI(ChipClass chipClass)
{
    switch (chipClass) {
        case ChipClass::Ostrel:
            return OstrelSensorROI(0, 0, 1144, 2048, 1, 2, 32);
        case ChipClass::Tolvek:
            return OstrelSensorROI(0, 0, 2756, 2912, 1, 1, 32);
        case ChipClass::UNKNOWN:
            Fail("ChipClass was not defined, can't determined SensorROI ", __LINE__, "GetSensorROI");
        // DONT_CARE ends here too. For a value without a name toString is empty, so the message
        // then stops after the colon.
        default:
            Fail("Unsupported ChipClass: " + chipClass.toString(), __LINE__, "GetSensorROI");
    }
}

}  // namespace Zelvor::Primary
