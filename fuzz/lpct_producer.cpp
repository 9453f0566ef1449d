// The LPCT producer from any bytes: the file is detected and, when it is a CT or LP image, all
// its rows are pulled through a pipe factory in the interleaving the first byte chooses. Broken
// rows and headers end in the module's exceptions.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <acquire/acq_pipe.h>
#include <ftd/ftd_core.h>
#include <lpct/lpct.h>
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path;
  if (path.empty()) {
    if (!__QX_INITIALIZATION_FUNCTION_LPCT_IMODULE__()) return 0;
    // The input goes to a file of the process's scratch folder, which goes at exit.
    path = qxfuzz::ScratchDir() + "/fuzz_lpct_producer";
  }
  if (size < 1) return 0;
  const bool pixel = data[0] & 1;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  try {
    FTD_TCore core;
    IOB_TImageProxy proxy;
    core.FillImageProxyFromURL(proxy, QX_TURL::FromLocalName(QX_TString(path.c_str())), 6, 7);
    const IOB_TImageTicket& ticket = proxy.GetCurrentTicket();
    if (ticket.ImageSubtype != 1 && ticket.ImageSubtype != 2) return 0;
    // Images of more than 16 million samples are passed over: the fuzzer looks for faults, not
    // for the time a large image takes.
    if (std::uint64_t{ticket.NrRows} * ticket.NrColumns > (1u << 24)) return 0;
    ACQ_TPipeFactory pipes(ticket, 1);
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
    request.interleaving = pixel ? ACQ_cPixelInterleaved : ACQ_cLineInterleaved;
    ACQ_TDataTransfer* transfer = pipes.GetPipe(pipes.CreatePixelData(request, 0, 0));
    ACQ_TBufferList* list = nullptr;
    try {
      while (transfer->GetNext(list) == 1) {
      }
    } catch (const QX_EException&) {
    }
    delete list;
  } catch (const QX_EException&) {
  }
  return 0;
}
