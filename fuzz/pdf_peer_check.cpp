#include "pdf_peer_check.h"

#include <exception>
#include <vector>

#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>

namespace qxfuzz {

bool PeerFindsDamage(const std::uint8_t* data, std::size_t size) {
  QPDF q;
  q.setSuppressWarnings(true);
  q.setAttemptRecovery(false);
  try {
    q.processMemoryFile("input", reinterpret_cast<const char*>(data), size);
    std::size_t objects = 0;
    for (const auto& [og, entry] : q.getXRefTable())
      if ((entry.getType() == 1 || entry.getType() == 2) && ++objects <= 100000) q.getObjectByObjGen(og).isNull();
    for (QPDFObjectHandle page : q.getAllPages()) {
      QPDFObjectHandle contents = page.getKey("/Contents");
      std::vector<QPDFObjectHandle> parts =
          contents.isArray() ? contents.getArrayAsVector() : std::vector<QPDFObjectHandle>{contents};
      for (QPDFObjectHandle part : parts) {
        if (!part.isStream()) continue;
        Pl_Discard discard;
        bool filtered = false;
        if (!part.pipeStreamData(&discard, &filtered, 0, qpdf_dl_generalized, true)) return true;
      }
    }
  } catch (const std::exception&) {
    return true;
  }
  return q.anyWarnings();
}

}  // namespace qxfuzz
