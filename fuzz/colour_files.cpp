// Colour files of the colour database. The first byte picks the reader, the rest is the data:
//   0 CIO colour file (TColourFile::ReadCIO), 1 CSV colour list (cdb_read_csv), 2 colour text
//   block of ink streams (cdbi_color_new5), 3 general file of a classic colour group (opened,
//   listed, a colour added and the database closed), 4 recipe stream (idb_rec_read).
// Properties: a text block that reads is written again and must read back to the same
// colour; a CIO file that reads holds as many colours as it announces; a classic group whose
// general file is refused is left on disk as it was.
//
// The colour database is a copy of the committed data tree (QXFUZZ_CMS_DATA, or the tree of
// this checkout) in a per-process scratch folder, opened once.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <reuse/reuse_error.h>

#include "cdb_cofi.h"
#include "cdbi.h"
#include "cms_tree.h"
#include "fuzz_util.h"
#include "idb_rec.h"
#include "tlibrary.h"

namespace {

enum Mode : int { kCio, kCsv, kTextBlock, kGeneralFile, kRecipe, kModes };

using qxfuzz::Check;

using Env = qxfuzz::CmsTree;
Env& TheEnv() { return qxfuzz::TheCmsTree(); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void TextBlock(const uint8_t* data, size_t size) {
  Env& env = TheEnv();
  int32_t length = 0;
  CDB_COLOR c = cdbi_color_new5(env.library, reinterpret_cast<const char*>(data), size, &length);
  if (!c) return;
  Check(length > 0 && size_t(length) <= size, "length read within the block");
  char block[CDB_COLOR_TEXT_MAX];
  int32_t written = 0;
  if (cdb_color_to_text(c, block, &written) == 0) {
    Check(written <= CDB_COLOR_TEXT_MAX, "text block within its limit");
    int32_t again = 0;
    CDB_COLOR back = cdbi_color_new5(env.library, block, size_t(written), &again);
    Check(back != nullptr && again == written, "written text block reads back");
    if (back) {
      Check(std::strcmp((*back)->colour_name, (*c)->colour_name) == 0, "same name");
      Check(std::strcmp((*back)->proc_name, (*c)->proc_name) == 0, "same process");
    }
    cdb_color_free(back);
  }
  cdb_color_free(c);
}

void GeneralFile(const uint8_t* data, size_t size) {
  Env& env = TheEnv();
  // A fresh classic database with one group whose general file is the input.
  static int round = 0;
  const std::string folder = "fuzzcdb" + std::to_string(round++ % 4);
  const std::string dir = env.root + "/w/" + folder;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  CDB_DATA* cdb = cdb_data_new(env.library, folder.c_str());
  if (!cdb) return;
  if (cdbi_gr_add_group(cdb->groups.get(), "g", 1, 1, 5, 5, 0, 0, -1, "w", "", 0) != 0 || cdbi_close(cdb) != 0) {
    cdb_data_release(cdb);
    return;
  }
  cdb_data_release(cdb);
  const std::string gen = dir + "/cdb_g_gen.res";
  {
    std::ofstream out(gen, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  const std::string before = ReadAll(gen);
  cdb = cdb_data_new(env.library, folder.c_str());
  if (!cdb) return;
  const bool usable = cdbi_open_gen_file(cdb, "g") != nullptr;
  int32_t mode = 0, column = 0, row = 0;
  double values[36];
  for (int i = 0; i < 64 && cdbi_gr_list_group(cdb, &mode, "g", "lab", 50, nullptr, values, &column, &row); ++i) {
  }
  const double lab[36] = {50, 10, -10};
  cdbi_add_colour_values(cdb, "g", "fuzz", "lab", 1, lab, 0, 0);
  cdbi_close(cdb);
  cdb_data_release(cdb);
  if (!usable) Check(ReadAll(gen) == before, "a refused general file is left as it was");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int mode = data[0] % kModes;
  ++data;
  --size;
  switch (mode) {
    case kCio: {
      const std::string path = qxfuzz::WriteInput("input.cio", data, size);
      TColourFile f(TheEnv().library.get());
      if (f.ReadCIO(path.c_str()) == 0)
        Check(f.colours.size() == size_t(f.number_of_colours), "as many colours as announced");
      break;
    }
    case kCsv: {
      const std::string path = qxfuzz::WriteInput("input.csv", data, size);
      std::vector<CDB_CSV_RECORD> records;
      if (cdb_read_csv(path.c_str(), &records) != 0) Check(records.empty(), "no records after an error");
      break;
    }
    case kTextBlock:
      TextBlock(data, size);
      break;
    case kGeneralFile:
      GeneralFile(data, size);
      break;
    case kRecipe: {
      std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
      TRecipe* r = nullptr;
      idb_rec_read(TheEnv().library.get(), in, &r);
      delete r;
      break;
    }
  }
  return 0;
}
