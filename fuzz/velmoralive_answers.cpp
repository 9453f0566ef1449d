// Answers of the colour-standards service as the cloud client reads them: the error code and
// text, the XML parse with the palette walk, and the unpacking of a library file.
#include <cstdint>
#include <string>

#include "VelmoraLiveConnectAPI.h"
#include "VelmoraLiveLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string answer(reinterpret_cast<const char*>(data), size);
  std::string text;
  VelmoraLive_GetErrorCode(answer, &text);
  {
    VelmoraLive::AnswerDocument doc(answer);
    if (xercesc::DOMElement* root = doc.Root()) {
      xercesc::DOMNodeList* palettes = root->getElementsByTagName(u"Palette");
      for (XMLSize_t i = 0; palettes && i < palettes->getLength() && i < 1000; ++i) {
        std::string value;
        int32_t number = 0;
        for (const char* child : {"Status", "Name", "PaletteOID", "LibraryRevisionNumber"})
          if (VelmoraLive::ElementText(CFind(child, palettes->item(i)), value)) VelmoraLive::ReadDecimal(value, number);
      }
      VelmoraLive::ElementText(CFind("FileURL", root), text);
    }
  }
  std::string unpacked;
  VelmoraLive_GunzipString(answer, unpacked);
  return 0;
}
