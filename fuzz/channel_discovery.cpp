// Channel discovery's direct readers from any bytes: the input read as a DCS master's head (its
// plate comments) and as a native CT file (header, text directory, name text and ink table).
// Nothing reads outside the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rasterart/trelvo_discovery.h"
#include "zrw_aiplugin.h"

#include "colour_database.h"

// The plug-in hooks the framework's entry asks of every module.
ZRW_AIPlugin* ZRW_CreatePlugin(SPMessageData*) { return nullptr; }
const char* ZRW_GetPluginDisplayName() { return "channel_discovery fuzzer"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qxfuzz::StartColourDatabase();  // the readers start colour management
  std::vector<std::string> plates;
  ReadPlateFileNames(data, size < 2048 ? size : 2048, &plates);
  CTChannelNameReader reader;
  reader.ReadBytes(data, size);
  return 0;
}
