// DCS masters from any bytes: detected through the detection core with the DCS module registered
// (the plate comments, plates inside the master and beside it, the plate checks), and when
// the ticket names the producer and the image is small, every line read through the pipe. A
// file that is not recognised or whose data are damaged raises; nothing reads outside it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <acquire/acq_pipe.h>
#include <dcs/dcs.h>
#include <ftd/ftd_core.h>

#include "colour_database.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qxfuzz::StartColourDatabase();  // the readers start colour management
  static std::string path;
  if (path.empty()) {
    if (!__QX_INITIALIZATION_FUNCTION_DCS_IMODULE__()) return 0;
    // The input goes to a file of the process's scratch folder, which goes at exit.
    path = qxfuzz::ScratchDir() + "/fuzz_dcs_master";
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  const QX_TURL url = QX_TURL::FromLocalName(QX_TString(path.c_str()));
  for (QX_TInt32 level : {2, 3, 4, 6}) {
    try {
      FTD_TCore core;
      IOB_TImageProxy proxy;
      core.FillImageProxyFromURL(proxy, url, level, 0x7F);
      const IOB_TImageTicket* t = proxy.GetTicket(0);
      if (level < 6 || !t || t->ImageProcessor.IsEmpty()) continue;
      if (std::uint64_t{t->NrRows} * t->NrColumns * (t->NrInks + 1) > (1u << 22)) continue;
      ACQ_TPipeFactory pipes(url, 1);
      ACQ_ProducerRequest request;
      ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
      ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 1, 0));
      ACQ_TBufferList* list = nullptr;
      try {
        while (transfer->GetNext(list)) {
        }
      } catch (...) {
        delete list;
        throw;
      }
      delete list;
    } catch (const QX_EException&) {
    }
  }
  return 0;
}
