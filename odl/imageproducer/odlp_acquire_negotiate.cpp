// Image negotiation of the image-file producer: each instance of an image is offered to the
// consumer through the application object, the consumer's requests change a working copy of
// the image's description, and an accepted offer takes a cached or new acquisition pipe, sends
// the colorants and the rows and ends the object. Also the forward identifier of an offer and
// the choice of a stored preview for sub- and super-sampling.
#include <acquire/acq_pipe.h>
#include <acquire/acq_transfer.h>
#include <dim/dim_core.h>
#include <dim/dim_twrap.h>
#include <iobase/iob_image_ticket.h>
#include <iobase/iob_utils.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "odl/odlp_acquire_application.h"
#include "odl/odlp_acquireclass.h"

// Turns one image into a series of offers and, once an offer is accepted, into output on the
// consumer. ProduceInstance copies the description of slot 0, offers it and lets each request
// change that copy before the next offer, so the loop holds no state but the description and the
// pipes behind it. Emit then uses the same description twice, as the key for finding cached pipes
// and as the recipe for building new ones. The proxy's selected ticket is shared: ProduceInstance
// selects the full image, Sample may move to a preview, and Emit reads whichever is current.
DIM_TCore* A2O_PrivateDisplayImageManager();

// The most offers of one instance of an image: a consumer that keeps asking for what cannot be
// given would otherwise hold the producer for ever (the splitting applications use the same).
static constexpr QX_TUInt32 kOfferLimit = Application_kRequestLimit;

// ---- Description operations -----------------------------------------------------------------

bool A2O_TImageDescription::SetImageType(QX_TInt32 t) {
  if (t == typeOffered) return true;
  // A one-bit image reports success for any type, but the type changes only when a single plane is
  // offered; with several planes the request is accepted without effect.
  if (bits == 1 && typeOffered != ODL_INDEXED) {
    if (planesOffered == 1) typeOffered = t;
    return true;
  }
  // Beyond that, the one conversion possible is from indexed to single tone, where the palette is
  // resolved into one plane per ink.
  if (typeOffered != ODL_INDEXED || t != ODL_SINGLE_TONE) return false;
  bits = 8;
  typeOffered = ODL_SINGLE_TONE;
  planesOffered = nrInks + (alpha != ODL_ALPHA_NONE ? 1 : 0);
  // Both lists restart as the one-based identity, so four planes found give 1, 2, 3, 4. Later
  // plane requests are applied on top of this numbering.
  planeMap.assign(static_cast<size_t>(planesFound), 0);
  for (size_t i = 0; i < planeMap.size(); ++i) planeMap[i] = static_cast<uint32_t>(i + 1);
  colorIndex.assign(static_cast<size_t>(nrInks), 0);
  for (size_t i = 0; i < colorIndex.size(); ++i) colorIndex[i] = static_cast<uint32_t>(i + 1);
  encodingOffered = IOB_PaletteEncoding(encodingOffered);
  return true;
}

// Stepping by one relies on each inverted constant directly following its plain form. Calling this
// twice restores the original type, and a type outside the six listed stays as it is.
void A2O_TImageDescription::InvertDataType() {
  switch (dataType) {
    case ODL_BASIC:
    case ODL_REDUCED:
    case ODL_RLE:
      ++dataType;
      break;
    case ODL_BASIC_INVERTED:
    case ODL_REDUCED_INVERTED:
    case ODL_RLE_INVERTED:
      --dataType;
      break;
    default:
      break;
  }
}

// The list must hold planesOffered entries: entry i gives the new one-based position of offered
// plane i, and 0 drops it. For five planes with alpha last, {0,0,1,0,2} keeps the third colour and
// the alpha: m is 2, entries is 1, the colour list becomes the third index alone and planesOffered
// becomes 2.
bool A2O_TImageDescription::DoRequestPlanesOfInterest(const uint32_t* list) {
  if (!list || typeFound == ODL_INDEXED || typeOffered == ODL_INDEXED || planesOffered <= 0) return false;
  const size_t n = static_cast<size_t>(planesOffered);
  const bool withAlpha = alpha != ODL_ALPHA_NONE;
  uint32_t m = 0;
  for (size_t i = 0; i < n; ++i) m = std::max(m, list[i]);
  // Only one target position for colour is supported, plus alpha as second and last. Any other
  // selection returns false and leaves the description unchanged.
  if (!(m == 1 || (m == 2 && withAlpha && list[n - 1] == 2))) return false;
  if (m > n) throw std::out_of_range("Illegal planes-of-interest request (out-of-range)");
  if (m == 2) {
    int twos = 0;
    for (size_t i = 0; i < n; ++i) twos += list[i] == 2;
    if (twos == 0) throw std::out_of_range("Illegal planes-of-interest request (not continous)");
    if (twos > 1) throw std::out_of_range("Illegal planes-of-interest request (multiple request for the same plate)");
  }
  const size_t colourPlanes = n - (withAlpha ? 1 : 0);
  const size_t entries = (withAlpha && list[n - 1] != 0) ? m - 1 : m;
  std::vector<uint32_t> colours(entries, 0);
  for (size_t i = 0; i < colourPlanes && i < colorIndex.size(); ++i)
    if (list[i] != 0 && list[i] <= entries) colours[list[i] - 1] = colorIndex[i];
  // This check comes before the first write to a member, so a throw leaves the old plane selection
  // intact.
  if (planeMap.size() != static_cast<size_t>(planesFound))
    throw std::out_of_range("DoRequestPlanesOfInterest() - total plane buffer size is bogus");
  // planeMap has one entry per plane found, while the list counts planes currently offered, so
  // each request is composed with the earlier ones. A map of {0,0,1,0,2} followed by the request
  // {1,0} gives {0,0,1,0,0}.
  for (uint32_t& p : planeMap)
    if (p != 0) p = p <= n ? list[p - 1] : 0;
  colorIndex = std::move(colours);
  // A zero in the last map entry means the alpha plane itself was dropped, so the description must
  // stop announcing one.
  if (!planeMap.empty() && withAlpha && planeMap.back() == 0) alpha = ODL_ALPHA_NONE;
  planesOffered = static_cast<QX_TInt32>(m);
  return true;
}

// The region is relative to the window now offered, not to the full image, and its ends are
// exclusive. With rowStart at 100, a request for rows 20 to 70 yields rowStart 120, rowEnd 170 and
// 50 rows. Equal start and end pass the check and give an empty region.
void A2O_TImageDescription::DoRequestRegionOfInterest(QX_TInt32 rEnd, QX_TInt32 rStart, QX_TInt32 cStart,
                                                      QX_TInt32 cEnd) {
  const bool valid = 0 <= cStart && cStart <= cEnd && cEnd <= static_cast<QX_TInt32>(columns) && 0 <= rStart &&
                     rStart <= rEnd && rEnd <= static_cast<QX_TInt32>(rows);
  if (!valid) A2O_RAISE(A2O_EInvalidROI(QX_TString("Invalid RegionOfInterest")));
  // The old origins are saved first because the end positions need them after the start positions
  // have been overwritten.
  const QX_TInt32 r0 = rowStart, c0 = colStart;
  rowStart = r0 + rStart;
  rowEnd = r0 + rEnd;
  colStart = c0 + cStart;
  colEnd = c0 + cEnd;
  columns = static_cast<QX_TUInt32>(cEnd - cStart);
  rows = static_cast<QX_TUInt32>(rEnd - rStart);
}

// The only change granted is dropping the run-length coding, with the inversion kept as it is.
// ProduceInstance ignores the result, so a refused change shows up to the consumer as the same
// data type offered again.
bool A2O_TImageDescription::DoRequestDataTypeChange(QX_TInt32 requestedType) {
  if (dataType == ODL_RLE && requestedType == ODL_BASIC) {
    dataType = ODL_BASIC;
    return true;
  }
  if (dataType == ODL_RLE_INVERTED && requestedType == ODL_BASIC_INVERTED) {
    dataType = ODL_BASIC_INVERTED;
    return true;
  }
  return false;
}

// Builds the name of exactly this variant by adding a suffix to the URL for each deviation from
// the image as found. The text lives in a member buffer and is overwritten by the next call, so a
// caller that needs it longer must copy it.
const char* A2O_TImageDescription::GetForwardID() {
  std::string id = url;
  auto append = [&](const char* text, const char* which) {
    id += text;
    // One byte of the buffer is reserved for the terminating zero that the final copy includes. An
    // identifier that is too long throws instead of being cut, since two cut names could become
    // equal.
    if (id.size() > sizeof forwardId_ - 1)
      throw std::out_of_range(std::string("GetForwardID() - buffer overflow - ") + which);
  };
  if (id.size() > sizeof forwardId_ - 1) throw std::out_of_range("GetForwardID() - buffer overflow - case 1");
  char b[128];
  if (alpha != alphaFound) {
    std::snprintf(b, sizeof b, "-alpha(%d)", alpha);
    append(b, "case 2");
  }
  if (!(rowStart == 0 && colStart == 0 && rowEnd == static_cast<QX_TInt32>(rowsFound) &&
        colEnd == static_cast<QX_TInt32>(colsFound))) {
    std::snprintf(b, sizeof b, "-roi(%d,%d,%d,%d)", colStart, rowStart, colEnd, rowEnd);
    append(b, "case 3");
  }
  if (planeMap.size() != static_cast<size_t>(planesFound))
    throw std::out_of_range("GetForwardID() - total plane buffer size is bogus");
  // The plane map is written even when no plane was changed. Three untouched planes give
  // "-planemap(1,2,3)", while a single plane needs its own format because its entry is first and
  // last at once.
  for (size_t i = 0; i < planeMap.size(); ++i) {
    const char* format = planeMap.size() == 1       ? "-planemap(%d)"
                         : i == 0                   ? "-planemap(%d,"
                         : i + 1 == planeMap.size() ? "%d)"
                                                    : "%d,";
    std::snprintf(b, sizeof b, format, static_cast<int>(planeMap[i]));
    append(b, "case 4");
  }
  if (columns != imageColumns || rows != imageRows) {
    std::snprintf(b, sizeof b, "-preview(%u,%u)", columns, rows);
    append(b, "case 6");
  }
  std::memcpy(forwardId_, id.c_str(), id.size() + 1);
  return forwardId_;
}

// ---- Display images -------------------------------------------------------------------------

QX_TUInt32 A2O_TImageJob::AddDisplayImages(ODLP_TAcquire& producer) {
  const QX_TUInt32 before = proxy_->Tickets().GetCount();
  const QX_TUInt32 current = proxy_->CurrentIndex();
  try {
    if (DIM_TCore* dim = A2O_PrivateDisplayImageManager()) {
      dim->AddDisplayImagesP(A2O_PrivateDisplayImageParameters(), *proxy_, true, 1, QX_TURL());
    } else {
      const char* name = A2O_DisplayImageConfiguration();
      DIM_TWrap wrap(QX_TString(*name ? name : "Default"));
      wrap.AddDisplayImages(*proxy_, true);
    }
  } catch (const DIM_EWrap& e) {
    producer.Report(__LINE__, ODL_LEVEL_WARNING, "DIMFAIL", "DIM failed: %s",
                    IOB_ExceptionToText(e, false, 0).ToUTF8());
  }
  proxy_->SelectTicket(current);
  const QX_TUInt32 after = proxy_->Tickets().GetCount();
  return after > before ? after - before : 0;
}

namespace {
// The two classes of channel encodings a preview must share with the image.
bool LightClass(QX_TInt32 e) { return e == 3 || e == 10 || e == 12 || e == 13 || e == 14 || e < 1 || e > 16; }
}  // namespace

// Searches the tickets after the first for a preview near r rows by c columns, with x as the
// largest relative deviation for the first match. The result 0 means none was found, which is
// unambiguous because ticket 0 is the full image and is never a candidate.
QX_TUInt32 A2O_TImageJob::FindSampledImage(QX_TUInt32 r, QX_TUInt32 c, double x) {
  IOB_TImageTicket* first = proxy_->GetTicket(0);
  // Zero sizes are turned away here because both are divisors below.
  if (!first || r == 0 || c == 0) return 0;
  QX_TInt32 firstType = 0, firstPlanes = 0;
  try {
    A2O_ImageTypeAndPlanes(*first, firstType, firstPlanes);
  } catch (const QX_EException&) {
    return 0;
  }
  QX_TUInt32 taken = 0;
  double takenM = 0;
  const QX_TUInt32 count = proxy_->Tickets().GetCount();
  for (QX_TUInt32 n = 1; n < count; ++n) {
    IOB_TImageTicket* t = proxy_->GetTicket(n);
    if (!t || t->GetAcquireLevel() != 3 || t->ImageType != 1) continue;
    if (LightClass(t->ChannelEncoding) != LightClass(first->ChannelEncoding)) continue;
    QX_TInt32 type = 0, planes = 0;
    try {
      A2O_ImageTypeAndPlanes(*t, type, planes);
    } catch (const QX_EException&) {
      continue;
    }
    if (firstType == ODL_IMAGE_MASK && type != ODL_IMAGE_MASK) continue;
    if (!(t->NrColumns < first->NrColumns && t->NrRows < first->NrRows)) continue;
    // The larger of the two relative differences decides. For a request of 100 by 100, a preview
    // of 120 columns and 110 rows gives 0.2; a negative value means that both sides are too small.
    const double m = std::max((double(t->NrColumns) - c) / c, (double(t->NrRows) - r) / r);
    // The tolerance applies to the first match alone. A held positive deviation yields to a
    // smaller one that is not negative, and a held negative one yields to any larger value. With x
    // at 0.5, deviations of -0.2, 0.4 and 0.1 are taken in turn, ending with 0.1.
    const bool take = (x >= std::fabs(m) && taken == 0) || (taken && takenM > 0 && takenM > m && m >= 0) ||
                      (taken && takenM < 0 && takenM < m);
    if (take) {
      taken = n;
      takenM = m;
      if (m == 0) break;
    }
  }
  return taken;
}

void A2O_TImageJob::Sample(ODLP_TAcquire& producer, A2O_TImageDescription& d, std::unique_ptr<A2O_TPipeSet>& sampled,
                           A2O_TPipeSet*& working) {
  // The previews are added once per job, and later requests search the tickets already there.
  if (!displayImagesAdded_) {
    AddDisplayImages(producer);
    displayImagesAdded_ = true;
  }
  const QX_TUInt32 n = FindSampledImage(d.requested.rows, d.requested.columns, d.requested.resamplingDelta);
  // Without a match, the description, the pipes and the selected ticket stay as they were, and the
  // same offer is repeated.
  if (n == 0) return;
  // The selection must stay on the preview after returning, because Emit builds its pipes from the
  // proxy's current ticket.
  proxy_->SelectTicket(n);
  const IOB_TImageTicket& t = *proxy_->GetTicket(n);
  const IOB_TImageTicket& first = *proxy_->GetTicket(0);
  // The caller owns this set, since the working pointer has to outlive this call and serve the
  // following offers.
  sampled = std::make_unique<A2O_TPipeSet>(t, nullptr);
  working = sampled.get();
  A2O_TImageDescription replaced(t, *sampled->Transfer(), url_);
  // The factors enlarge the preview back to the full image's area: 4000 columns against 1000 give
  // 4.0, which ProduceInstance multiplies into the matrix.
  replaced.samplingH = t.NrColumns ? double(first.NrColumns) / t.NrColumns : 1.0;
  replaced.samplingV = t.NrRows ? double(first.NrRows) / t.NrRows : 1.0;
  // Offered under the full image's URL, the preview is named by its own size.
  replaced.imageRows = d.imageRows;
  replaced.imageColumns = d.imageColumns;
  // The whole description is replaced, so a region or plane selection made earlier does not carry
  // over to the preview.
  d = replaced;
}

// ---- One instance ---------------------------------------------------------------------------

bool A2O_TImageJob::ProduceInstance(ODLP_TAcquire& producer, const double placement[6], QX_TUInt32 instance) {
  const ODLP_TAcquire::Options& o = producer.Settings();
  // An earlier instance may have left a preview selected, so each one starts again from the full
  // image.
  proxy_->SelectTicket(0);
  A2O_TImageDescription d(*slots_[0].description);
  if (o.invertdatatype) d.InvertDataType();
  if (o.ignorealpha && d.alpha != ODL_ALPHA_NONE) {
    if (d.bits != 8 || d.typeOffered == ODL_INDEXED) {
      producer.Report(__LINE__, ODL_LEVEL_WARNING, "ALPHAPLANECNCHANGE",
                      "Can not strip alpha plane of image <%s> - request ignored", o.file);
    } else {
      d.planesOffered -= 1;
      d.alpha = ODL_ALPHA_NONE;
    }
  }
  if (o.type >= 0 && !d.SetImageType(o.type)) {
    auto name = [](QX_TInt32 t) {
      const char* n = ODL_ImageTypeName(t);
      return n ? n : "?";
    };
    producer.Report(__LINE__, ODL_LEVEL_WARNING, "DIFFTYPE",
                    "Incorrect type of image <%s> [detected=%s, requested=%s] - request ignored", o.file,
                    name(slots_[0].description->typeOffered), name(o.type));
  }
  A2O_TPipeSet* working = slots_[0].pipes.get();
  std::unique_ptr<A2O_TPipeSet> sampled;
  Application_TBase* application = producer.Application();
  Application_TPassOn passOn;
  if (!application) application = &passOn;
  ODL_TBase* consumer = producer.Consumer();
  bool another = false;
  for (QX_TUInt32 request = 0;; ++request) {
    if (request >= kOfferLimit) {
      producer.Report(__LINE__, ODL_LEVEL_ERROR, "TOOMANYREQ", "Too many image requests for image <%s> - image refused",
                      o.file);
      return another;
    }
    // Repeated for every offer, because a request may have switched to a preview's pipes or
    // changed the offered type.
    producer.DefineColorants(working->Ticket(), *working->Transfer(), d.typeOffered != ODL_INDEXED);
    d.ResetRequested();
    // The steps run from offered pixels to the page: window origin, preview factor, physical size
    // of a pixel, rotation, then the caller's placement. The origin comes before the factor
    // because it counts preview pixels; colStart 50 at a factor of 4 lands on full-image column
    // 200.
    double m[6] = {1, 0, 0, 1, 0, 0};
    if (d.colStart != 0 || d.rowStart != 0) {
      const double t[6] = {1, 0, 0, 1, double(d.colStart), double(d.rowStart)};
      ODL_ConcatMatrix(m, m, t);
    }
    const double s[6] = {d.samplingH, 0, 0, d.samplingV, 0, 0};
    ODL_ConcatMatrix(m, m, s);
    const double size[6] = {nrColumns ? width / nrColumns : 0, 0, 0, nrRows ? height / nrRows : 0, 0, 0};
    ODL_ConcatMatrix(m, m, size);
    ODL_ConcatMatrix(m, m, rotation);
    ODL_ConcatMatrix(m, m, placement);
    // Placement works in points, so dividing by 72 times the rotated size brings the image to a
    // unit square; a width of 10 becomes 720 points and then 1.
    if (o.ignoreimgsize && rotatedWidth > 0 && rotatedHeight > 0) {
      const double unit[6] = {1.0 / (72 * rotatedWidth), 0, 0, 1.0 / (72 * rotatedHeight), 0, 0};
      ODL_ConcatMatrix(m, m, unit);
    }
    const OfferedDataMode offered = d.Offered();
    const ImageHints hints = d.Hints();
    const int32_t a =
        application->OfferImage(consumer, 0, d.GetForwardID(), d.typeOffered, m, static_cast<uint32_t>(d.planesOffered),
                                request, instance, &offered, d.Requested(), &hints);
    // The wish for another instance is read only from a final answer, whether refusal or
    // acceptance. An answer of 0 or more accepts and carries the object number; the other answers
    // are requests handled below.
    if (a >= ODL_RefuseImage) another = d.requested.anotherInstance != 0;
    if (a == ODL_RefuseImage) return another;
    if (a >= 0) {
      Emit(producer, d, a);
      return another;
    }
    RequestedDataMode& q = d.requested;
    switch (a) {
      case ODL_RequestPlanesOfInterest:
        d.DoRequestPlanesOfInterest(q.planesOfInterest);
        break;
      case ODL_RequestRegionOfInterest:
        d.DoRequestRegionOfInterest(q.bottom, q.top, q.left, q.right);
        break;
      case ODL_RequestDataTypeChange:
        d.DoRequestDataTypeChange(q.dataType);
        break;
      case ODL_RequestDataOrganisationChange:
        if (q.organisation >= ODL_PIXEL_INTERLEAVED && q.organisation <= ODL_PLANE_INTERLEAVED)
          d.organisation = q.organisation;
        break;
      case ODL_RequestAlphaPlaneChange:
        if (q.alpha != d.alpha && d.bits == 8 && d.typeOffered != ODL_INDEXED) {
          if (d.alpha == ODL_ALPHA_NONE) {
            // Alpha cannot be added.
          } else if (q.alpha == ODL_ALPHA_NONE) {
            d.planesOffered -= 1;
            d.alpha = ODL_ALPHA_NONE;
          } else if (q.alpha == ODL_ALPHA_NORMAL || q.alpha == ODL_ALPHA_PREMULTIPLIED) {
            d.alpha = d.pipeAlphaStart = q.alpha;
          }
        }
        break;
      case ODL_RequestSubOrSuperSampling:
        Sample(producer, d, sampled, working);
        break;
      case ODL_RequestImageTypeChange:
        // The type the consumer names is not consulted: an indexed image always becomes single
        // tone, and other images are offered again unchanged.
        if (d.typeOffered == ODL_INDEXED) d.SetImageType(ODL_SINGLE_TONE);
        break;
      default:
        break;
    }
  }
}

// Sends the accepted variant, reusing the pipes of a matching slot if they can be made ready
// again. EndImage is reached on failure too, so an accepted object does not stay open on the
// consumer.
void A2O_TImageJob::Emit(ODLP_TAcquire& producer, A2O_TImageDescription& d, int32_t a) {
  const ODLP_TAcquire::Options& o = producer.Settings();
  ODL_TBase* consumer = producer.Consumer();
  Application_TBase* application = producer.Application();
  Application_TPassOn passOn;
  if (!application) application = &passOn;
  try {
    // Slot 0 holds the image as found, slot 1 the last other variant; a preview (another
    // ticket of the proxy) never takes slot 0.
    const QX_TUInt8 position = proxy_->GetCurrentTicket().ImagePosition;
    // The image position is compared as well as the variant, because a preview's description could
    // otherwise match pipes that read a different ticket.
    auto holds = [&](int i) {
      return slots_[i].pipes && slots_[i].description && slots_[i].description->SameVariant(d) &&
             slots_[i].pipes->Ticket().ImagePosition == position;
    };
    CacheSlot& use = slots_[holds(0) ? 0 : 1];
    if (!(holds(&use - slots_) && use.pipes->MakeReady())) {
      // The old pipes are released before new ones are built, so the two sets do not occupy memory
      // together.
      use.pipes.reset();
      use.description.reset();
      try {
        use.pipes = std::make_unique<A2O_TPipeSet>(proxy_->GetCurrentTicket(), &d);
        use.description = std::make_unique<A2O_TImageDescription>(d);
      } catch (const std::bad_alloc&) {
        use.pipes.reset();
        A2O_RAISE(A2O_EOutOfMemory());
      }
    }
    use.pipes->SendData(producer, application->DataTarget(consumer));
    application->EndImage(consumer);
    // With an imageid pointer the number goes to the caller and the object is left unflushed;
    // without one it is flushed here. Object number 0 needs no flush.
    if (o.imageid)
      *o.imageid = a;
    else if (a > 0)
      consumer->FlushObject(ODL_OBJ_IMAGE, static_cast<uint32_t>(a));
  } catch (...) {
    application->EndImage(consumer);
    if (o.imageid) *o.imageid = 0;
    // On failure the object is flushed even when imageid is set, because the caller receives 0 and
    // so has no number to flush it by.
    if (a > 0) consumer->FlushObject(ODL_OBJ_IMAGE, static_cast<uint32_t>(a));
    throw;
  }
}
