// Packed magic entries as stored in the configuration store: reading either gives an entry or
// refuses the input, within bounded depth and without reading past the input; a read entry
// matches a head without reading past it.
#include <cstdint>
#include <memory>
#include <string>

#include <ftd/ftd_magic.h>

#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tlist.h>

#include "fuzz_util.h"

namespace {

void MakeSeeds(const std::string& dir) {
  auto entry = std::make_unique<FTD_TTrue>();
  FTD_TMatch* tail = entry.get();
  for (const char* t : {"[0]=37", "[1]&0xDF!=33", "?0=%PDF", "?*4L4=x", "FileFormat=PDF"})
    tail = tail->SetNext(FTD_ParseMagicTerm(t));
  QX_TPackage p;
  p.PackObject(*entry);
  p.Flush();
  qxfuzz::WriteFile(dir + "/pdf", p.GetData(), p.GetSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qxfuzz::MakeSeedsWhenAsked(&MakeSeeds);
  static const bool registered = FTD_TTrue::ClassDescriptor() && FTD_TEqual::ClassDescriptor() &&
                                 FTD_TLess::ClassDescriptor() && FTD_TMore::ClassDescriptor() &&
                                 FTD_TNot::ClassDescriptor() && FTD_TSearch::ClassDescriptor() &&
                                 FTD_TSet::ClassDescriptor() && FTD_TMatch::ClassDescriptor();
  (void)registered;
  if (size > (1u << 20)) return 0;
  try {
    QX_TPackage package(data, static_cast<QX_TUInt32>(size));
    std::unique_ptr<QX_IPackable> object(package.GetObject(false));
    auto* term = dynamic_cast<FTD_TMatch*>(object.get());
    if (!term) return 0;
    static const char head[] = "%PDF-1.4 0123456789";
    IOB_TMemoryRef buffer(sizeof head - 1, head);
    IOB_TImageTicket ticket;
    ticket.FillLevel = 1;
    ticket.ExtendedInfoDict = std::make_unique<QX_TDict>();
    ticket.ExtendedInfoDict->Set("ftd_plugins", QX_TAny(static_cast<const QX_IPackable&>(QX_TList())));
    bool named = false;
    term->Match(QX_TString(), buffer, ticket, named, 2, 0);
  } catch (const QX_EException&) {
  }
  return 0;
}
