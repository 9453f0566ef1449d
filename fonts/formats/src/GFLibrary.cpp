// Start-up and shut-down of the font library.
#include "fontformats/GFLibrary.h"

#include "fontformats/GFBuiltinEncodings.h"
#include "fontformats/GFEmbedding.h"
#include "fontformats/GFException.h"
#include "fontformats/GFOpener.h"

#include "foundation/GLibrary.h"

namespace {
// Counts its users so that the first GFInitialize sets the library up and the GFTerminate that
// brings the count back to zero takes it down, with the platform layer started first and stopped
// last, while a GFTerminate at zero does nothing.
int32_t gUseCount = 0;
}

void GFInitialize()
{
    if (gUseCount++ != 0)
        return;
    GPlatformLayerStart();
    GFRegisterMessages();
    GFSetSymbolEncoding(new GFEncodingBaseSymbol());
    GFSetZapfDingbatsEncoding(new GFEncodingBaseZapfDingbats());
    GFSetRestrictedFamilies(new GFRestrictedFamilies());
    GFMakeMacRomanTTEncoding();
}

void GFTerminate()
{
    if (gUseCount == 0)
        return;
    if (--gUseCount != 0)
        return;
    GFReleaseMacRomanTTEncoding();
    GFSetRestrictedFamilies(nullptr);
    GFSetZapfDingbatsEncoding(nullptr);
    GFSetSymbolEncoding(nullptr);
    GFParsedStreamOpener::ReleaseInstance();
    GPlatformLayerStop();
}

int32_t GFGetUseCount() { return gUseCount; }
