// The plug-in hooks the framework's entry asks of every module; the raster art's tests run
// inside the in-process host without a plug-in object of their own.
#include "zrw_aiplugin.h"

ZRW_AIPlugin* ZRW_CreatePlugin(SPMessageData*) { return nullptr; }
const char* ZRW_GetPluginDisplayName() { return "odlairast tests"; }
