// The display-image generator: its parameters, the two pipe creators and the writers.
#include <dig/dig_core.h>

#include <ctconsumer/acq_ct_consumer.h>

#include <acqfilters/acqf_filters.h>
#include <acqfilters/acqf_optional.h>
#include <acqjpeg/acq_jpeg_consumer.h>
#include <iobase/iob_image_ticket.h>
#include <iobase/iob_module.h>
#include <iobase/iob_utils.h>

#include <QXTypes/qx_module.h>
#include <QXTypes/qx_tany.h>

#include <reuse/lwq_messages.h>

#include <cmath>
#include <string>

// The version list of this module's start, offered to the optional version registry.
#include <iobase/iob_version.h>
// Writes one CT or JPEG file from an image by building an acquisition pipe, shaping it to a target
// and handing it to a consumer. The writers fetch the pixel data from a pipe factory, derive the
// target from the generator's parameters and the pipe's own units, and name a registered pipe
// creator to append the filters. The icon creator works out the icon's size, then runs the
// display-image creator on the same pipe and adds border and rotation after it. The module start
// has to run first, because the writers find the creators by their registered names. A
// QX_EException ends in the log and a false result.
IOB_VERSION_LIST("DIG")
#include <iobase/iobase_version.h>
#include <acquire/acquire_version.h>
#include <dig/dig_version.h>
IOB_VERSION_REQUIRES("ACQUIRE", 2)
IOB_VERSION_REQUIRES("IOBASE", 2)

QX_IMPLEMENT_CLASS(DIG_TParameters, QX_TObject, nullptr, QX_IPackable, QX_IPrintable)
QX_IMPLEMENT_CLASS(DIG_TCore, QX_TObject, &DIG_TCore::InitialiseClass)

namespace {

// Unit codes, used both for a pipe's global unit and for DIG_TParameters::ResolUnits, whose
// default of 3 is therefore the inch.
constexpr QX_TInt32 kPixel = 0;
constexpr QX_TInt32 kInch = 3;

// x + 0.5 truncated toward zero.
QX_TInt32 Round(QX_TDouble x) { return static_cast<QX_TInt32>(x + 0.5); }

bool Has(const QX_TDict& d, const char* key) { return d.Find(key) != nullptr; }
// A missing key gives the fallback, so callers can't tell it from a key that holds the same value;
// where that matters they ask Has first.
QX_TInt32 Int(const QX_TDict& d, const char* key, QX_TInt32 fallback) {
  const QX_TAny* v = d.Find(key);
  return v ? static_cast<QX_TInt32>(ACQ_IntegerOf(*v)) : fallback;
}
// A missing key counts as false, so the options read this way are off unless the caller sets them.
bool Flag(const QX_TDict& d, const char* key) {
  const QX_TAny* v = d.Find(key);
  return v && v->GetBool();
}
void Set(QX_TDict& d, const char* key, const QX_TAny& value) { d.Set(QX_TString(key), value); }

std::string Text(const QX_TString& s) { return s.ToUTF8(); }

// ConvertRes: the value per `from` unit expressed per `to` unit (72 pixels per inch).
QX_TDouble ConvertRes(QX_TDouble value, QX_TInt32 to, QX_TInt32 from) {
  // A resolution converts inversely to a length: 300 per inch is about 118.1 per centimetre,
  // because the centimetre is the shorter unit.
  return IOB_ConvertLength(value, to, from, 72.0);
}

// Appends one filter to the end of the pipe. The order of the calls is the order in which the
// pixel data passes the filters.
void Add(ACQ_TPipeFactory& pipes, QX_TUInt8 index, const char* filter, const QX_TDict& params, const char* trace) {
  LWQ_Trace(DIG_kTraceMask, 16, "%s\n", trace);
  pipes.CreateFilter(index, QX_TString(filter), params, 1);
}

// Fills in the parameters the filter needs from the pipe as it stands now and from the target.
// Call it directly before Add for the same filter: a filter added in between could change the
// pipe, and the parameters would describe its earlier state.
void Prepare(ACQ_TPipeFactory& pipes, QX_TUInt8 index, const char* filter, const ACQ_TPipeTarget& target,
             QX_TDict& params) {
  ACQ_AddMandatoryParams(QX_TString(filter), pipes.GetPipe(index), target, params);
}

bool ListHas(const QX_TList& list, QX_TInt32 value) { return ACQ_ListHas(list, value); }

QX_TInt32 First(const QX_TList& list, QX_TInt32 fallback) {
  return list.GetCount() ? static_cast<QX_TInt32>(ACQ_IntegerOf(list[0])) : fallback;
}

// Set only after a complete start, so a start that failed part of the way can be tried again.
bool g_started = false;

}  // namespace

QX_TInt32 DIG_TrueColorEncoding(QX_TInt32 encoding) { return IOB_TrueColorEncoding(encoding); }

ACQ_ProducerRequest DIG_TargetToRequest(const ACQ_TPipeTarget& t) {
  ACQ_ProducerRequest r;
  // DIG_TargetFromRequest reads these same keys. A key renamed on one side only raises nothing:
  // the reader silently takes its default, for example encoding 0 or 8 bits.
  Set(r.parameters, "Dig.Target.Encoding", QX_TAny(t.encoding));
  Set(r.parameters, "Dig.Target.Bits", QX_TAny(t.bits));
  Set(r.parameters, "Dig.Target.Alpha", QX_TAny(t.alpha));
  Set(r.parameters, "Dig.Target.VResolution", QX_TAny(t.vresolution));
  Set(r.parameters, "Dig.Target.HResolution", QX_TAny(t.hresolution));
  return r;
}

ACQ_TPipeTarget DIG_TargetFromRequest(const ACQ_ProducerRequest& r) {
  ACQ_TPipeTarget t;
  const QX_TDict& p = r.parameters;
  t.encoding = Int(p, "Dig.Target.Encoding", 0);
  t.bits = static_cast<QX_TUInt8>(Int(p, "Dig.Target.Bits", 8));
  t.alpha = Int(p, "Dig.Target.Alpha", 0);
  // The resolutions have no fallback here: without the key the target keeps the value it was
  // constructed with.
  if (const QX_TAny* v = p.Find("Dig.Target.VResolution")) t.vresolution = v->GetDouble();
  if (const QX_TAny* v = p.Find("Dig.Target.HResolution")) t.hresolution = v->GetDouble();
  return t;
}

// ---- Parameters --------------------------------------------------------------------------------

QX_IPacking& DIG_TParameters::Pack(QX_IPacking& s) const {
  // The order and kind of the entries are the stored format, and Unpack reads them in the same
  // sequence. A new field has to be added to both at the same place.
  s.PackObject(QX_TAny(Encoding));
  s.PackObject(QX_TAny(AlphaPlane));
  s.PackDouble(VResolution);
  s.PackDouble(HResolution);
  s.PackObject(QX_TAny(ResolUnits));
  s.PackInt32(static_cast<QX_TInt32>(IconSize));
  return s;
}

QX_IUnpacking& DIG_TParameters::Unpack(QX_IUnpacking& s) {
  // The stream is read into locals first, so an exception raised while reading leaves the object
  // with its former values.
  QX_TAny encoding, alpha, units;
  QX_TDouble v = 0, h = 0;
  QX_TInt32 size = 0;
  s.UnpackObject(encoding);
  s.UnpackObject(alpha);
  s.UnpackDouble(v);
  s.UnpackDouble(h);
  s.UnpackObject(units);
  s.UnpackInt32(size);
  Encoding = encoding.GetInt32();
  AlphaPlane = alpha.GetInt32();
  VResolution = v;
  HResolution = h;
  ResolUnits = units.GetInt32();
  // Pack stored the unsigned size as a signed 32-bit number; the cast back gives the same bits.
  IconSize = static_cast<QX_TUInt32>(size);
  return s;
}

bool DIG_TParameters::IsEqual(const QX_IPackable& other) const {
  // An object of another class gives null here and so compares as unequal. Resolutions are
  // compared exactly and in their own units: 300 per inch and its equivalent per centimetre are
  // different parameters.
  const auto* o = static_cast<const DIG_TParameters*>(other.DynamicCast("DIG_TParameters"));
  return o && Encoding == o->Encoding && AlphaPlane == o->AlphaPlane && VResolution == o->VResolution &&
         HResolution == o->HResolution && ResolUnits == o->ResolUnits && IconSize == o->IconSize;
}

std::ostream& DIG_TParameters::Print(std::ostream& out) const {
  out << QX_IPrintable::GetIndentationString() << "DIG_TParameters {\n";
  QX_IPrintable::IncreaseIndentation();
  // Taken after the increase, so the fields stand one level deeper than the class name; the
  // decrease below restores the level for the closing bracket and for whatever the caller prints
  // next.
  const std::string in = QX_IPrintable::GetIndentationString();
  out << in << "Encoding: " << Text(IOB_ChannelEncodingName(Encoding)) << "\n";
  out << in << "AlphaPlane: " << Text(IOB_AlphaTypeName(AlphaPlane)) << "\n";
  out << in << "Resolution: " << VResolution << ":" << HResolution << "[pix/" << Text(IOB_UnitsName(ResolUnits))
      << "]\n";
  out << in << "IconSize: " << IconSize << "\n";
  QX_IPrintable::DecreaseIndentation();
  return out << QX_IPrintable::GetIndentationString() << " }";
}

// ---- Core ----------------------------------------------------------------------------------------

DIG_TCore::DIG_TCore(const DIG_TParameters& p, const QX_TDict& pipe, const QX_TDict& mask)
    : parameters(p), pipeparams(pipe), maskparams(mask) {
  // A size the caller put into the pipe parameters wins over IconSize. The default IconSize of 0
  // is stored as it is, and CreateIconPipe turns it into 200.
  if (!Has(pipeparams, "Dig.Icon.Size")) Set(pipeparams, "Dig.Icon.Size", QX_TAny(static_cast<QX_TInt32>(p.IconSize)));
}

bool DIG_TCore::InitialiseClass() {
  LWQ_Trace(DIG_kTraceMask, 4, "QX_Initialize of DIG_TCore\n");
  // These names must equal the ones the writers pass to CreatePipes, since the text is the only
  // link between a writer and its creator.
  ACQ_RegisterPipeCreator(QX_TString("DIG_DisplayImagePipe"), &DIG_TCore::DisplayImagePipeCreator);
  ACQ_RegisterPipeCreator(QX_TString("DIG_IconPipe"), &DIG_TCore::IconPipeCreator);
  return true;
}

extern "C" bool __QX_INITIALIZATION_FUNCTION_DIG__() {
  if (g_started) return true;
  // The modules this one builds on start first, and the chain stops at the first that fails,
  // before the generator's own classes are initialised.
  if (!__QX_INITIALIZATION_FUNCTION_qxtypes__() || !__QX_INITIALIZATION_FUNCTION_IOBASE__() ||
      !__QX_INITIALIZATION_FUNCTION_ACQUIRE__() || !__QX_INITIALIZATION_FUNCTION_ACQFILTERS__() ||
      !__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__() || !__QX_INITIALIZATION_FUNCTION_ACQ_CT_CONSUMER__() ||
      !__QX_INITIALIZATION_FUNCTION_ACQ_JPEG_CONSUMER__())
    return false;
  // DIG_TCore is declared with InitialiseClass as its initialiser, which registers the pipe
  // creators.
  for (auto describe : {&DIG_TParameters::ClassDescriptor, &DIG_TCore::ClassDescriptor}) {
    QX_TClassInfo* info = describe();
    if (!info || !info->Initialise()) return false;
  }
  g_started = true;
  return true;
}

ACQ_TPipeTarget DIG_TCore::MakeDescription(QX_TInt32 units) const {
  ACQ_TPipeTarget t;
  t.encoding = parameters.Encoding;
  // Encodings 1 and 2 ask for 1-bit samples, any other for 8. The creator averages a bitmap to
  // intensities only when the target has 8 bits, so this choice decides whether a bitmap stays
  // one.
  t.bits = parameters.Encoding == 1 || parameters.Encoding == 2 ? 1 : 8;
  t.alpha = parameters.AlphaPlane;
  // When the pipe measures in pixels its real size is already a pixel count, so a factor of 1.0
  // asks for that size and the resolution parameters play no part. Otherwise the resolution is
  // expressed per unit of the pipe, so that real size times resolution gives pixels.
  t.vresolution = units == kPixel ? 1.0 : ConvertRes(parameters.VResolution, units, parameters.ResolUnits);
  t.hresolution = units == kPixel ? 1.0 : ConvertRes(parameters.HResolution, units, parameters.ResolUnits);
  return t;
}

ACQ_ProducerRequest DIG_TCore::MakeProducerRequest(const ACQ_TProducerFlags& offers, QX_TUInt32 index,
                                                   bool resolution) const {
  ACQ_ProducerRequest r;
  r.index = index;
  // Uncompressed, line-by-line data is preferred when the producer offers it; otherwise its first
  // offer is taken, or 0 when the list is empty.
  r.compression = ListHas(offers.compressions, ACQ_cNoCompress) ? ACQ_cNoCompress : First(offers.compressions, 0);
  r.transfertype = ListHas(offers.transfertypes, ACQ_cLineByLine) ? ACQ_cLineByLine : First(offers.transfertypes, 0);
  r.interleaving = First(offers.interleavings, 0);
  // One PPI value can't express two different resolutions, so it is sent only when both are equal
  // and not zero, and only to a producer whose flags allow it. It is given per inch whatever
  // ResolUnits says.
  if (resolution && (offers.canflags & 8) && parameters.VResolution == parameters.HResolution &&
      parameters.VResolution != 0)
    Set(r.parameters, "PPI", QX_TAny(ConvertRes(parameters.VResolution, kInch, parameters.ResolUnits)));
  return r;
}

QX_TUInt8 DIG_TCore::DisplayImagePipeCreator(ACQ_TPipeFactory& pipes, QX_TUInt8 index,
                                             const ACQ_ProducerRequest& request, const QX_TDict& params) {
  return CreateDisplayImagePipe(pipes, index, DIG_TargetFromRequest(request), params);
}

QX_TUInt8 DIG_TCore::IconPipeCreator(ACQ_TPipeFactory& pipes, QX_TUInt8 index, const ACQ_ProducerRequest& request,
                                     const QX_TDict& params) {
  return CreateIconPipe(pipes, index, DIG_TargetFromRequest(request), params);
}

QX_TUInt8 DIG_TCore::CreateDisplayImagePipe(ACQ_TPipeFactory& pipes, QX_TUInt8 index, const ACQ_TPipeTarget& target,
                                            const QX_TDict& params) {
  LWQ_Trace(DIG_kTraceMask, 4, "DIG_TCore::CreateDisplayImagePipe(index=%u, encoding=%d, alpha=%d)\n",
            static_cast<unsigned>(index), target.encoding, target.alpha);
  // The filters' parameters collect in this copy, while params stays as the caller gave it. Tests
  // on params therefore see only the caller's wishes, not values that an earlier step added.
  QX_TDict work(params);
  // The pipe is looked up again at each use, because each added filter can change the size,
  // planes, encoding or inks that the next step has to judge.
  auto pipe = [&]() -> ACQ_TDataTransfer& { return *pipes.GetPipe(index); };
  // Noted before any filter is added, since the last step compares against it.
  const QX_TInt32 interleave0 = pipe().PlaneInfo()->interleave;

  // 1. Bitmap to intensity.
  if (const QX_TAny* name = params.Find("Dig.Bmp2IntFilter")) {
    // A filter named by the caller replaces the default without any check that it is needed, and
    // it gets the caller's parameters alone. Whatever it needs must already be in params, as
    // nothing is worked out for it.
    Add(pipes, index, reinterpret_cast<const char*>(name->GetUTF8Text()), params,
        "CreateDisplayImagePipe: Adding DIG_FILTER_BMP2INT filter");
  } else {
    const ACQ_TPlaneInfo& planes = *pipe().PlaneInfo();
    // The count is tested first so that planes[0] is not read from an empty plane list.
    const bool allone = planes.Count() > 0 && planes[0].nrbits == 1 && planes.AllPlanesHaveBits(1);
    if (allone && target.bits == 8) {
      Prepare(pipes, index, "ACQF_TAverage8x8", target, work);
      Add(pipes, index, "ACQF_TAverage8x8", work, "CreateDisplayImagePipe: Adding DIG_DEFAULT_FILTER_BMP2INT filter");
    }
  }
  // 2. Size.
  if (const QX_TAny* name = params.Find("Dig.SubsampleFilter")) {
    Add(pipes, index, reinterpret_cast<const char*>(name->GetUTF8Text()), params,
        "CreateDisplayImagePipe: Adding DIG_FILTER_SUBSAMPLE filter");
  } else {
    // The wanted size is real size times resolution, rounded. An image 2.5 units high at 300 per
    // unit should have 750 rows: with 1500 rows it is subsampled, with 750 rows and matching
    // columns it passes unchanged. The image info is read after the bitmap step, so a size changed
    // there is taken into account.
    const ACQ_TImageInfo& image = *pipe().ImageInfo();
    if (static_cast<QX_TInt32>(image.rows) != Round(image.vrealsize * target.vresolution) ||
        static_cast<QX_TInt32>(image.columns) != Round(image.hrealsize * target.hresolution)) {
      Prepare(pipes, index, "ACQF_TPixelPick", target, work);
      Add(pipes, index, "ACQF_TPixelPick", work, "CreateDisplayImagePipe: Adding DIG_DEFAULT_FILTER_SUBSAMPLE filter");
    }
  }
  // Samples of 16 bits for a display image of 8: the writers and the colour conversion take 8
  // bits only, so the samples are narrowed first (after the size, on the fewer pixels).
  if (target.bits == 8 && pipe().PlaneInfo()->Count() > 0 && pipe().PlaneInfo()->HasUniformNrBits(16, false)) {
    Add(pipes, index, "ACQF_TNarrow16", work, "CreateDisplayImagePipe: Adding DIG_DEFAULT_FILTER_NARROW filter");
  }
  // 3, 4. Colour, the alpha kind noted before it.
  const QX_TInt32 alpha0 = pipe().PlaneInfo()->alpha;
  // Encodings are compared by the true colour they stand for. IndexedRgb data for an Rgb target
  // thus needs no colour conversion here and is left to step 6, which expands the index.
  if (const QX_TAny* name = params.Find("Dig.ColorFilter")) {
    Add(pipes, index, reinterpret_cast<const char*>(name->GetUTF8Text()), params,
        "CreateDisplayImagePipe: Adding DIG_FILTER_COLOR filter");
  } else if (DIG_TrueColorEncoding(static_cast<QX_TInt32>(pipe().ChannelEncoding())) !=
             DIG_TrueColorEncoding(target.encoding)) {
    // The wanted dot values go to the colour conversion only if the caller gave them.
    if (Has(params, "Dig.Dot0")) Set(work, "Qxcms.Dot0", QX_TAny(Int(params, "Dig.Dot0", 0)));
    if (Has(params, "Dig.Dot100")) Set(work, "Qxcms.Dot100", QX_TAny(Int(params, "Dig.Dot100", 255)));
    Prepare(pipes, index, "ACQF_TQxcms", target, work);
    Add(pipes, index, "ACQF_TQxcms", work, "CreateDisplayImagePipe: Adding DIG_DEFAULT_FILTER_COLOR filter");
  }
  // 5. The alpha kind the colour conversion changed is restored.
  if (pipe().PlaneInfo()->alpha != alpha0) {
    LWQ_Trace(DIG_kTraceMask, 16, "CreateDisplayImagePipe: Adding ACQF_FILTER_ALPHAPLANE filter; orig=%s, curr=%s\n",
              Text(IOB_AlphaTypeName(alpha0)).c_str(), Text(IOB_AlphaTypeName(pipe().PlaneInfo()->alpha)).c_str());
    pipes.InsertAlphaPlane(index, alpha0);
  }
  // 6. Indexed data to its true colours.
  if (static_cast<QX_TInt32>(pipe().ChannelEncoding()) != target.encoding)
    Add(pipes, index, "ACQF_TIndex2TrueColor", work,
        "CreateDisplayImagePipe: Adding ACQF_FILTER_INDEX2TRUECOLOR filter");
  // 7. Dot values: only an inversion of both is converted.
  {
    // The first ink speaks for the whole pipe; without an ink list the general values are used.
    // They are read after the colour step, so a pipe that already reports the wanted dot values is
    // not inverted again.
    const ACQ_TInkInfo& inks = *pipe().InkInfo();
    const QX_TInt32 d0 = inks.Count() ? inks[0].zero : inks.zero;
    const QX_TInt32 d100 = inks.Count() ? inks[0].hundred : inks.hundred;
    // A dot value the caller did not give falls back to the pipe's own, which means no change is
    // wanted.
    const QX_TInt32 w0 = Int(params, "Dig.Dot0", d0), w100 = Int(params, "Dig.Dot100", d100);
    if (d0 != w0 && d100 != w100) {
      // An inversion mirrors both values around the 8-bit range: 0 and 255 wanted as 255 and 0
      // gives sums of 255 twice, so the gradation filter inverts. Wanted values of 10 and 240 give
      // sums of 10 and 495; that is logged and the pixels keep their values.
      if (d0 + w0 == 255 && d100 + w100 == 255) {
        Set(work, "Gradation.Invert", QX_TAny(true));
        Add(pipes, index, "ACQF_TGradation", work, "CreateDisplayImagePipe: Adding ACQF_FILTER_GRADATION filter");
      } else {
        LWQ_Log("DIG: Dot values transformation is not supported");
      }
    }
  }
  // 8. Alpha.
  if (pipe().PlaneInfo()->alpha != target.alpha) {
    Set(work, "AlphaPlane.DstAlphaPlane", QX_TAny(target.alpha));
    // The background is passed on only when it was given; CreateIconPipe relies on this step to
    // apply it.
    if (Has(work, "Dig.Icon.Background"))
      Set(work, "AlphaPlane.Background", QX_TAny(static_cast<QX_TUInt8>(Int(work, "Dig.Icon.Background", 0))));
    Add(pipes, index, "ACQF_TAlphaPlane", work, "CreateDisplayImagePipe: Adding ACQF_FILTER_ALPHAPLANE filter");
  }
  // 9. Back to the interleaving the pipe came with.
  if (pipe().PlaneInfo()->interleave != interleave0) {
    LWQ_Trace(DIG_kTraceMask, 16, "CreateDisplayImagePipe: Adding ACQF_FILTER_INTERLEAVED filter\n");
    pipes.InsertInterleaved(index, interleave0);
  }
  return index;
}

QX_TUInt8 DIG_TCore::CreateIconPipe(ACQ_TPipeFactory& pipes, QX_TUInt8 index, const ACQ_TPipeTarget& target,
                                    const QX_TDict& params) {
  LWQ_Trace(DIG_kTraceMask, 4, "DIG_TCore::CreateIconPipe(index=%u, encoding=%d, alpha=%d)\n",
            static_cast<unsigned>(index), target.encoding, target.alpha);
  QX_TDict work(params);
  ACQ_TPipeTarget t(target);
  auto pipe = [&]() -> ACQ_TDataTransfer& { return *pipes.GetPipe(index); };
  // Two flags drive the alpha handling: noalpha makes the border filter drop the alpha at the end,
  // flatten allows the background to be worked in before that.
  bool noalpha = Flag(params, "Dig.Icon.StripAlpha");
  bool flatten = noalpha;
  if (Flag(params, "Dig.Icon.ApplyAlpha") && t.alpha == 0 && pipe().PlaneInfo()->alpha != 0) {
    // The target wanted no alpha, but then the display-image step would remove it before it could
    // be applied. Alpha kind 2 is kept through that step instead and goes only with the border
    // filter.
    t.alpha = 2;
    noalpha = true;
    flatten = true;
  }
  if (flatten && pipe().PlaneInfo()->alpha == 2 && Has(work, "Dig.Icon.Background")) {
    // The alpha is changed to kind 1 while the target asks for 2. This difference makes the alpha
    // step of CreateDisplayImagePipe run, and that is where Dig.Icon.Background takes effect; with
    // kind 2 on both sides the step would be skipped.
    pipes.InsertAlphaPlane(index, 1);
    t.alpha = 2;
  }
  const ACQ_TImageInfo& image = *pipe().ImageInfo();
  const QX_TInt32 rows = static_cast<QX_TInt32>(image.rows), cols = static_cast<QX_TInt32>(image.columns);
  // Both counts are divisors below, so an empty image is refused before any size is computed.
  if (rows <= 0 || cols <= 0) IOG_RAISE(ACQ_EFilterInvalidPrevious(QX_TString("ImageInfo")));
  // The first pair is the size of the picture itself, the second the size of the finished icon.
  // Where they differ, the border filter fills the rest.
  QX_TInt32 tr, tc, br, bc;
  if (Has(params, "Dig.Icon.HSize") || Has(params, "Dig.Icon.VSize")) {
    QX_TInt32 h = Int(params, "Dig.Icon.HSize", 0), v = Int(params, "Dig.Icon.VSize", 0);
    // A side that is missing or not positive follows from the other by the image's proportions:
    // HSize 100 for 300 rows by 400 columns gives 75 rows. When both are given they are taken as
    // they are, even if that stretches the picture. No border is needed here, as picture and icon
    // have the same size.
    if (h <= 0) h = std::max(1, Round(static_cast<QX_TDouble>(v) * cols / rows));
    if (v <= 0) v = std::max(1, Round(static_cast<QX_TDouble>(h) * rows / cols));
    tr = br = v;
    tc = bc = h;
  } else {
    QX_TInt32 s = Int(params, "Dig.Icon.Size", 200);
    if (s <= 0) s = 200;  // an icon of no pixels is the default icon
    // The icon is a square of this side, and the longer side of the picture fills it. With 200, an
    // image of 300 rows by 400 columns becomes 150 by 200, and the border supplies the other 50
    // rows.
    br = bc = s;
    if (cols < rows) {
      tr = s;
      // At least one pixel is kept: a very narrow image of 5000 rows by 10 columns would give 0.4
      // columns at size 200, which rounds to 0.
      tc = std::max(1, Round(static_cast<QX_TDouble>(s) * cols / rows));
    } else if (cols > rows) {
      tr = std::max(1, Round(static_cast<QX_TDouble>(s) * rows / cols));
      tc = s;
    } else {
      tr = tc = s;
    }
  }
  if (rows == tr && cols == tc) {
    // The picture already has its size, so the resolution is set to the one it has. 200 rows on
    // 2.5 units give 80 per unit, and the size check in CreateDisplayImagePipe finds 2.5 x 80 =
    // 200 and adds no subsampling. A real size of 0 would divide by zero, so the target's own
    // resolution stays.
    t.vresolution = image.vrealsize > 0 ? rows / image.vrealsize : t.vresolution;
    t.hresolution = image.hrealsize > 0 ? cols / image.hrealsize : t.hresolution;
  } else {
    // The size is given in pixels and the filter by name. CreateDisplayImagePipe then adds it
    // without comparing resolutions and without working out parameters of its own, so this size is
    // the one used. It also replaces a subsample filter the caller named.
    Set(work, "PixelPick.OutRows", QX_TAny(tr));
    Set(work, "PixelPick.OutCols", QX_TAny(tc));
    Set(work, "Dig.SubsampleFilter", QX_TAny(QX_TString("ACQF_TPixelPick")));
  }
  const QX_TUInt8 result = CreateDisplayImagePipe(pipes, index, t, work);
  // Read again, because the filters just added may have changed the size.
  const ACQ_TImageInfo& now = *pipe().ImageInfo();
  // The border filter is also needed at the right size when noalpha is set, since it is the step
  // that removes the alpha.
  if (static_cast<QX_TInt32>(now.rows) != br || static_cast<QX_TInt32>(now.columns) != bc || noalpha) {
    Set(work, "AddBorder.OutRows", QX_TAny(br));
    Set(work, "AddBorder.OutCols", QX_TAny(bc));
    if (noalpha) Set(work, "AddBorder.NoAlpha", QX_TAny(true));
    LWQ_Trace(DIG_kTraceMask, 16, "CreateIconPipe: Adding DIG_DEFAULT_FILTER_ADDBORDER filter; noalpha=%d\n",
              noalpha ? 1 : 0);
    pipes.CreateFilter(result, QX_TString("ACQF_TAddBorder"), work, 1);
  }
  // Turning comes last, so only the few pixels of the finished icon are turned, and only when the
  // caller asked for an unrotated icon.
  if (pipe().ImageInfo()->rotation != 0 && Flag(params, "Dig.Icon.NotRotated")) {
    Set(work, "Buffer.DstRotation", QX_TAny(QX_TInt32{0}));
    Add(pipes, result, "ACQF_TBuffer", work, "CreateIconPipe: Adding DIG_DEFAULT_FILTER_ROTATE filter");
  }
  return result;
}

// ---- Writers -------------------------------------------------------------------------------------

namespace {

// The exception goes to the log in its printed form: class, raise point, message and data.
bool Failed(const QX_EException& e) {
  LWQ_Log("DIG: Exception caught: ");
  LWQ_Log(IOB_ExceptionText(e).ToUTF8());
  return false;
}

}  // namespace

bool DIG_TCore::CreateDisplayImage_CT(const QX_TURL& url, const IOB_TImageTicket& ticket, bool withmasks) {
  LWQ_Trace(DIG_kTraceMask, 4, "DIG_TCore::CreateDisplayImage_CT(url=%s, withmasks=%d)\n", Text(url.GetText()).c_str(),
            withmasks ? 1 : 0);
  return WriteCT(url, ticket, withmasks, "DIG_DisplayImagePipe");
}

bool DIG_TCore::CreateIcon_CT(const QX_TURL& url, const IOB_TImageTicket& ticket) {
  LWQ_Trace(DIG_kTraceMask, 4, "DIG_TCore::CreateIcon_CT(url=%s)\n", Text(url.GetText()).c_str());
  // Icons are written without masks.
  return WriteCT(url, ticket, false, "DIG_IconPipe");
}

bool DIG_TCore::CreateDisplayImage_CT(const QX_TURL& url, ACQ_TPipeFactory& pipes, bool withmasks) {
  return WriteCT(url, pipes, withmasks, "DIG_DisplayImagePipe");
}

bool DIG_TCore::CreateIcon_CT(const QX_TURL& url, ACQ_TPipeFactory& pipes) {
  return WriteCT(url, pipes, false, "DIG_IconPipe");
}

QX_TUInt32 DIG_TCore::MaxProducers(const IOB_TImageTicket& ticket, bool withmasks) {
  // The pixel data alone needs one producer.
  if (!withmasks) return 1;
  // An entry of another kind lists no masks.
  QX_TList masks;
  if (!IOB_ReadList(ticket.ExtendedInfoDict ? ticket.ExtendedInfoDict->Find("PixelMasks") : nullptr, masks)) return 3;
  // One more than the masks, for the pixel data: a list of two masks allows three producers.
  return masks.GetCount() + 1;
}

bool DIG_TCore::WriteCT(const QX_TURL& url, const IOB_TImageTicket& ticket, bool withmasks, const char* creator) {
  // Opening the factory can raise as well, which the overload for an existing factory can't catch;
  // hence the second handler here.
  try {
    ACQ_TPipeFactory pipes(ticket, MaxProducers(ticket, withmasks));
    return WriteCT(url, pipes, withmasks, creator);
  } catch (const QX_EException& e) {
    return Failed(e);
  }
}

bool DIG_TCore::WriteCT(const QX_TURL& url, ACQ_TPipeFactory& pipes, bool withmasks, const char* creator) {
  try {
    const ACQ_ProducerRequest request = MakeProducerRequest(pipes.GetFactory()->PixelDataFlags(), 0, true);
    // The pipe has to exist before the target is made, because the target's resolution depends on
    // the unit this pipe reports.
    const QX_TUInt8 p = pipes.CreatePixelData(request, 0, 3);
    const ACQ_TPipeTarget target = MakeDescription(pipes.GetPipe(p)->DataInfo()->units);
    pipes.CreatePipes(p, QX_TString(creator), DIG_TargetToRequest(target), pipeparams);
    if (withmasks) {
      const QX_TUInt32 offered = pipes.GetFactory()->PixelMaskFlags().number;
      for (QX_TUInt32 i = 0; i < offered; ++i) {
        // The flags are those of the masks, and the index selects which mask the producer
        // delivers.
        const ACQ_ProducerRequest maskrequest = MakeProducerRequest(pipes.GetFactory()->PixelMaskFlags(), i, true);
        const QX_TUInt8 m = pipes.CreatePixelMask(maskrequest, 0, 4);
        ACQ_TDataTransfer& mask = *pipes.GetPipe(m);
        ACQ_TPipeTarget masktarget = MakeDescription(mask.DataInfo()->units);
        // A mask keeps its own encoding and asks for no alpha, so the generator's colour and alpha
        // settings don't reach it. Its size still follows the same resolution, expressed in the
        // mask's own units.
        masktarget.encoding = static_cast<QX_TInt32>(mask.ChannelEncoding());
        masktarget.alpha = 0;
        // Masks have their own parameter set; filters or dot values chosen for the image do not
        // apply to them.
        pipes.CreatePipes(m, QX_TString(creator), DIG_TargetToRequest(masktarget), maskparams);
      }
    }
    {
      // The consumer writes beside the target and puts the file in place when it is closed.
      // A display image that failed in any of its images (a mask too), was interrupted or
      // could not be completed is given up, so the display image that was there before stays.
      ACQ_TCTConsumer consumer(url, true);
      try {
        consumer.AddPipe(pipes, 18, QX_TString());
      } catch (...) {
        // The exception is passed on after the discard: a QX_EException reaches the handler below,
        // anything else leaves the method.
        consumer.Discard();
        throw;
      }
      // An interrupt ends AddPipe without an exception, so it has to be asked for here, before
      // Close would put a partly written image in place.
      if (LWQ_StopRequested() != 0) consumer.Discard();
      consumer.Close();
    }
    return LWQ_StopRequested() == 0;
  } catch (const QX_EException& e) {
    return Failed(e);
  }
}

bool DIG_TCore::CreateIcon_JPEG(const QX_TURL& url, const IOB_TImageTicket& ticket) {
  LWQ_Trace(DIG_kTraceMask, 4, "DIG_TCore::CreateIcon_JPEG(url=%s)\n", Text(url.GetText()).c_str());
  try {
    ACQ_TPipeFactory pipes(ticket, 1);
    return CreateIcon_JPEG(url, pipes);
  } catch (const QX_EException& e) {
    return Failed(e);
  }
}

bool DIG_TCore::CreateIcon_JPEG(const QX_TURL& url, ACQ_TPipeFactory& pipes) {
  try {
    const ACQ_ProducerRequest request = MakeProducerRequest(pipes.GetFactory()->PixelDataFlags(), 0, true);
    const QX_TUInt8 p = pipes.CreatePixelData(request, 0, 3);
    const ACQ_TPipeTarget target = MakeDescription(pipes.GetPipe(p)->DataInfo()->units);
    // The JPEG icon uses the same creator and parameters as the CT icon; only the interleaving and
    // the consumer differ.
    pipes.CreatePipes(p, QX_TString("DIG_IconPipe"), DIG_TargetToRequest(target), pipeparams);
    // The creator puts the pipe back to the interleaving it came with, so the change to line
    // interleaving has to follow it.
    if (pipes.GetPipe(p)->PlaneInfo()->interleave != ACQ_cLineInterleaved)
      pipes.InsertInterleaved(p, ACQ_cLineInterleaved);
    {
      // The consumer writes beside the target; an icon whose writing was interrupted is given
      // up, so the file that was there stays, as for the CT writers.
      ACQ_TJPEGConsumer consumer(url);
      consumer.AddPipe(pipes, 0, 50, true, QX_TString());
      // Discard has to be called inside this block, while the consumer still exists. The result
      // below is decided after the consumer is gone.
      if (LWQ_StopRequested() != 0) consumer.Discard();
    }
    return LWQ_StopRequested() == 0;
  } catch (const QX_EException& e) {
    return Failed(e);
  }
}
