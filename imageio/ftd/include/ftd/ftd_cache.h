// Detection results kept in the metadata of the image file ("FTD_CACHE_IT", "FTD_CACHE_PRI",
// "FTD_CACHE_SEC") and read back instead of running the plug-ins again.
#pragma once

#include <iobase/iob_image_ticket.h>

// 0 no caching, 1 the page-description formats, 2 those and the common image formats, 3 (the
// default) every format; from FTD_CACHE_STRATEGY when it is set, else from the configuration
// store's "/Resources/Modules/FTD/Strategy" (an unsigned 32-bit number); read once per process.
QX_TInt32 FTD_CacheStrategy();
bool FTD_CacheIsCacheable(const IOB_TImageProxy& proxy, QX_TInt32 strategy);
// True when the proxy now holds the cached tickets; otherwise the proxy is unchanged and an
// unusable record has been removed.
bool FTD_CacheRead(const QX_TURL& url, IOB_TImageProxy& proxy, QX_TInt32 imageTypes);
// Stores the proxy's tickets; never raises, and never writes beside a file whose folder (or,
// with extended attributes, the file itself) is not writable by its permissions.
void FTD_CacheWrite(const IOB_TImageProxy& proxy, QX_TInt32 imageTypes, QX_TInt32 strategy);
// For tests: read the strategy again on the next call.
void FTD_ResetCacheStrategyForTesting();
