// The font instances of a walker tree: each PDF font object a run uses is loaded once into an
// instance that holds its font program bound to its encoding and answers its PDF metrics. The
// program is the one embedded in the PDF, else one of that name the font database finds, else a
// substitute (the standard names' alternatives, then SUBSTITUTEFONT or SUBSTITUTEFONTJ). A font
// that fails to load is kept as failed, so it is neither tried nor reported again.
#include <algorithm>
#include <cstring>
#include <limits>

#include "fontdb/GFParsedStreamManager.h"
#include "fontdb/GFSimpleEncodingSetup.h"
#include "fontdb/Type1Normalizer.h"
#include "fontdb/fontdb.h"
#include "foundation/GInStream.h"
#include "odlppdf_text.h"

namespace {

// Passed to each Report call here, together with __LINE__, as the place a message comes from.
constexpr const char* kModule = "odlppdf_fonts";
// The largest font program, CMap or ToUnicode stream read (decoded bytes).
constexpr size_t kMaxStreamBytes = size_t(64) << 20;
// Entries of a W or W2 array walked, and CIDs one range may give a metric.
constexpr int32_t kMaxMetricEntries = 1 << 20;
// Held as int64_t so that sums such as c + k in ReadMetrics are computed in 64 bits. The limit
// also bounds a single range to 65536 CIDs.
constexpr int64_t kMaxCID = 65535;
// CIDs given a metric by one W or W2 array, ranges counted in full: a hostile array of many
// full ranges ends here instead of walking them all.
constexpr int64_t kMaxMetricWork = int64_t(1) << 20;

ASAtom A(const char* name) { return wpdf::ASAtomFromString(name); }
// Anything but a dictionary gives an empty CosObj, so lookups can be chained without a test
// between them, as ReadSimpleWidths does for FontDescriptor and MissingWidth. A stream object
// gives an empty result too: its attributes have to be read through CosStreamDict first.
CosObj Get(CosObj dict, const char* key) {
  return wpdf::CosObjGetType(dict) == CosDict ? wpdf::CosDictGet(dict, A(key)) : CosObj();
}
CosType TypeOf(CosObj o) { return wpdf::CosObjGetType(o); }
std::string NameOf(CosObj o) {
  if (TypeOf(o) != CosName) return std::string();
  const char* s = wpdf::ASAtomGetString(wpdf::CosNameValue(o));
  return s ? s : "";
}
// Takes a name or a string, since BaseFont, Registry and Ordering are read through it whichever
// way a PDF writes them. A string is copied by its length, so zero bytes inside it are kept.
std::string StringOf(CosObj o) {
  if (TypeOf(o) == CosName) return NameOf(o);
  if (TypeOf(o) != CosString) return std::string();
  ASInt32 n = 0;
  const char* s = wpdf::CosStringValue(o, &n);
  return s && n > 0 ? std::string(s, static_cast<size_t>(n)) : std::string();
}
bool IsNumber(CosObj o) { return TypeOf(o) == CosInteger || TypeOf(o) == CosFixed; }
// An absent or non-numeric entry reads as 0. Where 0 and absent must be told apart, as for DW and
// FirstChar, the caller asks IsNumber first.
double Number(CosObj o) { return IsNumber(o) ? wpdf::CosFloatValue(o) : 0; }

// Used to build messages, hence an empty font or a failed name lookup gives an empty string and no
// exception gets out of a Report call.
std::string PostScriptName(const GFFont& font) {
  GString name;
  try {
    if (!font.IsEmpty()) font.GetPostScriptName(name);
  } catch (const GException&) {
    return std::string();
  }
  return name.ToUTF8();
}

}  // namespace

// The name ParseFont took from the PDF goes before the program's own PostScript name, so a message
// shows the name the document uses. A program without such a name falls through to PostScriptName.
std::string ODLPPDF_FontMessageName(const GFFont& font) {
  try {
    if (!font.IsEmpty() && !font.GetDocumentName().empty()) return font.GetDocumentName();
  } catch (const GException&) {
    return std::string();
  }
  return PostScriptName(font);
}

namespace {

bool ValidUTF8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The count of continuation bytes the lead byte announces.
    const int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // The last continuation byte, at i + n, must lie inside the string. With a size of 5, a
    // three-byte lead at index 3 gives 3 + 2 >= 5 and fails. For n = 0 the limit is raised by one,
    // so a plain ASCII byte at the very end passes.
    if (n < 0 || i + static_cast<size_t>(n) >= s.size() + (n == 0 ? 1 : 0)) return false;
    for (int k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) >> 6) != 2) return false;
    // Steps over the lead byte and its n continuation bytes, so that i stands on a lead byte again
    // at the top of the loop.
    i += static_cast<size_t>(n) + 1;
  }
  return true;
}

// The longest font name the PDF may give an embedded program.
constexpr size_t kMaxFontName = 255;

// A font program parsed from bytes, named by the PDF's name of the font (its /BaseFont, what the
// PDF's readers show: subset programs are often named otherwise, CairoFont-5-0 say, or not at
// all); empty when the bytes give no font. A name that is empty, too long, not UTF-8 or holds
// a control character leaves the program its own name.
GFFont ParseFont(const std::vector<uint8_t>& bytes, const std::string& pdfName) {
  auto* buffer = new GBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  GFFont font(buffer);  // the buffer is taken over
  // The name only labels the program: if it is not usable, the font is still returned and keeps
  // its own name. The length limit counts bytes, not characters.
  const bool usable = !pdfName.empty() && pdfName.size() <= kMaxFontName && ValidUTF8(pdfName) &&
                      std::none_of(pdfName.begin(), pdfName.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  if (usable && !font.IsEmpty()) font.SetDocumentName(pdfName);
  return font;
}

// A font program of that name from the font manager, else among the fonts installed in the
// system (where every other reader of the page finds the fonts it does not embed).
bool FindFontNamed(const std::string& name, int32_t composite, GFFont& out) {
  GFParsedStreamManager* fonts = fontdb_getParsedStreamManager(1);
  // An empty name, which is what a font dictionary without BaseFont yields, counts as not found
  // and reaches neither search.
  if (!fonts || name.empty()) return false;
  GFParsedStream found;
  try {
    // The installed fonts are asked only when the font manager finds nothing or hands back an
    // empty stream, so a font known to the manager wins over an installed one of the same name.
    if ((!fonts->GetFont(name, found, composite) || found.IsEmpty()) &&
        !fontdb_findInstalledFont(name, composite, found))
      return false;
    out = found;
  } catch (const GException&) {
    return false;
  }
  // Assigning the stream to the font can still leave it empty, so success is judged by the font
  // itself and not by the search that found the stream.
  return !out.IsEmpty();
}

}  // namespace

// Looks a standard name up in a table of replacements, listed in the order FindExternalFont tries
// them. Names match exactly, commas and hyphens included. The result is null for a name that is
// not a key; otherwise it points into a static table and stays valid for the life of the program.
const std::vector<std::string>* ODLPPDF_StandardFontAlternatives(const std::string& name) {
  static const std::map<std::string, std::vector<std::string>> kTable = {
      {"Times-Roman", {"TimesNewRoman", "TimesNewRomanPS", "TimesNewRomanPSMT", "LentivaSerif"}},
      {"Times-Bold",
       {"TimesNewRoman-Bold", "TimesNewRoman,Bold", "TimesNewRomanPS-Bold", "TimesNewRomanPS-BoldMT",
        "LentivaSerif-Bold"}},
      {"Times-Italic",
       {"TimesNewRoman,Italic", "TimesNewRoman-Italic", "TimesNewRomanPS-Italic", "TimesNewRomanPS-ItalicMT",
        "LentivaSerif-Italic"}},
      {"Times-BoldItalic",
       {"TimesNewRoman-BoldItalic", "TimesNewRoman,BoldItalic", "TimesNewRomanPS-BoldItalic",
        "TimesNewRomanPS-BoldItalicMT", "LentivaSerif-BoldItalic"}},
      {"Helvetica", {"Arial", "ArialMT", "LentivaSans"}},
      {"Helvetica-Bold", {"Helvetica,Bold", "Arial-Bold", "Arial,Bold", "Arial-BoldMT", "LentivaSans-Bold"}},
      {"Helvetica-Oblique",
       {"Helvetica-Italic", "Helvetica,Italic", "Arial-Italic", "Arial,Italic", "Arial-ItalicMT",
        "LentivaSans-Oblique"}},
      {"Helvetica-BoldOblique",
       {"Helvetica-BoldItalic", "Helvetica,BoldItalic", "Arial-BoldItalic", "Arial,BoldItalic", "Arial-BoldItalicMT",
        "LentivaSans-BoldOblique"}},
      {"Courier", {"CourierNew", "CourierNewPSMT", "LentivaSansMono"}},
      {"Courier-Bold",
       {"Courier,Bold", "CourierNew-Bold", "CourierNew,Bold", "CourierNewPS-BoldMT", "LentivaSansMono-Bold"}},
      {"Courier-Oblique",
       {"Courier,Italic", "CourierNew-Italic", "CourierNew,Italic", "CourierNewPS-ItalicMT",
        "LentivaSansMono-Oblique"}},
      {"Courier-BoldOblique",
       {"Courier,BoldItalic", "CourierNew-BoldItalic", "CourierNew,BoldItalic", "CourierNewPS-BoldItalicMT",
        "LentivaSansMono-BoldOblique"}},
      {"ZapfDingbats", {"LentivaZapf"}},
      {"Symbol", {"LentivaSym"}},
  };
  auto it = kTable.find(name);
  return it == kTable.end() ? nullptr : &it->second;
}

// The reverse lookup: it walks the rows of ODLPPDF_StandardFontAlternatives and returns the key
// whose row holds the name. "ArialMT" gives "Helvetica" and "Arial,Bold" gives "Helvetica-Bold". A
// standard name is in no row, so it gives null, and FindExternalFont does not go through that
// name's row a second time.
const char* ODLPPDF_StandardFontOf(const std::string& name) {
  static const char* const kStandard[] = {
      "Times-Roman",  "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
      "Helvetica",    "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
      "Courier",      "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
      "ZapfDingbats", "Symbol"};
  for (const char* standard : kStandard) {
    const std::vector<std::string>* alternatives = ODLPPDF_StandardFontAlternatives(standard);
    if (alternatives && std::find(alternatives->begin(), alternatives->end(), name) != alternatives->end())
      return standard;
  }
  return nullptr;
}

// ------------------------------------------------------------------------ instances

DocumentText_t::FontInstance_TBase::FontInstance_TBase(DocumentText_t* owner, PDEFont font)
    : Font(font), owner_(owner) {
  // The instance holds its own reference to the PDF font from here to the destructor, so Font and
  // the Dict taken from it can be used for as long as the instance lives.
  wpdf::PDEAcquire(Font);
  Dict = wpdf::PDEFontGetCosObj(Font);
}

DocumentText_t::FontInstance_TBase::~FontInstance_TBase() {
  // An exception leaving a destructor would end the process, so a failed release is dropped here.
  try {
    wpdf::PDERelease(Font);
  } catch (const WPDFLibException&) {
  }
}

// Gives back the reference that BuildSimpleEncoding took for its caller. The simple font gets its
// encoding only in Load, while the composite one below creates its encoding in the constructor and
// has Load fill it.
DocumentText_t::FontInstance_TSimple::~FontInstance_TSimple() { GRefCount::Release(Encoding); }

DocumentText_t::FontInstance_TComposite::FontInstance_TComposite(DocumentText_t* owner, PDEFont font)
    : FontInstance_TBase(owner, font), Encoding(new GFEncodingComposite) {
  Encoding->AddRef();
}

DocumentText_t::FontInstance_TComposite::~FontInstance_TComposite() { GRefCount::Release(Encoding); }

DocumentText_t::DocumentText_t(Job_t* job) : job_(job) {}

DocumentText_t::~DocumentText_t() = default;

// Returns the cached instance of a font or loads it on first use. The instances_ map owns the
// instance, so callers must not delete the pointer. Null means either no font or one that could
// not be loaded.
DocumentText_t::FontInstance_TBase* DocumentText_t::GetFontInstance(TextWalker_t& walker, PDEFont font) {
  if (!font) return nullptr;
  auto it = instances_.find(font);
  if (it != instances_.end()) return it->second.get();
  std::unique_ptr<FontInstance_TBase> loaded(LoadFont(walker, font));
  FontInstance_TBase* result = loaded.get();
  // A null result is stored as well: the next request then finds the entry and returns null
  // without another load or message. An exception that leaves LoadFont passes before this line and
  // stores nothing.
  instances_.emplace(font, std::move(loaded));
  return result;
}

// Picks the instance class by the font's Subtype, then lets that class load itself. The caller
// takes ownership of the raw pointer returned. All failures handled here are reported once and
// give null, and the half-built instance is destroyed by its unique_ptr.
DocumentText_t::FontInstance_TBase* DocumentText_t::LoadFont(TextWalker_t& walker, PDEFont font) {
  ODLP_TPDF* producer = walker.TextJob()->Producer;
  CosObj dict = wpdf::PDEFontGetCosObj(font);
  const std::string subtype = NameOf(Get(dict, "Subtype"));
  const std::string base = StringOf(Get(dict, "BaseFont"));
  std::unique_ptr<FontInstance_TBase> instance;
  std::string display = base;
  if (subtype == "Type3") {
    instance = std::make_unique<FontInstance_TType3>(this, font);
    // Type 3 fonts often carry no BaseFont, so messages about them use this fixed name.
    display = "FontType3";
  } else if (subtype == "Type1" || subtype == "TrueType" || subtype == "MMType1") {
    instance = std::make_unique<FontInstance_TSimple>(this, font);
  } else if (subtype == "Type0") {
    instance = std::make_unique<FontInstance_TComposite>(this, font);
  } else {
    producer->Report(kModule, __LINE__, 3, "UNKNWNFNTSBTYPE", "Font <%s> has unknown font subtype <%s>", base.c_str(),
                     subtype.c_str());
    return nullptr;
  }
  instance->DisplayName = display;
  try {
    // Load returns true on failure, as do FindExternalFont, FindExternalCIDFont and
    // fontdb_normalizeType1. The Read functions returning bool and FindFontNamed go the other way
    // and return true on success, so check the sense before adding a call.
    if (instance->Load(producer)) {
      producer->Report(kModule, __LINE__, 3, "NOMEM", "Font <%s> could not be parsed", display.c_str());
      return nullptr;
    }
  } catch (const GException& e) {
    producer->Report(kModule, __LINE__, 3, "NOMEM", "Font <%s> could not be parsed (code %d)", display.c_str(),
                     static_cast<int>(e.GetCode()));
    return nullptr;
  }
  return instance.release();
}

// ------------------------------------------------------------------------ programs

bool DocumentText_t::ReadStreamBytes(CosObj stream, std::vector<uint8_t>* out) {
  // Cleared first, and again on the failure paths after reading has begun, so a false return never
  // leaves partial data. A stream that decodes to nothing returns true with an empty vector;
  // callers that need data test for that themselves.
  out->clear();
  if (TypeOf(stream) != CosStream) return false;
  out->reserve(102400);
  try {
    ASStm stm = wpdf::CosStreamOpenStm(stream, cosOpenFiltered);
    // Closes the stream on every way out of the block: the normal end, the return for too much
    // data and an exception from the read. Its own exception is swallowed because it may run while
    // another one is being handled.
    struct Closer {
      ASStm s;
      ~Closer() {
        try {
          wpdf::ASStmClose(s);
        } catch (const WPDFLibException&) {
        }
      }
    } closer{stm};
    std::vector<char> chunk(81920);
    for (;;) {
      const ASSize_t got = wpdf::ASStmRead(chunk.data(), 1, static_cast<ASSize_t>(chunk.size()), stm);
      if (got > 0) {
        // Tested before the chunk is appended, so the vector never grows past the limit. Exactly
        // 64 MiB of decoded data is accepted and one byte more makes the whole read fail.
        if (out->size() + got > kMaxStreamBytes) {
          out->clear();
          return false;
        }
        out->insert(out->end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
      }
      // A read shorter than the buffer marks the end of the stream. Data of exactly 81920 bytes
      // therefore takes a second read, which returns 0.
      if (got < chunk.size()) break;
    }
  } catch (const WPDFLibException&) {
    out->clear();
    return false;
  }
  return true;
}

bool DocumentText_t::ReadEmbeddedProgram(CosObj descriptor, std::vector<uint8_t>* out) {
  out->clear();
  CosObj file = Get(descriptor, "FontFile");
  // A FontFile stream settles the matter: if it cannot be read or normalised the result is false,
  // and FontFile2 and FontFile3 are not looked at. The caller then searches for an external font
  // by name.
  if (TypeOf(file) == CosStream) {
    std::vector<uint8_t> raw;
    if (!ReadStreamBytes(file, &raw)) return false;
    // Type 1 data goes through the normaliser, which writes the program to out and returns true
    // when it fails. The two other kinds below are passed on as they were decoded.
    if (fontdb_normalizeType1(raw, *out)) {
      out->clear();
      return false;
    }
    return !out->empty();
  }
  for (const char* key : {"FontFile2", "FontFile3"}) {
    file = Get(descriptor, key);
    if (TypeOf(file) == CosStream) return ReadStreamBytes(file, out) && !out->empty();
  }
  return false;
}

// Finds a program for a simple font that has no usable embedded one. It tries the name, its
// alternatives, its standard font's row, and then the same for the SUBSTITUTEFONT option. False
// means that font is set; true means that nothing was found.
bool DocumentText_t::FindExternalFont(ODLP_TPDF* producer, GFFont& font, const std::string& name) {
  const std::string substitute = producer->Options().substituteFont;
  // Steps 1 to 3 of the search, for the name asked and then for the substitute's own name.
  auto search = [&](const std::string& n) -> int {  // 1 found, 0 go on, -1 failed
    if (FindFontNamed(n, 0, font)) {
      producer->Report(kModule, __LINE__, 1, "FNTACCOPEN", "Non-embedded font <%s> has been found externally",
                       n.c_str());
      return 1;
    }
    if (const std::vector<std::string>* alternatives = ODLPPDF_StandardFontAlternatives(n)) {
      for (const std::string& a : *alternatives)
        if (FindFontNamed(a, 0, font)) {
          producer->Report(kModule, __LINE__, 1, "FONTREPL", "Font <%s> missing, replaced by <%s>", n.c_str(),
                           PostScriptName(font).c_str());
          return 1;
        }
    }
    // A name of the table's other column (ArialMT, TimesNewRomanPSMT, CourierNewPSMT: the
    // names of office programs' fonts, rarely installed here) stands for its standard font,
    // as every other reader of the page takes it: that font and its row are asked for before
    // the substitute, whose program need not look like the one the page names at all.
    if (const char* standard = ODLPPDF_StandardFontOf(n)) {
      bool found = FindFontNamed(standard, 0, font);
      if (const std::vector<std::string>* alternatives = ODLPPDF_StandardFontAlternatives(standard))
        for (size_t i = 0; !found && i < alternatives->size(); ++i)
          if ((*alternatives)[i] != n) found = FindFontNamed((*alternatives)[i], 0, font);
      if (found) {
        producer->Report(kModule, __LINE__, 1, "FONTREPL", "Font <%s> missing, replaced by <%s>", n.c_str(),
                         PostScriptName(font).c_str());
        return 1;
      }
    }
    // When the name asked for is the substitute itself, there is nothing left to fall back on. The
    // -1 makes the caller stop instead of running the same search again.
    if (n == substitute) return -1;
    return 0;
  };
  const int first = search(name);
  if (first != 0) return first < 0;
  // The substitute is asked for directly before its full search, so that the message names the
  // font the PDF wanted and not the substitute as the one replaced.
  if (FindFontNamed(substitute, 0, font)) {
    producer->Report(kModule, __LINE__, 1, "FONTREPL", "Font <%s> missing, replaced by <%s>", name.c_str(),
                     PostScriptName(font).c_str());
    return false;
  }
  // The search of the substitute's own name reports the substitute as the missing font.
  if (search(substitute) == 1) return false;
  producer->Report(kModule, __LINE__, 1, "FONTFAILEDREPL", "Substitution font <%s> can not be found",
                   substitute.c_str());
  return true;
}

// The counterpart of FindExternalFont for CID fonts, with the same inverted result. It has no
// table of alternatives: after the name itself only SUBSTITUTEFONTJ is tried, and that font must
// use the character collection the PDF asks for.
bool DocumentText_t::FindExternalCIDFont(ODLP_TPDF* producer, GFFont& font, const std::string& name,
                                         const std::string& registry, const std::string& ordering, int32_t supplement) {
  if (ValidUTF8(name) && FindFontNamed(name, 1, font)) {
    producer->Report(kModule, __LINE__, 1, "FNTACCOPEN", "Non-embedded font <%s> has been found externally",
                     name.c_str());
    return false;
  }
  const std::string substitute = producer->Options().substituteFontJ;
  // The substitute's name has just been searched for without success, so asking again would be
  // pointless.
  if (name == substitute) return true;
  if (!FindFontNamed(substitute, 1, font)) {
    producer->Report(kModule, __LINE__, 1, "FONTFAILEDREPL", "Substitution font <%s> can not be found",
                     substitute.c_str());
    return true;
  }
  GString r, o;
  int32_t s = 0;
  bool known = false;
  try {
    GFFontCFF cff;
    GFFontOTFCFF otf;
    GFFontType1 t1;
    // The collection is read through the class that matches the program's kind, hence the chain of
    // kinds with a typed handle for each. A kind outside the four leaves known false.
    if (font.GetRawImp()->IsKind(&kGFKindFontOTFCFF)) {
      otf = font;
      known = otf.GetCIDSystemInfo(r, o, s);
    } else if (font.GetRawImp()->IsKind(&kGFKindFontCFF)) {
      cff = font;
      known = cff.GetCIDSystemInfo(r, o, s);
    } else if (font.GetRawImp()->IsKind(&kGFKindFontType1)) {
      t1 = font;
      known = t1.GetCIDSystemInfo(r, o, s);
    } else if (font.GetRawImp()->IsKind(&kGFKindFontTrueType)) {
      GFFontTrueType tt;
      tt = font;
      known = tt.GetCIDSystemInfo(r, o, s);
    }
  } catch (const GException&) {
    known = false;
  }
  // CIDs have a meaning only within a collection. Without knowing the substitute's collection, its
  // glyphs cannot be matched to the codes of the text, so the font is refused.
  if (!known) return true;
  const std::string gotRegistry = r.ToUTF8(), gotOrdering = o.ToUTF8();
  // Registry and ordering must both match. A lower supplement only means that some characters may
  // be absent: with supplement 2 found and 6 wanted, the font is used after a warning. With
  // another ordering the same CIDs would select unrelated glyphs, which is why that case ends in
  // an error below.
  if (gotRegistry == registry && gotOrdering == ordering) {
    if (s < supplement)
      producer->Report(kModule, __LINE__, 2, "BADFONTREPL2",
                       "Substitution font <%s> has not all required number of characters to be used for missing "
                       "font <%s>",
                       substitute.c_str(), name.c_str());
    producer->Report(kModule, __LINE__, 1, "FONTREPL", "Font <%s> missing, replaced by <%s>", name.c_str(),
                     substitute.c_str());
    return false;
  }
  const std::string have = gotRegistry + "-" + gotOrdering + "-" + std::to_string(s);
  const std::string want = registry + "-" + ordering + "-" + std::to_string(supplement);
  producer->Report(kModule, __LINE__, 3, "BADFONTREPL1",
                   "Substitution font <%s> can not be used for missing font <%s> as they have an incompatible "
                   "character collection (%s vs %s)",
                   substitute.c_str(), name.c_str(), have.c_str(), want.c_str());
  return true;
}

// ------------------------------------------------------------------------ encodings

void DocumentText_t::ReadDifferences(ODLP_TPDF* producer, CosObj differences, std::map<uint8_t, std::string>* out) {
  if (TypeOf(differences) != CosArray) return;
  const ASInt32 n = wpdf::CosArrayLength(differences);
  bool started = false;
  int64_t code = 0;
  // A number sets the current code and each name after it takes the next one: [39 /quotesingle 96
  // /grave /a] gives 39 quotesingle, 96 grave and 97 a. If a code is named twice, the later name
  // replaces the earlier one.
  for (ASInt32 i = 0; i < n; ++i) {
    CosObj item = wpdf::CosArrayGet(differences, i);
    if (TypeOf(item) == CosName) {
      if (!started) continue;  // names before the first code
      (*out)[static_cast<uint8_t>(code & 0xFF)] = NameOf(item);
      ++code;
      continue;
    }
    if (!IsNumber(item)) {  // neither a name nor a code
      producer->Report(kModule, __LINE__, 3, "INVDIFF", "Invalid Differences array in font (case %d)", 1);
      continue;
    }
    // A real number is reported but still used, cut to its whole part: 65.5 sets the code to 65.
    if (TypeOf(item) != CosInteger)
      producer->Report(kModule, __LINE__, 3, "INVDIFF", "Invalid Differences array in font (case %d)", 1);
    const double v = Number(item);
    // The range is checked before the cast, because converting a double that does not fit the
    // integer type is undefined. A value outside the 32-bit range sets the code to 0.
    code = v >= -2147483648.0 && v <= 2147483647.0 ? static_cast<int64_t>(v) : 0;
    if (code > 255) producer->Report(kModule, __LINE__, 3, "INVDIFF", "Invalid Differences array in font (case %d)", 2);
    started = true;
  }
}

GFCMapUnicode DocumentText_t::ReadToUnicode(ODLP_TPDF* producer, CosObj toUnicode, const GFFont& font) {
  GFCMapUnicode map;
  // An absent entry is normal and gives an empty map without a message. An entry that is present
  // but cannot be used also gives an empty map, after the INVTOUNC warning; the font loads either
  // way.
  if (TypeOf(toUnicode) == CosNull) return map;
  bool ok = false;
  std::vector<uint8_t> bytes;
  if (TypeOf(toUnicode) == CosStream && ReadStreamBytes(toUnicode, &bytes) && !bytes.empty()) {
    try {
      auto* buffer = new GBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
      GFCMap parsed(buffer);
      // The parser can also return a CMap of another kind, such as one that maps codes to CIDs.
      // Only a Unicode CMap may be assigned to the typed handle.
      if (!parsed.IsEmpty() && parsed.GetRawImp()->IsKind(&kGFKindCMapUnicode)) {
        map = parsed;
        ok = true;
      }
    } catch (const GException&) {
      ok = false;
    }
  }
  if (!ok) {
    map = GFCMapUnicode();
    producer->Report(kModule, __LINE__, 2, "INVTOUNC", "Invalid ToUnicode data for font %s",
                     ODLPPDF_FontMessageName(font).c_str());
  }
  return map;
}

// Gathers the PDF's side of a simple font's encoding (base name, differences, ToUnicode, flags)
// and has the font database combine it with the program. The program must therefore be loaded
// first. The result carries one reference that the caller has to release.
GFEncodingSimple* DocumentText_t::BuildSimpleEncoding(ODLP_TPDF* producer, CosObj fontDict, const GFFont& font,
                                                      bool embedded) {
  CosObj entry = Get(fontDict, "Encoding");
  std::string baseName;
  std::map<uint8_t, std::string> differences;
  if (TypeOf(entry) == CosName) {
    baseName = NameOf(entry);
  } else if (TypeOf(entry) == CosDict) {
    baseName = NameOf(Get(entry, "BaseEncoding"));
    ReadDifferences(producer, Get(entry, "Differences"), &differences);
  }
  GFCMapUnicode toUnicode = ReadToUnicode(producer, Get(fontDict, "ToUnicode"), font);
  int32_t flags = 0;
  CosObj descriptor = Get(fontDict, "FontDescriptor");
  if (TypeOf(descriptor) == CosDict) {
    // Of the descriptor's Flags only 4 (symbolic) and 32 (nonsymbolic) are used below. A
    // descriptor without Flags gives 0, so neither is set.
    flags = static_cast<int32_t>(Number(Get(descriptor, "Flags")));
  } else {
    // A program found in place of Symbol or ZapfDingbats (their URW stand-ins have other names)
    // is as symbolic as the font it stands for.
    const std::string ps = PostScriptName(font), base = StringOf(Get(fontDict, "BaseFont"));
    // If LentivaSym was found for Symbol, ps does not match, but base does and the program is not
    // embedded, so the flag is 4. Any other font without a descriptor is taken as nonsymbolic, 32.
    flags =
        ps == "Symbol" || ps == "ZapfDingbats" || (!embedded && (base == "Symbol" || base == "ZapfDingbats")) ? 4 : 32;
  }
  std::map<uint8_t, GBuffer> names;
  for (const auto& [code, name] : differences) names[code] = GBuffer(name.data(), static_cast<int32_t>(name.size()));
  auto* encoding = new GFEncodingSimple;
  // The reference is taken before the setup, so that the release in the handler below destroys the
  // encoding when the setup throws. The exception then goes on to LoadFont, which reports a
  // GException as a font that could not be parsed.
  encoding->AddRef();
  try {
    fontdb_setupSimpleEncoding(font, (flags & 4) != 0, (flags & 32) != 0, embedded,
                               GBuffer(baseName.data(), static_cast<int32_t>(baseName.size())), names, toUnicode,
                               *encoding);
  } catch (...) {
    GRefCount::Release(encoding);
    throw;
  }
  return encoding;
}

// Fills the encoding of a Type 3 font from its Encoding entry alone, as its glyphs are procedures
// in the PDF and there is no program to consult. Without a base name the encoding's own default
// base is left untouched.
void ODLP_TPDF::ReadType3Encoding(CosObj encoding, GFEncodingSimple& out) {
  std::map<uint8_t, std::string> differences;
  std::string base;
  if (TypeOf(encoding) == CosName) {
    base = NameOf(encoding);
  } else if (TypeOf(encoding) == CosDict) {
    base = NameOf(Get(encoding, "BaseEncoding"));
    DocumentText_t::ReadDifferences(this, Get(encoding, "Differences"), &differences);
  }
  if (!base.empty()) out.SetBaseEncodingName(GBuffer(base.data(), static_cast<int32_t>(base.size())));
  for (const auto& [code, name] : differences)
    out.SetDifference(code, GBuffer(name.data(), static_cast<int32_t>(name.size())));
}

// Fills all 256 widths, from the font's Widths array when its size agrees with FirstChar and
// LastChar, and otherwise from the PDF library.
void DocumentText_t::ReadSimpleWidths(PDEFont font, float widths[256]) {
  CosObj dict = wpdf::PDEFontGetCosObj(font);
  CosObj first = Get(dict, "FirstChar"), last = Get(dict, "LastChar"), array = Get(dict, "Widths");
  if (IsNumber(first) && IsNumber(last) && TypeOf(array) == CosArray) {
    const double f = Number(first), l = Number(last);
    const ASInt32 n = wpdf::CosArrayLength(array);
    // The array must have exactly one entry per code: FirstChar 32 and LastChar 126 need 95. This
    // also keeps the index code - lo used below within the array.
    if (f >= 0 && l >= f && l - f < 65536 && static_cast<double>(n) == l - f + 1) {
      const double missing = Number(Get(Get(dict, "FontDescriptor"), "MissingWidth"));
      const auto lo = static_cast<int32_t>(f), hi = static_cast<int32_t>(l);
      // Codes outside FirstChar to LastChar take the descriptor's MissingWidth, which is 0 when
      // absent. Entries for codes above 255 are not used.
      for (int32_t code = 0; code < 256; ++code)
        widths[code] =
            static_cast<float>(code >= lo && code <= hi ? Number(wpdf::CosArrayGet(array, code - lo)) : missing);
      return;
    }
  }
  // The library gives whole numbers only, while the array read above may hold fractions. This is
  // the second choice for that reason too.
  ASInt16 library[256] = {};
  wpdf::PDEFontGetWidths(font, library);
  for (int code = 0; code < 256; ++code) widths[code] = static_cast<float>(library[code]);
}

// ------------------------------------------------------------------------ loading

bool DocumentText_t::FontInstance_TSimple::Load(ODLP_TPDF* producer) {
  GFFont font;
  bool embedded = false;
  CosObj descriptor = Get(Dict, "FontDescriptor");
  std::vector<uint8_t> program;
  // An embedded program that cannot be read sends the search outside the PDF. One that is read but
  // does not parse leaves the font empty and fails the load below, without looking for a
  // replacement.
  if (TypeOf(descriptor) == CosDict && owner_->ReadEmbeddedProgram(descriptor, &program)) {
    // A font without /BaseFont (which the PDF requires) is named by its descriptor's /FontName.
    std::string name = NameOf(Get(Dict, "BaseFont"));
    if (name.empty()) name = NameOf(Get(descriptor, "FontName"));
    font = ParseFont(program, name);
    embedded = true;
  } else if (owner_->FindExternalFont(producer, font, StringOf(Get(Dict, "BaseFont")))) {
    return true;
  }
  if (font.IsEmpty()) return true;
  ReadSimpleWidths(Font, Widths);
  Encoding = owner_->BuildSimpleEncoding(producer, Dict, font, embedded);
  return Encoding == nullptr;
}

bool DocumentText_t::FontInstance_TType3::Load(ODLP_TPDF* producer) {
  ReadSimpleWidths(Font, Widths);
  producer->ReadType3Encoding(Get(Dict, "Encoding"), Encoding);
  CosObj matrix = Get(Dict, "FontMatrix");
  // A Type 3 font has no usable glyph space without its FontMatrix, so its absence fails the load.
  // An array shorter than six is filled up with zeros, and entries past the sixth are ignored.
  if (TypeOf(matrix) != CosArray) return true;
  for (ASInt32 i = 0; i < 6; ++i)
    FontMatrix[i] = i < wpdf::CosArrayLength(matrix) ? Number(wpdf::CosArrayGet(matrix, i)) : 0;
  return false;
}

// Builds the encoding in stages: the CMap that turns codes into CIDs, the collection's Unicode
// data, the font program, the CID to glyph map, and last the PDF's own Unicode map and metrics.
// The collection has to be read before the program, since FindExternalCIDFont compares against it.
bool DocumentText_t::FontInstance_TComposite::Load(ODLP_TPDF* producer) {
  CosObj descendants = Get(Dict, "DescendantFonts");
  CosObj descendant = TypeOf(descendants) == CosArray && wpdf::CosArrayLength(descendants) > 0
                          ? wpdf::CosArrayGet(descendants, 0)
                          : CosObj();
  CosObj encodingEntry = Get(Dict, "Encoding");
  // The CMap: predefined by name (with its usecmap chain), or embedded with its UseCMap base.
  GFCMapCID cmap;
  // Reads an embedded CMap stream and accepts it only if it maps codes to CIDs. It serves both the
  // font's own CMap and its UseCMap base.
  auto parse = [](CosObj stream, GFCMapCID& out) {
    std::vector<uint8_t> bytes;
    if (!ReadStreamBytes(stream, &bytes) || bytes.empty()) return false;
    auto* buffer = new GBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    GFCMap parsed(buffer);
    if (parsed.IsEmpty() || !parsed.GetRawImp()->IsKind(&kGFKindCMapCID)) return false;
    out = parsed;
    return true;
  };
  // A CMap that is named or embedded but cannot be loaded fails the font, because codes could not
  // be split and mapped. An Encoding of any other type leaves cmap empty and loading goes on with
  // writing mode 0.
  if (TypeOf(encodingEntry) == CosName) {
    if (!fontdb_loadCMap(NameOf(encodingEntry), cmap)) return true;
  } else if (TypeOf(encodingEntry) == CosStream) {
    if (!parse(encodingEntry, cmap)) return true;
    CosObj use = Get(wpdf::CosStreamDict(encodingEntry), "UseCMap");
    GFCMapCID base;
    bool haveBase = false;
    if (TypeOf(use) == CosName) {
      // A base that is declared but cannot be loaded fails the font as well: the codes it should
      // supply would otherwise be silently unmapped.
      if (!fontdb_loadCMap(NameOf(use), base)) return true;
      haveBase = true;
    } else if (TypeOf(use) == CosStream) {
      // A base that is this very stream would merge into itself.
      if (wpdf::CosObjEqual(use, encodingEntry) || !parse(use, base)) return true;
      haveBase = true;
    }
    if (haveBase) cmap.SetUseCMap(base);
  }
  if (!cmap.IsEmpty()) Encoding->SetCMap(cmap);
  CosObj info = Get(descendant, "CIDSystemInfo");
  const std::string registry = StringOf(Get(info, "Registry")), ordering = StringOf(Get(info, "Ordering"));
  const auto supplement = static_cast<int32_t>(Number(Get(info, "Supplement")));
  const int32_t mode = cmap.IsEmpty() ? 0 : cmap.GetWritingMode();
  fontdb_setupCIDUnicode(registry, ordering, supplement, mode, *Encoding);
  GFFont font;
  bool embedded = false;
  std::vector<uint8_t> program;
  CosObj descriptor = Get(descendant, "FontDescriptor");
  if (TypeOf(descriptor) == CosDict && owner_->ReadEmbeddedProgram(descriptor, &program)) {
    // The descendant names the program it embeds (else its descriptor's /FontName); the Type 0
    // font's name, which may add the CMap's, stands in when neither does.
    std::string name = NameOf(Get(descendant, "BaseFont"));
    if (name.empty()) name = NameOf(Get(descriptor, "FontName"));
    if (name.empty()) name = NameOf(Get(Dict, "BaseFont"));
    font = ParseFont(program, name);
    embedded = true;
  } else if (owner_->FindExternalCIDFont(producer, font, StringOf(Get(descendant, "BaseFont")), registry, ordering,
                                         supplement)) {
    return true;
  }
  if (font.IsEmpty()) return true;
  Encoding->SetFont(font);
  // Only TrueType-based CID fonts have a CIDToGIDMap. For the other kind the entry is ignored.
  if (NameOf(Get(descendant, "Subtype")) == "CIDFontType2") {
    CosObj map = Get(descendant, "CIDToGIDMap");
    // PDF defines Identity as the only name here, so the name is not examined and the map is built
    // without data.
    if (TypeOf(map) == CosName) {
      Encoding->SetCIDToGIDMap(new GFCIDToGIDMap());
    } else if (TypeOf(map) == CosStream) {
      std::vector<uint8_t> bytes;
      // A map that cannot be read or is larger than kMaxBytes is left out, and the font still
      // loads.
      if (ReadStreamBytes(map, &bytes) && bytes.size() <= GFCIDToGIDMap::kMaxBytes)
        Encoding->SetCIDToGIDMap(new GFCIDToGIDMap(GBuffer(bytes.data(), static_cast<int32_t>(bytes.size()))));
    } else if (TypeOf(map) == CosNull && embedded) {
      Encoding->SetCIDToGIDMap(new GFCIDToGIDMap());
    }
  }
  CosObj toUnicode = Get(Dict, "ToUnicode");
  if (TypeOf(toUnicode) != CosNull) {
    GFCMapUnicode map = ReadToUnicode(producer, toUnicode, font);
    // An empty map is not set, so the Unicode data prepared by fontdb_setupCIDUnicode stays in use
    // when ToUnicode proves invalid.
    if (!map.IsEmpty()) Encoding->SetUnicodeCMap(map);
  }
  ReadMetrics(descendant);
  return false;
}

// Expands the W and W2 arrays into per-CID tables that GetWidth and GetVerticalMetrics search. A
// malformed entry ends the walk of its array, but the metrics gathered up to there are kept and
// the font still loads.
void DocumentText_t::FontInstance_TComposite::ReadMetrics(CosObj descendant) {
  CosObj dw = Get(descendant, "DW");
  if (IsNumber(dw)) DefaultWidth = Number(dw);
  auto cidOf = [](CosObj o, int64_t* out) {
    if (!IsNumber(o)) return false;
    const double v = Number(o);
    // Written as a negated range test so that a value that is not a number is refused too, and
    // done before the cast to an integer.
    if (!(v >= 0 && v <= kMaxCID)) return false;
    *out = static_cast<int64_t>(v);
    return true;
  };
  CosObj w = Get(descendant, "W");
  int64_t work = 0;
  if (TypeOf(w) == CosArray) {
    const ASInt32 n = std::min<ASInt32>(wpdf::CosArrayLength(w), kMaxMetricEntries);
    // Two forms alternate freely: c [w ...] and c c2 w. [1 [500 600] 10 12 700] gives CID 1 width
    // 500, CID 2 width 600 and CIDs 10 to 12 width 700, with i going 0, 2, 5. The work limit is
    // tested between groups, so a group once begun is completed.
    for (ASInt32 i = 0; i + 1 < n && work < kMaxMetricWork;) {
      int64_t c = 0;
      if (!cidOf(wpdf::CosArrayGet(w, i), &c)) break;
      CosObj next = wpdf::CosArrayGet(w, i + 1);
      if (TypeOf(next) == CosArray) {
        const ASInt32 m = std::min<ASInt32>(wpdf::CosArrayLength(next), kMaxMetricEntries);
        // The emplace below does not overwrite: if a CID is given twice, its first width stands.
        // The same holds for ranges and for the vertical metrics.
        for (ASInt32 k = 0; k < m && c + k <= kMaxCID; ++k, ++work)
          Widths.emplace(static_cast<int32_t>(c + k), static_cast<float>(Number(wpdf::CosArrayGet(next, k))));
        i += 2;
      } else {
        int64_t c2 = 0;
        if (i + 2 >= n || !cidOf(next, &c2)) break;
        const auto width = static_cast<float>(Number(wpdf::CosArrayGet(w, i + 2)));
        // A range whose end lies before its start adds nothing, and the walk goes on with the next
        // group.
        for (int64_t k = c; k <= c2; ++k, ++work) Widths.emplace(static_cast<int32_t>(k), width);
        i += 3;
      }
    }
  }
  CosObj dw2 = Get(descendant, "DW2");
  if (TypeOf(dw2) == CosArray && wpdf::CosArrayLength(dw2) >= 2) {
    // DW2 lists the vertical origin first and the advance second: [880 -1000] means vy 880 and w1y
    // -1000. If the array is absent or too short, the members keep their initial values.
    DefaultVy = Number(wpdf::CosArrayGet(dw2, 0));
    DefaultW1y = Number(wpdf::CosArrayGet(dw2, 1));
  }
  CosObj w2 = Get(descendant, "W2");
  // W2 gets a work allowance of its own, so a long W array does not cut the vertical metrics
  // short.
  work = 0;
  if (TypeOf(w2) == CosArray) {
    const ASInt32 n = std::min<ASInt32>(wpdf::CosArrayLength(w2), kMaxMetricEntries);
    for (ASInt32 i = 0; i + 1 < n && work < kMaxMetricWork;) {
      int64_t c = 0;
      if (!cidOf(wpdf::CosArrayGet(w2, i), &c)) break;
      CosObj next = wpdf::CosArrayGet(w2, i + 1);
      if (TypeOf(next) == CosArray) {
        const ASInt32 m = std::min<ASInt32>(wpdf::CosArrayLength(next), kMaxMetricEntries);
        // Each CID takes three numbers, w1y, vx and vy. An incomplete last triple is ignored: with
        // seven numbers, k = 1 passes (5 < 7), k = 2 does not (8 < 7), and two CIDs are set.
        for (ASInt32 k = 0; 3 * k + 2 < m && c + k <= kMaxCID; ++k, ++work)
          VerticalMetrics.emplace(static_cast<int32_t>(c + k), Vertical{Number(wpdf::CosArrayGet(next, 3 * k)),
                                                                        Number(wpdf::CosArrayGet(next, 3 * k + 1)),
                                                                        Number(wpdf::CosArrayGet(next, 3 * k + 2))});
        i += 2;
      } else {
        int64_t c2 = 0;
        // The range form needs five entries, c c2 w1y vx vy, so the last one at i + 4 must exist.
        // [7 9 -900 500 880] gives CIDs 7 to 9 the same three values.
        if (i + 4 >= n || !cidOf(next, &c2)) break;
        const Vertical v{Number(wpdf::CosArrayGet(w2, i + 2)), Number(wpdf::CosArrayGet(w2, i + 3)),
                         Number(wpdf::CosArrayGet(w2, i + 4))};
        for (int64_t k = c; k <= c2; ++k, ++work) VerticalMetrics.emplace(static_cast<int32_t>(k), v);
        i += 5;
      }
    }
  }
}

// A code the CMap does not map, or one that makes the lookup throw, counts as CID 0, the notdef
// glyph. The metric lookups below thus always have a CID to search with.
int32_t DocumentText_t::FontInstance_TComposite::CIDOf(const GSmallByteString& code) {
  int32_t cid = 0;
  try {
    if (!Encoding->CodeToCID(code, cid)) cid = 0;
  } catch (const GException&) {
    cid = 0;
  }
  return cid;
}

double DocumentText_t::FontInstance_TComposite::GetWidth(const GSmallByteString& code) {
  auto it = Widths.find(CIDOf(code));
  // Only CIDs listed in W are in the table; all others take the DW value.
  return it != Widths.end() ? it->second : DefaultWidth;
}

void DocumentText_t::FontInstance_TComposite::GetVerticalMetrics(const GSmallByteString& code, double* w1y, double* vx,
                                                                 double* vy) {
  // A CID without an entry in W2 gets the DW2 values, with its origin centred horizontally: a
  // width of 600 gives vx 300. GetWidth supplies that width, so an entry in W affects vertical
  // text as well.
  auto it = VerticalMetrics.find(CIDOf(code));
  if (it != VerticalMetrics.end()) {
    *w1y = it->second.w1y;
    *vx = it->second.vx;
    *vy = it->second.vy;
    return;
  }
  *w1y = DefaultW1y;
  *vx = GetWidth(code) / 2;
  *vy = DefaultVy;
}
