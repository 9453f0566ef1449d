// Detection of Creo scanner EPS files: the "%CreoScanner..." comments and the ticket fill with
// the tile layout.
#include <eps/eps_creo.h>

#include <acquire/acq_transfer.h>
#include <ftd/ftd_core.h>
#include <iobase/iob_typedefs.h>
#include <reuse/lwq_messages.h>

// Turns the "%CreoScanner..." comments of an EPS file into tile, ink and image parameters and
// writes them to the image ticket. InitialiseClass registers Creator under the plug-in name that
// the magic entries carry. CreateContextPlugin then builds a context around a new EPS_CREO_TParam,
// and the base constructor of that context scans the file at once, handing its lines to
// ParseComment. Both ParseComment and FillTicket run the base version first and then add to or
// override its result, so the order of those calls matters.
QX_IMPLEMENT_CLASS(EPS_CREO_TFTD, EPS_TFTD, &EPS_CREO_TFTD::InitialiseClass, FTD_IPlugin)
QX_IMPLEMENT_CLASS(EPS_CREO_TContextPlugin, FTD_TContextPlugin, nullptr, FTD_IContextPlugin)

namespace {

constexpr QX_TUInt32 kMask = ACQ_kTraceMask;

}  // namespace

// ---- Parameters ----------------------------------------------------------------------------

std::string EPS_CREO_TParam::GetCustomColorName(const std::string& line) const {
  // The keyword decides how many tokens stand before the name: none for a spot colour, four ink
  // values for CMYK and three for the remaining case. With "%%CMYKCustomColor: 0 1 0 0 Warm Red"
  // the rest from token 5 is "Warm Red", so a name of several words stays whole.
  std::string keyword, name;
  EPS_CopyToken(line, 0, keyword);
  EPS_CopyRest(line, keyword == "%CreoSpotColor:" ? 1 : keyword == "%%CMYKCustomColor:" ? 5 : 4, name, line.size() + 1);
  return name;
}

// A file without tile offsets is still recognised and described, but FillTicket then does not name
// the Creo factory for it.
bool EPS_CREO_TParam::CanAcquire() const { return IsAcquirable() && !GetCalibrated() && tileOffsets != 0; }

// ---- The plug-in -----------------------------------------------------------------------------

EPS_CREO_TFTD::EPS_CREO_TFTD(const QX_TString& selection) : EPS_TFTD(selection) {
  LWQ_Trace(kMask, 4, "EPS_CREO_TFTD::EPS_CREO_TFTD(This = %p)\n", static_cast<void*>(this));
}

EPS_CREO_TFTD::~EPS_CREO_TFTD() {
  LWQ_Trace(kMask, 4, "EPS_CREO_TFTD::~EPS_CREO_TFTD(This = %p)\n", static_cast<void*>(this));
}

FTD_IPlugin* EPS_CREO_TFTD::Creator(const QX_TString& key) {
  LWQ_Trace(kMask, 4, "EPS_CREO_TFTD::Creator\n");
  return new EPS_CREO_TFTD(key);
}

bool EPS_CREO_TFTD::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of EPS_CREO_TFTD\n");
  // The key must equal the "ftd_plugin=" text of the Creo entries in the magic table; with another
  // spelling a matched file would not lead to this plug-in.
  FTD_RegisterPlugin(QX_TString("EPS_CREO_TFTD"), &EPS_CREO_TFTD::Creator);
  return true;
}

FTD_IContextPlugin* EPS_CREO_TFTD::CreateContextPlugin(const QX_TURL& url, IOB_IBuffer& buffer, QX_TInt32 level,
                                                       QX_TInt32 imageTypes, const QX_TList& plugins) {
  LWQ_Trace(kMask, 4, "EPS_CREO_TFTD::CreateContextPlugin(This = %p)\n", static_cast<void*>(this));
  // The flags belong to the plug-in and not to one file, so they are cleared here. This has to
  // come before the constructor below, which already scans the file.
  onceEob = onceEba = onceEol = false;
  return new EPS_CREO_TContextPlugin(this, url, buffer, level, imageTypes, plugins, new EPS_CREO_TParam());
}

int EPS_CREO_TFTD::ParseComment(EPS_TBuffer& b, EPS_TParam& base, const std::string& line, const std::string& k) {
  // The base parser sees the line first, and a nonzero result from it ends the scan before the
  // Creo keywords are tried.
  if (const int stop = EPS_TFTD::ParseComment(b, base, line, k)) return stop;
  // With a parameter object of another type only the base handling applies, and the scan goes on.
  EPS_CREO_TParam* p = dynamic_cast<EPS_CREO_TParam*>(&base);
  if (!p) return 0;
  std::string text;
  EPS_CopyRest(line, 1, text);
  if (k == "%CreoScannerColorName:" || k == "%CreoSpotColor:") {
    std::string name, type;
    EPS_ReadInkName(text, 0, name, type);
    if (!name.empty()) p->AddInk(name, type, std::string(), true);
    // The whole line is stored, keyword included, because GetCustomColorName needs the keyword to
    // find where the name begins.
    if (k == "%CreoSpotColor:") p->AddCustomColor(line);
  } else if (k == "%CreoScannerImageSize:") {
    // The comment gives the columns first and the rows second.
    p->SetNrColumns(EPS_ParseIntToken(line, 1));
    p->SetNrRows(EPS_ParseIntToken(line, 2));
  } else if (k == "%CreoScannerInverting:") {
    p->SetMirrored(EPS_ParseBoolToken(line, 1));
  } else if (k == "%CreoScannerResolution:") {
    const double v = EPS_ParseNumberToken(line, 1), h = EPS_ParseNumberToken(line, 2);
    p->SetVResolution(v);
    // A second value of 0 means that one resolution holds for both directions: 2400 and 0 give
    // 2400 by 2400.
    p->SetHResolution(h != 0 ? h : v);
  } else if (k == "%CreoScannerCompression:") {
    if (text == "None") {
      p->SetCompression("NoCompress");
    } else if (text == "G3") {
      // K and the compression name are set as a pair, with the same pairing as in the base parser:
      // 0 for Group 3, -1 for Group 4.
      p->SetCCITTK(0);
      p->SetCompression("CCITT_Group3");
    } else if (text == "G4") {
      p->SetCCITTK(-1);
      p->SetCompression("CCITT_Group4_T6");
    } else {
      // ScanLines catches the exception and ends the scan there; the parameters set by earlier
      // lines are kept.
      IOG_RAISE(
          EPS_EFTDCreoUnknownCompression(QX_TString("Unknown compression. %s"), QX_TAny(QX_TString(text.c_str()))));
    }
  } else if (k == "%CreoScannerOrientation:") {
    // The position in this list is the stored orientation, so "Left" gives 3. Reordering the names
    // would change the values.
    static const char* const kNames[] = {"Up", "Right", "Down", "Left"};
    int found = -1;
    for (int i = 0; i < 4; ++i)
      if (text == kNames[i]) found = i;
    if (found < 0)
      IOG_RAISE(
          EPS_EFTDCreoUnknownOrientation(QX_TString("Unknown orientation. %s"), QX_TAny(QX_TString(text.c_str()))));
    p->SetOrientation(found);
  } else if (k == "%CreoScannerTileWidth:") {
    p->SetTileWidth(EPS_ParseIntToken(line, 1));
  } else if (k == "%CreoScannerTileHeight:") {
    p->SetTileHeight(EPS_ParseIntToken(line, 1));
  } else if (k == "%CreoScannerTileRows:") {
    p->SetTileRows(EPS_ParseIntToken(line, 1));
  } else if (k == "%CreoScannerTileColumns:") {
    p->SetTileColumns(EPS_ParseIntToken(line, 1));
  } else if (k == "%CreoScannerTileOffsets:") {
    p->SetTileOffsets(EPS_ParseIntToken(line, 1));
  } else if (k == "%CreoScannerBitsPerSample:") {
    p->SetBitsPerPlane(EPS_ParseIntToken(line, 1), false);
  } else if (k == "%CreoScannerInterleave:") {
    // Another word leaves the interleave as it was.
    if (text == "Pixel") p->SetInterleave(1);
    if (text == "Plane") p->SetInterleave(3);
  } else if (k == "%CreoScannerSamplesPerPixel:") {
    // Exactly four samples more than declared inks means that the process inks were left out: 6
    // samples with 2 declared inks give 4. The ink comments must therefore come before this one.
    // The 64-bit type keeps the difference signed, so 3 samples with 4 inks give -1 and not a huge
    // unsigned number.
    if (static_cast<std::int64_t>(EPS_ParseIntToken(line, 1)) - p->GetNrInks() == 4) {
      // The process inks come first, the declared inks after them in their order.
      const std::vector<std::string> names = p->GetInkNames(), types = p->GetInkTypes();
      // The names and types were copied just above, so the declared inks can be added again from
      // the copies after this call.
      p->SetStandardInks(11, true);
      for (std::size_t i = 0; i < names.size(); ++i) p->AddInk(names[i], types[i], std::string(), true);
    }
  } else if (k == "%CreoScannerTrimRect:") {
    // The four values are left, top, width and height, not two corners.
    p->SetTrimLeft(EPS_ParseIntToken(line, 1), true);
    p->SetTrimTop(EPS_ParseIntToken(line, 2), true);
    p->SetTrimWidth(EPS_ParseIntToken(line, 3), true);
    p->SetTrimHeight(EPS_ParseIntToken(line, 4), true);
  }
  return 0;
}

// ---- The context plug-in -----------------------------------------------------------------------

EPS_CREO_TContextPlugin::EPS_CREO_TContextPlugin(EPS_CREO_TFTD* plugin, const QX_TURL& url, const IOB_IBuffer& buffer,
                                                 QX_TInt32 level, QX_TInt32 imageTypes, const QX_TList& plugins,
                                                 EPS_CREO_TParam* given)
    : EPS_TContextPlugin(plugin, url, buffer, level, imageTypes, plugins, given) {
  LWQ_Trace(kMask, 4, "EPS_CREO_TContextPlugin::EPS_CREO_TContextPlugin(This = %p)\n", static_cast<void*>(this));
}

EPS_CREO_TContextPlugin::~EPS_CREO_TContextPlugin() {
  LWQ_Trace(kMask, 4, "EPS_CREO_TContextPlugin::~EPS_CREO_TContextPlugin(This = %p)\n", static_cast<void*>(this));
}

QX_TInt32 EPS_CREO_TContextPlugin::FillTicket(IOB_TImageTicket& t, QX_TInt32 level) {
  EPS_CREO_TParam& p = static_cast<EPS_CREO_TParam&>(Params());
  // "Creo" leads the creator, so the version names it; the file's creator is kept once, so a
  // second fill does not prefix it again.
  if (!creatorKept) fileCreator = p.GetCreator(), creatorKept = true;
  // This must precede the base fill, which cuts the creator at its first blank: for EPSF version
  // "3.0" the format version becomes "3.0 Creo".
  p.SetCreator("Creo " + fileCreator);
  EPS_TContextPlugin::FillTicket(t, level);
  if (level == IOB_TImageTicket::kFileType) return 0;
  // Replaces the processor that the base fill chose, so it has to follow that call.
  if (p.CanAcquire()) t.ImageProcessor = QX_TString("EPS_CREO_TFactory");
  if (level == IOB_TImageTicket::kImageProcessor) return 0;
  // The base fill writes a rotation of 0 at this level; the value from the file replaces it.
  t.Rotation = p.Rotation();
  if (level == IOB_TImageTicket::kBasicInfo) return 0;
  // Entries that the base fill put into the dictionary are kept, and a new one is made only when
  // there is none.
  if (!t.ExtendedInfoDict) t.ExtendedInfoDict = std::make_unique<QX_TDict>();
  QX_TDict& x = *t.ExtendedInfoDict;
  // Written even for a file that cannot be acquired, unlike in the base fill.
  x.Set("EPS.Interleave", QX_TAny(QX_TInt32{p.GetInterleave()}));
  if (p.IsTiled()) {
    x.Set("Tiled", QX_TAny(QX_TBool(true)));
    // NrRows and NrColumns give the size of one tile, while NrVTiles and NrHTiles count the tiles
    // down and across.
    x.Set("Tiles.NrRows", QX_TAny(QX_TInt32{p.TileHeight()}));
    x.Set("Tiles.NrColumns", QX_TAny(QX_TInt32{p.TileWidth()}));
    x.Set("Tiles.NrVTiles", QX_TAny(QX_TInt32{p.TileRows()}));
    x.Set("Tiles.NrHTiles", QX_TAny(QX_TInt32{p.TileColumns()}));
    x.Set("EPS.TileOffsets", QX_TAny(QX_TInt32{p.TileOffsets()}));
  }
  return 0;
}
