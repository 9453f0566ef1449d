// PDF documents from any bytes through the PDF module's scan and detection context: every
// image index is described until the context answers that there is none; a password parameter
// (first byte odd) takes the retry path. After a scan that succeeds, page ranges stay within the pages and name only
// inks the document lists; previews name pages of the document.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <iobase/iob_buffer.h>
#include <pdf/pdf_ftd_context.h>

#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string path;
  if (path.empty()) {
    // The PDF library starts from a data tree with its resource folders.
    // Below the process's scratch folder, which goes at exit.
    const std::string data = qxfuzz::ScratchDir() + "/data";
    mkdir(data.c_str(), 0700);
    for (const char* sub : {"/pdf", "/pdf/pdflib", "/pdf/pdflib/Resource", "/pdf/pdflib/Resource/Cmap",
                            "/pdf/pdflib/Resource/Font", "/pdf/pdflib/Resource/Unicode", "/tmp"})
      mkdir((data + sub).c_str(), 0700);
    setenv("QX_DAT", data.c_str(), 1);
    setenv("QX_TMP", (data + "/tmp").c_str(), 1);
    if (!__QX_INITIALIZATION_FUNCTION_PDF_IMODULE__()) return 0;
    path = qxfuzz::ScratchDir() + "/fuzz_pdf_scan";
  }
  if (size < 1) return 0;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  QX_TURL url = QX_TURL::FromLocalName(QX_TString(path.c_str()));
  if (data[0] & 1) url.SetParameter(QX_TString("password"), QX_TString("user"));
  static PDF_TContextFTD plugin(QX_TString("PDF_TFTD"));
  static const std::uint8_t kHead[16] = {'%', 'P', 'D', 'F'};
  IOB_TMemoryBuffer head(kHead, 16, 0);
  const QX_TInt32 level = (data[0] & 2) ? IOB_TImageTicket::kBasicInfo : IOB_TImageTicket::kFullInfo;
  PDF_TContextPlugin context(&plugin, url, head, level, 0x7F, QX_TList());
  bool scanned = false;
  for (QX_TInt32 i = 0; i < 64; ++i) {
    IOB_TImageTicket ticket;
    const QX_TInt32 r = context.ImageInfo(ticket, i);
    if (i == 0) scanned = r == 0 || r == 7;
    if (r != 0 && r != 7) break;
  }
  if (!scanned) return 0;  // a failed scan describes nothing
  const std::int32_t pages = context.PageCount();
  const auto inks = static_cast<std::int32_t>(context.DocumentInks().size());
  std::int32_t next = 0;
  for (const PDF_TPageRange& range : context.PageRanges()) {
    if (range.first != next || range.last < range.first || range.last >= pages) std::abort();
    next = range.last + 1;
    for (std::size_t k = 0; k < range.inks.size(); ++k)
      if (range.inks[k] < 1 || range.inks[k] > inks || (k > 0 && range.inks[k] <= range.inks[k - 1])) std::abort();
  }
  for (const auto& p : context.Previews())
    if (p->page < 0 || p->page >= pages) std::abort();
  if (static_cast<std::int32_t>(context.PageNumbers().size()) != (pages > 0 ? pages : 0)) std::abort();
  return 0;
}
