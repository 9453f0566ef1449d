// Image tickets from packed bytes (even first byte) or typed text (odd first byte). Damaged
// input ends in a QX_EException; a ticket that was read packs, reads back and compares equal.
#include <cstdint>
#include <memory>
#include <string>

#include <iobase/iob_image_ticket.h>
#include <iobase/iob_module.h>
#include <iobase/iob_typedefs.h>

#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_thumanreadablestream.h>

#include "fuzz_util.h"

namespace {

std::string Packed(const IOB_TImageTicket& t) {
  QX_TPackage p;
  p.PackObject(t);
  return std::string(reinterpret_cast<const char*>(p.GetData()), p.GetSize());
}

std::string Text(const IOB_TImageTicket& t) {
  QX_TMemoryStream m;
  QX_THumanReadableStream s(&m);
  s.WriteHumanReadable(t);
  s.Flush();
  return std::string(reinterpret_cast<const char*>(m.GetData()), m.GetSize());
}

// The level decides which optional parts are filled: the info Dict from 5 up, the external
// references from 6 up. Below 5 both stay null.
IOB_TImageTicket Sample(QX_TInt32 level) {
  IOB_TImageTicket t;
  t.FillLevel = level;
  t.CreatorId = QX_TString("TIFF_TFTD");
  t.File = QX_TURL("file:///jobs/a.tif");
  t.FileFormat = QX_TString("TIFF");
  t.ChannelEncoding = 11;
  t.NrRows = 10;
  if (level >= 5) {
    t.ExtendedInfoDict = std::make_unique<QX_TDict>();
    t.ExtendedInfoDict->Set("BitsPerPlane", QX_TAny(QX_TInt8(8)));
  }
  if (level >= 6) {
    t.ExternalRefs = std::make_unique<QX_TList>();
    t.ExternalRefs->Append(QX_TAny(static_cast<const QX_IPackable&>(IOB_TReference(QX_TURL("file:///p.eps"), 1, 2, 3))));
  }
  return t;
}

void MakeSeeds(const std::string& dir) {
  // The byte given to WriteSeed matches the parity test in the entry function, 0 for packed and 1
  // for text. Of these levels only 6 fills the optional parts.
  for (QX_TInt32 level : {0, 1, 4, 6}) {
    qxfuzz::WriteSeed(dir, ("packed" + std::to_string(level)).c_str(), 0, Packed(Sample(level)));
    qxfuzz::WriteSeed(dir, ("text" + std::to_string(level)).c_str(), 1, Text(Sample(level)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = __QX_INITIALIZATION_FUNCTION_IOBASE__();
  qxfuzz::MakeSeedsWhenAsked(&MakeSeeds);
  if (!ready || size < 1) return 0;
  IOB_TImageTicket ticket;
  try {
    // The first byte is only the selector, so an input of one byte gives an empty stream.
    QX_TMemoryStream memory(data + 1, static_cast<QX_TUInt32>(size - 1));
    if (data[0] % 2 == 0) {
      QX_TDataStream stream(&memory);
      stream.UnpackObject(ticket);
    } else {
      QX_THumanReadableStream stream(&memory);
      stream.ReadHumanReadable(ticket);
    }
  } catch (const QX_EException&) {
    // Damaged input ends here. Everything after this point is outside the try, so an exception
    // while repacking a ticket that was read is a failure.
    return 0;
  }
  // Tickets read from text go through the packed form here as well; the rewind puts the package
  // back at its start before it is unpacked.
  QX_TPackage package;
  package.PackObject(ticket);
  package.Rewind();
  IOB_TImageTicket back;
  package.UnpackObject(back);
  // A value differs from itself only when it is NaN. A ticket whose VResolution was read as NaN
  // may therefore compare unequal to its copy without failing the check; if none of the eight
  // numbers is NaN, the copy must be equal.
  qxfuzz::Check(ticket.IsEqual(back) || ticket.VResolution != ticket.VResolution || ticket.HResolution != ticket.HResolution ||
                    ticket.VRealSize != ticket.VRealSize || ticket.HRealSize != ticket.HRealSize ||
                    ticket.MarginTop != ticket.MarginTop || ticket.MarginLeft != ticket.MarginLeft ||
                    ticket.MarginBottom != ticket.MarginBottom || ticket.MarginRight != ticket.MarginRight,
                "a ticket read packs and reads back equal");
  return 0;
}
