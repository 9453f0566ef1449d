// PDF files from any bytes through the document-information reader: the information, the
// separations preview and the thumbnail of a page (the first byte chooses the page). A record
// that is valid keeps its tables inside its pages and inks.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_util.h"
#include "pdfinfo.h"
#include "pdflib/pdflib_start.h"

namespace {

void CheckTables(const PDFINFO_DocInfo& info) {
  if (!info.valid) return;
  qxfuzz::Check(info.pageCount >= 0 && info.inkCount >= 0 && info.inkCount <= (1 << 20), "counts in range");
  // The rest holds for documents read from their page tree (not from the job metadata).
  if (info.kind != PDFINFO_KIND_PDF || info.metadataFlagA) return;
  qxfuzz::Check(info.pageCount == 0 || info.pageNumbers, "page numbers for every page");
  for (std::int32_t i = 1; info.pageNumbers && i < info.pageCount; ++i)
    qxfuzz::Check(info.pageNumbers[i] >= info.pageNumbers[i - 1], "page numbers never go down");
  for (std::int32_t p = 0; p < info.pageCount && info.pageInks; ++p) {
    PAGERANGE_ENTRY* e = PAGELIST_find(info.pageInks, p);
    qxfuzz::Check(e != nullptr, "every page has its page-ink entry");
    for (int k = 0; e->inks && k < DA_count(e->inks); ++k) {
      const std::int32_t n = *static_cast<std::int32_t*>(DA_at(e->inks, k));
      qxfuzz::Check(n >= 1 && n <= info.inkCount, "page inks name listed inks");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = [] {
    // The PDF library starts from a data tree with its resource folders.
    const std::string root = qxfuzz::ScratchDir() + "/data";
    for (const char* sub : {"", "/pdf", "/pdf/pdflib", "/pdf/pdflib/Resource", "/pdf/pdflib/Resource/Cmap",
                            "/pdf/pdflib/Resource/Font", "/pdf/pdflib/Resource/Unicode"})
      mkdir((root + sub).c_str(), 0700);
    setenv("QX_DAT", root.c_str(), 1);
    if (PDFLIB_Start()) return false;
    PDFINFO_Init();
    return true;
  }();
  if (!started || size < 1) return 0;
  const std::string path = qxfuzz::WriteInput("input.pdf", data + 1, size - 1);
  const std::int32_t page = data[0] & 7;
  PDFINFO_DocInfo info{};
  PDFINFO_Preview preview{};
  PDFINFO_Thumbnail thumbnail{};
  PDFINFO_ReadFile(path.c_str(), page, &info, nullptr, nullptr);
  CheckTables(info);
  PDFINFO_ClearDocInfo(&info);
  PDFINFO_ReadFile(path.c_str(), page, nullptr, &preview, &thumbnail);
  qxfuzz::Check(!preview.valid || (preview.pixels && preview.channels >= 1 && preview.channels <= kPDFINFO_MaxChannels),
                "a valid preview has pixels and 1 to 64 channels");
  qxfuzz::Check(!thumbnail.valid || (thumbnail.pixels && (thumbnail.format == 1 || thumbnail.format == 3)),
                "a valid thumbnail has grey or RGB pixels");
  PDFINFO_ClearPreview(&preview);
  PDFINFO_ClearThumbnail(&thumbnail);
  std::int32_t count = 0;
  PDFINFO_CountAnnotations(path.c_str(), &count);
  return 0;
}
