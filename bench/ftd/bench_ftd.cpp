// Detection of heads of 4 KB: the magic-table plug-in over the tables of the common image
// formats against libmagic's magic_buffer (MIME type) on the same heads.
#include <ftd/ftd_magic.h>
#include <ftd/ftd_module.h>

#include <benchmark/benchmark.h>
#include <magic.h>

#include <QXTypes/qx_tlist.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ftd_test_tables.h"

namespace {

const std::vector<std::string>& Heads() {
  static const std::vector<std::string> heads = [] {
    std::vector<std::string> out;
    for (const char* dir : {"/usr/lib/python3/dist-packages/skimage/data", "/usr/share/doc"}) {
      std::error_code ec;
      for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
           !ec && it != std::filesystem::recursive_directory_iterator() && out.size() < 64; it.increment(ec)) {
        const std::string ext = it->path().extension().string();
        if (ext != ".tif" && ext != ".png" && ext != ".jpg" && ext != ".pdf") continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string head(4096, '\0');
        in.read(head.data(), 4096);
        head.resize(static_cast<std::size_t>(in.gcount()));
        if (!head.empty()) out.push_back(head);
      }
    }
    return out;
  }();
  return heads;
}

void Magic(benchmark::State& state) {
  __QX_INITIALIZATION_FUNCTION_FTD__();
  ftdtest::RegisterImageTables();
  FTD_TMagic magic({QX_TString("TIFF"), QX_TString("JFIF"), QX_TString("PNG"), QX_TString("PDF"), QX_TString("EPS"),
                    QX_TString("PSD")});
  const auto& heads = Heads();
  // The ticket carries the plug-in queue with the pair the plug-in is called under, as in a
  // detection.
  QX_TList pair;
  pair.Append(QX_TAny(QX_TString("FTD_TMagic")));
  pair.Append(QX_TAny(QX_TString()));
  const QX_TAny queue(static_cast<const QX_IPackable&>(pair));
  for (auto _ : state) {
    for (const std::string& h : heads) {
      IOB_TMemoryRef buffer(static_cast<QX_TUInt32>(h.size()), h.data());
      IOB_TImageTicket ticket;
      ticket.FillLevel = IOB_TImageTicket::kFileAssigned;
      ticket.ExtendedInfoDict = std::make_unique<QX_TDict>();
      ticket.ExtendedInfoDict->Set("ftd_plugins", queue);
      benchmark::DoNotOptimize(magic.ImageInfo(buffer, ticket, IOB_TImageTicket::kFileType, 0));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * heads.size()));
}
BENCHMARK(Magic);

void Libmagic(benchmark::State& state) {
  magic_t cookie = magic_open(MAGIC_MIME_TYPE);
  magic_load(cookie, nullptr);
  const auto& heads = Heads();
  for (auto _ : state)
    for (const std::string& h : heads) benchmark::DoNotOptimize(magic_buffer(cookie, h.data(), h.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * heads.size()));
  magic_close(cookie);
}
BENCHMARK(Libmagic);

}  // namespace
