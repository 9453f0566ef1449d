// The CT consumer: pixel images as CT or LP images, pixel masks as CT images, line-work masks
// as LC images, one file, an image table at the end.
#include "ctconsumer/acq_ct_consumer.h"

#include <acqfilters/acqf_filters.h>
#include <ftd/ftd_module.h>
#include <acquire/acq_module_classes.h>
#include <ioglue/iog_classes.h>
#include <ioglue/iog_exceptions.h>
#include <iobase/iob_image_ticket.h>
#include <iobase/iob_cfswrap.h>
#include <iobase/iob_module.h>
#include <iobase/iob_utils.h>
#include <reuse/lwq_messages.h>

#include <QXTypes/qx_module.h>

#include "libgro/gro_spottable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <tcms_base.h>
#include <tidb_base.h>

#include "ctconsumer/ink_names.h"
#include "model/ink.h"
#include "tools/krnexit.h"
#include "libgro/ctlp_lines.h"

// The version list of this module's start, offered to the optional version registry.
#include <iobase/iob_version.h>
// Turns the transfers of an acquisition pipe into the images of one file, appended one behind
// another through a single writer. Each image is checked, given a 512-byte header as a
// placeholder, followed by its coded rows or contour records and then its side tables; the header
// is written a second time once the sizes are known. The byte length an image function answers
// must equal what it wrote, because the place of the next image and of the closing table is
// computed from it. An image counts after its function has returned, so a raised exception leaves
// the count and the running total as they were. Close adds the table and lets the writer finish;
// the destructor calls it as a fallback.
IOB_VERSION_LIST("ACQ_CT_CONSUMER")
#include <iobase/iobase_version.h>
#include <acquire/acquire_version.h>
#include <ctconsumer/acq_ct_consumer_version.h>
IOB_VERSION_REQUIRES("ACQUIRE", 2)
IOB_VERSION_REQUIRES("IOBASE", 2)

namespace {

// Passed as the first argument of the LWQ_Trace calls in this source, so its trace lines share one
// value.
constexpr QX_TUInt32 kMask = 0x400;
// The kind chooses the header's ident and the flag rules in StartHeader and SetGeometry. It is
// unrelated to the 1 to 5 kinds of WriteLP.
constexpr int kCT = 0, kLP = 1, kLC = 2;
// Rows x planes of one CT image: its table of row offsets is held in memory while it is
// written, 4 bytes an entry.
constexpr QX_TUInt64 kMaxTorEntries = QX_TUInt64{1} << 27;

// Stores the low 16 bits, low byte first, whatever the host's byte order; higher bits are dropped.
// 0x3149 becomes the bytes 0x49 0x31, the text "I1".
void Put16(QX_TUInt8* h, int at, QX_TUInt32 v) {
  h[at] = static_cast<QX_TUInt8>(v);
  h[at + 1] = static_cast<QX_TUInt8>(v >> 8);
}
// Low byte first as well. Signed values arrive cast to unsigned and so keep their two's complement
// form: -4000 is stored as 0xFFFFF060.
void Put32(QX_TUInt8* h, int at, QX_TUInt32 v) {
  for (int i = 0; i < 4; ++i) h[at + i] = static_cast<QX_TUInt8>(v >> (8 * i));
}
QX_TUInt32 Get16(const QX_TUInt8* h, int at) { return static_cast<QX_TUInt32>(h[at] | (h[at + 1] << 8)); }
// Adds flag bits and keeps those already there. The word at byte 8 is built up by several
// functions this way, so a plain Put16 on it would lose the rotation or the geometry flags.
void Or16(QX_TUInt8* h, int at, QX_TUInt32 v) { Put16(h, at, Get16(h, at) | v); }

QX_TAny Name(const QX_TString& text) { return QX_TAny(text); }
// A null name becomes an empty text, so the name lookups can feed an exception's data directly.
QX_TAny Name(const char* text) { return QX_TAny(QX_TString(text ? text : "")); }

// Rounds towards zero and saturates: 25.9 gives 25, 3e9 gives 2147483647, and NaN, the one value
// unequal to itself, gives 0. The tests come before the cast because converting a double outside
// the integer's range is undefined in C++.
QX_TInt32 Truncate(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<QX_TInt32>(v);
}

// dot_0 and dot_100: ink 0's when the ink information has inks, else its own.
void DotValues(ACQ_TDataTransfer& t, QX_TUInt32& dot0, QX_TUInt32& dot100) {
  // With no ink information the pair is 0 and 255. That passes the check in ProcessImage for CT
  // and indexed images, but not for bitmaps, which need 0 and 1.
  const ACQ_TInkInfo* inks = t.InkInfo();
  if (!inks) {
    dot0 = 0;
    dot100 = 255;
    return;
  }
  if (inks->Count() > 0) {
    dot0 = static_cast<QX_TUInt32>((*inks)[0].zero);
    dot100 = static_cast<QX_TUInt32>((*inks)[0].hundred);
  } else {
    dot0 = static_cast<QX_TUInt32>(inks->zero);
    dot100 = static_cast<QX_TUInt32>(inks->hundred);
  }
}

// The factory and image information of a transfer, or null when it has none (the producer
// transfers raise for a missing one).
ACQ_TFactory* FactoryOf(ACQ_TDataTransfer& t) {
  // A missing factory is an ordinary case here: geometry then falls back to the image's own size
  // and ink records go without screening. Exceptions outside the QX_EException family still pass
  // through.
  try {
    return t.Factory();
  } catch (const QX_EException&) {
    return nullptr;
  }
}
ACQ_TImageInfo* ImageInfoOf(ACQ_TDataTransfer& t) {
  // ProcessLWMask uses the null answer to write a mask without rotation and geometry instead of
  // failing.
  try {
    return t.ImageInfo();
  } catch (const QX_EException&) {
    return nullptr;
  }
}

const QX_TDict* Extended(const IOB_TImageTicket& ticket) { return ticket.ExtendedInfoDict.get(); }

// Answers true just for a key that holds a QX_TDouble; a missing key or another type leaves out
// untouched. A null dictionary is accepted, so the result of Extended can be passed on unchecked.
bool KeyDouble(const QX_TDict* dict, const char* key, double& out) {
  if (!dict) return false;
  const QX_TAny* v = dict->Find(key);
  if (!v) return false;
  if (const auto* d = static_cast<const QX_TDouble*>(v->DynamicCast("QX_TDouble"))) {
    out = *d;
    return true;
  }
  return false;
}

// The buffer list of one image, released on every way out.
struct Rows {
  ACQ_TBufferList* list = nullptr;
  ~Rows() { delete list; }
};

// Bytes that plane data of `bytes` may take in buffer `i` of the list: checked against the
// buffer, so a transfer that delivers shorter buffers than it describes is refused.
const QX_TUInt8* PlaneAt(ACQ_TBufferList& list, QX_TUInt32 plane, QX_TUInt64 bytes) {
  // A plane number beyond the list is refused before the list is indexed with it.
  if (plane >= list.Planes()) IOG_RAISE(ACQ_EProducerPlaneIndexOutOfBounds());
  const QX_TUInt8* p = list[plane];
  // The plane's buffer is the one of its own index in line interleaving, the only one else.
  const QX_TUInt32 buffer = list.Buffers() == list.Planes() ? plane : 0;
  const IOB_IBuffer& b = list.GetBuffer(buffer);
  const QX_TUInt8* start = b.Size() ? const_cast<IOB_IBuffer&>(b).PointerAt(0) : nullptr;
  // The plane may begin inside its buffer, so its distance from the start counts too. For a
  // 300-byte buffer, 300 bytes from the start pass, while 300 bytes from position 10 need 310 and
  // raise. An empty buffer has a null start and raises as well.
  if (!p || !start || p < start || static_cast<QX_TUInt64>(p - start) + bytes > b.Size())
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  return p;
}

}  // namespace

// ---- Table of row offsets --------------------------------------------------------------------

TOR::TOR(QX_TUInt32 rows, QX_TUInt32 c) : colors(c), count(rows * c) {
  // Entries start at 0, and rows that are never coded, because the pipe ended or was interrupted,
  // keep that value in the file.
  entries.assign(count, 0);
  LWQ_Trace(kMask, 16, "TOR::TOR(this=%p, rows=%u, colors=%u)\n", static_cast<void*>(this), rows, c);
}

TOR::~TOR() { LWQ_Trace(kMask, 16, "TOR Free\n"); }

void TOR::SetLine(QX_TUInt32 row, QX_TUInt32 plane, QX_TUInt32 offset) {
  LWQ_Trace(kMask, 64, "TOR::SetLine(row=%u,plane=%u,offset=%u)\n", row, plane, offset);
  // With 4 planes, row 2 and plane 1 give entry 9. The range test looks at this flat index alone,
  // so the caller has to keep plane below the plane count; a larger one would land in a later row.
  const QX_TUInt32 index = row * colors + plane;
  if (index >= count) IOG_RAISE(ACQ_ECTConsumerTOROutOfRange());
  entries[index] = offset;
}

// ---- Construction and the image table ------------------------------------------------------

ACQ_TCTConsumer::ACQ_TCTConsumer(const QX_TURL& url, bool keep) : keepColour(keep) {
  const QX_TString text = url.GetText();
  LWQ_Trace(kMask, 4, "ACQ_TCTConsumer::ACQ_TCTConsumer(this=%p,URL=%s)\n", static_cast<void*>(this), text.ToUTF8());
  // The scheme is compared without regard to case. The lambda takes an unsigned char because
  // tolower is undefined for negative values.
  std::string scheme = url.GetProtocol().ToUTF8();
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "file") IOG_RAISE(ACQ_ECTConsumerEmbeddedURLNotAllowed(QX_TString(""), Name(text)));
  // The writer is created after the scheme test, so a refused URL touches no file. If creation
  // raises, the consumer never existed and its destructor does not run.
  writer = std::make_unique<TCTWriter>(url.GetLocalName());
}

ACQ_TCTConsumer::~ACQ_TCTConsumer() {
  LWQ_Trace(kMask, 4, "ACQ_TCTConsumer::~ACQ_TCTConsumer(this=%p)\n", static_cast<void*>(this));
  // An exception leaving a destructor would end the program, so a failure can only be logged here.
  // Callers that need to know the outcome call Close themselves first.
  try {
    Close();
  } catch (...) {
    // The destructor never raises; Close has left the target as it was.
    LWQ_Log("ACQ_TCTConsumer: the file could not be completed and was not written\n");
  }
  // Balances the session that FillInkRecord started on the first book ink. The flag is set only
  // when InitializeCMS succeeded, so TCMS_Exit is not called for a session that never began.
  if (cmsStarted) {
    cmsStarted = false;
    try {
      TCMS_Exit();
    } catch (...) {
      LWQ_Log("ACQ_TCTConsumer: CMS destructor failed\n");
    }
  }
}

void ACQ_TCTConsumer::Close() {
  if (closed || !writer) return;
  // Set before any work, so that the destructor's call after a Close that raised does not try a
  // second time.
  closed = true;
  TCTWriter* w = writer.get();
  // Has to come before the writer's Close, since the writer decides there between putting the file
  // in place and removing it.
  if (discarded) w->Discard();
  try {
    // A failure in the table has to withdraw the Keep of the main image first; otherwise the
    // writer's Close would put a file without its table in place. The bare throw then passes the
    // original exception on.
    WriteImageTable();
  } catch (...) {
    // The file is not complete: the temporary goes, the target stays.
    w->Discard();
    w->Close();
    throw;
  }
  w->Close();
}

void ACQ_TCTConsumer::WriteImageTable() {
  TCTWriter* w = writer.get();
  // A file with one image needs no table, and its header keeps the 0 that the image writer put at
  // byte 12.
  if (count > 1 && !discarded) {
    // The main header is read back rather than kept in memory: three fields are changed and the
    // rest must return as written. Reading it with the wrong one of the two functions would fail
    // on the ident, hence mainIsCT.
    QX_TUInt8 header[512];
    // The main header was written by this consumer; not reading it back is a failed file.
    const bool ok = mainIsCT ? w->ReadCTHeader(header, 0) : w->ReadLPHeader(header, 0);
    if (!ok) w->Fail();
    // Bytes 12, 92 and 88 receive the number of further images, the table's file position and its
    // size. For three images that is 2, the running total and 64.
    Put16(header, 12, static_cast<QX_TUInt32>(count - 1));
    Put32(header, 92, static_cast<QX_TUInt32>(total));
    Put32(header, 88, static_cast<QX_TUInt32>((count - 1) * 32));
    w->Seek(static_cast<QX_TUInt32>(total));
    // The main image has no entry, so the entry at i describes image i + 1 and the loop stops one
    // short of count.
    for (int i = 0; i + 1 < count; ++i) {
      QX_TUInt8 entry[32] = {};
      const ACQ_TCTImageEntry& e = table[static_cast<std::size_t>(i)];
      Put16(entry, 0, e.type);
      Put16(entry, 2, e.subtype);
      Put32(entry, 8, static_cast<QX_TUInt32>(e.length));
      // Image positions are stored relative to the table's start, and as the table comes last they
      // are negative. With a main image of 10000 bytes and a second of 4000, total is 14000 and
      // the second image's entry holds 10000 - 14000 = -4000.
      Put32(entry, 12, static_cast<QX_TUInt32>(e.offset - total));
      w->WriteBytes(entry, 32);
    }
    if (mainIsCT)
      w->WriteCTHeader(header, 0);
    else
      w->WriteLPHeader(header, 0);
  }
}

void ACQ_TCTConsumer::AddPipe(ACQ_TPipeFactory& pipes, QX_TUInt16 genident, const QX_TString& description) {
  LWQ_Trace(kMask, 4, "ACQ_TCTConsumer::AddPipe(pipe=%p,genident=%d,desc=%s)\n", static_cast<void*>(&pipes), genident,
            description.ToUTF8());
  // -1 stands for no clip mask, so without a factory a line-work mask is not marked as the clip
  // unless its index converts to -1.
  QX_TInt32 clip = -1;
  if (ACQ_TFactory* f = pipes.GetFactory()) clip = f->LWMaskFlags().clipid;
  // Images go into the file in pipe order. The first transfer with data must therefore be a pixel
  // image, because both mask functions raise while nothing has been written. Empty pipe slots and
  // unknown producer types are passed over.
  for (QX_TUInt8 i = 0; i < pipes.GetNumberOfPipes(); ++i) {
    ACQ_TDataTransfer* transfer = pipes.GetPipe(i);
    if (!transfer) continue;
    // The pipe's tag affects only pixel images, where AddTransfer turns it into the type of the
    // table entry.
    const auto usage = static_cast<QX_TUInt32>(pipes.GetPipeTag(i));
    switch (transfer->DataInfo()->producertype) {
      case 1:
        AddTransfer(*transfer, usage, genident, description);
        break;
      case 2:
        AddPixelMask(*transfer, genident, description);
        break;
      case 3:
        AddLWMask(*transfer, static_cast<QX_TInt32>(transfer->DataInfo()->index) == clip, genident, description);
        break;
      default:
        break;
    }
  }
}

void ACQ_TCTConsumer::AddTransfer(ACQ_TDataTransfer& transfer, QX_TUInt32 usage, QX_TUInt16 genident,
                                  const QX_TString& description) {
  LWQ_Trace(kMask, 4, "ACQ_TCTConsumer::AddTransfer(pixeldata=%p,#=%u,desc=%s)\n", static_cast<void*>(&transfer),
            count + 1u, description.ToUTF8());
  // Images after the sixteenth are dropped without an error. The limit keeps count - 1 at 14 or
  // less when an entry is filled, within the table of 16.
  if (count >= 16) return;
  const QX_TUInt32 enc = transfer.ChannelEncoding();
  if (count == 0) {
    // Must agree with the split in ProcessImage: encodings 1 to 5 become LP images, the others it
    // accepts become CT images. WriteImageTable relies on it to read the right header.
    mainIsCT = !(enc >= 1 && enc <= 5);
    total = static_cast<QX_TInt32>(ProcessImage(transfer, 0, genident, description, false));
    // Reached only when the main image was written without an exception. From here on the file is
    // put in place even if a later image fails, unless the caller calls Discard.
    writer->Keep();
    ++count;
    return;
  }
  // The slot is cleared first because an earlier attempt that raised may have left values in it;
  // count was not raised then, so the slot is used again.
  ACQ_TCTImageEntry& e = table[static_cast<std::size_t>(count - 1)];
  e = ACQ_TCTImageEntry{};
  // The type depends on the tag and, for tags 1 and 3, on the encoding as well. Tag 1 with
  // encoding 10 gives 3, tag 1 with encoding 11 gives 4, tag 2 gives 1 and tag 4 gives 5; other
  // tags give 0.
  const QX_TUInt16 colour = enc == 7 ? 2 : enc == 10 ? 3 : 4;
  e.type = usage == 1 || usage == 3 ? colour : usage == 2 ? 1 : usage == 4 ? 5 : 0;
  // The same number that the image carries as the first two bytes of its own header: 0x3148 for LP
  // and 0x3149 for CT.
  e.subtype = enc >= 1 && enc <= 5 ? 0x3148 : ((enc >= 6 && enc <= 12) || enc == 15 || enc == 16) ? 0x3149 : 0;
  // The image begins where the one before it ends. With a main image of 10000 bytes and a second
  // of 3000, the second starts at 10000 and the third at 13000.
  e.offset = count == 1 ? total
                        : table[static_cast<std::size_t>(count - 2)].offset +
                              table[static_cast<std::size_t>(count - 2)].length;
  e.length =
      static_cast<QX_TInt32>(ProcessImage(transfer, static_cast<QX_TUInt32>(e.offset), genident, description, false));
  // Stays equal to the end of the last complete image. Close places the table there.
  total += e.length;
  LWQ_Trace(kMask, 16, "ImageTable[%u](type=0x%x,subtype=0x%x,length=0x%x,offset=0x%x)\n", count - 1u, e.type,
            e.subtype, static_cast<unsigned>(e.length), static_cast<unsigned>(e.offset));
  ++count;
}

void ACQ_TCTConsumer::AddPixelMask(ACQ_TDataTransfer& transfer, QX_TUInt16 genident, const QX_TString& description) {
  LWQ_Trace(kMask, 4, "ACQ_TCTConsumer::AddPixelMask(maskdata=%p,#=%u,desc=%s)\n", static_cast<void*>(&transfer),
            count + 1u, description.ToUTF8());
  if (count >= 16) return;
  if (count == 0)
    IOG_RAISE(ACQ_ECTConsumerPixelMaskCantBeMainImage(QX_TString("First image written to file must be pixel image!")));
  ACQ_TCTImageEntry& e = table[static_cast<std::size_t>(count - 1)];
  e = ACQ_TCTImageEntry{};
  // Pixel masks carry the fixed type 5 and the CT ident, so the transfer has to be one that
  // ProcessImage sends to a CT writer.
  e.type = 5;
  e.subtype = 0x3149;
  e.offset = count == 1 ? total
                        : table[static_cast<std::size_t>(count - 2)].offset +
                              table[static_cast<std::size_t>(count - 2)].length;
  // The last argument marks a mask. It makes the geometry come from the mask's own ticket, and it
  // takes effect only for encodings 6 and 7, whose writer receives it.
  e.length =
      static_cast<QX_TInt32>(ProcessImage(transfer, static_cast<QX_TUInt32>(e.offset), genident, description, true));
  total += e.length;
  LWQ_Trace(kMask, 16, "ImageTable[%u](type=0x%x,subtype=0x%x,length=0x%x,offset=0x%x)\n", count - 1u, e.type,
            e.subtype, static_cast<unsigned>(e.length), static_cast<unsigned>(e.offset));
  ++count;
}

void ACQ_TCTConsumer::AddLWMask(ACQ_TDataTransfer& transfer, bool clip, QX_TUInt16 genident,
                                const QX_TString& description) {
  // Tested ahead of the image limit, so a transfer of the wrong mode raises even when the file is
  // already full.
  const QX_TInt32 mode = transfer.DataInfo()->transfertype;
  if (mode != ACQ_cKnotByKnot)
    IOG_RAISE(ACQ_ECTConsumerInvalidTransferMode(QX_TString("Only ACQ_cKnotByKnot transfer mode is allowed!"),
                                                 Name(ACQ_TransferTypeName(mode))));
  LWQ_Trace(kMask, 4, "ACQ_TCTConsumer::AddLWMask(lwmaskdata=%p;#=%u;desc=%s)\n", static_cast<void*>(&transfer),
            count + 1u, description.ToUTF8());
  if (count >= 16) return;
  if (count == 0)
    IOG_RAISE(ACQ_ECTConsumerLWMaskCantBeMainImage(QX_TString("First image written to file must be pixel image!")));
  ACQ_TCTImageEntry& e = table[static_cast<std::size_t>(count - 1)];
  e = ACQ_TCTImageEntry{};
  // Type 1 marks the clip mask and 2 any other line-work mask; these numbers are separate from the
  // types given to pixel images. The subtype is the LC ident "G1".
  e.type = clip ? 1 : 2;
  e.subtype = 0x3147;
  e.offset = count == 1 ? total
                        : table[static_cast<std::size_t>(count - 2)].offset +
                              table[static_cast<std::size_t>(count - 2)].length;
  e.length = static_cast<QX_TInt32>(ProcessLWMask(transfer, static_cast<QX_TUInt32>(e.offset), genident, description));
  total += e.length;
  LWQ_Trace(kMask, 16, "ImageTable[%u](type=0x%x,subtype=0x%x,length=0x%x,offset=0x%x)\n", count - 1u, e.type,
            e.subtype, static_cast<unsigned>(e.length), static_cast<unsigned>(e.offset));
  ++count;
}

// ---- Checks and dispatch ---------------------------------------------------------------------

QX_TUInt32 ACQ_TCTConsumer::ProcessImage(ACQ_TDataTransfer& given, QX_TUInt32 position, QX_TUInt16 genident,
                                         const QX_TString& description, bool mask) {
  LWQ_Trace(kMask, 16, "ACQ_TCTConsumer::ProcessImage(pixeldata=%p,offset=%u)\n", static_cast<void*>(&given), position);
  const QX_TInt32 mode = given.DataInfo()->transfertype;
  if (mode != ACQ_cLineByLine)
    IOG_RAISE(ACQ_ECTConsumerInvalidTransferMode(QX_TString("Only ACQ_cLineByLine transfer mode is allowed!"),
                                                 Name(ACQ_TransferTypeName(mode))));
  if (given.ImageFlags() & 0x4)
    IOG_RAISE(ACQ_ECTConsumerInvalidTransferMode(QX_TString("Transfer of image segments is not allowed!")));
  // From here on the code works with this pointer, which is either the given transfer or the
  // decompressing filter set on top of it. The filter is a local that lives until the image
  // function has returned.
  ACQ_TDataTransfer* transfer = &given;
  std::unique_ptr<ACQ_TFilter> decompress;
  // This compression is undone here because neither writer takes it: WriteCT refuses any
  // compression, and WriteLP accepts just the two transition list forms.
  if (given.PlaneInfo()->compression == ACQ_cColorTransitionsN4) {
    QX_TDict params;
    params.Set("Compress.DstType", QX_TAny(QX_TInt32{ACQ_cNoCompress}));
    decompress.reset(ACQ_CreateFilter(QX_TString("ACQF_TCompress"), &given, params));
    transfer = decompress.get();
  }
  const ACQ_TPlaneInfo& planes = *transfer->PlaneInfo();
  const QX_TUInt32 enc = transfer->ChannelEncoding();
  // Protects the access to plane 0 that follows; a transfer without planes would have no depth to
  // read.
  if (planes.Count() == 0) IOG_RAISE(ACQ_ECTConsumerInvalidPlaneWidth(QX_TString("Images must have 8 bpp!")));
  const QX_TUInt32 bits = planes[0].nrbits;
  LWQ_Trace(kMask, 4, "ACQ_TCTConsumer::ProcessImage - Encoding = %s\n",
            IOB_ChannelEncodingName(static_cast<QX_TInt32>(enc)).ToUTF8());
  LWQ_Trace(kMask, 4, "ACQ_TCTConsumer::ProcessImage - Bits/plane = %u\n", bits);
  // Depths are checked for uncompressed data only, as transition lists have their own entry size.
  // The depth of the first plane stands for the whole image.
  if (planes.compression == ACQ_cNoCompress) {
    if (enc == 1 || enc == 2) {
      if (bits != 1) IOG_RAISE(ACQ_ECTConsumerInvalidPlaneWidth(QX_TString("Bitmaps must have 1 bpp!")));
    } else if (enc >= 3 && enc <= 5) {
      if (bits != 8 && bits != 16)
        IOG_RAISE(ACQ_ECTConsumerInvalidPlaneWidth(QX_TString("Indexed images must have 8 or 16 bpp!")));
    } else if ((enc >= 6 && enc <= 12) || enc == 15 || enc == 16) {
      if (bits != 8) IOG_RAISE(ACQ_ECTConsumerInvalidPlaneWidth(QX_TString("Images must have 8 bpp!")));
    } else {
      IOG_RAISE(ACQ_ECTConsumerColorEncNotSupported(QX_TString("This color encoding is not supported!"),
                                                    Name(IOB_ChannelEncodingName(static_cast<QX_TInt32>(enc)))));
    }
  }
  QX_TUInt32 dot0 = 0, dot100 = 0;
  DotValues(*transfer, dot0, dot100);
  LWQ_Trace(kMask, 4, "ACQ_TCTConsumer::ProcessImage - dot_0   = %u\n", dot0);
  LWQ_Trace(kMask, 4, "ACQ_TCTConsumer::ProcessImage - dot_100 = %u\n", dot100);
  // One end of the range must be 0 and the other 1 for bitmaps, or 254 or 255 for the rest, in
  // either order. 0/255 and 254/0 pass, 1/254 is refused. The order later tells WriteCT whether to
  // invert.
  const bool dotsOk = enc == 1 || enc == 2 ? (dot0 == 0 && dot100 == 1) || (dot0 == 1 && dot100 == 0)
                                           : (dot0 == 0 && (dot100 == 254 || dot100 == 255)) ||
                                                 (dot100 == 0 && (dot0 == 254 || dot0 == 255));
  if (!dotsOk) IOG_RAISE(ACQ_ECTConsumerInvalidInkDotValues());
  switch (enc) {
    case 1:
      return ProcessBitmap(*transfer, position, genident, description);
    case 2:
      // Without keepColour the bitmap is written as a plain one, with no ink and colour section,
      // and the loss is logged.
      if (keepColour) return ProcessColored(*transfer, position, genident, description);
      LWQ_Log("ACQ_TCTConsumer::ProcessImage - Color information stripped from colored bitmap\n");
      return ProcessBitmap(*transfer, position, genident, description);
    case 3:
      return ProcessIndexedRGB(*transfer, position, genident, description);
    case 4:
      return ProcessIndexedCMYK(*transfer, position, genident, description);
    case 5:
      return ProcessNamedIndexed(*transfer, position, genident, description);
    case 6:
    case 7:
      // The only case that passes the mask mark on.
      return ProcessGrayscale(*transfer, position, genident, description, mask);
    case 8:
    case 16:
      return ProcessNamedMultichannel(*transfer, position, genident, description);
    case 10:
      return ProcessRGB(*transfer, position, genident, description);
    case 11:
      return ProcessCMYK(*transfer, position, genident, description);
    case 15:
      return ProcessMultichannel(*transfer, position, genident, description);
    default:
      IOG_RAISE(ACQ_ECTConsumerColorEncNotSupported(QX_TString("This color encoding is not supported!"),
                                                    Name(IOB_ChannelEncodingName(static_cast<QX_TInt32>(enc)))));
  }
}

// ---- Header and geometry ---------------------------------------------------------------------

void ACQ_TCTConsumer::StartHeader(QX_TUInt8* h, int kind, QX_TUInt16 gen, const QX_TString& d, QX_TInt32 rotation) {
  // Fields that a writer leaves out must read as 0, and the buffer comes from the caller's stack,
  // so the whole block is cleared first.
  std::memset(h, 0, 512);
  Put16(h, 0, kind == kCT ? 0x3149 : kind == kLP ? 0x3148 : 0x3147);
  Put16(h, 2, kind == kLC ? 1 : 3);
  Put16(h, 6, gen);
  // At most 64 bytes are copied. A shorter text is followed by zeros, while one of 64 bytes or
  // more has no terminator in the field and may be cut inside a UTF-8 character.
  const std::string text = d.ToUTF8();
  std::memcpy(h + 192, text.data(), std::min<std::size_t>(text.size(), 64));
  // The rotation takes bits 12 to 14, so 3 becomes 0x3000, and bit 15 stays free for the moved
  // origin. SetGeometry reads the lowest rotation bit back, which is why this function has to run
  // first.
  if (rotation >= 1 && rotation <= 7) Or16(h, 8, static_cast<QX_TUInt32>(rotation) * 0x1000);
}

void ACQ_TCTConsumer::SetGeometry(QX_TUInt8* h, ACQ_TDataTransfer& t, int kind, bool maskTicket) {
  const ACQ_TImageInfo& info = *t.ImageInfo();
  const QX_TInt32 units = t.DataInfo()->units;
  const double V = info.vrealsize, H = info.hrealsize;
  // The default reference point is the full height at horizontal position 0. For an unrotated
  // image it yields no moved origin below.
  double vref = V, href = 0;
  try {
    ACQ_TFactory* factory = FactoryOf(t);
    const IOB_TImageTicket* ticket = factory ? &factory->Ticket() : nullptr;
    std::unique_ptr<IOB_TImageTicket> own;
    if (ticket && maskTicket) {
      // The mask's own ticket: the main ticket's list names its image index.
      const QX_TList masks = IOB_TicketList(*ticket, kind == kLC ? "LWMasks" : "PixelMasks");
      const QX_TUInt32 index = t.DataInfo()->index;
      if (index < masks.GetCount()) {
        // A copy is refilled with the mask's image index, so the factory's main ticket stays
        // unchanged for the images still to come. When the list has no entry for this mask, the
        // main ticket's reference is used instead.
        own = std::make_unique<IOB_TImageTicket>(*ticket, IOB_TImageTicket::kFullInfo);
        own->Refill(static_cast<QX_TInt32>(ACQ_IntegerOf(masks.GetAt(index))), IOB_TImageTicket::kFullInfo);
        ticket = own.get();
      }
    }
    double v = 0, hh = 0;
    // The reference is replaced as a pair or not at all. Should anything raise before this point,
    // both defaults are still in place.
    if (ticket && KeyDouble(Extended(*ticket), "VReference", v) && KeyDouble(Extended(*ticket), "HReference", hh)) {
      vref = v;
      href = hh;
    }
  } catch (const QX_EException&) {
    // Without the mask's ticket the reference point stays the image's corner.
  }
  // Units per inch: lengths are divided by it and multiplied by 25400. 254 mm gives 254 / 25.4 *
  // 25400 = 254000. An unlisted unit is logged and taken as 72 per inch.
  double f = 72;
  switch (units) {
    case 1:
      f = 25.4;
      break;
    case 2:
      f = 2.54;
      break;
    case 3:
      f = 1;
      break;
    case 4:
      f = 1000;
      break;
    default:
      LWQ_Log("ACQ_TCTConsumer: Size of image available in pixels only, assuming 72.0 ppi\n");
  }
  Put32(h, 16, 25400);
  const QX_TInt32 VREF = Truncate(vref / f * 25400), HREF = Truncate(href / f * 25400);
  Put32(h, 48, static_cast<QX_TUInt32>(VREF));
  Put32(h, 52, static_cast<QX_TUInt32>(HREF));
  QX_TInt32 VSIZE, HSIZE;
  // An odd rotation exchanges the two sizes: an image 100 mm high and 50 mm wide is stored with
  // VSIZE 50000 and HSIZE 100000.
  if (Get16(h, 8) & 0x1000) {
    VSIZE = Truncate(H / f * 25400);
    HSIZE = Truncate(V / f * 25400);
  } else {
    VSIZE = Truncate(V / f * 25400);
    HSIZE = Truncate(H / f * 25400);
  }
  Put32(h, 24, static_cast<QX_TUInt32>(VSIZE));
  Put32(h, 28, static_cast<QX_TUInt32>(HSIZE));
  // Compared after conversion to whole 1/25400 inch, so differences smaller than one such unit do
  // not count as a moved origin.
  const bool moved = HREF != 0 || VREF != VSIZE;
  if (kind == kCT) {
    // The unit flag exists for CT images alone and is set for millimetres and centimetres. A CT
    // image can also suppress the moved origin through image flag 0x20; LP and LC images ignore
    // that flag.
    if (units == 1 || units == 2) Or16(h, 8, 0x20);
    if (moved && !(t.ImageFlags() & 0x20)) Or16(h, 8, 0x8000);
  } else if (moved) {
    Or16(h, 8, 0x8000);
  }
}

// ---- CT images -------------------------------------------------------------------------------

QX_TUInt32 ACQ_TCTConsumer::ProcessGrayscale(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen, const QX_TString& d,
                                             bool mask) {
  LWQ_Trace(kMask, 16, "LP/CT Consumer - ProcessGrayscale\n");
  return WriteCT(t, pos, gen, d, Model::Grey, mask);
}
QX_TUInt32 ACQ_TCTConsumer::ProcessRGB(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen, const QX_TString& d) {
  LWQ_Trace(kMask, 16, "LP/CT Consumer - ProcessRGB\n");
  return WriteCT(t, pos, gen, d, Model::Rgb, false);
}
QX_TUInt32 ACQ_TCTConsumer::ProcessCMYK(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen, const QX_TString& d) {
  LWQ_Trace(kMask, 16, "LP/CT Consumer - ProcessCMYK\n");
  return WriteCT(t, pos, gen, d, Model::Cmyk, false);
}
QX_TUInt32 ACQ_TCTConsumer::ProcessMultichannel(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen,
                                                const QX_TString& d) {
  LWQ_Trace(kMask, 16, "LP/CT Consumer - ProcessMultichannel\n");
  return WriteCT(t, pos, gen, d, Model::Multi, false);
}
QX_TUInt32 ACQ_TCTConsumer::ProcessNamedMultichannel(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen,
                                                     const QX_TString& d) {
  LWQ_Trace(kMask, 16, "LP/CT Consumer - ProcessMultichannel\n");
  return WriteCT(t, pos, gen, d, Model::Named, false);
}

QX_TUInt32 ACQ_TCTConsumer::WriteCT(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen, const QX_TString& d,
                                    Model model, bool mask) {
  const ACQ_TImageInfo& info = *t.ImageInfo();
  const ACQ_TPlaneInfo& planes = *t.PlaneInfo();
  const QX_TUInt32 rows = info.rows, columns = info.columns;
  const bool multi = model == Model::Multi || model == Model::Named;
  const QX_TUInt32 p = planes.Count();
  const bool alpha = planes.alpha != 0;
  // Planes written, colour planes among them.
  QX_TUInt32 written = 0, colours = 0;
  int level = 0;
  switch (model) {
    case Model::Grey:
      written = alpha ? 2 : 1, colours = 1, level = 0;
      break;
    case Model::Rgb:
      written = alpha ? 4 : 3, colours = 3, level = 3;
      break;
    case Model::Cmyk:
      written = alpha ? 5 : 4, colours = 4, level = 4;
      break;
    default:
      written = p, colours = alpha ? p - 1 : p, level = 1;
      break;
  }
  // Catches transfers with fewer planes than their encoding needs, and multichannel images that
  // hold nothing but alpha. The bound of 255 matches the 8-bit ink index that FillInkRecord takes.
  if (written == 0 || colours == 0 || written > p || (multi && written > 255))
    IOG_RAISE(ACQ_ECTConsumerColorEncNotSupported(
        QX_TString("This color encoding is not supported!"),
        Name(IOB_ChannelEncodingName(static_cast<QX_TInt32>(t.ChannelEncoding())))));
  // The products are taken in 64 bits so that they cannot wrap before the comparison. With 4
  // planes the table limit allows 33554432 rows, and its 4-byte entries then fill 512 MiB, a size
  // that still fits the 32-bit header field.
  if (static_cast<QX_TUInt64>(columns) * written > static_cast<QX_TUInt64>(kCTLP_RowSamplesMax) ||
      static_cast<QX_TUInt64>(rows) * written > kMaxTorEntries || columns == 0)
    IOG_RAISE(ACQ_ECTConsumerTOROutOfRange(QX_TString("The image has more rows or columns than a CT file holds")));

  QX_TUInt8 h[512];
  StartHeader(h, kCT, gen, d, info.rotation);
  // The coder gets room for at least three planes a row: 1000 grey columns ask for 3000 samples,
  // 1000 CMYK columns for 4000. When three planes would pass the row limit, it gets a single
  // plane's width.
  writer->Initialise(
      3 * columns > static_cast<QX_TUInt32>(kCTLP_RowSamplesMax) ? columns : std::max(3u, written) * columns, true);
  // Reserves the first 512 bytes of the image, and the rows follow directly. The fields still
  // unknown are filled in memory and reach the file with the second header write at the end.
  writer->WriteCTHeader(h, pos);
  SetCTGeometry(h, t, model == Model::Grey && mask);

  std::vector<QX_TUInt32> index(written);
  // Multichannel planes may be stored in another order than they are listed, so their own index is
  // used; the fixed models take planes in sequence.
  for (QX_TUInt32 k = 0; k < written; ++k) index[k] = multi ? planes[k].index : k;
  QX_TUInt32 dot0 = 0, dot100 = 0;
  DotValues(t, dot0, dot100);
  // RGB is inverted when its range rises and the other models when theirs falls, so both end in
  // the same sense. RGB with 0/255 stores 255 as 0, CMYK with 0/255 is stored as it is, and CMYK
  // with 255/0 is inverted. The gamma tables need the same decision later.
  complemented = model == Model::Rgb ? dot0 < dot100 : dot0 > dot100;
  if (planes.compression != ACQ_cNoCompress)
    IOG_RAISE(ACQ_ECTConsumerCompressionNotSupported(QX_TString("Compression type is not supported!"),
                                                     Name(ACQ_CompressionName(planes.compression))));
  const QX_TInt32 il = planes.interleave;
  const bool pixel = il == ACQ_cPixelInterleaved;
  bool accepted = il == ACQ_cPixelInterleaved || il == ACQ_cLineInterleaved;
  // With a single plane the interleaving makes no difference, so value 3 is accepted for plain
  // grey as well.
  if (model == Model::Grey && !alpha && il == 3) accepted = true;
  // The alpha type goes into the flag word, and bit 16 is added to the level: RGB with alpha is
  // stored as 3 + 16 = 19.
  if (alpha) {
    if (planes.alpha == 2) Or16(h, 8, 0x200);
    if (planes.alpha == 3) Or16(h, 8, 0x400);
    level |= 16;
  }
  Put16(h, 4, static_cast<QX_TUInt32>(level));
  if (!accepted)
    IOG_RAISE(ACQ_ECTConsumerInterleaveNotSupported(QX_TString("This interleaving is not supported!"),
                                                    Name(ACQ_InterleaveName(il))));
  // Held so that it is released (and traced) before the writer finishes the image.
  std::optional<TOR> tor(std::in_place, rows, written);
  // A lone grey plane is read from plane 0 with step 1, whatever index the transfer gives it.
  const bool single = model == Model::Grey && !alpha;
  const QX_TUInt32 stride = single ? 1 : pixel ? (multi ? p : written) : 1;
  // Multichannel planes sit at their own index in the pixel or in the buffer list.
  QX_TUInt32 offset = 0;
  Rows r;
  QX_TUInt32 row = 0;
  // The loop also ends quietly when the pipe runs out or the user interrupts. The header still
  // states the full row count then, so a caller that must not keep a partial image has to call
  // Discard.
  for (; row < rows; ++row) {
    if (t.GetNext(r.list) != 1 || !r.list) break;
    for (QX_TUInt32 k = 0; k < written; ++k) {
      const QX_TUInt32 at = single ? 0 : index[k];
      QX_TUInt8* start;
      if (single || !pixel) {
        start = const_cast<QX_TUInt8*>(PlaneAt(*r.list, at, columns));
      } else {
        // In pixel interleaving the planes share one buffer, so the whole row of columns x stride
        // bytes is checked from plane 0. The plane's position inside the pixel is tested
        // separately, because it comes from the transfer.
        QX_TUInt8* base = const_cast<QX_TUInt8*>(PlaneAt(*r.list, 0, QX_TUInt64{columns} * stride));
        if (at >= stride) IOG_RAISE(ACQ_EProducerPlaneIndexOutOfBounds());
        start = base + at;
      }
      // Alpha is the last plane written and is never inverted, since the ink range says nothing
      // about coverage.
      const bool colour = !(alpha && k == written - 1);
      // The samples are inverted in the transfer's own buffer, before coding. Each pass touches
      // the samples of one plane, so the plane indices have to differ; a plane met twice would be
      // turned back.
      if (complemented && colour) {
        if (stride == 1)
          for (QX_TUInt32 x = 0; x < columns; ++x) start[x] = static_cast<QX_TUInt8>(~start[x]);
        else
          for (QX_TUInt32 x = 0; x < columns; ++x)
            start[std::size_t{x} * stride] = static_cast<QX_TUInt8>(~start[std::size_t{x} * stride]);
      }
      // The entry is recorded before the line is written, so it points to the line's start. Lines
      // of 10, 12 and 8 bytes get the entries 0, 10 and 22, and the next row begins at 30.
      tor->SetLine(row, k, offset);
      offset += static_cast<QX_TUInt32>(
          writer->WriteCTLine(start, static_cast<QX_TInt32>(columns), static_cast<QX_TUInt16>(stride)));
    }
    LWQ_Progress(static_cast<int>(static_cast<QX_TUInt64>(row) * 100 / rows));
    if (LWQ_Interrupted()) {
      ++row;
      break;
    }
  }
  LWQ_Trace(kMask, 16, "LP/CT Consumer - Data size %u\n", offset);
  Put16(h, 12, 0);
  Put16(h, 10, model == Model::Named ? 1 : 0);
  // Positions in the header count from the start of this image and not of the file, so the pixel
  // data is at 512 for further images too.
  Put32(h, 32, rows);
  Put32(h, 36, columns);
  Put32(h, 40, colours);
  Put32(h, 64, offset);
  Put32(h, 68, 512);
  // The row table follows the pixel data, or the two ink sections of a named image. Nothing seeks
  // in between, so the order of the writes below has to match these computed positions.
  QX_TUInt32 torAt = 512 + offset;
  QX_TUInt32 extra = 0;
  if (model == Model::Named) {
    const QX_TUInt32 n = colours;
    // Holds the ink count twice, a 36-byte record for each ink and an n x n table. Five inks take
    // 4 + 180 + 25 = 209 bytes, and one more to make the size even.
    std::vector<QX_TUInt8> section;
    section.push_back(static_cast<QX_TUInt8>(n));
    section.push_back(static_cast<QX_TUInt8>(n >> 8));
    section.push_back(static_cast<QX_TUInt8>(n));
    section.push_back(static_cast<QX_TUInt8>(n >> 8));
    // The ink names are also written as text lines in a second section: "100", the number of inks,
    // then one formatted name a line. An ink without an entry in the ink information is formatted
    // from empty strings.
    std::string text = "100\n" + std::to_string(n) + "\n";
    const ACQ_TInkInfo* inks = t.InkInfo();
    for (QX_TUInt32 i = 0; i < n; ++i) {
      QX_TUInt8 record[36];
      FillInkRecord(t, static_cast<QX_TUInt8>(i), record);
      section.insert(section.end(), record, record + 36);
      char name[1024];
      const bool known = inks && i < inks->Count();
      INKDB_format_book_ink_name(known ? (*inks)[i].type.ToUTF8() : "", known ? (*inks)[i].name.ToUTF8() : "", name,
                                 static_cast<int>(sizeof name));
      text += name;
      text += "\n";
    }
    // Colour i consists of ink i alone at 200, the full value on this file's 0 to 200 scale.
    for (QX_TUInt32 i = 0; i < n; ++i)
      for (QX_TUInt32 j = 0; j < n; ++j) section.push_back(i == j ? 200 : 0);
    // Sections are kept at an even length. The filler repeats the first byte of the first ink
    // record.
    if (section.size() % 2) section.push_back(section[4]);
    writer->WriteBytes(section.data(), static_cast<QX_TInt32>(section.size()));
    Put32(h, 72, static_cast<QX_TUInt32>(section.size()));
    Put32(h, 76, 512 + offset);
    // A 16-byte directory entry precedes the text. It holds the text's length without the closing
    // zero and the text's distance from the entry's own start, which is 16.
    QX_TUInt8 entry[16] = {};
    Put16(entry, 0, 127);
    Put32(entry, 8, static_cast<QX_TUInt32>(text.size()));
    Put32(entry, 12, 16);
    std::vector<QX_TUInt8> tag(entry, entry + 16);
    tag.insert(tag.end(), text.begin(), text.end());
    tag.push_back(0);
    if (tag.size() % 2) tag.push_back(0);
    writer->WriteBytes(tag.data(), static_cast<QX_TInt32>(tag.size()));
    Put32(h, 120, 16);
    Put32(h, 124, 512 + offset + static_cast<QX_TUInt32>(section.size()));
    // Both sizes are taken after padding. Leaving the filler bytes out would shift the row table,
    // the gamma tables and the next image.
    extra = static_cast<QX_TUInt32>(section.size() + tag.size());
    torAt = 512 + offset + extra;
  }
  const QX_TUInt32 torSize = 4 * tor->Count();
  for (QX_TUInt32 i = 0; i < tor->Count(); ++i) writer->WriteU32(tor->Entry(i));
  Put32(h, 116, torAt);
  Put32(h, 112, torSize);
  const ACQ_TInkInfo* inks = t.InkInfo();
  // Images without ink information have no gamma tables, and their two gamma fields stay 0.
  const QX_TUInt32 c = inks ? inks->GammaTableCount() : 0;
  Put16(h, 14, c);
  QX_TUInt32 gammaSize = 0;
  if (c > 0) {
    // The gamma tables come last, directly behind the row table.
    Put32(h, 84, torAt + torSize);
    gammaSize = WriteGammaTables(t, complemented);
    Put32(h, 80, gammaSize);
  }
  tor.reset();
  // The coder is finished before the header is written again at the image's start, because the row
  // data has to be complete by then.
  writer->Finish();
  writer->WriteCTHeader(h, pos);
  LWQ_Trace(kMask, 16, "LP/CT Consumer - TOR size %u\n", torSize);
  // Header, rows, ink sections, row table and gamma tables: the same parts in the same order as
  // they were written.
  return 512 + offset + extra + torSize + gammaSize;
}

QX_TUInt32 ACQ_TCTConsumer::WriteGammaTables(ACQ_TDataTransfer& t, bool comp) {
  const ACQ_TInkInfo* inks = t.InkInfo();
  if (!inks) return 0;
  const QX_TUInt32 c = inks->GammaTableCount();
  QX_TUInt32 size = 0;
  QX_TUInt32 own = 0;
  for (QX_TUInt32 i = 0; i < c; ++i) {
    // A table shared by the inks is written for each of the c tables. Otherwise the next ink that
    // has its own is taken, and own moves past it so that none is used twice. When no ink is left,
    // an identity table is written.
    const std::vector<QX_TUInt8>* source = inks->gamma.get();
    if (!source) {
      // The inks' own tables, in ink order.
      while (own < inks->Count() && !(*inks)[own].gamma) ++own;
      if (own < inks->Count()) source = (*inks)[own++].gamma.get();
    }
    QX_TUInt8 table[256];
    for (int j = 0; j < 256; ++j) {
      const std::size_t n = source ? source->size() : 0;
      // For an inverted image both the input and the output of the curve are turned round, so it
      // fits the stored samples. At j = 10 the source entry 245 is read; if that holds 240, 15 is
      // written. An identity curve stays an identity.
      const int src = comp ? 255 - j : j;
      const QX_TUInt8 v =
          n ? (*source)[std::min<std::size_t>(static_cast<std::size_t>(src), n - 1)] : static_cast<QX_TUInt8>(src);
      table[j] = comp ? static_cast<QX_TUInt8>(255 - v) : v;
    }
    size += static_cast<QX_TUInt32>(writer->WriteBytes(table, 256));
  }
  return size;
}

// ---- LP images -------------------------------------------------------------------------------

QX_TUInt32 ACQ_TCTConsumer::ProcessBitmap(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen, const QX_TString& d) {
  LWQ_Trace(kMask, 16, "LP/CT Consumer - ProcessBitmap\n");
  return WriteLP(t, pos, gen, d, 1);
}
QX_TUInt32 ACQ_TCTConsumer::ProcessColored(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen, const QX_TString& d) {
  LWQ_Trace(kMask, 16, "LP/CT Consumer - ProcessColored\n");
  return WriteLP(t, pos, gen, d, 2);
}
QX_TUInt32 ACQ_TCTConsumer::ProcessIndexedRGB(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen,
                                              const QX_TString& d) {
  LWQ_Trace(kMask, 16, "LP/CT Consumer - ProcessIndexedRGB\n");
  return WriteLP(t, pos, gen, d, 3);
}
QX_TUInt32 ACQ_TCTConsumer::ProcessIndexedCMYK(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen,
                                               const QX_TString& d) {
  LWQ_Trace(kMask, 16, "LP/CT Consumer - ProcessIndexedCMYK\n");
  return WriteLP(t, pos, gen, d, 4);
}
QX_TUInt32 ACQ_TCTConsumer::ProcessNamedIndexed(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen,
                                                const QX_TString& d) {
  LWQ_Trace(kMask, 16, "LP/CT Consumer - ProcessNamedIndexed\n");
  return WriteLP(t, pos, gen, d, 5);
}

// kind: 1 bitmap, 2 coloured bitmap, 3 indexed RGB, 4 indexed CMYK, 5 named indexed.
QX_TUInt32 ACQ_TCTConsumer::WriteLP(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen, const QX_TString& d,
                                    int kind) {
  const ACQ_TImageInfo& info = *t.ImageInfo();
  const ACQ_TPlaneInfo& planes = *t.PlaneInfo();
  const QX_TUInt32 rows = info.rows, columns = info.columns;
  // Kinds 1 and 2 hold positions of set pixels, and the indexed kinds hold pairs of value and end.
  // This choice runs through the buffer size, the coder mode and the size of a ready entry.
  const bool bitmap = kind <= 2;
  if (columns == 0 || columns > static_cast<QX_TUInt32>(kCTLP_RowSamplesMax))
    IOG_RAISE(ACQ_ECTConsumerTOROutOfRange(QX_TString("The image has more columns than an LP file holds")));
  QX_TUInt8 h[512];
  StartHeader(h, kLP, gen, d, info.rotation);
  // Room for up to 3 slots a column for bitmaps and 2, one pair, for indexed images.
  writer->Initialise((bitmap ? 3 : 2) * columns, false, bitmap ? 0 : 1);
  writer->WriteLPHeader(h, pos);
  SetLPGeometry(h, t);
  if (!bitmap) Put16(h, 4, 1);
  const QX_TInt32 cmp = planes.compression;
  // Rows that already are transition lists of the matching form are passed through without
  // decoding. A bitmap with the indexed form, or the reverse, is refused as unsupported.
  const bool ready = cmp == (bitmap ? ACQ_cTransitions4 : ACQ_cColorTransitions44);
  if (cmp != ACQ_cNoCompress && !ready)
    IOG_RAISE(ACQ_ECTConsumerCompressionNotSupported(QX_TString("Compression type is not supported!"),
                                                     Name(ACQ_CompressionName(cmp))));
  if (planes.alpha != 0)
    IOG_RAISE(ACQ_ECTConsumerAlphaChannelNotSupported(QX_TString("Alpha channel is not supported!"),
                                                      Name(IOB_AlphaTypeName(planes.alpha))));
  if (planes.interleave < 1 || planes.interleave > 3)
    IOG_RAISE(ACQ_ECTConsumerInterleaveNotSupported(QX_TString("This interleaving is not supported!"),
                                                    Name(ACQ_InterleaveName(planes.interleave))));
  const bool sixteen = !bitmap && planes[0].nrbits != 8;
  // The bytes a row needs at least. A bitmap row is rounded up to whole bytes, so 9 pixels take 2;
  // of a ready list just the count word is certain at first.
  const QX_TUInt64 rowBytes = ready    ? 4
                              : bitmap ? (QX_TUInt64{columns} + 7) / 8
                                       : QX_TUInt64{columns} * (sixteen ? 2 : 1);
  QX_TUInt32 size = 0;
  Rows r;
  for (QX_TUInt32 row = 0; row < rows; ++row) {
    if (t.GetNext(r.list) != 1 || !r.list) break;
    const QX_TUInt8* data = PlaneAt(*r.list, 0, rowBytes);
    if (ready) {
      // A ready list: its count word, then entries that must lie in the buffer too.
      QX_TInt32 n = 0;
      // Copied with memcpy because the row may lie at an address not aligned for a 32-bit read.
      std::memcpy(&n, data, 4);
      // A bitmap entry is one 32-bit number and an indexed one two. A count of 5 pairs needs 4 +
      // 40 = 44 bytes. A negative count is taken as 0 for this check.
      const QX_TUInt64 entries = n > 0 ? QX_TUInt64(n) * (bitmap ? 1 : 2) : 0;
      // Called for its range check alone: the writer follows the count in the list, which must not
      // lead beyond the buffer.
      PlaneAt(*r.list, 0, 4 + 4 * entries);
    }
    size +=
        static_cast<QX_TUInt32>(bitmap ? writer->WriteLPBitmapLine(data, static_cast<QX_TInt32>(columns), ready)
                                       : writer->WriteLPLine(data, static_cast<QX_TInt32>(columns), ready, sixteen));
    LWQ_Progress(static_cast<int>(static_cast<QX_TUInt64>(row) * 100 / rows));
    if (LWQ_Interrupted()) break;
  }
  QX_TUInt32 colours = 1, sectionSize = 0;
  // A plain bitmap has no ink section and is recorded with one colour.
  if (kind >= 2) {
    std::vector<QX_TUInt8> section;
    // A coloured bitmap has two colours, background and ink, and a single ink. For indexed images
    // both numbers come from the palette.
    QX_TUInt32 n = 2, k = 1;
    const ACQ_TPaletteInfo* palette = kind >= 3 ? t.PaletteInfo() : nullptr;
    if (kind >= 3) {
      if (!palette) IOG_RAISE(ACQ_EProducerPaletteInfoNotDefined());
      n = std::min<QX_TUInt32>(palette->colors, palette->maxcolors) & 0xFFFF;
      k = palette->inks;
      // The least number of inks the kind implies: 3 for RGB, 4 for CMYK, 1 for named. The colour
      // table must hold n x k values, since the loop below indexes it without further tests.
      const QX_TUInt32 need = kind == 3 ? 3 : kind == 4 ? 4 : 1;
      if (k < need || k > 255 || (palette->HasColorTable() && palette->colortable.size() < QX_TUInt64{n} * k))
        IOG_RAISE(ACQ_ECTConsumerColorEncNotSupported(
            QX_TString("This color encoding is not supported!"),
            Name(IOB_ChannelEncodingName(static_cast<QX_TInt32>(t.ChannelEncoding())))));
    }
    colours = n;
    section.push_back(static_cast<QX_TUInt8>(n));
    section.push_back(static_cast<QX_TUInt8>(n >> 8));
    section.push_back(static_cast<QX_TUInt8>(k));
    section.push_back(static_cast<QX_TUInt8>(k >> 8));
    for (QX_TUInt32 i = 0; i < k; ++i) {
      QX_TUInt8 record[36] = {};
      const ACQ_TInkInfo* inks = t.InkInfo();
      if (inks && i < inks->Count()) FillInkRecord(t, static_cast<QX_TUInt8>(i), record);
      // The first four inks get fixed codes and names, written after FillInkRecord so that they
      // replace what it stored. The codes follow the mapping FillInkRecord uses for process inks:
      // colours 1 to 4 become 3, 2, 1 and 4.
      if (kind == 4 && i < 4) {
        static const QX_TInt32 codes[4] = {3, 2, 1, 4};
        Put32(record, 16, static_cast<QX_TUInt32>(codes[i]));
        CopyNameField(IOB_InkColorName(static_cast<QX_TInt32>(i + 1)), record + 20);
      }
      // Ink i of RGB previews as its own primary at full strength: ink 1 gets 200 in the second
      // preview byte. The names are those of ink colours 5 to 7.
      if (kind == 3 && i < 3) {
        record[1 + i] = 200;
        CopyNameField(IOB_InkColorName(static_cast<QX_TInt32>(i + 5)), record + 20);
      }
      section.insert(section.end(), record, record + 36);
    }
    // The background has none of the ink and the foreground its full 200.
    if (kind == 2) {
      section.push_back(0);
      section.push_back(200);
    } else {
      // Values are scaled from 0..255 to 0..200 in whole numbers: 255 gives 200 and 128 gives 100.
      // A palette without a colour table is written as zeros.
      for (QX_TUInt32 c = 0; c < n; ++c)
        for (QX_TUInt32 i = 0; i < k; ++i)
          section.push_back(palette->HasColorTable()
                                ? static_cast<QX_TUInt8>(palette->colortable[std::size_t{c} * k + i] * 200 / 255)
                                : 0);
      // Transparency goes behind the colours and is announced by flag 0x40. If it is shorter than
      // the colour table, both the data and the flag are left out.
      if (palette->HasTransparency() && palette->transparency.size() >= QX_TUInt64{n} * k) {
        section.insert(section.end(), palette->transparency.begin(),
                       palette->transparency.begin() + static_cast<std::ptrdiff_t>(QX_TUInt64{n} * k));
        Or16(h, 8, 0x40);
      }
    }
    // Indexed images repeat the first byte of the colour table as filler. Three colours of three
    // inks take 4 + 108 + 9 = 121 bytes and are padded to 122.
    if (section.size() % 2) section.push_back(kind == 2 ? section[4] : section[4 + 36 * k]);
    writer->WriteBytes(section.data(), static_cast<QX_TInt32>(section.size()));
    sectionSize = static_cast<QX_TUInt32>(section.size());
    Put16(h, 10, 1);
    Put32(h, 72, sectionSize);
    Put32(h, 76, 512 + size);
  }
  LWQ_Trace(kMask, 16, "LP/CT Consumer - Data size %u\n", size);
  Put16(h, 12, 0);
  Put32(h, 32, rows);
  Put32(h, 36, columns);
  Put32(h, 40, colours);
  Put32(h, 64, size);
  Put32(h, 68, 512);
  // Finish answers the largest entry count of a row, a value known only after the last row, so it
  // must run before the header is written again.
  Put32(h, 44, static_cast<QX_TUInt32>(writer->Finish()));
  writer->WriteLPHeader(h, pos);
  return 512 + size + sectionSize;
}

// ---- Line-work masks ------------------------------------------------------------------------

QX_TUInt32 ACQ_TCTConsumer::ProcessLWMask(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen, const QX_TString& d) {
  LWQ_Trace(kMask, 16, "LP/CT Consumer - ProcessLWMask\n");
  // Knots are delivered by a GetNext that belongs to this transfer class, so a transfer that
  // merely reports the right mode is not enough.
  auto* mask = dynamic_cast<ACQ_TLWMaskTransfer*>(&t);
  if (!mask)
    IOG_RAISE(ACQ_ECTConsumerInvalidTransferMode(QX_TString("Only ACQ_cKnotByKnot transfer mode is allowed!")));
  QX_TUInt8 h[512];
  ACQ_TImageInfo* info = ImageInfoOf(t);
  StartHeader(h, kLC, gen, d, info ? info->rotation : 0);
  // The records are in 1/25400 inch whatever the geometry says.
  Put32(h, 16, 25400);
  writer->WriteLCHeader(h, pos);
  // SetGeometry reads the image information without a test, so it is skipped when the transfer has
  // none.
  if (info) SetLCGeometry(h, t);
  static const QX_TUInt8 pages[2] = {0x11, 0x4F};
  QX_TUInt32 size = static_cast<QX_TUInt32>(writer->WriteBytes(pages, 2));
  size += static_cast<QX_TUInt32>(writer->WriteNumber(1));
  // The last point written, in file units. Points after the first are stored as differences from
  // it, so each case that adds a point has to update it.
  QX_TInt32 V = 0, H = 0;
  ACQ_TKnotRecord knot;
  while (mask->GetNext(knot) == 1) {
    // Knot coordinates are in inches; 1.5 becomes 38100. Each point is converted on its own before
    // differences are taken, so rounding does not add up along the contour.
    const QX_TInt32 v1 = Truncate(knot.v1 * 25400), h1 = Truncate(knot.h1 * 25400);
    const QX_TInt32 v2 = Truncate(knot.v2 * 25400), h2 = Truncate(knot.h2 * 25400);
    const QX_TInt32 v3 = Truncate(knot.v3 * 25400), h3 = Truncate(knot.h3 * 25400);
    // Differences of clamped coordinates are taken in 64 bits and clamped again.
    auto delta = [](QX_TInt32 a, QX_TInt32 b) {
      return static_cast<QX_TInt32>(std::clamp<QX_TInt64>(QX_TInt64{a} - b, -2147483647 - 1LL, 2147483647));
    };
    switch (knot.kind) {
      // Sets the current point from an absolute position. The points that follow are relative to
      // it.
      case 1: {
        static const QX_TUInt8 op[2] = {0x12, 0x37};
        size += static_cast<QX_TUInt32>(writer->WriteBytes(op, 2));
        size += static_cast<QX_TUInt32>(writer->WriteNumber(v1) + writer->WriteNumber(h1));
        V = v1, H = h1;
        break;
      }
      // This record has no coordinates and leaves the current point unchanged.
      case 2: {
        static const QX_TUInt8 op[2] = {0x10, 0x38};
        size += static_cast<QX_TUInt32>(writer->WriteBytes(op, 2));
        break;
      }
      case 3:
      // One new point as a difference: after 25400, a coordinate of 1.5 inch is written as 38100 -
      // 25400 = 12700.
      case 4: {
        static const QX_TUInt8 op[2] = {0x12, 0x39};
        size += static_cast<QX_TUInt32>(writer->WriteBytes(op, 2));
        size += static_cast<QX_TUInt32>(writer->WriteNumber(delta(v1, V)));
        size += static_cast<QX_TUInt32>(writer->WriteNumber(delta(h1, H)));
        V = v1, H = h1;
        break;
      }
      case 5:
      // Three points chained together: the first relative to the current point, the second to the
      // first, the third to the second. The third becomes the current point.
      case 6: {
        static const QX_TUInt8 op[2] = {0x16, 0x3D};
        size += static_cast<QX_TUInt32>(writer->WriteBytes(op, 2));
        for (QX_TInt32 n : {delta(v1, V), delta(h1, H), delta(v2, v1), delta(h2, h1), delta(v3, v2), delta(h3, h2)})
          size += static_cast<QX_TUInt32>(writer->WriteNumber(n));
        V = v3, H = h3;
        break;
      }
      // Knots of an unknown kind write nothing, so size still matches the data.
      default:
        break;
    }
  }
  LWQ_Trace(kMask, 16, "LP/CT Consumer - Data size %u\n", size);
  Put32(h, 64, size);
  Put32(h, 68, 512);
  writer->Finish();
  writer->WriteLCHeader(h, pos);
  return 512 + size;
}

// ---- Ink records ----------------------------------------------------------------------------

void ACQ_TCTConsumer::DefaultInkPreview(const QX_TString& type, const QX_TString& name, QX_TUInt8* rgb) {
  // Black is the answer for any ink outside the two tables, including process colour 4, so the
  // caller always gets three defined bytes.
  rgb[0] = rgb[1] = rgb[2] = 0;
  const QX_TInt32 kindOf = IOB_InkTypeFromName(type);
  const QX_TInt32 colour = IOB_InkColorFromName(name);
  static const QX_TUInt8 process[3][3] = {{0, 138, 186}, {177, 0, 100}, {195, 188, 0}};
  static const QX_TUInt8 display[3][3] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}};
  const QX_TUInt8* pick = nullptr;
  // The colour numbers start at 1 for process and at 5 for display inks, hence the two offsets:
  // display colour 6 picks the row 0, 200, 0. The type has to match as well as the colour.
  if (kindOf == 1 && colour >= 1 && colour <= 3) pick = process[colour - 1];
  if (kindOf == 2 && colour >= 5 && colour <= 7) pick = display[colour - 5];
  if (pick) std::memcpy(rgb, pick, 3);
}

bool ACQ_TCTConsumer::InitializeCMS() {
  LWQ_Trace(kMask, 4, "ACQ_TCTConsumer::InitializeCMS - CMS Initialization requested\n");
  try {
    // The mere presence of the variable, even with an empty value, selects the library's own
    // start. Otherwise the root folder is looked up in the resource store, and no store means no
    // session.
    if (std::getenv("QX_CMS")) return TCMS_Init() == 0;
    IOB_ICfs* store = IOB_CfsWrap();
    if (!store) return false;
    const QX_TURL url = store->ResourceRootDirectory(QX_TString("qx_data_cms"), QX_TString(""));
    return TCMS_InitCMSRootDirSpec(url.GetLocalName().ToUTF8()) == 0;
  } catch (...) {
    LWQ_Log("ACQ_TCTConsumer: CMS Initialisation failed - unhandled exception\n");
    return false;
  }
}

void ACQ_TCTConsumer::FillInkRecord(ACQ_TDataTransfer& t, QX_TUInt8 i, QX_TUInt8* r) {
  // The branches below return early, and what they do not set must be 0 in the file.
  std::memset(r, 0, 36);
  const ACQ_TInkInfo& inks = *t.InkInfo();
  const ACQ_TInk& ink = inks[i];
  // Screening from the ticket's keys, unless the pipe converted the colours.
  ACQ_TFactory* factory = FactoryOf(t);
  const QX_TDict* ext = factory ? Extended(factory->Ticket()) : nullptr;
  const bool screening = ext && !(t.ImageFlags() & 0x8);
  // Answers entry i of an array key, or null when screening is off, the key is absent or the array
  // is too short, so that the field keeps its default. A key that is not an array raises
  // QX_EIllegalCast.
  auto element = [&](const char* key) -> const QX_TAny* {
    if (!screening) return nullptr;
    const QX_TAny* v = ext->Find(key);
    if (!v) return nullptr;
    const auto* array = static_cast<const QX_TArray*>(v->DynamicCast("QX_TArray"));
    if (!array) IOG_RAISE(QX_EIllegalCast(QX_TString(key)));
    return static_cast<int>(i) < array->GetCount() ? &(*array)[static_cast<QX_TInt32>(i)] : nullptr;
  };
  // Angles and rulings may be stored as a double or as an integer; both are read. The result is
  // cut to whole numbers, so an angle of 22.5 is stored as 22.
  auto number = [](const QX_TAny* v) -> double {
    if (const auto* d = static_cast<const QX_TDouble*>(v->DynamicCast("QX_TDouble"))) return *d;
    return static_cast<double>(ACQ_IntegerOf(*v));
  };
  // The default attribute, kept unless the ticket has its own for this ink. The designer test at
  // the end depends on it being non-zero.
  r[0] = 1;
  if (const QX_TAny* v = element("Ink.Attrs")) r[0] = static_cast<QX_TUInt8>(ACQ_IntegerOf(*v));
  if (const QX_TAny* v = element("Ink.DotShape")) r[4] = static_cast<QX_TUInt8>(ACQ_IntegerOf(*v));
  if (const QX_TAny* v = element("Ink.AnglesD")) r[5] = static_cast<QX_TUInt8>(Truncate(number(v)));
  if (const QX_TAny* v = element("Ink.LineaturesD")) Put16(r, 8, static_cast<QX_TUInt32>(Truncate(number(v))) & 0xFFFF);
  CopyNameField(ink.name, r + 20);
  // 10 is the RGB encoding, as in ProcessImage. The values are limited to 0..1 and scaled to 200,
  // so 0.5 is stored as 100.
  if (ink.preview) {
    if (std::unique_ptr<ACQ_TInkPreview> rgb = ink.preview->ConvertTo(10)) {
      for (int c = 0; c < 3 && c < static_cast<int>(rgb->values.size()); ++c)
        r[1 + c] =
            static_cast<QX_TUInt8>(Truncate(std::clamp(rgb->values[static_cast<std::size_t>(c)], 0.0, 1.0) * 200));
    }
  }
  std::string type = ink.type.ToUTF8();
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
  // Three zero bytes count as no preview, so an ink whose preview really is black also gets the
  // default colour where its type has one.
  const bool noPreview = r[1] == 0 && r[2] == 0 && r[3] == 0;
  if (type == "wqz1000c") {
    // Byte 6 tells how the ink is defined: 1 for a book ink, 2 for a process ink, 3 for a designer
    // ink and 0 for other types.
    r[6] = 1;
    // The consumer's own session, started on its first book ink and ended by its destructor.
    if (!cmsStarted) {
      cmsStarted = InitializeCMS();
      if (!cmsStarted) LWQ_Log("ACQ_TCTConsumer: CMS can't be initialised\n");
    }
    // Without a session the ink is stored as a designer ink with the preview set above. The flag
    // stays false, so the next book ink tries the start again.
    if (!cmsStarted) {
      LWQ_Log("ACQ_TCTConsumer: CMS cannot be initialised!\n");
      r[6] = 3;
      return;
    }
    try {
      bool found = false;
      if (TInk* book = TInk_New("wqz1000c", ink.name.ToUTF8())) {
        double values[16] = {};
        const int32_t got = TInk_GetValueBasic(book, "calibrator", nullptr, values, 1, 0, 0, 0, nullptr);
        // The colour values have been copied to the local array, so the ink object can go at once,
        // whether the query succeeded or not.
        TCMS_ObjDelete(reinterpret_cast<TObj*>(book));
        if (got == 0) {
          found = true;
          // The spot code of the name when the spot-colour table knows it; 0 otherwise.
          if (const int32_t code = gro_basic_colour_code(ink.name.ToUTF8()); code != -1)
            Put32(r, 16, static_cast<QX_TUInt32>(code));
          for (int c = 0; c < 3; ++c)
            r[1 + c] = static_cast<QX_TUInt8>(Truncate(std::clamp(values[c], 0.0, 1.0) * 200));
        }
      }
      // An ink unknown to the book is logged and becomes a designer ink; its earlier preview is
      // kept.
      if (!found) {
        LWQ_Log(("ACQ_TCTConsumer: No entry for " + std::string(ink.name.ToUTF8()) +
                 " in Velmora book, designer ink used!\n")
                    .c_str());
        r[6] = 3;
      }
    } catch (...) {
      LWQ_Log("ACQ_TCTConsumer: Unhandled exception thrown by CMS!\n");
    }
    return;
  }
  if (type == "process") {
    r[6] = 2;
    const QX_TInt32 c = IOB_InkColorIndex(ink.name);
    // Colour indexes 1, 2, 3 and 4 become the codes 3, 2, 1 and 4, and an unknown name becomes 0.
    // The same order is used in the ink records of indexed CMYK images.
    Put32(r, 16, static_cast<QX_TUInt32>(c == 1 ? 3 : c == 2 ? 2 : c == 3 ? 1 : c == 4 ? 4 : 0));
    if (noPreview) DefaultInkPreview(QX_TString("process"), ink.name, r + 1);
    return;
  }
  // An ink without a type still counts as a designer ink when it has a name and its attribute byte
  // is not 0.
  const bool designer = type == "display" || type == "designer" || (type.empty() && !ink.name.IsEmpty() && r[0] != 0);
  if (designer) {
    r[6] = 3;
    if (noPreview) DefaultInkPreview(QX_TString("display"), ink.name, r + 1);
  }
}

// ---- Module ----------------------------------------------------------------------------------

namespace {
// Set only by a complete start, so a failed one is tried again from the beginning at the next
// call.
bool g_ready = false;
}

// The module's own classes in their registration order: the writer's family, then the
// consumer's; the writer's failure to write a file whole (ECTWriter_CannotWrite) comes last.
#define ACQ_CT_CONSUMER_CLASSES(X)                \
  X(ECTWriter)                                    \
  X(ECTWriter_CannotOpenFile)                     \
  X(ECTWriter_CannotInitialise)                   \
  X(ECTWriter_NotCreated)                         \
  X(ECTWriter_NotInitialised)                     \
  X(ECTWriter_MaxNumberOfTransitionsExceeded)     \
  X(ACQ_ECTConsumer)                              \
  X(ACQ_ECTConsumerEmbeddedURLNotAllowed)         \
  X(ACQ_ECTConsumerColorEncNotSupported)          \
  X(ACQ_ECTConsumerInterleaveNotSupported)        \
  X(ACQ_ECTConsumerCompressionNotSupported)       \
  X(ACQ_ECTConsumerTOROutOfRange)                 \
  X(ACQ_ECTConsumerAlphaChannelNotSupported)      \
  X(ACQ_ECTConsumerPixelMaskCantBeMainImage)      \
  X(ACQ_ECTConsumerLWMaskCantBeMainImage)         \
  X(ACQ_ECTConsumerInvalidTransferMode)           \
  X(ACQ_ECTConsumerInvalidPlaneWidth)             \
  X(ACQ_ECTConsumerInvalidEncodingAndCompression) \
  X(ACQ_ECTConsumerInvalidInkDotValues)           \
  X(ACQ_ECTConsumerTransferSegmentsNotSupported)  \
  X(ECTWriter_CannotWrite)

bool acq_ct_consumer_register_classes() {
  // IOB_EIOBASE first, then the image I/O and pipe classes the module uses, then its own; the
  // first descriptor that does not initialise ends the walk.
#define ACQ_CTC_DESCRIBE(C) &C::ClassDescriptor,
  // The root class must be registered before the descriptors are initialised, and the
  // short-circuit keeps that order. The class lists expand to descriptor addresses, each followed
  // by a comma, which a braced list permits at its end.
  return ACQ_RegisterModuleRoot() && ACQ_InitialiseDescriptors({ACQ_MODULE_IMAGEIO_CLASSES(ACQ_CTC_DESCRIBE)
                                                                    ACQ_MODULE_PIPE_CLASSES(ACQ_CTC_DESCRIBE)
                                                                        ACQ_CT_CONSUMER_CLASSES(ACQ_CTC_DESCRIBE)});
#undef ACQ_CTC_DESCRIBE
}

extern "C" bool __QX_INITIALIZATION_FUNCTION_ACQ_CT_CONSUMER__() {
  if (g_ready) return true;
  // The order is that of dependence: base types, image I/O, detection, pipe, basic filters and
  // then this module's classes. The first failure skips the rest, so no class is registered on a
  // base that did not start.
  if (!__QX_INITIALIZATION_FUNCTION_qxtypes__() || !__QX_INITIALIZATION_FUNCTION_IOBASE__() ||
      !__QX_INITIALIZATION_FUNCTION_FTD__() || !__QX_INITIALIZATION_FUNCTION_ACQUIRE__() ||
      !__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__() || !acq_ct_consumer_register_classes()) {
    g_ready = false;
    return false;
  }
  g_ready = true;
  return true;
}
