// PDF files from any bytes through the document-information reader: the information, the
// separations preview and the thumbnail of a page (the first byte chooses the page). A record
// that is valid keeps its tables inside its pages and inks.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pdfinfo.h"
#include "pdflib/pdflib_start.h"

namespace {

void CheckTables(const PDFINFO_DocInfo& info) {
  if (!info.valid) return;
  if (info.pageCount < 0 || info.inkCount < 0 || info.inkCount > (1 << 20)) std::abort();
  if (info.pageCount > 0 && !info.pageNumbers && info.kind == PDFINFO_KIND_PDF && !info.metadataFlagA) std::abort();
  if (info.pageNumbers && info.kind == PDFINFO_KIND_PDF && !info.metadataFlagA)
    for (std::int32_t i = 1; i < info.pageCount; ++i)
      if (info.pageNumbers[i] < info.pageNumbers[i - 1]) std::abort();  // numbers never go down
  for (std::int32_t p = 0; p < info.pageCount && info.pageInks && !info.metadataFlagA; ++p) {
    PAGERANGE_ENTRY* e = PAGELIST_find(info.pageInks, p);
    if (!e) {
      std::fprintf(stderr, "page %d of %d has no ink entry; inks %d\n", p, info.pageCount, info.inkCount);
      std::abort();  // every page of a read document has its inks
    }
    for (int k = 0; e->inks && k < DA_count(e->inks); ++k) {
      const std::int32_t n = *static_cast<std::int32_t*>(DA_at(e->inks, k));
      if (n < 1 || n > info.inkCount) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string path;
  if (path.empty()) {
    // The PDF library starts from a data tree with its resource folders.
    char root[] = "/tmp/fuzz_pdf_docinfo_data_XXXXXX";
    if (!mkdtemp(root)) return 0;
    const std::string dir = root;
    for (const char* sub : {"/pdf", "/pdf/pdflib", "/pdf/pdflib/Resource", "/pdf/pdflib/Resource/Cmap",
                            "/pdf/pdflib/Resource/Font", "/pdf/pdflib/Resource/Unicode"})
      mkdir((dir + sub).c_str(), 0700);
    setenv("QX_DAT", dir.c_str(), 1);
    if (PDFLIB_Start()) return 0;
    PDFINFO_Init();
    char name[] = "/tmp/fuzz_pdf_docinfo_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return 0;
    close(fd);
    path = name;
  }
  if (size < 1) return 0;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  const std::int32_t page = data[0] & 7;
  PDFINFO_DocInfo info{};
  PDFINFO_Preview preview{};
  PDFINFO_Thumbnail thumbnail{};
  PDFINFO_ReadFile(path.c_str(), page, &info, nullptr, nullptr);
  CheckTables(info);
  PDFINFO_ClearDocInfo(&info);
  PDFINFO_ReadFile(path.c_str(), page, nullptr, &preview, &thumbnail);
  if (preview.valid && (!preview.pixels || preview.channels < 1 || preview.channels > kPDFINFO_MaxChannels))
    std::abort();
  if (thumbnail.valid && (!thumbnail.pixels || (thumbnail.format != 1 && thumbnail.format != 3))) std::abort();
  PDFINFO_ClearPreview(&preview);
  PDFINFO_ClearThumbnail(&thumbnail);
  std::int32_t count = 0;
  PDFINFO_CountAnnotations(path.c_str(), &count);
  return 0;
}
