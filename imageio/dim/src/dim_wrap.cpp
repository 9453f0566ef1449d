// The helpers of the display-image interface: configurations, parameters, display-image
// tickets and the choice of the best display image.
#include <dim/dim_wrap.h>

#include <dim/dim_fileinfo.h>
#include <ftd/ftd_core.h>
#include <iobase/iob_cfswrap.h>
#include <iobase/iob_utils.h>

#include <QXTypes/qx_tany.h>

#include <reuse/lwq_messages.h>

#include <algorithm>
#include <memory>
#include <string>

// Validates display-image configurations, adds a file's display images to a proxy as tickets, and
// picks the ticket that best fits a request. The choice is a single walk in which each eligible
// ticket is compared with the best so far, measured against a reference size taken from the wanted
// parameters. Tickets are tied to their image by the proxy's current index, so the right image
// must be current before tickets are added or searched. Nothing is remembered between calls;
// results live in the proxy and the output arguments.
QX_IMPLEMENT_INTERFACE(DIM_IWrap, QX_IInterface)

namespace {

constexpr QX_TUInt32 kMask = DIM_kTraceMask;
// Serves both as the ceiling of Round and as GetPixelSize's answer for a ticket without any size.
// Being the largest value, it lets any smaller candidate count as nearer to the reference.
constexpr QX_TUInt32 kUnknownSize = 0xFFFFFFFFu;

// Rounds half up, so 2.5 gives 3. The negated test sends NaN to 0 along with negatives, and the
// upper test comes before the cast because converting an out-of-range double is undefined.
QX_TUInt32 Round(QX_TDouble x) {
  if (!(x > 0)) return 0;
  if (x >= 4294967295.0) return kUnknownSize;
  return static_cast<QX_TUInt32>(x + 0.5);
}

QX_TDouble ConvertRes(QX_TDouble value, QX_TInt32 to, QX_TInt32 from) {
  return IOB_ConvertLength(value, to, from, 72.0);
}

// Both ends are included and may come in either order, since the reference can be above or below
// the current best: 100 lies between 64 and 200 as well as between 200 and 64.
bool Between(QX_TUInt32 x, QX_TUInt32 a, QX_TUInt32 b) { return x >= std::min(a, b) && x <= std::max(a, b); }
bool Between(QX_TDouble x, QX_TDouble a, QX_TDouble b) { return x >= std::min(a, b) && x <= std::max(a, b); }

std::string Name(const QX_TString& s) { return s.ToUTF8(); }
std::string EncodingName(QX_TInt32 e) { return Name(IOB_ChannelEncodingName(e)); }
std::string AlphaName(QX_TInt32 a) { return Name(IOB_AlphaTypeName(a)); }

// Position of an encoding in the list, -1 when absent.
QX_TInt32 PositionOf(const QX_TList& list, QX_TInt32 encoding) {
  for (QX_TUInt32 i = 0; i < list.GetCount(); ++i)
    if (ACQ_IntegerOf(list[i]) == encoding) return static_cast<QX_TInt32>(i);
  return -1;
}

// The comparison is strict: equal stamps are not later, so on a full tie the ticket found first is
// kept.
bool Later(const QX_TTime& a, const QX_TTime& b) {
  return a.GetSeconds() != b.GetSeconds() ? a.GetSeconds() > b.GetSeconds() : a.GetMicroseconds() > b.GetMicroseconds();
}

// Every type other than kIcon, unknown values included, is treated as a preview.
QX_TInt32 Wanted(QX_TInt32 type) { return type == DIM_IWrap::kIcon ? DIM_IWrap::kIcon : DIM_IWrap::kPreview; }

// New tickets are filled as far as the current one, but at least to the basic level.
QX_TInt32 FillLevelFor(const IOB_TImageProxy& proxy) {
  return std::max<QX_TInt32>(proxy.GetCurrentTicket().FillLevel, IOB_TImageTicket::kBasicInfo);
}

// The display-image tickets of a file, added to the proxy through the detection with a link to
// the proxy's current image: the plug-ins read the link and give each ticket its related index,
// its display-image type and what it takes from the image it belongs to (an icon's real size and
// orientation). Served from the file's result cache when it holds one, never written to it.
QX_TListNode* AddFromFile(FTD_TCore& core, IOB_TImageProxy& proxy, const QX_TURL& url, QX_TInt32 related,
                          QX_TInt32 want, QX_TInt32 level) {
  FTD_TLink link{related, &proxy, want};
  return core.AddToImageProxy(link, url, level, 7);
}

}  // namespace

QX_TString DIM_IWrap::TypeName(QX_TInt32 type) {
  return QX_TString(type == kPreview ? "Preview" : type == kIcon ? "Icon" : "UnknownImage");
}

// Checks presence and type only. A missing key, a SearchPath that is not a list and a getter that
// throws a QX_EException all reach the same catch and give false.
bool DIM_IWrap::ValidateConfiguration(const QX_TDict& d) {
  bool result = false;
  try {
    auto need = [&](const char* key) -> const QX_TAny& {
      const QX_TAny* v = d.Find(key);
      if (!v) throw QX_EIllegalCastFromAny(QX_TString(key));
      return *v;
    };
    if (!need("SearchPath").DynamicCast("QX_TList")) throw QX_EIllegalCastFromAny(QX_TString("SearchPath"));
    need("DIP").GetUTF8Text();
    need("IconSize").GetInt32();
    need("PreviewLow").GetDouble();
    need("PreviewMedium").GetDouble();
    need("PreviewHigh").GetDouble();
    need("IconFormat").GetUTF8Text();
    need("PreviewFormat").GetUTF8Text();
    result = true;
  } catch (const QX_EException&) {
    result = false;
  }
  LWQ_Trace(kMask, 16, "DIM_IWrap::ValidateConfiguration - result=%d\n", result ? 1 : 0);
  return result;
}

bool DIM_IWrap::GetConfiguration(const QX_TString& name, QX_TDict& out) {
  try {
    const std::string path = "/Resources/Modules/DIM/" + Name(name);
    const QX_TAny value = (*IOB_CfsWrap())[QX_TString(path.c_str())];
    const auto* dict = static_cast<const QX_TDict*>(value.DynamicCast("QX_TDict"));
    if (!dict) return false;
    QX_TDict copy(*dict);
    if (!ValidateConfiguration(copy)) return false;
    // The caller's dictionary is assigned only after validation, so it keeps its old content
    // whenever the answer is false.
    out = copy;
    return true;
  } catch (const QX_EException&) {
    return false;
  }
}

DIG_TParameters& DIM_IWrap::GetParameters(DIG_TParameters& out, const IOB_TImageTicket& source, const QX_TDict& options,
                                          QX_TUInt32 iconsize) {
  const QX_TAny* encoding = options.Find(u"Dim.Encoding");
  const QX_TAny* bmp2int = options.Find(u"Dim.Bmp2Int");
  const QX_TAny* alpha = options.Find(u"Dim.AlphaPlane");
  const QX_TAny* vres = options.Find(u"Dim.VResolution");
  const QX_TAny* hres = options.Find(u"Dim.HResolution");
  const QX_TAny* units = options.Find(u"Dim.ResolUnits");
  const QX_TAny* size = options.Find(u"Dim.IconSize");
  // Each parameter starts from the source ticket and is replaced only by its own option.
  // Dim.Bmp2Int is consulted only without Dim.Encoding, and it changes just encodings 1 and 2.
  QX_TInt32 e = source.ChannelEncoding;
  if (encoding) {
    e = static_cast<QX_TInt32>(ACQ_IntegerOf(*encoding));
  } else if (bmp2int && bmp2int->GetBool()) {
    if (e == 1)
      e = 6;
    else if (e == 2)
      e = 8;
  }
  const QX_TInt32 a = alpha ? static_cast<QX_TInt32>(ACQ_IntegerOf(*alpha)) : source.AlphaPlane;
  const QX_TDouble v = vres ? vres->GetDouble() : source.VResolution;
  const QX_TDouble h = hres ? hres->GetDouble() : source.HResolution;
  const QX_TInt32 u = units ? static_cast<QX_TInt32>(ACQ_IntegerOf(*units)) : source.MeasurementUnits;
  QX_TUInt32 icon = iconsize;
  // With both resolutions given and no explicit size, the icon side is the longer pixel side: 36
  // by 4.0 and 36 by 3.0 give 144 and 108, hence 144. With only one resolution the iconsize
  // argument stands.
  if (vres && hres && !size) icon = std::max(Round(v * source.VRealSize), Round(h * source.HRealSize));
  if (size) icon = static_cast<QX_TUInt32>(ACQ_IntegerOf(*size));
  out = DIG_TParameters(e, a, v, h, u, icon);
  return out;
}

// All conditions must hold together, and only tickets at position 0 count, so a display image
// further into a file is not reported. Null means no match.
QX_TListNode* DIM_IWrap::FindTicket(IOB_TImageProxy& proxy, const QX_TURL& url, QX_TInt32 imagetype,
                                    QX_TInt32 related) {
  for (QX_TListNode* n = proxy.Tickets().GetFirstNode(); n; n = n->next) {
    const IOB_TImageTicket* t = IOB_TImageProxy::TicketOfNode(n);
    if (t && t->ImageType == imagetype && t->RelatedIndex == related && t->ImagePosition == 0 && t->File.IsEqual(url))
      return n;
  }
  return nullptr;
}

QX_TListNode* DIM_IWrap::AddImageTicket(IOB_TImageProxy& proxy, const QX_TURL& url, QX_TInt32 type) {
  // Without tickets there is no current image for the new ticket to relate to.
  if (proxy.Tickets().GetCount() == 0) return nullptr;
  const QX_TInt32 related = static_cast<QX_TInt32>(proxy.CurrentIndex());
  const QX_TInt32 want = Wanted(type);
  if (QX_TListNode* n = FindTicket(proxy, url, want, related)) return n;
  FTD_TCore core;
  return AddFromFile(core, proxy, url, related, want, FillLevelFor(proxy));
}

void DIM_IWrap::AddImageTickets(IOB_TImageProxy& proxy, const QX_TList& urls, QX_TInt32 type) {
  if (urls.GetCount() == 0 || proxy.Tickets().GetCount() == 0) return;
  // Index, type and level are read once, before the loop, so tickets added along the way cannot
  // change what later files are linked to.
  const QX_TInt32 related = static_cast<QX_TInt32>(proxy.CurrentIndex());
  const QX_TInt32 want = Wanted(type);
  const QX_TInt32 level = FillLevelFor(proxy);
  // One detection core for the whole list, made when a file is to be added.
  std::unique_ptr<FTD_TCore> core;
  for (QX_TUInt32 i = 0; i < urls.GetCount(); ++i) {
    const auto* url = static_cast<const QX_TURL*>(urls[i].DynamicCast("QX_TURL"));
    // A wrong entry ends the call by exception; tickets added for the entries before it are not
    // taken back.
    if (!url) throw QX_EIllegalCastFromAny(QX_TString("QX_TURL"));
    // The search also sees tickets added earlier in this loop, so a URL listed twice is not added
    // again once its first turn has produced a match.
    if (FindTicket(proxy, *url, want, related)) continue;
    if (!core) core = std::make_unique<FTD_TCore>();
    AddFromFile(*core, proxy, *url, related, want, level);
  }
}

void DIM_IWrap::GetPixelSize(const IOB_TImageTicket& given, QX_TUInt32& rows, QX_TUInt32& columns) {
  // Declared outside the block because t may point to it until the end of the method.
  IOB_TImageTicket filled;
  const IOB_TImageTicket* t = &given;
  if (given.FillLevel < IOB_TImageTicket::kBasicInfo) {
    // The ticket itself stays as it is: a copy is brought to the basic level. A ticket below the
    // extended level carries no extended information, and so no plug-in queue for the detection
    // to run through: the copy is given the default plug-in list, as a refill would be.
    filled = IOB_TImageTicket(given, IOB_TImageTicket::kFullInfo);
    if (!filled.ExtendedInfoDict) filled.ExtendedInfoDict = std::make_unique<QX_TDict>();
    if (!filled.ExtendedInfoDict->Find("ftd_plugins")) {
      const FTD_TCore byDefault;
      filled.ExtendedInfoDict->Set("ftd_plugins", QX_TAny(static_cast<const QX_IPackable&>(byDefault.PluginList())));
    }
    FTD_TCore::UpdateImageTicket(filled, IOB_TImageTicket::kBasicInfo);
    t = &filled;
  }
  // A stored pixel count wins; otherwise it is derived, for example 2.0 units at 150 per unit give
  // 300.
  rows = t->NrRows ? t->NrRows : Round(t->VRealSize * t->VResolution);
  columns = t->NrColumns ? t->NrColumns : Round(t->HRealSize * t->HResolution);
  // The resolution test looks at the ticket as given, not at the filled copy. Both sides become
  // unknown together.
  if (rows == 0 && columns == 0 && given.VResolution == 0.0 && given.HResolution == 0.0) rows = columns = kUnknownSize;
}

void DIM_IWrap::RefSize(QX_TInt32 type, QX_TUInt32& rows, QX_TUInt32& columns, const DIG_TParameters& p,
                        const IOB_TImageTicket& ticket) {
  if (type == kIcon) {
    // An icon's reference is a square, whatever the image's shape; FindBest adds the fitted shape
    // itself.
    rows = columns = p.IconSize;
    LWQ_Trace(kMask, 64, "DIM_IWrap::RefSize Icon - r=%d, c=%d\n", static_cast<int>(rows), static_cast<int>(columns));
    return;
  }
  const QX_TInt32 u = ticket.MeasurementUnits;
  // The wanted resolution is converted to the ticket's units before it is multiplied by the real
  // size. With units 0 the factor is 1.0, so the real size is taken directly as the pixel count.
  const QX_TDouble fv = u == 0 ? 1.0 : ConvertRes(p.VResolution, u, p.ResolUnits);
  const QX_TDouble fh = u == 0 ? 1.0 : ConvertRes(p.HResolution, u, p.ResolUnits);
  rows = Round(fv * ticket.VRealSize);
  columns = Round(fh * ticket.HRealSize);
  LWQ_Trace(kMask, 64, "DIM_IWrap::RefSize Preview - vr=%f, hr=%f, r=%d, c=%d\n", fv, fh, static_cast<int>(rows),
            static_cast<int>(columns));
}

// Answers whether t should replace b. Encoding and alpha can rule t out first; then a difference
// in size or resolution decides alone, and only equal ones reach the tie-breaks at the end.
bool DIM_IWrap::ValidateImageTicket(const DIG_TParameters& p, const IOB_TImageTicket& t, QX_TUInt32 refrows,
                                    QX_TUInt32 refcols, const IOB_TImageTicket& b, const QX_TList& encodings,
                                    bool ignorealpha, QX_TUInt32 altrows, QX_TUInt32 altcols) {
  auto done = [](bool result) {
    LWQ_Trace(kMask, 64, "DIM_IWrap::ValidateImageTicket - result=%d\n", result ? 1 : 0);
    return result;
  };
  const QX_TInt32 i = PositionOf(encodings, t.ChannelEncoding);
  if (p.Encoding != t.ChannelEncoding && i == -1) {
    // A ticket with neither the wanted nor a listed encoding is still let through when its
    // encoding is nonzero and the best's is 0.
    if (t.ChannelEncoding != 0 && b.ChannelEncoding == 0) {
      LWQ_Trace(kMask, 64, "DIM_IWrap::ValidateImageTicket - failsafe encoding selected=%s\n",
                EncodingName(t.ChannelEncoding).c_str());
    } else {
      LWQ_Trace(kMask, 64, "DIM_IWrap::ValidateImageTicket - no encoding=%s, %s\n",
                EncodingName(t.ChannelEncoding).c_str(), EncodingName(p.Encoding).c_str());
      return done(false);
    }
  }
  if (p.AlphaPlane != t.AlphaPlane && !ignorealpha) {
    LWQ_Trace(kMask, 64, "DIM_IWrap::ValidateImageTicket - no alpha=%s, %s\n", AlphaName(t.AlphaPlane).c_str(),
              AlphaName(p.AlphaPlane).c_str());
    return done(false);
  }
  const QX_TInt32 level = t.GetAcquireLevel();
  if (level == 3 || level == 2) {
    QX_TUInt32 r = 0, c = 0, br = 0, bc = 0;
    GetPixelSize(t, r, c);
    GetPixelSize(b, br, bc);
    if (r != br || c != bc) {
      // Better means no further from the reference than b on both sides. With reference 64 by 64
      // and b 200 by 300, a ticket of 100 by 150 passes, while 50 by 75 fails because 50 is below
      // 64.
      bool better = Between(r, refrows, br) && Between(c, refcols, bc);
      // The second chance uses the icon box fitted to the image's shape. For that 200 by 300 image
      // it is 42 by 64, so 50 by 75 now passes. Equal sides, including the unset 0 and 0, skip it.
      if (!better && altrows != altcols) better = Between(r, altrows, br) && Between(c, altcols, bc);
      LWQ_Trace(kMask, 64, "DIM_IWrap::ValidateImageTicket - r=%d, c=%d, better=%d\n", static_cast<int>(r),
                static_cast<int>(c), better ? 1 : 0);
      return done(better);
    }
  } else {
    const QX_TInt32 u = t.MeasurementUnits;
    QX_TDouble rv = 1.0, rh = 1.0, bv = 1.0, bh = 1.0;
    if (u != 0) {
      // Wanted and best resolutions are brought to t's units so that the three can be compared.
      // With units 0 all four stay 1.0, and a ticket whose resolutions are not both 1.0 is turned
      // down.
      rv = ConvertRes(p.VResolution, u, p.ResolUnits);
      rh = ConvertRes(p.HResolution, u, p.ResolUnits);
      bv = ConvertRes(b.VResolution, u, b.MeasurementUnits);
      bh = ConvertRes(b.HResolution, u, b.MeasurementUnits);
    }
    if (!(t.VResolution == bv && t.HResolution == bh)) {
      const bool better = Between(t.VResolution, rv, bv) && Between(t.HResolution, rh, bh);
      LWQ_Trace(kMask, 64, "DIM_IWrap::ValidateImageTicket - vr=%f, hr=%f, better=%d\n", t.VResolution, t.HResolution,
                better ? 1 : 0);
      return done(better);
    }
  }
  // Equal size (or resolution): encoding preference, then the wanted alpha, then the newer file.
  if (t.ChannelEncoding == b.ChannelEncoding) {
    if (t.AlphaPlane == b.AlphaPlane) {
      const bool newer = Later(t.FileTimeStamp, b.FileTimeStamp);
      LWQ_Trace(kMask, 64, "DIM_IWrap::ValidateImageTicket - equal size, encoding, alpha, better time=%d\n",
                newer ? 1 : 0);
      return done(newer);
    }
    const bool alpha = t.AlphaPlane == p.AlphaPlane;
    LWQ_Trace(kMask, 64, "DIM_IWrap::ValidateImageTicket - equal size, encoding, better alpha=%d\n", alpha ? 1 : 0);
    return done(alpha);
  }
  const QX_TInt32 j = PositionOf(encodings, b.ChannelEncoding);
  // A best that already has the wanted encoding stays. Otherwise an unlisted best loses, and
  // between listed ones the earlier position wins. A wanted but unlisted t has i = -1, which is
  // below every position and so wins too.
  const bool better = b.ChannelEncoding == p.Encoding ? false : (j == -1 ? true : i < j);
  LWQ_Trace(kMask, 64, "DIM_IWrap::ValidateImageTicket - equal size, better encoding=%d\n", better ? 1 : 0);
  return done(better);
}

QX_TListNode* DIM_IWrap::FindBest(const DIG_TParameters& p, IOB_TImageProxy& proxy, bool skipin,
                                  const QX_TList& encodings, QX_TInt32 type, bool onlyfull, QX_TUInt32* outrows,
                                  QX_TUInt32* outcols) {
  QX_TList& list = proxy.Tickets();
  // This starting ticket is returned if nothing beats it, even when skipin or onlyfull would have
  // left it out of the walk.
  QX_TListNode* best = proxy.Current() ? proxy.Current() : list.GetFirstNode();
  const bool outs = outrows && outcols;
  // Cleared before the early return, so the caller gets zeros when there is nothing to compare.
  if (outs) *outrows = *outcols = 0;
  if (list.GetCount() <= 1) return best;
  const QX_TInt32 want = Wanted(type);
  const QX_TInt32 related = static_cast<QX_TInt32>(proxy.CurrentIndex());
  const IOB_TImageTicket& current = proxy.GetCurrentTicket();
  const QX_TURL file = proxy.URL();  // skipin leaves out the tickets of the proxy's own file
  // Alpha is compared only when both the current image and the request have a nonzero alpha plane.
  const bool ignorealpha = current.AlphaPlane == 0 || p.AlphaPlane == 0;
  QX_TUInt32 refrows = 0, refcols = 0, altrows = 0, altcols = 0;
  if (type == kIcon) {
    const QX_TUInt32 s = p.IconSize;
    QX_TUInt32 r = 0, c = 0;
    GetPixelSize(current, r, c);
    refrows = refcols = s;
    QX_TUInt32 side = 0;
    if (r > c && r > 0) {
      // The product is formed in double because two 32-bit values could overflow. The shorter side
      // is cut to a whole number and held at 1 or more: 1000 by 3 with s = 64 gives 0.19, hence 0,
      // raised to 1.
      side = static_cast<QX_TUInt32>(static_cast<QX_TDouble>(c) * s / r);
      altrows = s;
      altcols = std::max<QX_TUInt32>(1, side);
    } else if (r < c && c > 0) {
      side = static_cast<QX_TUInt32>(static_cast<QX_TDouble>(r) * s / c);
      altrows = std::max<QX_TUInt32>(1, side);
      altcols = s;
    }
    LWQ_Trace(kMask, 64, "DIM_IWrap::RefSize Icon - r=%d,c=%d,s=%d\n", static_cast<int>(s), static_cast<int>(s),
              static_cast<int>(side));
  } else {
    RefSize(type, refrows, refcols, p, current);
  }
  // ImageType 1 passes whichever type is wanted; the other conditions must hold for it as well.
  auto considered = [&](const IOB_TImageTicket& t, bool full) {
    return (t.ImageType == 1 || t.ImageType == want) && t.RelatedIndex == related &&
           (!full || t.GetAcquireLevel() == 3) && (!skipin || !t.File.IsEqual(file));
  };
  for (QX_TListNode* n = list.GetFirstNode(); n; n = n->next) {
    const IOB_TImageTicket* t = IOB_TImageProxy::TicketOfNode(n);
    if (!t || !considered(*t, onlyfull)) continue;
    // The best is replaced during the walk, so each later ticket has to beat the latest winner.
    if (ValidateImageTicket(p, *t, refrows, refcols, *IOB_TImageProxy::TicketOfNode(best), encodings, ignorealpha,
                            altrows, altcols))
      best = n;
    // Every considered ticket counts here, chosen or not, but only if it is larger on both sides:
    // after 200 by 300, one of 250 by 100 changes nothing.
    if (outs && t->NrRows > *outrows && t->NrColumns > *outcols) {
      *outrows = t->NrRows;
      *outcols = t->NrColumns;
    }
  }
  // With onlyfull, the walk can choose only level 3 tickets, so a level 1 best is still the
  // starting ticket. The second walk lowers the target to admit images smaller than the icon.
  if (IOB_TImageProxy::TicketOfNode(best)->GetAcquireLevel() == 1 && type == kIcon && onlyfull) {
    LWQ_Trace(kMask, 64, "DIM_IWrap::FindBest - Looking for smaller images\n");
    // Candidates are measured against this copy throughout, while best moves on to each winner.
    const IOB_TImageTicket fixed(*IOB_TImageProxy::TicketOfNode(best));
    refrows = refcols = altrows = altcols = 8;
    for (QX_TListNode* n = list.GetFirstNode(); n; n = n->next) {
      const IOB_TImageTicket* t = IOB_TImageProxy::TicketOfNode(n);
      if (!t || !considered(*t, true)) continue;
      if (ValidateImageTicket(p, *t, refrows, refcols, fixed, encodings, ignorealpha, altrows, altcols)) {
        best = n;
        // The winner's size becomes the new lower bound, so the largest fitting image is sought.
        // Against a fixed 200 by 300, 20 by 30 wins, then 30 by 45, and a later 25 by 40 is
        // refused.
        refrows = altrows = t->NrRows;
        refcols = altcols = t->NrColumns;
      }
    }
  }
  LWQ_Trace(kMask, 64, "DIM_IWrap::FindBest - key=%p, file=%s\n", static_cast<void*>(best),
            Name(IOB_TImageProxy::TicketOfNode(best)->File.GetText()).c_str());
  return best;
}
