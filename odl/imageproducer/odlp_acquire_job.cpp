// The reading half of the image-file producer: the image job (recognition, checks, geometry),
// the description of an image as offered to the consumer, the acquisition pipe that realises a
// description, the colorants of an image, its pixel rows as Binary data and the clip of its
// line-work mask.
#include <acquire/acq_pipe.h>
#include <acquire/acq_transfer.h>
#include <dim/dim_core.h>
#include <ftd/ftd_core.h>
#include <iobase/iob_image_ticket.h>
#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>
#include <tcms_base.h>
#include <tidb_base.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <strings.h>

#include "odl/odlp_acquireclass.h"

namespace {

// Channel encodings of the image ticket.
enum : QX_TInt32 {
  // The numeric order carries meaning. A2O_ImageTypeAndPlanes gives one plane to the codes up to
  // kNamedIntensity and rejects codes below 1 or above kYCbCrK, so a code put in between or
  // renumbered changes those range tests. DefineColorants compares the type of an ink preview with
  // the same numbers.
  kBitmap = 1,
  kColored = 2,
  kIndexedRgb = 3,
  kIndexedCmyk = 4,
  kNamedIndexed = 5,
  kIntensity = 6,
  kGrayscale = 7,
  kNamedIntensity = 8,
  kMultitone = 9,
  kRgb = 10,
  kCmyk = 11,
  kLabcolor = 12,
  kYCbCr = 13,
  kHsv = 14,
  kMultichannel = 15,
  kNamedMultichannel = 16,
  kYCbCrK = 17,
};
enum : QX_TInt32 { kPixelUnits = 0, kInch = 3 };

bool IsIndexed(QX_TInt32 e) { return e == kIndexedRgb || e == kIndexedCmyk || e == kNamedIndexed; }

// A ticket without an extended dictionary and a dictionary without the key both give null. Some
// callers test for presence alone, so there the stored value does not matter.
const QX_TAny* Extended(const IOB_TImageTicket& t, const char* key) {
  return t.ExtendedInfoDict ? t.ExtendedInfoDict->Find(key) : nullptr;
}

// The 72.0 agrees with the resolution that Prepare announces in its PIXSIZE warning for images
// whose size is known in pixels alone.
double ToInches(const IOB_TImageTicket& t, double value) {
  return IOB_ConvertLength(value, t.MeasurementUnits, kInch, 72.0);
}

// An empty result means that there is no usable file name, either because the URL is embedded or
// because the conversion threw. The image description takes an empty master name as a reason to
// give no file hints.
std::string LocalName(const QX_TURL& url) {
  if (url.GetScheme() == QX_TString("embed")) return std::string();
  try {
    return url.GetLocalName().ToUTF8();
  } catch (const QX_EException&) {
    return std::string();
  }
}

// The process-wide display-image set-up: the configuration name of the last job made and the
// private manager made for "NoCfs".
char g_dimConfiguration[128] = {0};
// Filled at most once, by SetUpDisplayImages, and kept for later jobs, whatever configuration they
// name.
std::unique_ptr<DIM_TCore> g_privateDim;

}  // namespace

const char* A2O_DisplayImageConfiguration() { return g_dimConfiguration; }

// Null until a job has run with the configuration "NoCfs". The caller borrows the pointer;
// ownership stays here.
DIM_TCore* A2O_PrivateDisplayImageManager() { return g_privateDim.get(); }

// ---- Image type and data type ---------------------------------------------------------------

void A2O_ImageTypeAndPlanes(const IOB_TImageTicket& ticket, QX_TInt32& type, QX_TInt32& planes) {
  const QX_TInt32 e = ticket.ChannelEncoding;
  if (e == kBitmap || e == kColored) {
    // The presence of either key decides, not its value. Both together contradict each other and
    // raise; neither makes the bitmap an image mask.
    const bool copydot = Extended(ticket, "Copydot") != nullptr;
    const bool nonImageMask = Extended(ticket, "NonImageMask") != nullptr;
    if (copydot && nonImageMask) A2O_RAISE(A2O_EImageAndCopydot());
    type = copydot ? ODL_COPYDOT : nonImageMask ? ODL_SINGLE_TONE : ODL_IMAGE_MASK;
  } else if (IsIndexed(e)) {
    type = ODL_INDEXED;
  } else if (e == kMultitone || e < 1 || e > kYCbCrK) {
    // Multitone lies inside the valid range but is refused as well, so the plane count below does
    // not have to handle it. The cast to unsigned prints a negative code as a large number.
    A2O_RAISE(A2O_EInvalidChannelEnc(
        QX_TString::Format("Internal error: illegal channel encoding #%u", static_cast<unsigned>(e)), QX_TAny(e)));
  } else {
    type = ODL_SINGLE_TONE;
  }
  // The codes that reach the last branch are the two multichannel ones, whose plane count is known
  // from the ticket alone.
  if (e <= kNamedIntensity)
    planes = 1;
  else if (e == kRgb || e == kLabcolor || e == kYCbCr || e == kHsv)
    planes = 3;
  else if (e == kCmyk || e == kYCbCrK)
    planes = 4;
  else
    planes = ticket.NrInks;
  // The derived count must agree with the ticket's ink count except for these encodings. An
  // indexed CMYK image, for example, has one plane of index values while its palette may use four
  // inks.
  const bool unchecked = e == kBitmap || IsIndexed(e) || e == kIntensity || e == kMultichannel;
  if (!unchecked && planes != ticket.NrInks)
    A2O_RAISE(A2O_EInconsistentNrPlanes(QX_TString("Internal error: inconsistent number of planes")));
  // This comes after the check because NrInks is compared without the alpha plane. CMYK with alpha
  // passes the check with 4 and leaves with 5 planes.
  if (ticket.AlphaPlane != IOB_cAlphaNone && ticket.AlphaPlane != IOB_cAlphaOne) ++planes;
}

// The order of the steps matters: compression picks the run-length type first, then a basic type
// may become reduced, and the inverted form comes last by adding 1. That relies on each inverted
// constant following its normal one directly. A CMYK ink with zero 254 and hundred 0 goes from
// basic to reduced to reduced plus 1.
QX_TInt32 A2O_OfferedDataType(ACQ_TDataTransfer& transfer, QX_TInt32 base) {
  if (transfer.PlaneInfo()->compression == ACQ_cTransitions4) base = ODL_RLE;
  const ACQ_TInkInfo& inks = *transfer.InkInfo();
  // An ink record without inks carries the range itself, so its own zero and hundred stand in for
  // those of the first ink.
  const QX_TInt32 zero = inks.Count() ? inks[0].zero : inks.zero;
  const QX_TInt32 hundred = inks.Count() ? inks[0].hundred : inks.hundred;
  if (base == ODL_BASIC && ((zero == 1 && hundred == 255) || (zero == 254 && hundred == 0)) &&
      !inks.attributes.Find("TranspValue"))
    base = ODL_REDUCED;
  return A2O_IsInvertedRange(transfer.ChannelEncoding(), &inks, zero, hundred) ? base + 1 : base;
}

// A range given by the caller wins over the ink record, separately for each end; without a record
// the range is 0 to 255. For light-based encodings the normal direction is zero above hundred, for
// the others it is the reverse. So 0 to 255 is inverted for RGB and normal for CMYK. With both
// ends equal, light encodings count as inverted and the others do not.
bool A2O_IsInvertedRange(QX_TUInt32 e, const ACQ_TInkInfo* inks, std::optional<QX_TInt32> zero,
                         std::optional<QX_TInt32> hundred) {
  const QX_TInt32 firstZero = !inks ? 0 : inks->Count() ? (*inks)[0].zero : inks->zero;
  const QX_TInt32 firstHundred = !inks ? 255 : inks->Count() ? (*inks)[0].hundred : inks->hundred;
  const QX_TInt32 z = zero.value_or(firstZero), h = hundred.value_or(firstHundred);
  const bool light = e == kIndexedRgb || e == kRgb || e == kLabcolor || e == kYCbCr || e == kHsv;
  return light ? !(z > h) : z > h;
}

// ---- Image description ----------------------------------------------------------------------

A2O_TImageDescription::A2O_TImageDescription(const IOB_TImageTicket& ticket, ACQ_TDataTransfer& transfer,
                                             const QX_TURL& imageUrl) {
  // The found values describe the file and the offered ones start out equal to them. A2O_TPipeSet
  // later compares the two groups to decide which filters a description needs.
  nrInks = ticket.NrInks;
  encodingFound = encodingOffered = ticket.ChannelEncoding;
  A2O_ImageTypeAndPlanes(ticket, typeFound, planesFound);
  typeOffered = typeFound;
  planesOffered = planesFound;
  const ACQ_TImageInfo& image = *transfer.ImageInfo();
  const ACQ_TPlaneInfo& planeInfo = *transfer.PlaneInfo();
  rowsFound = image.rows;
  colsFound = image.columns;
  bitsFound = planeInfo.Count() ? planeInfo[0].nrbits : 0;
  // Code 3 counts as no alpha here, which fits the pipe set: without a description it converts a
  // pipe with alpha code 3 to alpha code 0.
  switch (planeInfo.alpha) {
    case 0:
    case 3:
      alphaFound = ODL_ALPHA_NONE;
      break;
    case 1:
      alphaFound = ODL_ALPHA_NORMAL;
      break;
    case 2:
      alphaFound = ODL_ALPHA_PREMULTIPLIED;
      break;
    default:
      A2O_RAISE(A2O_EInvalidAlpha());
  }
  // The interleave code is stored as the organisation without translation, and the pipe set
  // accepts the same range of 1 to 3.
  if (planeInfo.interleave < 1 || planeInfo.interleave > 3) A2O_RAISE(A2O_EInvalidInterleave());
  orgFound = planeInfo.interleave;
  const std::string version = ticket.FileFormatVersion.ToUTF8();
  // atoi reads the leading number, so a version text such as "2.1" counts as 2. These files start
  // from the reduced data type whatever range their inks have.
  const bool ct = std::strcmp(ticket.FileFormat.ToUTF8(), "QX_CT") == 0 &&
                  (std::atoi(version.c_str()) == 1 || std::atoi(version.c_str()) == 2);
  dataTypeFound = A2O_OfferedDataType(transfer, ct ? ODL_REDUCED : ODL_BASIC);

  // The window is half open: the end row and column lie one past the last one delivered. The full
  // window set here is what the pipe set recognises as needing no rectangle filter.
  rowStart = colStart = 0;
  rowEnd = static_cast<QX_TInt32>(rowsFound);
  colEnd = static_cast<QX_TInt32>(colsFound);
  // planeMap has one entry for each plane found, alpha included, and GetSinglePlaneSelection reads
  // a zero entry as a plane left out. colorIndex covers the colour planes alone. CMYK with alpha
  // gives planeMap 1 to 5 and colorIndex 1 to 4.
  for (QX_TInt32 p = 0; p < planesFound; ++p) planeMap.push_back(static_cast<uint32_t>(p + 1));
  const QX_TInt32 colourPlanes = planesOffered - (alphaFound != ODL_ALPHA_NONE ? 1 : 0);
  for (QX_TInt32 p = 0; p < colourPlanes; ++p) colorIndex.push_back(static_cast<uint32_t>(p + 1));
  rows = imageRows = rowsFound;
  columns = imageColumns = colsFound;
  bits = bitsFound;
  alpha = pipeAlphaStart = alphaFound;
  organisation = orgFound;
  dataType = dataTypeFound;

  const bool pixels = ticket.MeasurementUnits == kPixelUnits;
  // The original size is in thousandths of an inch. An image 144 pixels wide without a physical
  // size becomes 2 inches at 72 per inch, stored as 2000.
  originalWidth = 1000.0 * (pixels ? ticket.HRealSize / 72.0 : ToInches(ticket, ticket.HRealSize));
  originalHeight = 1000.0 * (pixels ? ticket.VRealSize / 72.0 : ToInches(ticket, ticket.VRealSize));
  reuse = ODL_REUSE_DONT_KNOW;
  masterFile = LocalName(imageUrl);
  if (!masterFile.empty()) {
    // The plane files are kept as a complete set or not at all. The list must have one entry for
    // each plane found, each must be a file reference, and the first must not be embedded;
    // otherwise planeFiles stays empty and Hints passes null.
    const QX_TList separations = IOB_TicketList(ticket, "Separations");
    std::vector<std::string> names;
    bool usable = separations.GetCount() == static_cast<QX_TUInt32>(planesFound);
    for (QX_TUInt32 i = 0; usable && i < separations.GetCount(); ++i) {
      const auto* ref = static_cast<const IOB_TReference*>(separations[i].DynamicCast("IOB_TReference"));
      if (!ref || (i == 0 && ref->File().GetScheme() == QX_TString("embed"))) {
        usable = false;
        break;
      }
      names.push_back(LocalName(ref->File()));
    }
    if (usable) planeFiles = std::move(names);
  }
  url = imageUrl.GetText().ToUTF8();
  // This must come last, since it copies the offered planes, size, alpha, organisation and data
  // type set above.
  ResetRequested();
}

// Returns the selected plane counted from 1, or 0 when the offer is not a single plane of a larger
// image. The map must have one entry for each plane found, otherwise the position of an entry
// would not name a plane, so a mismatch throws.
QX_TInt32 A2O_TImageDescription::GetSinglePlaneSelection() const {
  if (planeMap.size() != static_cast<size_t>(planesFound))
    throw std::out_of_range("GetSinglePlaneSelection() - total plane buffer size is bogus");
  const bool one = planesFound > 1 && planesOffered == 1;
  // One colour plane together with its alpha also counts as a selection. It needs more than two
  // planes found, because grey with alpha offered whole has two planes as well. With a planeMap of
  // 0, 2, 0, 4 for RGB with alpha the result is 2.
  const bool oneWithAlpha = planesFound > 2 && planesOffered == 2 && alpha != ODL_ALPHA_NONE;
  if (!one && !oneWithAlpha) return 0;
  for (size_t i = 0; i < planeMap.size(); ++i)
    if (planeMap[i] != 0) return static_cast<QX_TInt32>(i + 1);
  return 0;
}

// Compares what shapes the delivered data. Physical size, file names, colorIndex, pipeAlphaStart
// and the requested values are left out, so descriptions that differ in these alone count as the
// same variant.
bool A2O_TImageDescription::SameVariant(const A2O_TImageDescription& o) const {
  return nrInks == o.nrInks && encodingFound == o.encodingFound && encodingOffered == o.encodingOffered &&
         planesFound == o.planesFound && planesOffered == o.planesOffered && typeFound == o.typeFound &&
         typeOffered == o.typeOffered && rows == o.rows && columns == o.columns && bits == o.bits && alpha == o.alpha &&
         organisation == o.organisation && dataType == o.dataType && planeMap == o.planeMap && rowStart == o.rowStart &&
         colStart == o.colStart && rowEnd == o.rowEnd && colEnd == o.colEnd;
}

void A2O_TImageDescription::ResetRequested() {
  // The plane list must be filled before its address goes into the request below. A negative plane
  // count gives an empty list.
  planesOfInterest.assign(static_cast<size_t>(std::max<QX_TInt32>(planesOffered, 0)), 0);
  for (size_t i = 0; i < planesOfInterest.size(); ++i) planesOfInterest[i] = static_cast<uint32_t>(i + 1);
  requested = RequestedDataMode{};
  requested.rows = rows;
  requested.columns = columns;
  requested.alpha = alpha;
  requested.organisation = organisation;
  requested.dataType = dataType;
  requested.bottom = static_cast<int32_t>(rows);
  requested.top = 0;
  requested.left = 0;
  requested.right = static_cast<int32_t>(columns);
  // This points into the description's own vector. Resizing that vector can leave the pointer
  // stale until ResetRequested runs again.
  requested.planesOfInterest = planesOfInterest.data();
  requested.expensiveResampling = 0;
  requested.resamplingDelta = 0;
  requested.anotherInstance = 0;
}

// The returned structure borrows the colorIndex storage, so it is valid while this description
// lives and that vector is unchanged.
OfferedDataMode A2O_TImageDescription::Offered() const {
  return OfferedDataMode{rows, columns, bits, alpha, organisation, dataType, colorIndex.data()};
}

// Rebuilds the pointer list on each call, which is why the method is not const. The pointers refer
// to strings held by this object and hold until the next call or a change to the file names.
ImageHints A2O_TImageDescription::Hints() {
  planeFilePointers_.clear();
  for (const std::string& n : planeFiles) planeFilePointers_.push_back(n.c_str());
  planeFilePointers_.push_back("");  // the list ends with an empty entry
  return ImageHints{originalWidth, originalHeight, reuse, masterFile.empty() ? nullptr : masterFile.c_str(),
                    planeFiles.empty() ? nullptr : planeFilePointers_.data()};
}

// ---- Pipe set -------------------------------------------------------------------------------

namespace {

// Turns the offered alpha back into the acquisition code, the reverse of the mapping in the
// description's constructor. Code 3 does not come out of it, since that constructor has already
// turned it into no alpha.
QX_TInt32 AlphaCode(QX_TInt32 alpha) {
  switch (alpha) {
    case ODL_ALPHA_NONE:
      return 0;
    case ODL_ALPHA_NORMAL:
      return 1;
    case ODL_ALPHA_PREMULTIPLIED:
      return 2;
    default:
      A2O_RAISE(A2O_EInvalidAlpha());
  }
}

// Gamma may sit on the ink record as a whole or on a single ink, so both places are searched.
bool HasGradation(const ACQ_TInkInfo& inks) {
  if (inks.gamma) return true;
  for (const ACQ_TInk& ink : inks.inks)
    if (ink.gamma) return true;
  return false;
}

}  // namespace

// Without a description the set reads the image as it is, which Prepare uses to build the first
// description. With one, filters are chained until the pipe delivers the offer. The member pipe
// names the end of the chain and is replaced at each step, so plane data has to be fetched again
// through GetPipe after a filter is added.
A2O_TPipeSet::A2O_TPipeSet(const IOB_TImageTicket& ticket, const A2O_TImageDescription* d) {
  factory = std::make_unique<ACQ_TPipeFactory>(ticket, 5);
  request = std::make_unique<ACQ_ProducerRequest>();
  ACQ_InitProducerRequest(*request, factory->GetFactory()->PixelDataFlags(), 0);
  if (d) {
    if (d->organisation < 1 || d->organisation > 3)
      A2O_RAISE(A2O_EInvalidInterleave(QX_TString("Unknown data organisation")));
    request->interleaving = d->organisation;
    // Plane-interleaved rows of a producer that cannot give them come from its own lines
    // through the interleaving filter.
    if (!factory->GetFactory()->PixelDataFlags().HasInterleaving(request->interleaving))
      request->interleaving = ACQ_ListFirst(factory->GetFactory()->PixelDataFlags().interleavings, d->organisation);
  }
  request->compression = ACQ_cNoCompress;
  pipe = factory->CreatePixelData(*request, 1, 0);
  // A producer that cannot deliver the organisation itself gets the interleaving filter.
  if (d && factory->GetPipe(pipe)->PlaneInfo()->interleave != d->organisation)
    pipe = factory->InsertInterleaved(pipe, d->organisation);
  // Read before the index, rectangle and alpha filters are added, so it is the alpha code with
  // which the image enters them.
  const QX_TInt32 own = factory->GetPipe(pipe)->PlaneInfo()->alpha;
  if (d) {
    const QX_TInt32 s = d->GetSinglePlaneSelection();
    // When the last plane is selected, the source alpha code is kept. That plane may be the alpha
    // plane itself, as plane 4 of RGB with alpha, and removing alpha first would take away the
    // plane that is wanted.
    const QX_TInt32 deliver = s == d->planesFound ? own : AlphaCode(d->alpha);
    const QX_TInt32 start = AlphaCode(d->pipeAlphaStart);
    // An indexed image offered as another type is expanded through its palette. The filter is told
    // the offered organisation because the shape check at the end compares against it.
    if (IsIndexed(static_cast<QX_TInt32>(factory->GetPipe(pipe)->ChannelEncoding())) && d->typeOffered != ODL_INDEXED) {
      QX_TDict params;
      params.Set(QX_TString("Index2TrueColor.DstInterleaving"), QX_TAny(QX_TInt32{d->organisation}));
      pipe = factory->CreateFilter(pipe, QX_TString("ACQF_TIndex2TrueColor"), params, 1);
    }
    // The rectangle takes a start and a size, while the description holds ends. Rows 10 to 110
    // become start 10 and height 100.
    const bool whole = d->rowStart == 0 && d->colStart == 0 && d->rowEnd == static_cast<QX_TInt32>(d->rowsFound) &&
                       d->colEnd == static_cast<QX_TInt32>(d->colsFound);
    if (!whole)
      pipe = factory->InsertRectSelection(
          pipe, ACQ_TRRectangle(d->rowStart, d->colStart, d->rowEnd - d->rowStart, d->colEnd - d->colStart, 0));
    // The filter is added only when the alpha differs from what the chain delivers at this point.
    // Its ignore flag is set when premultiplied data is to end up without alpha.
    if (deliver != factory->GetPipe(pipe)->PlaneInfo()->alpha) {
      QX_TDict params;
      params.Set(QX_TString("AlphaPlane.IgnorePremultiplied"), QX_TAny(QX_TBool{start == 2 && deliver == 0}));
      params.Set(QX_TString("AlphaPlane.DstAlphaPlane"), QX_TAny(QX_TInt32{deliver}));
      pipe = factory->CreateFilter(pipe, QX_TString("ACQF_TAlphaPlane"), params, 1);
    }
    // For plane 1 of a grey image with alpha, the alpha filter has already left the single grey
    // plane, so no plane selection is added.
    const bool greyAlphaDropped = d->alphaFound != ODL_ALPHA_NONE && d->alpha == ODL_ALPHA_NONE && d->planesFound == 2;
    // Both picked indices count from 0 and the alpha plane is the last one found. Selecting plane
    // 2 of RGB with alpha gives s = 2 and the picks 1 and 3. SendData reads them for each line.
    if (s != 0 && d->alpha != ODL_ALPHA_NONE) {
      // The plane selection filter delivers its plane without the alpha plane: one plane with
      // its alpha is picked from the rows here instead.
      pick = {static_cast<QX_TUInt32>(s - 1), static_cast<QX_TUInt32>(d->planesFound - 1)};
    } else if (s != 0 && !greyAlphaDropped) {
      pipe = factory->InsertPlaneSelection(pipe, static_cast<QX_TUInt8>(s - 1));
    }
  } else if (own == 3) {
    pipe = factory->InsertAlphaPlane(pipe, 0);
  }
  // Checked on the end of the chain, with or without a description, so that it sees the ink record
  // as the earlier filters leave it.
  if (HasGradation(*factory->GetPipe(pipe)->InkInfo()))
    pipe = factory->CreateFilter(pipe, QX_TString("ACQF_TGradation"), QX_TDict(), 1);
  if (d) {
    // The rows must be what the description offers: a pipe that delivers another shape would
    // send the consumer data of the wrong size.
    ACQ_TDataTransfer* t = factory->GetPipe(pipe);
    const ACQ_TPlaneInfo& info = *t->PlaneInfo();
    // With picked planes the pipe still delivers the full set, so the number of picks is what has
    // to match the offer.
    const QX_TUInt32 planes = pick.empty() ? info.Count() : static_cast<QX_TUInt32>(pick.size());
    // Picking copies samples as whole bytes in SendData, which needs uncompressed data and a bit
    // depth that is a multiple of 8.
    const bool fits = planes == static_cast<QX_TUInt32>(d->planesOffered) && info.interleave == d->organisation &&
                      t->ImageInfo()->rows == d->rows && t->ImageInfo()->columns == d->columns &&
                      (pick.empty() || (d->bits % 8 == 0 && info.compression == ACQ_cNoCompress));
    if (!fits)
      A2O_RAISE(A2O_ENoWayToProduce(QX_TString::Format(
          "The acquisition pipe delivers %u planes of %u x %u (organisation %d) for an offer of %d planes of %u x %u "
          "(organisation %d)",
          planes, t->ImageInfo()->columns, t->ImageInfo()->rows, info.interleave, d->planesOffered, d->columns, d->rows,
          d->organisation)));
  }
}

A2O_TPipeSet::~A2O_TPipeSet() = default;

ACQ_TDataTransfer* A2O_TPipeSet::Transfer() const { return factory->GetPipe(pipe); }

const IOB_TImageTicket& A2O_TPipeSet::Ticket() const { return factory->GetFactory()->Ticket(); }

// A transfer can be read through once, then needs a restart. The flag is cleared after the restart
// has worked, so a failed one returns false and is tried again on the next call.
bool A2O_TPipeSet::MakeReady() {
  if (!used) return true;
  if (!Transfer()->Restart()) return false;
  used = false;
  return true;
}

void A2O_TPipeSet::SendData(ODLP_TAcquire& producer, ODL_TBase* target) {
  // Set before the first line is read, so a transfer broken off by an exception also counts as
  // used and MakeReady restarts it.
  used = true;
  ACQ_TDataTransfer* transfer = Transfer();
  const ACQ_TPlaneInfo& info = *transfer->PlaneInfo();
  const QX_TUInt32 columns = transfer->ImageInfo()->columns;
  const QX_TUInt32 rows = transfer->ImageInfo()->rows;
  const QX_TUInt32 buffers = ACQ_NumberOfBuffers(info.interleave, info.Count());
  // The bytes of one line of each plane (line-interleaved) or of the whole line.
  std::vector<QX_TUInt32> sizes;
  if (info.interleave == ACQ_cLineInterleaved) {
    for (QX_TUInt16 p = 0; p < info.Count(); ++p)
      sizes.push_back(ACQ_BufferSize(info.compression, columns, info[p].inc));
  } else {
    sizes.push_back(ACQ_BufferSize(info.compression, columns, info.GetMaxIncrement()));
  }
  // Picked planes of pixel-interleaved lines: the bytes of one sample and of one pixel.
  const QX_TUInt32 sample = info.Count() ? info[0].nrbits / 8u : 0;
  // Four planes of 8 bits give a sample of 1 byte and a pixel of 4 bytes.
  const QX_TUInt32 pixel = sample * info.Count();
  QX_TUInt64 total = 0;
  // The total is the byte count of one Binary call. Plane-interleaved data goes out one plane line
  // at a time, so picks do not change it. For pixel-interleaved lines of 1000 columns with two
  // picked 8-bit planes it is 1000 * 1 * 2 = 2000.
  if (pick.empty() || info.interleave == ACQ_cPlaneInterleaved) {
    for (QX_TUInt32 s : sizes) total += s;
  } else if (info.interleave == ACQ_cLineInterleaved) {
    for (QX_TUInt32 p : pick) total += sizes[p];
  } else {
    total = QX_TUInt64{columns} * sample * pick.size();
  }
  // Line-interleaved planes (and picked planes) go out one after another in one block, reused
  // for every line.
  std::vector<QX_TUInt8> block;
  const bool gather = (info.interleave == ACQ_cLineInterleaved && buffers > 1) ||
                      (!pick.empty() && info.interleave == ACQ_cPixelInterleaved);
  if (gather) block.resize(total);
  // GetNext receives this pointer by reference and may set it. The owner below therefore holds a
  // reference to the pointer and not a copy, and frees whatever it holds at the end, also when the
  // consumer throws.
  ACQ_TBufferList* list = nullptr;
  struct ListOwner {
    ACQ_TBufferList*& list;
    ~ListOwner() { delete list; }
  } owner{list};
  ODL_TBase* consumer = target ? target : producer.Consumer();
  QX_TUInt64 line = 0;
  while (transfer->GetNext(list)) {
    // Counts the skipped lines too, since the plane number is worked out from this count.
    const QX_TUInt64 at = line++;
    if (info.interleave == ACQ_cPlaneInterleaved) {
      if (!pick.empty()) {
        const QX_TUInt64 plane = rows ? at / rows : 0;
        bool wanted = false;
        for (QX_TUInt32 p : pick) wanted = wanted || p == plane;
        if (!wanted) continue;
      }
      consumer->Binary(static_cast<int64_t>(total), list->GetBuffer(0).PointerAt(0));
    } else if (info.interleave == ACQ_cLineInterleaved && gather) {
      QX_TUInt64 to = 0;
      for (QX_TUInt16 p = 0; p < info.Count(); ++p) {
        bool wanted = pick.empty();
        for (QX_TUInt32 q : pick) wanted = wanted || q == p;
        if (!wanted) continue;
        // The wanted lines are packed without gaps, in the plane order of the image, so the block
        // fills exactly the total computed above.
        std::memcpy(block.data() + to, (*list)[p], sizes[p]);
        to += sizes[p];
      }
      consumer->Binary(static_cast<int64_t>(total), block.data());
    } else if (gather) {
      const QX_TUInt8* from = list->GetBuffer(0).PointerAt(0);
      QX_TUInt8* to = block.data();
      for (QX_TUInt32 x = 0; x < columns; ++x)
        for (QX_TUInt32 p : pick) {
          // With a sample of 1 byte and a pixel of 4, plane 3 of column 2 is read from byte 2 * 4
          // + 3 = 11.
          std::memcpy(to, from + QX_TUInt64{x} * pixel + QX_TUInt64{p} * sample, sample);
          to += sample;
        }
      consumer->Binary(static_cast<int64_t>(total), block.data());
    } else {
      consumer->Binary(static_cast<int64_t>(total), list->GetBuffer(0).PointerAt(0));
    }
  }
}

// ---- Colorants ------------------------------------------------------------------------------

namespace {

// Only an exact lower-case match changes: "cyan" becomes "Cyan", while "CYAN" and names outside
// the list come back as given. The letter arithmetic needs list entries that start with a
// lower-case letter.
std::string Capitalised(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (strcasecmp(name.c_str(), n) == 0 && name == std::string(n)) {
      std::string out = n;
      out[0] = static_cast<char>(out[0] - 'a' + 'A');
      return out;
    }
  return name;
}

}  // namespace

// Colorants are numbered from 1 in ink order and defined first; the palette colours or the plain
// colours that refer to those numbers follow.
void ODLP_TAcquire::DefineColorants(const IOB_TImageTicket& ticket, ACQ_TDataTransfer& transfer, bool notIndexed) {
  if (acq_.skipcc == 2) return;
  ODL_TBase* consumer = Consumer();
  const ACQ_TInkInfo& inks = *transfer.InkInfo();
  const QX_TList attrs = IOB_TicketList(ticket, "Ink.Attrs");
  // An ink record without inks (grey and bitmap images) stands for one black ink.
  const bool inkless = inks.Count() == 0;
  const QX_TInt32 n = inkless ? 1 : inks.Count();
  for (QX_TInt32 i = 0; i < n; ++i) {
    ACQ_TInk black;
    if (inkless) {
      black.type = QX_TString("process");
      black.name = QX_TString("black");
      black.zero = inks.zero;
      black.hundred = inks.hundred;
    }
    const ACQ_TInk& ink = inkless ? black : inks[static_cast<QX_TUInt32>(i)];
    std::string kind = ink.type.ToUTF8();
    std::string name = ink.name.ToUTF8();
    ColorantAttributes attributes{0, 0};
    // Stays null for display colorants, which are sent without attributes.
    const ColorantAttributes* given = nullptr;
    if (kind == "display") {
      name = Capitalised(name, {"red", "green", "blue"});
      kind = "$display";
    } else {
      double opacity = 0;
      // The ink object is made just to ask for its opacity, a fraction turned into percent, and
      // has to be deleted again. If it cannot be made, the opacity stays 0.
      if (TInk* cms = TInk_New(kind.c_str(), name.c_str())) {
        opacity = 100.0 * TInk_GetOpacity(cms);
        TCMS_ObjDelete(reinterpret_cast<TObj*>(cms));
      }
      // An ink without an entry in the attribute list counts as attribute 1, an ordinary ink.
      // Attribute 2 replaces the looked-up opacity with 100; 3 and 4 keep it and change the kind.
      // An unknown value is reported and the ink goes out as an ordinary one.
      const QX_TInt32 attribute =
          static_cast<QX_TUInt32>(i) < attrs.GetCount() ? static_cast<QX_TInt32>(ACQ_IntegerOf(attrs[i])) : 1;
      attributes.opacity = opacity;
      switch (attribute) {
        case 1:
          break;
        case 2:
          attributes.opacity = 100;
          break;
        case 3:
          attributes.kind = ODL_COLORANT_VARNISH;
          break;
        case 4:
          attributes.kind = ODL_COLORANT_TECHNICAL;
          break;
        default:
          Report(__LINE__, ODL_LEVEL_WARNING, "UNKWNATTR", "%s/%s ink has unknown ink attribute %d", kind.c_str(),
                 name.c_str(), attribute);
      }
      given = &attributes;
      // The name is capitalised after the ink lookup, which therefore sees the spelling of the
      // image.
      if (kind == "process") name = Capitalised(name, {"cyan", "magenta", "yellow", "black"});
    }
    consumer->DefColorant(i + 1, kind.c_str(), name.c_str(), given);
    if (ink.preview) {
      static const char* const kCmykNames[] = {"Cyan", "Magenta", "Yellow", "Black", nullptr};
      static const char* const kRgbNames[] = {"Red", "Green", "Blue", nullptr};
      // A CMYK preview with at least four values is sent directly. Other previews are brought to
      // RGB first, and if that gives no result or fewer than three values, the ink gets no
      // simulation. Values are fractions sent as percent.
      if (ink.preview->type == kCmyk && ink.preview->values.size() >= 4) {
        double v[4];
        for (int k = 0; k < 4; ++k) v[k] = ink.preview->values[static_cast<size_t>(k)] * 100.0;
        consumer->DefColorantSimulation(i + 1, "process", kCmykNames, v);
      } else {
        std::unique_ptr<ACQ_TInkPreview> rgb;
        const ACQ_TInkPreview* p = ink.preview.get();
        if (p->type != kRgb) {
          rgb = p->ConvertTo(kRgb);
          p = rgb.get();
        }
        if (p && p->values.size() >= 3) {
          double v[3];
          for (int k = 0; k < 3; ++k) v[k] = p->values[static_cast<size_t>(k)] * 100.0;
          consumer->DefColorantSimulation(i + 1, "$display", kRgbNames, v);
        }
      }
    }
  }
  // The caller sets notIndexed to get plain colours even when the transfer itself reports an
  // indexed encoding.
  const bool indexed = !notIndexed && IsIndexed(static_cast<QX_TInt32>(transfer.ChannelEncoding()));
  if (indexed) {
    ACQ_TPaletteInfo& palette = *transfer.PaletteInfo();
    // One element more than there are inks, so the colorant list ends with a 0.
    std::vector<int32_t> colorants(static_cast<size_t>(n) + 1, 0);
    std::vector<double> values(static_cast<size_t>(n) + 1, 0);
    for (QX_TInt32 k = 0; k < n; ++k) colorants[static_cast<size_t>(k)] = k + 1;
    const QX_TUInt32 entries = palette.HasColorTable() ? palette.colors : 0;
    for (QX_TUInt32 l = 0; l < entries; ++l) {
      const QX_TUInt8* entry = palette.GetColor(l);
      // Bounded by both counts, because a palette entry holds palette.inks bytes while the lists
      // are sized for n. Inks beyond the palette keep the value 0.
      for (QX_TInt32 k = 0; k < n && k < palette.inks; ++k) {
        const QX_TInt32 zero = inkless ? inks.zero : inks[static_cast<QX_TUInt32>(k)].zero;
        const QX_TInt32 hundred = inkless ? inks.hundred : inks[static_cast<QX_TUInt32>(k)].hundred;
        const double low = std::min(zero, hundred), high = std::max(zero, hundred);
        // The entry's place between the lower and the higher end of the range becomes a
        // percentage: with 0 and 255, an entry of 51 gives 20. Equal ends give 0 instead of
        // dividing by zero, and entries outside the range are clamped.
        double v = high > low ? (entry[k] - low) * 100.0 / (high - low) : 0;
        values[static_cast<size_t>(k)] = std::clamp(v, 0.0, 100.0);
      }
      // Colour numbers start at 1, so palette entry 0 is colour 1.
      consumer->DefColor(static_cast<int32_t>(l + 1), colorants.data(), values.data());
    }
  } else {
    // Without a palette, colour k is simply 100 percent of colorant k, in a list ended by 0.
    for (QX_TInt32 k = 1; k <= n; ++k) {
      const int32_t c[2] = {k, 0};
      const double v[2] = {100, 0};
      consumer->SetColor(k, c, v);
    }
  }
}

// ---- Image job ------------------------------------------------------------------------------

namespace {

void SetUpDisplayImages(const std::string& name) {
  // Once the manager exists, neither a later configuration name nor the environment is looked at.
  if (g_privateDim) return;
  std::string configuration = name;
  // The DIM_CFS variable takes precedence over the name given by the job. The comparison below
  // ignores case.
  if (const char* env = std::getenv("DIM_CFS")) configuration = env;
  if (strcasecmp(configuration.c_str(), "NoCfs") != 0) return;
  g_privateDim = std::make_unique<DIM_TCore>();
}

}  // namespace

// The parameters of the private display-image manager.
QX_TDict A2O_PrivateDisplayImageParameters() {
  QX_TDict d;
  d.Set(QX_TString("DIP"), QX_TAny(QX_TString("%BASE%\\dip")));
  QX_TList search;
  search.Append(QX_TAny(QX_TString("%DIP%")));
  d.Set(QX_TString("SearchPath"), QX_TAny(static_cast<const QX_IPackable&>(search)));
  d.Set(QX_TString("IconSize"), QX_TAny(QX_TInt32{200}));
  d.Set(QX_TString("PreviewLow"), QX_TAny(QX_TDouble{72.0}));
  d.Set(QX_TString("PreviewMedium"), QX_TAny(QX_TDouble{150.0}));
  d.Set(QX_TString("PreviewHigh"), QX_TAny(QX_TDouble{300.0}));
  d.Set(QX_TString("IconFormat"), QX_TAny(QX_TString("QX_CT")));
  d.Set(QX_TString("PreviewFormat"), QX_TAny(QX_TString("QX_CT")));
  return d;
}

// Producers run on several threads.
QX_TUInt64 A2O_TImageJob::NextSerial() {
  // The atomic increment gives two threads different numbers, and the first serial is 1.
  static std::atomic<QX_TUInt64> next{0};
  return ++next;
}

A2O_TImageJob::A2O_TImageJob(ODLP_TAcquire& producer, bool offsetAddressing, QX_TUInt64 offset, const std::string& file,
                             const std::string& selection, bool stripAlpha, QX_TInt32 type,
                             const std::string& dimConfiguration)
    : offsetAddressing_(offsetAddressing),
      offset_(offset),
      file_(file.substr(0, 255)),
      selection_(selection.substr(0, 127)),
      dimConfiguration_(dimConfiguration),
      stripAlpha_(stripAlpha),
      type_(type) {
  ftd_ = selection_.empty() ? std::make_unique<FTD_TCore>()
                            : std::make_unique<FTD_TCore>(QX_TString(selection_.c_str()), nullptr);
  proxy_ = std::make_unique<IOB_TImageProxy>();
  // Names longer than the buffer are cut to 127 characters, while the job keeps the full name for
  // Matches.
  std::snprintf(g_dimConfiguration, sizeof g_dimConfiguration, "%s", dimConfiguration.c_str());
  SetUpDisplayImages(dimConfiguration);
  const QX_TURL fileUrl = QX_TURL::FromLocalName(QX_TString(file_.c_str()));
  if (offsetAddressing_) {
    const QX_TFileInfo info = IOB_GetFileInfo(fileUrl);
    const QX_TUInt64 size = info.GetSize();
    // The embedded part runs from the offset to the end of the file. An offset at or past the end
    // gives length 0 instead of wrapping around, and the length is capped at 32 bits. The offset
    // is passed in two halves: 0x100000010 becomes low 0x10 and high 1.
    const QX_TUInt64 length = size > offset_ ? size - offset_ : 0;
    url_ = IOB_MakeEmbedURL(fileUrl, static_cast<QX_TUInt32>(std::min<QX_TUInt64>(length, 0xFFFFFFFFu)),
                            static_cast<QX_TUInt32>(offset_ & 0xFFFFFFFFu), static_cast<QX_TUInt32>(offset_ >> 32));
  } else {
    url_ = fileUrl;
  }
  ftd_->FillImageProxyFromURL(*proxy_, url_, IOB_TImageTicket::kFullInfo, 7);
  ++recognitions_;
  // Prepare can return without throwing and still leave the job invalid, so construction alone
  // does not mean that the image can be used.
  Prepare(producer);
}

A2O_TImageJob::~A2O_TImageJob() = default;

bool A2O_TImageJob::Matches(bool offsetAddressing, QX_TUInt64 offset, const std::string& file,
                            const std::string& selection, bool stripAlpha, QX_TInt32 type,
                            const std::string& dimConfiguration) const {
  // The names are cut to the same lengths as in the constructor; otherwise a long name would not
  // match the job that was made from it.
  return offsetAddressing == offsetAddressing_ && offset == offset_ && file.substr(0, 255) == file_ &&
         selection.substr(0, 127) == selection_ && stripAlpha == stripAlpha_ && type == type_ &&
         dimConfiguration == dimConfiguration_;
}

const IOB_TImageTicket& A2O_TImageJob::Ticket() const { return proxy_->GetCurrentTicket(); }

void A2O_TImageJob::Prepare(ODLP_TAcquire& producer) {
  // Stays false on each early return and on an exception, and turns true only at the end, once the
  // geometry is complete.
  valid_ = false;
  proxy_->SelectTicket(0);
  const IOB_TImageTicket& t = *proxy_->GetTicket(0);
  const uint64_t offset = offset_;
  const QX_TInt32 e = t.ChannelEncoding;
  if (e == kLabcolor || e == kYCbCr || e == kHsv || e == kYCbCrK) {
    producer.Report(__LINE__, ODL_LEVEL_ERROR, "NOTPIXIMG",
                    "File <%s> at offset %I64u has a colorspace which is not supported", file_.c_str(), offset);
    return;
  }
  // The pixel check comes before the pipe is built, so a file without pixel data is reported
  // as such instead of failing in the pipe.
  bool valid = false;
  const QX_TInt32 level = t.GetAcquireLevel();
  // Subtypes 1, 2 and 4 need exactly acquire level 3, while subtype 5 also accepts level 2.
  // Another subtype leaves valid false, so its message is followed by the one below.
  switch (t.ImageSubtype) {
    case 1:
    case 2:
    case 4:
      valid = level == 3;
      break;
    case 5:
      valid = level >= 2;
      break;
    default:
      producer.Report(__LINE__, ODL_LEVEL_ERROR, "NOTPIXIMG", "File <%s> at offset %I64u is not a pixel image",
                      file_.c_str(), offset);
  }
  if (!valid) {
    producer.Report(__LINE__, ODL_LEVEL_ERROR, "NOTACQIMG",
                    "File <%s> at offset %I64u cannot be handled by the Acquire technology", file_.c_str(), offset);
    return;
  }
  // Slot 0 holds the image as found, without a variant, and is built once. A later Prepare keeps
  // it and recomputes the geometry.
  if (!slots_[0].pipes) {
    try {
      // Held in a local until the description has been built. If that throws, the slot has no
      // pipes and the next Prepare builds both again.
      auto pipes = std::make_unique<A2O_TPipeSet>(t, nullptr);
      slots_[0].description = std::make_unique<A2O_TImageDescription>(t, *pipes->Transfer(), url_);
      slots_[0].pipes = std::move(pipes);
    } catch (const std::bad_alloc&) {
      A2O_RAISE(A2O_EOutOfMemory());
    }
  }
  if (t.MeasurementUnits == kPixelUnits)
    producer.Report(__LINE__, ODL_LEVEL_WARNING, "PIXSIZE",
                    "Size of image <%s> available in pixels only, assuming 72.0 ppi", file_.c_str());
  width = ToInches(t, t.HRealSize);
  height = ToInches(t, t.VRealSize);
  nrRows = t.NrRows;
  nrColumns = t.NrColumns;
  // The odd rotation codes are quarter turns, which exchange width and height.
  const bool quarter = t.Rotation == 1 || t.Rotation == 3 || t.Rotation == 5 || t.Rotation == 7;
  const QX_TAny* h = Extended(t, "HReference");
  const QX_TAny* v = Extended(t, "VReference");
  // The references count as a pair. If either is missing, the defaults are 0 and the upright
  // height, which after a quarter turn is the stored width.
  if (h && v) {
    hReference = ToInches(t, h->GetDouble());
    vReference = ToInches(t, v->GetDouble());
  } else {
    hReference = 0;
    vReference = quarter ? width : height;
  }
  marginLeft = ToInches(t, t.MarginLeft);
  marginTop = ToInches(t, t.MarginTop);
  marginRight = ToInches(t, t.MarginRight);
  marginBottom = ToInches(t, t.MarginBottom);
  const double W = width, H = height;
  // One matrix for each rotation code: 0 to 3 turn the image, 4 to 7 also mirror it. The last two
  // numbers shift the result back so that it starts at the origin. For code 1, with W = 4 and H =
  // 3, the corner (4, 0) goes to (0, 0) and (0, 3) goes to (3, 4).
  const double table[8][6] = {{1, 0, 0, 1, 0, 0},  {0, -1, 1, 0, 0, W},  {-1, 0, 0, -1, W, H}, {0, 1, -1, 0, H, 0},
                              {-1, 0, 0, 1, W, 0}, {0, -1, -1, 0, H, W}, {1, 0, 0, -1, 0, H},  {0, 1, 1, 0, 0, 0}};
  // The check must precede the copy below, which uses the code as an index into eight rows.
  if (t.Rotation < 0 || t.Rotation > 7)
    A2O_RAISE(A2O_EInvalidRotationValue(
        QX_TString::Format("Internal error: illegal image rotation code #%u", static_cast<unsigned>(t.Rotation)),
        QX_TAny(t.Rotation)));
  std::memcpy(rotation, table[t.Rotation], sizeof rotation);
  // One of the two products is zero for each code, so this picks W or H. Code 1 with W = 4 and H =
  // 3 gives a rotated width of 3 and height of 4.
  rotatedWidth = std::fabs(W * rotation[0] + H * rotation[1]);
  rotatedHeight = std::fabs(W * rotation[2] + H * rotation[3]);
  valid_ = true;
}

// Returns -1 when the image has no clip mask, otherwise the consumer's answer to ObjectLineart.
// The graphics state saved at the start is restored on both ways out.
int32_t A2O_TImageJob::EmitMaskClip(ODL_TBase* consumer, const double m[6]) {
  consumer->GstateSave();
  double x[6];
  ODL_ConcatMatrix(x, rotation, m);
  consumer->Xfrm(x);
  int32_t r = -1;
  const IOB_TImageTicket& t = Ticket();
  const QX_TInt32 clip = slots_[0].pipes ? slots_[0].pipes->factory->GetFactory()->LWMaskFlags().clipid : -1;
  const QX_TList masks = IOB_TicketList(t, "LWMasks");
  if (clip >= 0 && static_cast<QX_TUInt32>(clip) < masks.GetCount()) {
    // Restores the state when this block is left, also by an exception from the ticket, the
    // transfer or the consumer.
    struct Restore {
      ODL_TBase* c;
      ~Restore() { c->GstateRestore(); }
    } restore{consumer};
    // A copy is refilled with the mask's own data, so the image ticket keeps its units and
    // resolution for the steps below.
    IOB_TImageTicket mask(t);
    mask.Refill(static_cast<QX_TInt32>(ACQ_IntegerOf(masks[static_cast<QX_TUInt32>(clip)])),
                IOB_TImageTicket::kFullInfo);
    // After a quarter turn the horizontal axis runs along the stored vertical one, so the two
    // resolutions change places.
    const bool quarter = t.Rotation == 1 || t.Rotation == 3 || t.Rotation == 5 || t.Rotation == 7;
    const double dH = IOB_ConvertLength(quarter ? t.VResolution : t.HResolution, kInch, t.MeasurementUnits, 72.0);
    const double dV = IOB_ConvertLength(quarter ? t.HResolution : t.VResolution, kInch, t.MeasurementUnits, 72.0);
    const QX_TAny* mv = Extended(mask, "VReference");
    const QX_TAny* mh = Extended(mask, "HReference");
    // Both references are needed to place the mask; without them its origin is not moved. The
    // vertical one is subtracted from the rotated height.
    if (mv && mh) {
      const double o = IOB_ConvertLength(mh->GetDouble(), mask.MeasurementUnits, kInch, dH);
      const double tv = IOB_ConvertLength(mv->GetDouble(), mask.MeasurementUnits, kInch, dV);
      consumer->Translate(-o, rotatedHeight - tv);
    }
    // Path coordinates follow in the mask's own units, so the scale brings them to inches: at 300
    // per inch, 600 pixels become 2. A resolution of zero or less leaves the scale at 1.
    if (mask.MeasurementUnits == kPixelUnits) {
      consumer->Scale(dH > 0 ? 1.0 / dH : 1.0, dV > 0 ? 1.0 / dV : 1.0);
    } else if (mask.MeasurementUnits != kInch) {
      const double u = IOB_ConvertLength(1.0, mask.MeasurementUnits, kInch, 72.0);
      consumer->Scale(u, u);
    }
    LineartHints hints{};
    hints.consume = ODL_CONSUME_EO_CLIP;
    r = consumer->ObjectLineart(0, 0, 0, &hints);
    // A negative answer means that no path is sent, and it is passed on to the caller.
    if (r >= 0) {
      ACQ_LWMaskRequest request;
      ACQ_InitLWMaskRequest(request, slots_[0].pipes->factory->GetFactory()->LWMaskFlags());
      std::unique_ptr<ACQ_TLWMaskTransfer> lw(slots_[0].pipes->factory->GetFactory()->LWMask(request));
      ACQ_TKnotRecord k;
      while (lw->GetNext(k)) {
        // Kind 1 starts a subpath, 3 and 4 draw lines, 5 and 6 draw curves with two control points
        // and an end point. Other kinds are skipped.
        switch (k.kind) {
          case 1:
            consumer->Moveto(k.h1, k.v1);
            break;
          case 3:
          case 4:
            consumer->Lineto(k.h1, k.v1);
            break;
          case 5:
          case 6:
            consumer->Curveto(k.h1, k.v1, k.h2, k.v2, k.h3, k.v3);
            break;
          default:
            break;
        }
      }
      // The path is closed off with the even-odd rule unless the mask information asks for nonzero
      // winding; missing information also means even-odd.
      const ACQ_TLWMaskInfo* info = lw->LWMaskInfo();
      if (info && info->initialrule == ACQ_cFillNonZeroWinding)
        consumer->NZWClip();
      else
        consumer->EOClip();
    }
    return r;
  }
  // Without a mask the guard above was not created, so the save from the start is undone here.
  consumer->GstateRestore();
  return r;
}
