// Magic tables: the input is a row of term texts, one per line, then an empty line and a file
// head. Parsing either builds an entry or refuses the row; matching never reads outside the
// head. The entry's packed form must read back equal.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <ftd/ftd_magic.h>

#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tlist.h>

#include "fuzz_util.h"

namespace {

void MakeSeeds(const std::string& dir) {
  const std::string tiff = "[0]=73\n[1]=73\n[2]=42\n[3]=0\nftd_plugin=TIFF_TFTD\nFileFormat=TIFF\n\nII*\0\x08\0\0\0";
  qxfuzz::WriteFile(dir + "/tiff", tiff.data(), tiff.size());
  const std::string search = "[0]=37\n[56]!=120\n?*4L4=EPSF\n?0=%!PS\nFillLevel=FileType\n\n%!PS-Adobe-3.0 EPSF-3.0\n";
  qxfuzz::WriteFile(dir + "/search", search.data(), search.size());
  const std::string mask = "[3]&0x0F>=2\n[1]<=9\nNrInks=200\nftd_plugin=FTD_TMagic=EPS\n\nab\x09\x72xyz";
  qxfuzz::WriteFile(dir + "/mask", mask.data(), mask.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qxfuzz::MakeSeedsWhenAsked(&MakeSeeds);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find("\n\n");
  const std::string rows = input.substr(0, split);
  // The head in a buffer of exactly its size, so the sanitizer sees any read past it.
  std::vector<char> head(split == std::string::npos ? input.begin() : input.begin() + static_cast<long>(split) + 2,
                         input.end());
  std::vector<std::string> terms;
  for (std::size_t at = 0; at <= rows.size();) {
    std::size_t nl = rows.find('\n', at);
    if (nl == std::string::npos) nl = rows.size();
    terms.push_back(rows.substr(at, nl - at));
    at = nl + 1;
  }
  auto entry = std::make_unique<FTD_TTrue>();
  try {
    FTD_TMatch* tail = entry.get();
    for (const std::string& t : terms) tail = tail->SetNext(FTD_ParseMagicTerm(t.c_str()));
  } catch (const QX_EException&) {
    return 0;
  }
  try {
    IOB_TImageTicket ticket;
    ticket.FillLevel = 1;
    ticket.ExtendedInfoDict = std::make_unique<QX_TDict>();
    ticket.ExtendedInfoDict->Set("ftd_plugins", QX_TAny(static_cast<const QX_IPackable&>(QX_TList())));
    if (!head.empty()) {
      IOB_TMemoryRef buffer(static_cast<QX_TUInt32>(head.size()), head.data());
      bool named = false;
      entry->Match(QX_TString(), buffer, ticket, named, 2, 0);
    }
  } catch (const QX_EException&) {
  }
  QX_TPackage package;
  package.PackObject(*entry);
  package.Flush();
  package.Rewind();
  std::unique_ptr<QX_IPackable> back(package.GetObject(false));
  qxfuzz::Check(back && back->IsEqual(*entry), "packed entry reads back equal");
  return 0;
}
