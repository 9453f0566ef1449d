// The Photoshop flavour of EPS: its comments, its resource block and its ticket keys.
#include <eps/eps_psd.h>

#include <acquire/acq_transfer.h>
#include <ftd/ftd_core.h>
#include <iobase/iob_buffer.h>
#include <iobase/iob_typedefs.h>
#include <reuse/lwq_messages.h>

#include <psd/psd_file.h>

#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tlist.h>

#include <cctype>
#include <cstring>
#include <cstdlib>
#include <memory>

// Reads the Photoshop-specific comments of an EPS file into a parameter object, decodes the
// embedded resource block and reports its paths as extra image positions. The plug-in creates a
// context plug-in with fresh parameters, and ParseComment fills them, recording where the block
// starts and how long it is. The context constructor then decodes the block into resources and
// derives resolution, inks and path positions from it. ImageInfo and FillTicket work from those
// results, so an empty resources means that no block was usable, and the path tickets are not
// offered.
QX_IMPLEMENT_CLASS(EPS_PSD_TFTD, EPS_TFTD, &EPS_PSD_TFTD::InitialiseClass, FTD_IPlugin)
QX_IMPLEMENT_CLASS(EPS_PSD_TContextPlugin, FTD_TContextPlugin, nullptr, FTD_IContextPlugin)

namespace {

constexpr QX_TUInt32 kMask = ACQ_kTraceMask;
// A resource block larger than this is not decoded (its length comes from the file).
constexpr std::uint32_t kMaxResources = 64u * 1048576u;

// Returns -1 for anything that is not a hex digit, so one call serves as both test and value: 'b'
// gives 11, 'g' gives -1.
int Hex(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// A negative process inverts the image only while no compression is set; with one set, the base
// class decides.
bool EPS_PSD_TParam::IsInverted() { return negproc && GetCompression().empty() ? true : EPS_TParam::IsInverted(); }

// One duotone ink named black in any letter case is treated as an ordinary image. One other ink,
// or a name list that does not hold exactly one entry, gives 8, and two or more inks give 16. A
// count of zero leaves the choice to the base class.
std::int32_t EPS_PSD_TParam::GetChannelEncoding(std::uint32_t n) {
  if (duotone == 1) {
    const auto& names = GetInkNames();
    std::string only = names.size() == 1 ? names[0] : std::string();
    for (char& c : only) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (only == "black") return EPS_TParam::GetChannelEncoding(n);
    return 8;
  }
  if (duotone >= 2) return 16;
  return EPS_TParam::GetChannelEncoding(n);
}

FTD_IPlugin* EPS_PSD_TFTD::Creator(const QX_TString& key) { return new EPS_PSD_TFTD(key); }

bool EPS_PSD_TFTD::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of EPS_PSD_TFTD\n");
  FTD_RegisterPlugin(QX_TString("EPS_PSD_TFTD"), &EPS_PSD_TFTD::Creator);
  return true;
}

FTD_IContextPlugin* EPS_PSD_TFTD::CreateContextPlugin(const QX_TURL& url, IOB_IBuffer& buffer, QX_TInt32 level,
                                                      QX_TInt32 imageTypes, const QX_TList& plugins) {
  LWQ_Trace(kMask, 4, "EPS_PSD_TFTD::CreateContextPlugin(This = %p)\n", static_cast<void*>(this));
  // These flags belong to the plug-in, not to the context, so they would carry over from one file
  // to the next. They must be cleared before the constructor below runs.
  onceEob = onceEba = onceEol = false;
  return new EPS_PSD_TContextPlugin(this, url, buffer, level, imageTypes, plugins, new EPS_PSD_TParam());
}

int EPS_PSD_TFTD::ParseComment(EPS_TBuffer& b, EPS_TParam& base, const std::string& line, const std::string& k) {
  // The general EPS handling sees each comment first, and a non-zero result from it ends the parse
  // here with that same value.
  if (const int stop = EPS_TFTD::ParseComment(b, base, line, k)) return stop;
  EPS_PSD_TParam* p = dynamic_cast<EPS_PSD_TParam*>(&base);
  // A parameter object of another class has no place for the Photoshop values, so its comments are
  // passed over without an error.
  if (!p) return 0;
  if (k == "%BeginPhotoshop:") {
    p->SetPhotoshopResourceLength(EPS_ParseIntToken(line, 1));
    p->SetPhotoshopResourceOffset(b.AbsolutePosition());
  } else if (k == "%%BeginICCProfile:") {
    p->SetICCProfileOffset(b.AbsolutePosition());
    if (b.Position() < b.Size()) {
      const std::string next = b.ReadLine();
      // The profile's size is taken from the first eight hex digits after the leading percent
      // signs and blanks, highest digit first: "% 00000230" gives 0x230, that is 560. With fewer
      // than eight digits the length stays unset, though the offset has already been stored.
      std::size_t i = 0;
      while (i < next.size() && (next[i] == '%' || next[i] == ' ')) ++i;
      std::uint32_t size = 0;
      int digits = 0;
      for (; digits < 8 && i < next.size() && Hex(next[i]) >= 0; ++digits, ++i)
        size = size << 4 | static_cast<std::uint32_t>(Hex(next[i]));
      if (digits == 8) p->SetICCProfileLength(size);
    }
  } else if (k == "L2RIP") {
    // Every slash in the line starts a candidate token, so several filters on one line are all
    // seen. A type coding of 3 or 5 that is already set is not replaced by the 4 for DCT.
    for (std::size_t at = line.find('/'); at != std::string::npos; at = line.find('/', at + 1)) {
      std::string token;
      EPS_CopyWord(line.substr(at), 0, token);
      if (token == "/DCTDecode" && p->GetTypeCoding() != 5 && p->GetTypeCoding() != 3) p->SetTypeCoding(4);
      if (token == "/LZWDecode") p->SetCompression("LZW");
    }
  } else if (k == "%DuotoneInks:") {
    p->CountDuotoneInks();
  } else if (k == "%%Creator:") {
    if (p->GetCreator().find("Photoshop") == std::string::npos) p->EndPhotoshopSetup();
  } else if (k == "%%EndSetup") {
    p->EndPhotoshopSetup();
  } else if (!k.empty() && k[0] != '%' && p->InPhotoshopSetup()) {
    // PostScript code in the setup part: the file is not a plain image.
    p->SetNotAcquirable();
  } else if (k == "/negproc") {
    // Reached only when the setup part is over, since the branch above takes every key without a
    // leading percent sign while setup lasts. The L2RIP branch stands before that one for the same
    // reason: its key has no percent sign either.
    p->SetNegativeProc();
  }
  return 0;
}

EPS_PSD_TContextPlugin::EPS_PSD_TContextPlugin(EPS_PSD_TFTD* plugin, const QX_TURL& url, const IOB_IBuffer& buffer,
                                               QX_TInt32 level, QX_TInt32 imageTypes, const QX_TList& plugins,
                                               EPS_PSD_TParam* given)
    : EPS_TContextPlugin(plugin, url, buffer, level, imageTypes, plugins, given) {
  EPS_PSD_TParam& p = static_cast<EPS_PSD_TParam&>(Params());
  // Returning early leaves resources empty and the path lists unfilled, which the other methods
  // test before they use them.
  if (!p.HasPhotoshopResources() || p.GetPhotoshopResourceLength() > kMaxResources) return;
  // The block's hex text is read from the file behind the buffer (the buffer itself when it
  // holds the file in memory), from the block's start to the end of the file: characters that
  // are not hex digits (the "%" and blanks of the comment lines) are skipped. Offsets are the
  // buffer's: the whole file, or the section of it that an "embed" URL names.
  const std::uint32_t want = p.GetPhotoshopResourceLength();
  {
    // This local name hides the constructor's parameter of the same name until the block ends.
    IOB_TBuffer& given = GetBuffer();
    const std::unique_ptr<IOB_IBuffer> file(given.GetFileSlice());
    const IOB_IBuffer& behind = file ? *file : static_cast<const IOB_IBuffer&>(given);
    // The offset must be tested against the size before the subtraction, which is unsigned and
    // would wrap. With a start of 1000 in a file of 5000 bytes, 4000 characters remain, so at most
    // 2000 bytes can be wanted.
    const std::uint32_t at = p.GetPhotoshopResourceOffset();
    // Two digits a byte: a block longer than half the rest of the file is cut short.
    if (at >= behind.Size() || want > (behind.Size() - at) / 2) return;
    const IOB_TBuffer text(behind, at, 0);
    const std::unique_ptr<IOB_IBuffer> decoded(text.DecodeHex(want));
    if (decoded->Size() != want) return;  // a block cut short is not used
    resources.assign(decoded->Data(), decoded->Data() + want);
  }  // the file slice is released here
  PSD_TResource r(resources.data(), static_cast<std::uint32_t>(resources.size()));
  // Resolutions are fixed-point numbers with 16 fraction bits: 4718592 / 65536 gives 72. Both must
  // be non-zero, otherwise the values already in the parameters stay.
  if (r.ResolutionInfo() && r.HRes && r.VRes) {
    p.SetHResolution(r.HRes / 65536.0);
    p.SetVResolution(r.VRes / 65536.0);
  }
  if (const std::uint16_t count = r.DuoInkCount()) {
    p.SetDuotoneInkCount(count);
    p.SetStandardInks(0, true);
    for (std::uint16_t i = 0; i < count; ++i) {
      std::string n, type;
      // The parentheses give the name the form of a PostScript string for the reader. Empty names
      // are dropped, so fewer inks than count may be added.
      EPS_ReadInkName("(" + r.DuoInkName(i) + ")", 0, n, type);
      if (!n.empty()) p.AddInk(n, type, std::string(), false);
    }
  }
  std::uint8_t option = 0;
  // The mask flag is touched only if the block holds the options resource; an option of 0 turns it
  // on.
  if (r.EPSOptions(option)) p.SetNonImageMask(option == 0);
  // The clipping paths follow the image: path n at position n + 1, or n + 2 behind a DOS
  // binary header (position 1 is then its preview).
  std::string clipName;
  const bool named = r.ClippingPathInfo(clipName);
  // The lookups above may have moved the reading position, so the walk has to start again from the
  // first resource.
  r.GetNextReset();
  std::uint16_t id = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  std::string pathName;
  QX_TInt32 number = 0;
  while (number < 999 && r.GetNext(id, data, size, pathName)) {
    // Other resources are passed over without raising number, which keeps the stored positions
    // consecutive: 1, 2, 3 without a DOS header and 2, 3, 4 with one. ImageInfo depends on this
    // when it subtracts the first position to get an index.
    if (id < 2000 || id > 2998) continue;
    p.pathPositions.push_back(number + (HasDosHeader() ? 2 : 1));
    p.pathNames.push_back(pathName);
    if (named && pathName == clipName) p.SetClippingPathIndex(number);
    ++number;
  }
}

QX_TInt32 EPS_PSD_TContextPlugin::ImageInfo(IOB_TImageTicket& t, QX_TInt32 position) {
  LWQ_Trace(kMask, 16, "EPS_PSD_TContextPlugin::ImageInfo(This = %p, FillLevel = %d, Position = %d)\n",
            static_cast<void*>(this), GetFillLevel(), position);
  const EPS_PSD_TParam& p = static_cast<EPS_PSD_TParam&>(Params());
  const std::vector<QX_TInt32>& paths = p.GetPathPositions();
  // Positions of the paths, when line-work masks are asked for; every other position is the
  // plain file's (the image, the preview).
  if (position > 0 && !(position == 1 && HasDosHeader()) && !resources.empty() && !paths.empty() &&
      (GetImageTypes() & 0x10) && position >= paths.front() &&
      position - paths.front() < static_cast<QX_TInt32>(paths.size())) {
    // Without a DOS header the file itself has to begin with the PostScript signature; a buffer
    // under four bytes fails as well.
    if (!HasDosHeader()) {
      IOB_TBuffer& b = GetBuffer();
      const std::uint8_t* head = b.Size() >= 4 ? b.PointerAt(0) : nullptr;
      if (!head || std::memcmp(head, "%!PS", 4) != 0) return 1;
    }
    // LWMaskInfo reads the wanted level from the ticket, so it has to be set before the call.
    t.FillLevel = GetFillLevel();
    PSD_TResource r(resources.data(), static_cast<std::uint32_t>(resources.size()));
    // With a DOS header the first path is at 2, so position 3 becomes index 1.
    return LWMaskInfo(t, r, position - paths.front());
  }
  return EPS_TContextPlugin::ImageInfo(t, position);
}

QX_TInt32 EPS_PSD_TContextPlugin::LWMaskInfo(IOB_TImageTicket& t, PSD_TResource& r, QX_TInt32 index) {
  LWQ_Trace(kMask, 16, "EPS_PSD_TContextPlugin::LWMaskInfo(This = %p, Index = %u)\n", static_cast<void*>(this),
            static_cast<unsigned>(index));
  // An index outside the block's paths gives 4, as does a walk that ends before reaching it; the
  // ticket is then left uncleared.
  if (index < 0 || index >= r.PathCount()) return 4;
  r.GetNextReset();
  std::uint16_t id = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  std::string name;
  QX_TInt32 seen = -1;
  // The count is tested before the next resource is fetched, so id still belongs to the wanted
  // path when the loop ends. For index 1 and ids 1005, 2000, 2001, seen goes -1, 0, 1 and id stays
  // at 2001.
  while (seen < index && r.GetNext(id, data, size, name))
    if (id >= 2000 && id <= 2998) ++seen;
  if (seen != index) return 4;
  EPS_PSD_TParam& p = static_cast<EPS_PSD_TParam&>(Params());
  // Clear would wipe the level and position that the caller put in, so both are saved first and
  // restored after it.
  const QX_TInt32 level = t.FillLevel;
  const QX_TUInt8 position = t.ImagePosition;
  t.Clear();
  t.ImagePosition = position;
  t.FillLevel = level;
  t.FileFormat = QX_TString("EPS");
  t.FileFormatVersion = QX_TString();
  if (level > IOB_TImageTicket::kFileType) t.ImageProcessor = QX_TString("EPS_TFactory");
  if (level > IOB_TImageTicket::kImageProcessor) {
    t.SetODLLevel(3);
    t.SetAcquireLevel(2);
    t.ImageType = 4;
    t.ImageSubtype = 3;
    t.MeasurementUnits = 3;
    // The test for zero protects the divisions below. The size is pixels over resolution: 3000
    // rows at 300 give 10.
    if (r.ResolutionInfo() && r.VRes && r.HRes) {
      t.VResolution = r.VRes / 65536.0;
      t.HResolution = r.HRes / 65536.0;
      t.VRealSize = p.GetNrRows() / t.VResolution;
      t.HRealSize = p.GetNrColumns() / t.HResolution;
    } else {
      t.VRealSize = p.GetVRealSize();
      t.HRealSize = p.GetHRealSize();
      t.VResolution = p.GetVResolution();
      t.HResolution = p.GetHResolution();
    }
    t.Rotation = 0;
    t.ChannelEncoding = 0;
    t.AlphaPlane = 0;
    t.NrInks = 0;
    t.NrPages = 1;
  }
  if (level > IOB_TImageTicket::kBasicInfo) {
    if (!t.ExtendedInfoDict) t.ExtendedInfoDict = std::make_unique<QX_TDict>();
    t.ExtendedInfoDict->Set("PSD.Resource", QX_TAny(p.GetPhotoshopResources()));
    // The mask is named by its resource id, not by its index among the paths.
    t.ExtendedInfoDict->Set("PSD.MaskToShow", QX_TAny(static_cast<QX_TUInt16>(id)));
    t.ExtendedInfoDict->Set("PSD.HexFile", QX_TAny(QX_TBool(true)));
  }
  return 0;
}

QX_TInt32 EPS_PSD_TContextPlugin::FillTicket(IOB_TImageTicket& t, QX_TInt32 level) {
  EPS_TContextPlugin::FillTicket(t, level);
  if (level < IOB_TImageTicket::kExtendedInfo) return 0;
  EPS_PSD_TParam& p = static_cast<EPS_PSD_TParam&>(Params());
  if (!t.ExtendedInfoDict) t.ExtendedInfoDict = std::make_unique<QX_TDict>();
  QX_TDict& x = *t.ExtendedInfoDict;
  if (p.HasICCProfile()) {
    x.Set("CMSProfile", QX_TAny("ICC"));
    x.Set("CMSProfile.Tag", QX_TAny(p.GetICCProfile()));
  }
  // A block that the constructor turned down is not announced, even though the comments named one.
  if (p.HasPhotoshopResources() && !resources.empty()) x.Set("PSD.Resource", QX_TAny(p.GetPhotoshopResources()));
  if (!p.GetPathPositions().empty()) {
    QX_TList positions, names;
    // Both lists run in step, and the ClipID below is a zero-based index into them, not an image
    // position; a negative index means that no clipping path was found.
    for (std::size_t k = 0; k < p.GetPathPositions().size(); ++k) {
      positions.Append(QX_TAny(p.GetPathPositions()[k]));
      names.Append(QX_TAny(QX_TString(p.GetPathNames()[k].c_str())));
    }
    x.Set("LWMasks", QX_TAny(positions));
    x.Set("LWMasks.Names", QX_TAny(names));
    if (p.GetClippingPathIndex() >= 0)
      x.Set("LWMasks.ClipID", QX_TAny(static_cast<QX_TUInt32>(p.GetClippingPathIndex())));
  }
  if (p.GetDuotoneInkCount()) x.Set("EPS.Duotone", QX_TAny(p.GetDuotoneInkCount()));
  if (p.IsNonImageMask()) x.Set("NonImageMask", QX_TAny(QX_TBool(true)));
  return 0;
}
