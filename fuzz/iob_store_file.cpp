// Configuration store files: the input is the file IOB_USE_CFS names; the store made from it
// is always usable (a damaged file gives an empty store).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <iobase/iob_cfswrap.h>
#include <iobase/iob_module.h>

#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_thumanreadablestream.h>

#include "fuzz_util.h"

namespace {

// Gives one seed for each form of store file, a packed tree and a Dict as readable text.
void MakeSeeds(const std::string& dir) {
  QX_TTree tree;
  tree.LookupCreate(QX_TString("Resources/Modules/FTD/Magic")) = QX_TAny(QX_TString("0 string II*"));
  QX_TPackage p;
  p.PackObject(tree);
  qxfuzz::WriteFile(dir + "/tree_packed", p.GetData(), p.GetSize());
  QX_TMemoryStream m;
  QX_THumanReadableStream s(&m);
  QX_TDict table;
  table.Set("FTD_TPlugin", QX_TAny(static_cast<const QX_IPackable&>(QX_TDict())));
  s.WriteHumanReadable(table);
  s.Flush();
  qxfuzz::WriteFile(dir + "/dict_text", m.GetData(), m.GetSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = __QX_INITIALIZATION_FUNCTION_IOBASE__();
  qxfuzz::MakeSeedsWhenAsked(&MakeSeeds);
  if (!ready) return 0;
  const std::string path = qxfuzz::WriteInput("store.cfs", data, size);
  // The order matters: the variable must name the new file before the reset, and the reset must
  // come before IOB_CfsWrap, so that the store is made from this input and not kept from the last
  // one.
  setenv("IOB_USE_CFS", path.c_str(), 1);
  IOB_ResetCfsForTesting();
  IOB_ICfs* store = IOB_CfsWrap();
  qxfuzz::Check(store != nullptr, "the store is always made");
  // Stands outside the try, so an exception while listing the root counts as a failure, while the
  // lookup of a single path may throw.
  std::unique_ptr<QX_TList> keys(store->KeysAt(QX_TString("/")));
  try {
    store->Get(QX_TString("/Resources/Modules/IOB/DynamicLoading"));
  } catch (const QX_EException&) {
  }
  return 0;
}
