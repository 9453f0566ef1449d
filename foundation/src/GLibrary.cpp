/*
 * Brings the library's shared services up and down around one use count. The first successful
 * start creates the singletons and registries in a fixed order, later starts only count, and the
 * end that brings the count to zero takes them down. Other modules join through hooks, which start
 * after the built-in services and stop before them. The platform layer puts the clipboard on top
 * of the same count. The remaining functions hold small process-wide settings, such as the line
 * end mode, and format lengths in the current unit.
 */
#include "foundation/GLibrary.h"

#include "foundation/GDebugLog.h"
#include "foundation/GException.h"
#include "foundation/GFileKind.h"
#include "foundation/GIdleTime.h"
#include "foundation/GLanguage.h"
#include "foundation/GLanguageList.h"
#include "foundation/GIPC.h"
#include "foundation/GMeasureUnit.h"
#include "foundation/GPathName.h"
#include "foundation/GPlatform.h"
#include "foundation/GPlatformObjects.h"
#include "foundation/GPreferences.h"
#include "foundation/GProcessInfo.h"
#include "foundation/GProgress.h"
#include "foundation/GSignal.h"

#include <unistd.h>

#include <vector>

namespace {
// Built on first use, so a hook can be added from another file's static constructor. The vector is
// never deleted and stays valid during static destruction.
std::vector<GLibraryHook>& Hooks()
{
    static auto* h = new std::vector<GLibraryHook>();
    return *h;
}
int32_t gUseCount = 0;
bool gLineEndCR = false;
bool gLineEndLF = false;

struct UnitInfo {
    const char* name;
    double size;
};
// Sizes are points per unit: 72 / 2.54 gives the cm entry, a tenth of it the mm entry.
// SetMeasurement indexes this table with GMeasureUnit::GetCurrent, so the order has to match the
// numbers used there.
const UnitInfo kUnits[5] = {
    {"pt", 1.0}, {"p", 12.0}, {"in", 72.0}, {"cm", 28.346456692913385}, {"mm", 2.834645669291339}};

}  // namespace

bool GLibraryStart()
{
    if (gUseCount > 0) {
        ++gUseCount;
        return true;
    }
    // Both checks come before the count is raised, so a failed start leaves it at zero and needs
    // no matching GLibraryEnd.
    if (!GPlatform::IsSupportedSystem() || !GPlatformObjects::Start())
        return false;
    // Raised before the hooks run, so a hook that calls GLibraryStart itself only adds to the
    // count.
    ++gUseCount;
    GFastAllocator::GetInstance();
    GGlyphNames::Initialize();
    GSignalBase::StartRegistry();
    GAllocatorIdler::SetInstance(new GAllocatorIdler());
    GASCIIEncoding::SetInstance(new GASCIIEncoding());
    GMacRomanEncoding::SetInstance(new GMacRomanEncoding());
    GPDFDocEncoding::SetInstance(new GPDFDocEncoding());
    GUnicodeEncoding::SetInstance(new GUnicodeEncoding());
    GMacExpertEncoding::SetInstance(new GMacExpertEncoding());
    GStandardEncoding::SetInstance(new GStandardEncoding());
    GUTF8Encoding::SetInstance(new GUTF8Encoding());
    GWinAnsiEncoding::SetInstance(new GWinAnsiEncoding());
    GSetLineEndMode(true, true);
    GProgressCenter::SetInstance(new GDefaultProgressCenter());
    GDebugLog::SetInstance(new GDebugLog());  // reads its settings file
    GStringTables::Start();
    GRegisterBuiltinStrings();
    GDateTime::RegisterBuiltInTexts();
    GMeasureUnit::RegisterBuiltInTexts();
    GLanguageList::RegisterBuiltInStrings();
    GLanguageList::SetInstance(new GLanguageList());
    GPreferences::ModuleStart();
    GFileKindTable::Initialize();
    GIdleTimeManager::Create();
    GIPCName::RegisterBuiltIns();
    GIPCManager::Start();
    for (const GLibraryHook& h : Hooks())
        if (h.start)
            h.start();
    return true;
}

void GLibraryEnd()
{
    // A surplus call finds the count at zero and skips the teardown, so the count never goes
    // negative.
    if (gUseCount > 0 && --gUseCount == 0) {
        auto& hooks = Hooks();
        // Reverse order lets a hook still use whatever the hooks registered before it provide.
        for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
            if (it->stop)
                it->stop();
        GIPCManager::Stop();
        GIPCName::ClearAll();
        try {
            GPreferences::ModuleStop();
        } catch (const GException&) {
            // Saving the preferences failed; the rest of the library still stops.
        }
        GIdleTimeManager::Destroy();
        GFileKindTable::Terminate();
        GSpecialFolders::Clear();
        GAllocatorIdler::SetInstance(nullptr);
        // Pending signals reach their receivers while the language list, the
        // string tables, the debug log and the progress centre still exist.
        GSignalBase::StopRegistry();
        GLanguageList::SetInstance(nullptr);
        GStringTables::Stop();
        GClearStringFileSearch();
        GStringFileInfoCache::Clear();
        GDebugLog::SetInstance(nullptr);
        GProgressCenter::SetInstance(nullptr);
        GGlyphNames::Terminate();
        GWinAnsiEncoding::SetInstance(nullptr);
        GUTF8Encoding::SetInstance(nullptr);
        GUnicodeEncoding::SetInstance(nullptr);
        GStandardEncoding::SetInstance(nullptr);
        GPDFDocEncoding::SetInstance(nullptr);
        GMacRomanEncoding::SetInstance(nullptr);
        GMacExpertEncoding::SetInstance(nullptr);
        GASCIIEncoding::SetInstance(nullptr);
        GPlatformObjects::Stop();
        GPlatform::Terminate();
    }
    // Runs on every call, also while other users keep the library open.
    GFastAllocator::GetInstance()->Trim(-1);
}

int32_t GLibraryUseCount() { return gUseCount; }

bool GInitialize() { return GLibraryStart(); }
void GTerminate() { GLibraryEnd(); }
// The platform modules without behaviour of their own are the library's use
// count itself; the clipboard module starts last and stops first.
bool GPlatformLayerStart()
{
    if (!GInitialize())
        return false;
    // On failure the use count taken above is given back, so a caller that gets false must not
    // call GPlatformLayerStop.
    if (!GClipboardModuleStart()) {
        GTerminate();
        return false;
    }
    return true;
}

void GPlatformLayerStop()
{
    GClipboardModuleStop();
    GTerminate();
}

// A hook with the same pair of functions is kept once and not started again. Hooks stay listed
// after GLibraryEnd, so a later restart runs them too.
void GAddLibraryHook(const GLibraryHook& hook)
{
    for (const GLibraryHook& h : Hooks())
        if (h.start == hook.start && h.stop == hook.stop)
            return;
    Hooks().push_back(hook);
    // GLibraryStart has already run its hook loop by now, so a late hook is started here.
    if (gUseCount > 0 && hook.start)
        hook.start();
}

// The unit of measurement is the preference "General"/"Unit" that GMeasureUnit owns:
// storing it there also sends the unit-changed signal.
void GSetMeasurementUnit(int32_t index)
{
    // An index outside 0 to 4 stores nothing but still sends the signal.
    if (index >= 0 && index < 5)
        GMeasureUnit::SetCurrent(index);
    else
        GSendUnitChanged();
}

int32_t GGetMeasurementUnit() { return GMeasureUnit::GetCurrent(); }
const char* GGetMeasurementUnitName(int32_t index) { return kUnits[(index >= 0 && index < 5) ? index : 0].name; }
double GGetMeasurementUnitSize(int32_t index) { return kUnits[(index >= 0 && index < 5) ? index : 0].size; }

// Converts points to the current unit. Units larger than 3 points get one more decimal: 72 points
// with 2 decimals give "2.540 cm", but "25.40 mm" because a millimetre is only 2.83 points.
void GString::SetMeasurement(double points, int32_t decimals)
{
    const int32_t unit = GGetMeasurementUnit();
    double size = GGetMeasurementUnitSize(unit);
    int32_t d = decimals + (size > 3 ? 1 : 0);
    if (d < 0)
        d = 0;
    if (d > 20)
        d = 20;
    // Large enough for the longest double: 309 integer digits, sign, point, 20 decimals and the
    // unit name.
    char tmp[400];
    std::snprintf(tmp, sizeof tmp, "%.*f %s", d, points / size, GGetMeasurementUnitName(unit));
    *this = GString(tmp);
}

void GSetLineEndMode(bool cr, bool lf)
{
    gLineEndCR = cr;
    gLineEndLF = lf;
}
bool GLineEndCR() { return gLineEndCR; }
bool GLineEndLF() { return gLineEndLF; }

int32_t GGetProcessId() { return int32_t(getpid()); }
