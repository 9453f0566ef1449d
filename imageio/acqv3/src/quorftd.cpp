// Foreign image description over the image tickets of the file-type detection.
#include "acqv3/quorftd.h"

#include <acquire/acq_pipe.h>
#include <acquire/acq_transfer.h>
#include <acquire/acq_types.h>
#include <iobase/iob_exceptions.h>
#include <iobase/iob_image_ticket.h>

#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdict.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include "model/ink.h"
#include "tools/cocosfm.h"

namespace {

// Flattens an image ticket into a plain record of kind, origin, size and colour, and turns that
// record's inks into kernel inks. QUORFTD_describe clears the record and lets kind, origin, sizes
// and channels fill it in turn; ink records are built only from detail 2 upwards. Named inks are
// looked up in the ink books, and one without a book takes its colour from the image's pixel-data
// producer. QUORFTD_kernel_inks later works from the records alone, without the ticket. Records
// and names come from malloc and calloc, so they must go back through the free functions here.
enum Encoding : std::int32_t {
  kBitmap = 1,
  kColored = 2,
  kIntensity = 6,
  kGrayscale = 7,
  kNamedIntensity = 8,
  kRgb = 10,
  kCmyk = 11,
  kNamedMultichannel = 16,
};

// Units per inch of the ticket's measurement units (0 pixels at 72 per inch).
double UnitsPerInch(std::int32_t units) {
  switch (units) {
    case 1:
      return 25.4;
    case 2:
      return 2.54;
    case 3:
      return 1.0;
    case 4:
      return 1000.0;
    default:
      return 72.0;
  }
}

// A missing dictionary, a missing key and a value of any type but these two all count as false; an
// integer counts as true when it is not zero.
bool KeyTrue(const IOB_TImageTicket& t, const char* key) {
  const QX_TDict* d = t.ExtendedInfoDict.get();
  const QX_TAny* v = d ? d->Find(key) : nullptr;
  if (!v) return false;
  if (const auto* b = static_cast<const bool*>(v->DynamicCast("QX_TBool"))) return *b;
  if (const auto* i = static_cast<const QX_TInt32*>(v->DynamicCast("QX_TInt32"))) return *i != 0;
  return false;
}

bool HasKey(const IOB_TImageTicket& t, const char* key) {
  const QX_TDict* d = t.ExtendedInfoDict.get();
  return d && d->Find(key);
}

// Text copied into a field of `size` bytes, cut to fit (the format names are short texts).
void CopyCut(char* to, std::size_t size, const char* from) {
  std::strncpy(to, from ? from : "", size - 1);
  // strncpy writes no terminator when the text fills the room it is given: "TIFF" into 4 bytes
  // leaves "TIF" and relies on this zero.
  to[size - 1] = 0;
}

// Allocated with malloc because QUORFTD_free_inks releases names with free. Returns null when
// memory runs out, so a record's name can be null; the text itself must not be.
char* Duplicate(const char* text) {
  const std::size_t n = std::strlen(text);
  char* out = static_cast<char*>(std::malloc(n + 1));
  if (out) std::memcpy(out, text, n + 1);
  return out;
}

}  // namespace

// Returns 0 as soon as the type or subtype is outside the known values, leaving the fields below
// that point as they were. QUORFTD_channels may later raise line_art to 1 for bitmap and coloured
// encodings, so it has to run after this.
int QUORFTD_kind(QUORFTD_INFO* info, const IOB_TImageTicket& t) {
  if (t.ImageType < 1 || t.ImageType > 3) return 0;
  info->full_image = t.ImageType == 3 ? 1 : 0;
  if (t.ImageSubtype == 1)
    info->line_art = 0;
  else if (t.ImageSubtype == 2)
    info->line_art = 1;
  else
    return 0;
  info->copydot = KeyTrue(t, "Copydot") ? 1 : 0;
  info->channel_encoding = t.ChannelEncoding;
  info->alpha = t.AlphaPlane;
  return 1;
}

void QUORFTD_origin(QUORFTD_INFO* info, const IOB_TImageTicket& t) {
  // An embedded image has no file name of its own, so file_name keeps the empty text from the
  // clearing in QUORFTD_describe.
  if (t.File.GetScheme() == QX_TString("embed")) {
    info->embedded = 1;
  } else {
    // The string object is held in a variable so that the text behind the pointer outlives the
    // check and the copy.
    const QX_TString local = t.File.GetLocalName();
    const char* name = local.ToUTF8();
    // A name longer than the field is not kept at all rather than cut into another name.
    if (std::strlen(name) < sizeof info->file_name) std::strcpy(info->file_name, name);
  }
  CopyCut(info->format, sizeof info->format, t.FileFormat.ToUTF8());
  CopyCut(info->format_version, sizeof info->format_version, t.FileFormatVersion.ToUTF8());
}

namespace {

// Halves go up, so 599.5 becomes 600. The clamp comes before the cast because converting a double
// outside the 32-bit range is undefined.
std::int32_t Round(double v) {
  return static_cast<std::int32_t>(std::clamp(std::trunc(v + 0.5), -2147483648.0, 2147483647.0));
}

}  // namespace

// Sizes end up in millimetres and, like the row and column counts, along the axes after rotation.
void QUORFTD_sizes(QUORFTD_INFO* info, const IOB_TImageTicket& t) {
  info->rotation = t.Rotation >= 1 && t.Rotation <= 7 ? t.Rotation : 0;
  // Odd rotation codes exchange the axes: 5 does, 6 does not. A code outside 1 to 7 was already
  // taken as 0.
  info->exchanged = (info->rotation & 1) ? 1 : 0;
  // The ticket's counts are unsigned; anything above 0x7FFFFFFF is held there instead of turning
  // negative in the signed field.
  const auto clampRows = [](QX_TUInt32 v) { return static_cast<std::int32_t>(std::min<QX_TUInt32>(v, 0x7FFFFFFF)); };
  info->rows = clampRows(t.NrRows);
  info->columns = clampRows(t.NrColumns);
  if (t.MeasurementUnits != 0) {
    // Factor from ticket units to millimetres: 1 for unit 1, 10 for unit 2, 25.4 for unit 3.
    const double f = 25.4 / UnitsPerInch(t.MeasurementUnits);
    info->height = t.VRealSize * f;
    info->width = t.HRealSize * f;
    // If either count is missing, both are derived from resolution times size in the ticket's own
    // units: 300 per inch over 2 inches gives 600 rows.
    if (info->rows == 0 || info->columns == 0) {
      info->rows = Round(t.VResolution * t.VRealSize);
      info->columns = Round(t.HResolution * t.HRealSize);
    }
  } else {
    info->height = t.VRealSize / 72.0 * 25.4;
    info->width = t.HRealSize / 72.0 * 25.4;
  }
  // The exchange comes last, because everything above pairs vertical ticket values with rows and
  // height.
  if (info->exchanged) {
    std::swap(info->height, info->width);
    std::swap(info->rows, info->columns);
  }
}

namespace {

// The count is set at every detail level, so a record can have ink_count above 0 and a null inks
// pointer. Readers must test the pointer too.
void TicketInks(QUORFTD_INFO* info, const IOB_TImageTicket& t, int detail) {
  info->ink_count = t.NrInks;
  if (detail >= 2) info->inks = QUORFTD_ticket_inks(t);
}

}  // namespace

void QUORFTD_channels(QUORFTD_INFO* info, const IOB_TImageTicket& t, int detail) {
  switch (t.ChannelEncoding) {
    case kBitmap:
      info->intensity = 1;
      info->line_art = 1;
      break;
    case kColored:
      info->line_art = 1;
      TicketInks(info, t, detail);
      break;
    case kIntensity:
      info->intensity = 1;
      break;
    case kGrayscale:
      info->ink_count = 1;
      if (detail >= 2) {
        // calloc leaves the colour fields and their known flags at zero; a process ink is
        // identified by its book and name alone.
        info->inks = static_cast<QUORFTD_INK*>(std::calloc(1, sizeof(QUORFTD_INK)));
        if (info->inks) {
          info->inks[0].name = Duplicate("K");
          info->inks[0].book = INKBOOK_process();
          info->inks[0].process = 1;
        }
      }
      break;
    case kNamedIntensity:
    case kNamedMultichannel:
      TicketInks(info, t, detail);
      break;
    case kRgb:
      info->rgb = 1;
      break;
    case kCmyk:
      info->cmyk = 1;
      // Without ink names the image has exactly the four process inks. With them the ticket's own
      // list counts, so CMYK with two spot inks gives six records.
      if (!HasKey(t, "Ink.Names")) {
        info->ink_count = 4;
        if (detail >= 2) {
          info->inks = static_cast<QUORFTD_INK*>(std::calloc(4, sizeof(QUORFTD_INK)));
          if (info->inks)
            for (int i = 0; i < 4; ++i) {
              info->inks[i].name = Duplicate(i == 0 ? "C" : i == 1 ? "M" : i == 2 ? "Y" : "K");
              info->inks[i].book = INKBOOK_process();
              info->inks[i].process = 1;
            }
        }
      } else {
        TicketInks(info, t, detail);
      }
      break;
    default:
      info->unsupported = 1;
      break;
  }
}

namespace {

// The reference points into the ticket, so it is good only while the ticket lives and the key is
// left alone.
const QX_TArray& ArrayKey(const IOB_TImageTicket& t, const char* key) {
  // Get raises the ticket's missing-key exception.
  QX_TAny& v = const_cast<IOB_TImageTicket&>(t).Get(QX_TString(key));
  const auto* a = static_cast<const QX_TArray*>(v.DynamicCast("QX_TArray"));
  if (!a) IOB_RAISE_STEP(IOB_EImageTicketKeyNotFound(QX_TString::Format("Key is not an array : \"%s\"", key)));
  return *a;
}

// The returned pointer refers to the text in hold, which must outlive its use. An index past the
// end or an entry that is not a string gives "", so a short type list reads as inks without a
// type.
const char* TextAt(const QX_TArray& a, int i, QX_TString& hold) {
  if (i >= a.GetCount()) return "";
  const auto* s = static_cast<const QX_TString*>(a[i].DynamicCast("QX_TString"));
  if (!s) return "";
  hold = *s;
  return hold.ToUTF8();
}

// The image's own colour of ink i from the pixel-data producer's ink information.
void ImageColour(std::unique_ptr<ACQ_TPixelDataTransfer>& producer, std::unique_ptr<ACQ_TPipeFactory>& pipes,
                 const IOB_TImageTicket& t, int i, QUORFTD_INK* ink) {
  // The producer is opened for the first ink that needs it and kept by the caller for the rest, so
  // a ticket whose inks all have books never opens the image.
  if (!producer) {
    // An image that cannot be opened gives its inks no colour; the records keep their names.
    try {
      pipes = std::make_unique<ACQ_TPipeFactory>(t, 1);
      ACQ_ProducerRequest request;
      ACQ_InitProducerRequest(request, pipes->GetFactory()->PixelDataFlags(), 0);
      producer.reset(pipes->GetFactory()->PixelData(request));
    } catch (const QX_EException&) {
      // The producer was made by the factory that pipes owns, so it goes first. With both empty,
      // the next bookless ink tries again.
      producer.reset();
      pipes.reset();
      return;
    }
  }
  ACQ_TInkInfo* info = producer ? producer->InkInfo() : nullptr;
  if (!info || i >= info->Count()) return;
  const ACQ_TInkPreview* preview = (*info)[static_cast<QX_TUInt32>(i)].preview.get();
  if (!preview) return;
  // Owns the converted preview, which the plain pointer below refers to until the function ends.
  std::unique_ptr<ACQ_TInkPreview> converted;
  // Types 10 and 11 are read directly, as three RGB or four CMYK values; any other type is
  // converted to 10 first.
  if (preview->type != 10 && preview->type != 11) {
    converted = preview->ConvertTo(10);
    preview = converted.get();
  }
  if (!preview) return;
  if (preview->type == 11 && preview->values.size() >= 4) {
    for (int k = 0; k < 4; ++k) ink->cmyk[k] = preview->values[static_cast<std::size_t>(k)];
    ink->cmyk_known = 1;
  } else if (preview->type == 10 && preview->values.size() >= 3) {
    for (int k = 0; k < 3; ++k) ink->rgb[k] = preview->values[static_cast<std::size_t>(k)];
    ink->colour_known = 1;
  }
}

}  // namespace

QUORFTD_INFO* QUORFTD_describe(QUORFTD_INFO* info, const IOB_TImageTicket& t, int detail) {
  if (!info) return nullptr;
  // Whatever the record held is overwritten, including an inks pointer, so a record that is used
  // again must go through QUORFTD_free first.
  std::memset(info, 0, sizeof *info);
  QUORFTD_kind(info, t);
  QUORFTD_origin(info, t);
  QUORFTD_sizes(info, t);
  QUORFTD_channels(info, t, detail);
  // Set last: if reading the inks raises, the record still says 0.
  info->valid = 1;
  return info;
}

// The count must be the one the array was allocated with, as it decides how many names are
// released. Books are only referred to and stay.
void QUORFTD_free_inks(QUORFTD_INK* inks, int count) {
  if (!inks) return;
  for (int i = 0; i < count; ++i) std::free(inks[i].name);
  std::free(inks);
}

void QUORFTD_free(QUORFTD_INFO* info) {
  if (!info) return;
  QUORFTD_free_inks(info->inks, info->ink_count);
  // Clearing the pointer makes a second call harmless.
  info->inks = nullptr;
}

// Pixels per inch of the denser axis: 600 rows over 50.8 mm give 300. An axis without a size
// counts as 0.
double QUORFTD_resolution(const QUORFTD_INFO* info) {
  if (!info) return 0;
  const double v = info->height > 0 ? info->rows / (info->height / 25.4) : 0;
  const double h = info->width > 0 ? info->columns / (info->width / 25.4) : 0;
  return std::max(v, h);
}

QUORFTD_INK* QUORFTD_ticket_inks(const IOB_TImageTicket& t) {
  const int n = t.NrInks;
  // Checked before the keys are read, so a ticket without inks needs neither array and raises
  // nothing.
  if (n <= 0) return nullptr;
  const QX_TArray& names = ArrayKey(t, "Ink.Names");
  const QX_TArray& types = ArrayKey(t, "Ink.Types");
  // Allocated only after both keys were found, because ArrayKey can raise and nothing would
  // release the array yet.
  auto* inks = static_cast<QUORFTD_INK*>(std::calloc(static_cast<std::size_t>(n), sizeof(QUORFTD_INK)));
  if (!inks) return nullptr;
  // Declared before the producer so that it is destroyed after it.
  std::unique_ptr<ACQ_TPipeFactory> pipes;
  std::unique_ptr<ACQ_TPixelDataTransfer> producer;
  try {
    for (int i = 0; i < n; ++i) {
      QX_TString hold_name, hold_type;
      const char* name = TextAt(names, i, hold_name);
      const char* type = TextAt(types, i, hold_type);
      QUORFTD_INK& ink = inks[i];
      char found[256] = {};
      INKBOOK* book = nullptr;
      if (!*type) {
        book = INK_resolve_name(name, found, "wqz1000c");
      } else if (strcasecmp(type, "designer") == 0) {
        book = INK_resolve_name(name, found, "designer");
      } else if (strcasecmp(type, "process") == 0) {
        // The process book is the kernel's own: its inks by their process names.
        if (INK_resolve_name(name, found, "process") != INKBOOK_process()) CopyCut(found, sizeof found, name);
        book = INKBOOK_process();
      } else {
        // An unknown book name gives no book, and the ink is then handled below like one that
        // could not be resolved.
        book = INKBOOK_find(type);
        CopyCut(found, sizeof found, name);
      }
      if (book) {
        ink.book = book;
        ink.name = Duplicate(found[0] ? found : name);
        ink.process = book == INKBOOK_process() ? 1 : 0;
      } else {
        ink.name = Duplicate(name);
        ImageColour(producer, pipes, t, i, &ink);
      }
    }
  } catch (...) {
    QUORFTD_free_inks(inks, n);
    throw;
  }
  return inks;
}

INK* QUORFTD_ink_to_kernel(const QUORFTD_INK* r) {
  if (!r || !r->name || !*r->name) return nullptr;
  // Only the first letter counts, in either case: "Cyan" gives C, and any letter but C, M or Y
  // gives K.
  if (r->process) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(r->name[0])));
    return INK_create_process(c == 'C' ? "C" : c == 'M' ? "M" : c == 'Y' ? "Y" : "K");
  }
  if (r->book) return INK_create(r->book, r->name);
  INK* ink = INK_create(nullptr, r->name);
  if (!ink) return nullptr;
  if (r->cmyk_known) {
    std::uint32_t cmyk = 0;
    for (int k = 0; k < 4; ++k) {
      ink->cmyk[k] = static_cast<float>(r->cmyk[k]);
      // Packs C into the lowest byte and K into the highest: 1, 0, 0, 0.5 becomes 0x800000FF. Only
      // the packed copy is clamped.
      cmyk |= static_cast<std::uint32_t>(std::lround(std::clamp(r->cmyk[k], 0.0, 1.0) * 255)) << (8 * k);
    }
    ink->colour_flags |= INK_CMYK_VALID;
    std::uint32_t rgb = 0xFFFFFFFFu;
    // If the conversion fails, the ink keeps its CMYK values and the RGB flag stays unset.
    if (COCOSFM_cmyk_to_rgb(&cmyk, &rgb, 1, 1)) {
      ink->rgb[0] = static_cast<float>(((rgb >> 16) & 255) / 255.0);
      ink->rgb[1] = static_cast<float>(((rgb >> 8) & 255) / 255.0);
      ink->rgb[2] = static_cast<float>((rgb & 255) / 255.0);
      ink->colour_flags |= INK_RGB_VALID;
    }
  } else if (r->colour_known) {
    for (int k = 0; k < 3; ++k) ink->rgb[k] = static_cast<float>(r->rgb[k]);
    ink->colour_flags |= INK_RGB_VALID;
  }
  return ink;
}

// The caller takes over the array and its inks. An entry is null where the record had no name or
// the ink could not be created, yet it still counts in the result.
int QUORFTD_kernel_inks(const QUORFTD_INFO* info, INK*** out) {
  if (!out) return 0;
  *out = nullptr;
  if (!info || !info->inks || info->ink_count <= 0) return 0;
  if ((info->line_art && info->intensity) || info->rgb) return 0;
  auto** inks = static_cast<INK**>(std::calloc(static_cast<std::size_t>(info->ink_count), sizeof(INK*)));
  if (!inks) return 0;
  for (int i = 0; i < info->ink_count; ++i) inks[i] = QUORFTD_ink_to_kernel(&info->inks[i]);
  *out = inks;
  return info->ink_count;
}

// Takes the count from the ticket, so NrInks must be unchanged since the records were made.
void TICKET_free_ink_records(const IOB_TImageTicket& t, QUORFTD_INK* records) { QUORFTD_free_inks(records, t.NrInks); }
