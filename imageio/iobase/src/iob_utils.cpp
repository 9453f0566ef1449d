// Exception classes and text, message templates, the vocabulary tables, length conversion,
// embed URLs and file information of the image I/O base.
#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>

#include "iob_private.h"

#include <QXTypes/qx_tdict.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

// ---- Exception classes ----------------------------------------------------------------------

IOB_EXCEPTION_FAMILY(IOB_IMPLEMENT_EXCEPTION)

std::string IOB_SourceName(const char* file) {
  // Keeps what follows the last '/' and cuts at the last dot: "src/iob_utils.cpp" gives
  // "iob_utils" and "a.tar.gz" gives "a.tar". A dot in first place is no extension, so ".profile"
  // stays whole. A null file gives an empty string.
  if (!file) return std::string();
  const char* slash = std::strrchr(file, '/');
  std::string name(slash ? slash + 1 : file);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// Expands to one ClassDescriptor() call per entry of the family list. The results are dropped,
// since the calls are made for their effect; a class added to IOB_EXCEPTION_FAMILY is covered here
// without further edits.
void IOB_RegisterExceptionFamily() {
#define IOB_REGISTER_EXCEPTION(C, P) C::ClassDescriptor();
  IOB_EXCEPTION_FAMILY(IOB_REGISTER_EXCEPTION)
#undef IOB_REGISTER_EXCEPTION
}

// ---- Exception text -------------------------------------------------------------------------

QX_TString IOB_StripTrailingNewline(const QX_TString& text) {
  // Takes off a single newline, so "a\n\n" becomes "a\n". The length test comes first because an
  // empty text has no last unit to read.
  if (text.GetLength() && text.GetUnit(-1) == u'\n') return text.Mid(0, static_cast<int>(text.GetLength()) - 1);
  return text;
}

// Puts the blanks after newlines, which leaves the first line at the margin: "a\nb" with an
// indentation of 2 becomes "a\n  b". ExceptionText applies this again at each nesting level, so
// the blanks add up.
QX_TString IOB_IndentLines(const QX_TString& text, QX_TUInt32 indentation) {
  if (indentation == 0 || text.FindUnit(u'\n') < 0) return text;
  QX_TString blanks;
  for (QX_TUInt32 i = 0; i < indentation; ++i) blanks += u' ';
  return text.Replace(QX_TString("\n"), QX_TString("\n") + blanks);
}

QX_TString IOB_PrintToString(const QX_IInterface& object) {
  const auto* printable = static_cast<const QX_IPrintable*>(object.CastToConst("QX_IPrintable"));
  std::ostringstream out;
  printable->Print(out);
  return QX_TString(out.str().c_str(), static_cast<int>(out.str().size()));
}

// Gives the text behind a %s argument or a dictionary key. A URL is tried first and answers with
// its text; anything else has to be a QX_TString.
QX_TString IOB_ObjectText(const QX_IInterface& object) {
  if (const auto* url = static_cast<const QX_TURL*>(object.DynamicCast("QX_TURL"))) return url->GetText();
  return *static_cast<const QX_TString*>(object.CastToConst("QX_TString"));
}

namespace {

// An argument as the integer a conversion takes: unsigned when it holds an unsigned value,
// else a signed 32-bit value (raises when it holds neither).
struct IntegerArgument {
  // Tells which of the two values below counts; the other one is filled with 0 and must not be
  // read.
  bool isUnsigned;
  QX_TUInt32 u;
  QX_TInt32 s;
};

IntegerArgument IntegerOf(const QX_TAny& value) {
  switch (value.GetKind()) {
    case QX_TAny::kUInt8:
    case QX_TAny::kUInt16:
    case QX_TAny::kUInt32:
      return {true, value.GetUInt32(), 0};
    default:
      return {false, 0, value.GetInt32()};
  }
}

// Hands out the arguments in order and advances next, which counts from 0 whatever the array's
// lower bound: with a lower bound of 1, the first call reads element 1 and leaves next at 1.
const QX_TAny& ArgumentAt(const QX_TArray& arguments, QX_TInt32& next) {
  const QX_TInt32 index = arguments.GetLowerBound() + next++;
  // The array raises beyond its range, which ends the filling.
  return arguments[index];
}

// Formats in two passes: the first call measures, the second writes. The buffer has one extra
// place for the terminating zero that snprintf writes, and the last resize drops it again. The
// type of value must fit the conversion in directive, because a variadic call converts nothing to
// match.
std::string FormatOne(const std::string& directive, auto value) {
  const int n = std::snprintf(nullptr, 0, directive.c_str(), value);
  if (n < 0) IOB_RAISE_STEP(QX_EStringFormatException(QX_TString("bad conversion")));
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), directive.c_str(), value);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

// Fills a printf-like template from an array of values. Each turn of the loop handles the literal
// text up to the next percent sign together with the directive that starts there, then moves pos
// behind it. Arguments left over at the end are ignored, while too few of them raise through
// ArgumentAt.
QX_TString IOB_FormatWithArguments(const QX_TString& pattern, const QX_TArray& arguments) {
  const std::string tmpl = pattern.ToUTF8();
  std::string out;
  std::size_t pos = 0;
  QX_TInt32 next = 0;
  static const char kConversions[] = "cCdiouxXeEfgGnpsS";
  for (;;) {
    const std::size_t percent = tmpl.find('%', pos);
    // With no percent sign left, or one as the very last character, the rest is copied as it
    // stands.
    if (percent == std::string::npos || percent + 1 >= tmpl.size()) {
      out += tmpl.substr(pos);
      break;
    }
    // The copied piece includes the first of the two percent signs and pos skips the second, so
    // "50%% off" comes out as "50% off".
    if (tmpl[percent + 1] == '%') {
      out += tmpl.substr(pos, percent + 1 - pos);
      pos = percent + 2;
      continue;
    }
    // The first conversion letter after the percent sign ends the directive, whatever stands
    // between them; in "%ld" that is the 'd'.
    const std::size_t conv = tmpl.find_first_of(kConversions, percent + 1);
    // %n would make the C formatter write through a pointer and %p would print an address. Both
    // end the filling, as does a missing conversion letter, and the remaining template is copied
    // unfilled.
    if (conv == std::string::npos || tmpl[conv] == 'n' || tmpl[conv] == 'p') {
      out += tmpl.substr(pos);
      break;
    }
    const char c = tmpl[conv];
    // The directive handed to the C formatter keeps the literal text, the flags, width and
    // precision; length modifiers are dropped, since the value's C type is chosen here.
    std::string directive = tmpl.substr(pos, percent + 1 - pos);
    int stars = 0;
    for (std::size_t i = percent + 1; i < conv; ++i) {
      const char f = tmpl[i];
      if (f == '*') ++stars;
      // The literal text already in directive holds no percent sign, as the search stopped at the
      // first one. Here the flags, digits, dot and stars are added, so "%-8ld" becomes "%-8" until
      // format() appends the conversion letter.
      if (std::strchr("-+ #0123456789.*", f)) directive += f;
    }
    pos = conv + 1;
    int star[2] = {0, 0};
    for (int i = 0; i < stars && i < 2; ++i) {
      // Star values are taken from the arguments ahead of the value itself, as in C: "%*d" with 5
      // and 42 gives "   42".
      const IntegerArgument a = IntegerOf(ArgumentAt(arguments, next));
      star[i] = a.isUnsigned ? static_cast<int>(a.u) : a.s;
    }
    const QX_TAny& value = ArgumentAt(arguments, next);
    std::string filled;
    // Appends the conversion letter and runs the C formatter with none, one or two star values.
    // The type of v is deduced per call, so each case below has to cast its value to the type the
    // letter expects.
    auto format = [&](char conversion, auto v) {
      std::string d = directive + conversion;
      if (stars == 0) return FormatOne(d, v);
      // Star values come first in the C call.
      const int n = stars == 1 ? std::snprintf(nullptr, 0, d.c_str(), star[0], v)
                               : std::snprintf(nullptr, 0, d.c_str(), star[0], star[1], v);
      if (n < 0) IOB_RAISE_STEP(QX_EStringFormatException(QX_TString("bad conversion")));
      std::string o(static_cast<std::size_t>(n) + 1, '\0');
      if (stars == 1)
        std::snprintf(o.data(), o.size(), d.c_str(), star[0], v);
      else
        std::snprintf(o.data(), o.size(), d.c_str(), star[0], star[1], v);
      o.resize(static_cast<std::size_t>(n));
      return o;
    };
    switch (c) {
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
        filled = format(c, value.GetDouble());
        break;
      case 's':
      case 'S': {
        // The UTF-8 text needs a name of its own because format() receives a pointer into it. One
        // trailing newline is removed so that a nested message doesn't break the line it is put
        // into.
        const std::string text = IOB_StripTrailingNewline(IOB_ObjectText(value)).ToUTF8();
        filled = format('s', text.c_str());
        break;
      }
      // Integers and characters. The letter decides the C type, not the signedness of the stored
      // value: an unsigned 4294967295 under %d is cast to int and shows as -1, while a signed -1
      // under %u shows as 4294967295. An unsigned value under %c is cut to its low byte.
      default: {
        const IntegerArgument a = IntegerOf(value);
        if (c == 'c' || c == 'C')
          filled = format('c', a.isUnsigned ? static_cast<int>(a.u & 0xFF) : a.s);
        else if (c == 'd' || c == 'i')
          filled = format(c, a.isUnsigned ? static_cast<int>(a.u) : a.s);
        else
          filled = format(c, a.isUnsigned ? a.u : static_cast<unsigned>(a.s));
      }
    }
    out += filled;
  }
  return QX_TString(out.c_str(), static_cast<int>(out.size()));
}

namespace {

// Builds the text from what the exception carries as data. Nothing, or an inner exception, leads
// to the "Exception of class" form; an array fills the message template element by element;
// another single value fills it as the sole argument. It may raise while filling, which
// IOB_ExceptionToText catches.
QX_TString ExceptionText(const QX_EException& exception, bool noNesting, QX_TUInt32 indentation) {
  QX_TString text;
  const QX_TAny* data = &exception.GetData();
  const QX_TString className(exception.GetClassName());
  const QX_TString& message = exception.GetMessage();
  // Null and illegal both count as carrying no data, and then the message is quoted without being
  // treated as a template.
  bool empty = *data == QX_TAny::GetNull() || data->GetKind() == QX_TAny::kIllegal;
  if (!noNesting && !empty) {
    // The inner exception's text goes first and the outer one follows on a new line, so the
    // innermost cause heads the result. The recursion passes false for noNesting, which unfolds
    // the whole chain.
    if (const auto* inner = static_cast<const QX_EException*>(data->DynamicCast("QX_EException"))) {
      text += IOB_IndentLines(ExceptionText(*inner, false, indentation), indentation);
      if (text.GetLength() == 0 || text.GetUnit(-1) != u'\n') text += u'\n';
      // The data has been used up as the inner exception and can't serve as template arguments
      // too, so the outer exception takes the plain form below.
      empty = true;
    }
  }
  if (empty) {
    text += "Exception of class ";
    text += className;
    // A message that merely repeats the class name is left out.
    if (message != className) {
      text += " with message \"";
      text += IOB_StripTrailingNewline(message);
      text += "\"";
    }
  } else if (const auto* array = static_cast<const QX_TArray*>(data->DynamicCast("QX_TArray"))) {
    text += IOB_FormatWithArguments(message, *array);
  } else {
    // Wraps the single value in a one-element array so that it takes the same path as an array of
    // arguments.
    QX_TArray one(1);
    one[0] = *data;
    text += IOB_FormatWithArguments(message, one);
  }
  return text;
}

}  // namespace

// Falls back in steps so that a badly matched template doesn't hide the error being reported:
// first the filled text, then what the exception prints about itself, then its bare class name. A
// template with more directives than arguments, for instance, ends in the second step.
QX_TString IOB_ExceptionToText(const QX_EException& exception, bool noNesting, QX_TUInt32 indentation) {
  try {
    return ExceptionText(exception, noNesting, indentation);
  } catch (...) {
    try {
      return IOB_PrintToString(exception);
    } catch (...) {
      return QX_TString(exception.GetClassName());
    }
  }
}

// ---- Vocabulary -----------------------------------------------------------------------------

namespace {

// Maps a run of consecutive values, starting at first, to names. A value outside the range from
// first to first + count - 1 gives other, so no index leaves the table.
struct NameTable {
  const char* const* names;
  QX_TInt32 count;
  QX_TInt32 first;
  const char* other;
  QX_TString Name(QX_TInt32 v) const { return QX_TString(v >= first && v < first + count ? names[v - first] : other); }
};

// In these tables the position is the value, counted from the first given where the table is used.
// Reordering or inserting a name shifts the values behind it, and the maps in the FromName
// functions that spell out their numbers must then be changed too.
const char* const kFillLevels[] = {"Empty",     "FileAssigned", "FileType", "ImageProcessor",
                                   "BasicInfo", "ExtendedInfo", "FullInfo"};
const char* const kImageTypes[] = {"UnknownType", "Preview", "Icon", "Image", "Internal", "Production"};
const char* const kImageSubtypes[] = {"UnknownSubtype", "CT", "LP", "LW", "HC", "FP"};
const char* const kUnits[] = {"Pixel", "MM", "CM", "Inch", "Mil"};
// Counted from 1: value 10 reads position 9, "Rgb", and 0 has no name here.
const char* const kEncodings[] = {
    "Bitmap",         "Colored",           "IndexedRgb", "IndexedCmyk", "NamedIndexed", "Intensity", "Grayscale",
    "NamedIntensity", "Multitone",         "Rgb",        "Cmyk",        "Labcolor",     "YCbCr",     "Hsv",
    "Multichannel",   "NamedMultichannel", "YCbCrK"};
const char* const kAlpha[] = {"AlphaNone", "AlphaNormal", "AlphaPremultiplied", "AlphaOne", "AlphaUnknown"};
const char* const kRotations[] = {"NotRotated", "Rot90",    "Rot180",    "Rot270",
                                  "Mirrored",   "MirRot90", "MirRot180", "MirRot270"};
const char* const kInkTypes[] = {"process", "display", "designer"};
const char* const kInkColors[] = {"unknownink", "cyan", "magenta", "yellow", "black", "red", "green", "blue"};
const char* const kKnots[] = {"KnotMoveTo",     "KnotClose",       "KnotLinkLineTo",
                              "KnotNormLineTo", "KnotLinkCurveTo", "KnotNormCurveTo"};
const char* const kAcquire[] = {"none", "limited", "full"};

// Takes the length from the array type, so the counts follow the tables. A plain pointer doesn't
// match the parameter and won't compile.
template <std::size_t N>
constexpr QX_TInt32 Count(const char* const (&)[N]) {
  return static_cast<QX_TInt32>(N);
}

// A lower-cased, exact lookup: the dictionary is made once (thread-safe static) and only read.
typedef std::unordered_map<std::u16string, QX_TInt32> LowerMap;

// Used both for filling a map and for searching it, which is what makes the lookups independent of
// case.
std::u16string LowerKey(const QX_TString& name) {
  const QX_TString lower = name.ToLower();
  return std::u16string(lower.GetUnits(), lower.GetLength());
}

// On a repeated name emplace keeps the first entry.
LowerMap MakeLowerMap(std::initializer_list<std::pair<const char*, QX_TInt32>> entries) {
  LowerMap map;
  for (const auto& e : entries) map.emplace(LowerKey(QX_TString(e.first)), e.second);
  return map;
}

QX_TInt32 FindLower(const LowerMap& map, const QX_TString& name, QX_TInt32 missing) {
  const auto it = map.find(LowerKey(name));
  return it == map.end() ? missing : it->second;
}

// Case-insensitive or exact search of a table.
QX_TInt32 FindIn(const char* const* names, QX_TInt32 count, QX_TInt32 first, const QX_TString& name, bool ignoreCase,
                 QX_TInt32 missing) {
  for (QX_TInt32 i = 0; i < count; ++i)
    if (name.Compare(QX_TString(names[i]), ignoreCase) == 0) return first + i;
  return missing;
}

}  // namespace

QX_TString IOB_FillLevelName(QX_TInt32 v) {
  return NameTable{kFillLevels, Count(kFillLevels), 0, "UnknownFillLevel"}.Name(v);
}
QX_TString IOB_ImageTypeName(QX_TInt32 v) {
  return NameTable{kImageTypes, Count(kImageTypes), 0, "UndefinedImageType"}.Name(v);
}
QX_TString IOB_ImageSubtypeName(QX_TInt32 v) {
  return NameTable{kImageSubtypes, Count(kImageSubtypes), 0, "UndefinedImageSubtype"}.Name(v);
}
QX_TString IOB_UnitsName(QX_TInt32 v) { return NameTable{kUnits, Count(kUnits), 0, "UnknownUnits"}.Name(v); }
QX_TString IOB_ChannelEncodingName(QX_TInt32 v) {
  return NameTable{kEncodings, Count(kEncodings), 1, "UnknownChannelEncoding"}.Name(v);
}
// Colour models share the numbers and names of the channel encodings.
QX_TString IOB_ColorModelName(QX_TInt32 v) { return IOB_ChannelEncodingName(v); }
QX_TString IOB_AlphaTypeName(QX_TInt32 v) { return NameTable{kAlpha, Count(kAlpha), 0, "UndefinedAlphaPlane"}.Name(v); }
QX_TString IOB_RotationName(QX_TInt32 v) {
  return NameTable{kRotations, Count(kRotations), 0, "UnknownRotation"}.Name(v);
}
QX_TString IOB_InkTypeName(QX_TInt32 v) { return NameTable{kInkTypes, Count(kInkTypes), 1, ""}.Name(v); }
QX_TString IOB_InkColorName(QX_TInt32 v) { return NameTable{kInkColors, Count(kInkColors), 0, "undefinedink"}.Name(v); }
QX_TString IOB_KnotTypeName(QX_TInt32 v) { return NameTable{kKnots, Count(kKnots), 1, "KnotNop"}.Name(v); }
QX_TString IOB_AcquireLevelName(QX_TInt32 v) { return NameTable{kAcquire, Count(kAcquire), 1, "invalid"}.Name(v); }

QX_TInt32 IOB_FillLevelFromName(const QX_TString& name) {
  // "extendedinfo" is not among the accepted names: it answers the not-found value 0.
  static const LowerMap map = MakeLowerMap(
      {{"empty", 0}, {"fileassigned", 1}, {"filetype", 2}, {"imageprocessor", 3}, {"basicinfo", 4}, {"fullinfo", 6}});
  return FindLower(map, name, 0);
}

// An unknown name answers 0, the same as "unknowntype", so callers can't tell the two apart.
QX_TInt32 IOB_ImageTypeFromName(const QX_TString& name) {
  static const LowerMap map =
      MakeLowerMap({{"unknowntype", 0}, {"preview", 1}, {"icon", 2}, {"image", 3}, {"internal", 4}, {"production", 5}});
  return FindLower(map, name, 0);
}

QX_TInt32 IOB_RotationFromName(const QX_TString& name) {
  // Built from kRotations itself, so names and values follow that table. A name not found gives 0,
  // which is also the value of "NotRotated".
  static const LowerMap map = [] {
    LowerMap m;
    for (QX_TInt32 i = 0; i < Count(kRotations); ++i) m.emplace(LowerKey(QX_TString(kRotations[i])), i);
    return m;
  }();
  return FindLower(map, name, 0);
}

// The values start at 1, so a result of 0 can only mean that the name was not found.
QX_TInt32 IOB_ChannelEncodingFromName(const QX_TString& name) {
  static const LowerMap map = MakeLowerMap({{"bitmap", 1},
                                            {"colored", 2},
                                            {"indexedrgb", 3},
                                            {"indexedcmyk", 4},
                                            {"namedindexed", 5},
                                            {"intensity", 6},
                                            {"grayscale", 7},
                                            {"namedintensity", 8},
                                            {"multitone", 9},
                                            {"rgb", 10},
                                            {"cmyk", 11},
                                            {"labcolor", 12},
                                            {"ycbcr", 13},
                                            {"hsv", 14},
                                            {"multichannel", 15},
                                            {"namedmultichannel", 16},
                                            {"ycbcrk", 17}});
  return FindLower(map, name, 0);
}

// Not found answers 4, not 0, because 0 is a real value here, "AlphaNone". The table name
// "AlphaUnknown" is no key of the map but still comes back as 4 this way.
QX_TInt32 IOB_AlphaTypeFromName(const QX_TString& name) {
  static const LowerMap map = MakeLowerMap(
      {{"alphanone", 0}, {"alphanormal", 1}, {"alphapremultiplied", 2}, {"alphaone", 3}, {"unknownalpha", 4}});
  return FindLower(map, name, 4);
}

QX_TInt32 IOB_UnitsFromName(const QX_TString& name) {
  // "Pixel" is not searched: it is the not-found value 0 anyway.
  return FindIn(kUnits + 1, Count(kUnits) - 1, 1, name, true, 0);
}
QX_TInt32 IOB_InkTypeFromName(const QX_TString& name) { return FindIn(kInkTypes, Count(kInkTypes), 1, name, true, 0); }
QX_TInt32 IOB_InkColorFromName(const QX_TString& name) {
  // Starts behind "unknownink", with pointer, count and first value all moved by one to keep the
  // numbering: "cyan" is found at index 0 and gives 1. "unknownink" itself gets the not-found 0,
  // which is its value.
  return FindIn(kInkColors + 1, Count(kInkColors) - 1, 1, name, true, 0);
}
// Compares with case, unlike the ink and unit lookups: "KnotClose" gives 2 and "knotclose" gives
// 0.
QX_TInt32 IOB_KnotTypeFromName(const QX_TString& name) { return FindIn(kKnots, Count(kKnots), 1, name, false, 0); }
QX_TInt32 IOB_AcquireLevelFromName(const QX_TString& name) {
  return FindIn(kAcquire, Count(kAcquire), 1, name, false, 0);
}

bool IOB_IsIndexedEncoding(QX_TInt32 e) { return e == 3 || e == 4 || e == 5; }

// Gives the encoding of the palette entries: IndexedRgb (3) to Rgb (10), IndexedCmyk (4) to Cmyk
// (11), NamedIndexed (5) to NamedMultichannel (16). Other values come back unchanged.
QX_TInt32 IOB_PaletteEncoding(QX_TInt32 e) {
  switch (e) {
    case 3:
      return 10;
    case 4:
      return 11;
    case 5:
      return 16;
    default:
      return e;
  }
}

// The true-colour encoding an indexed one expands to is the palette's encoding.
QX_TInt32 IOB_TrueColorEncoding(QX_TInt32 e) { return IOB_PaletteEncoding(e); }

// Lets through Rgb (10), Cmyk (11), Labcolor (12) and Hsv (14). Other encodings give 0 like an
// unknown name, so "grayscale", which is 7, ends as 0.
QX_TInt32 IOB_ColorSpaceFromName(const QX_TString& name) {
  const QX_TInt32 e = IOB_ChannelEncodingFromName(name);
  return e == 10 || e == 11 || e == 12 || e == 14 ? e : 0;
}

namespace {

// One language of process-ink words: upper-case word to standard colour.
struct InkLanguage {
  QX_TString key;
  std::unordered_map<std::u16string, QX_TInt32> words;
  // False when the store holds something other than a dictionary under this language's key. The
  // entry then stays in the list but is skipped by the search, so such a value stored for a
  // built-in language switches that language off.
  bool isDictionary = true;
};

std::u16string UnitsOf(const QX_TString& s) { return std::u16string(s.GetUnits(), s.GetLength()); }

std::vector<InkLanguage> MakeInkLanguages() {
  const struct {
    const char* key;
    const char* cyan;
    const char* yellow;
    const char* black;
  } builtIn[] = {{"ENGLISH", "CYAN", "YELLOW", "BLACK"},  {"NEDERLANDS", "CYAAN", "GEEL", "ZWART"},
                 {"DEUTSCH", "CYAN", "GELB", "SCHWARZ"},  {"FRANCAIS", "CYAN", "JAUNE", "NOIR"},
                 {"ITALIANO", "CIANO", "GIALLO", "NERO"}, {"ESPANOL", "CIAN", "AMARILLO", "NEGRO"}};
  std::vector<InkLanguage> languages;
  for (const auto& b : builtIn) {
    InkLanguage l;
    l.key = QX_TString(b.key);
    // The numbers are positions in kInkColors: 1 cyan, 2 magenta, 3 yellow, 4 black. "PROCESS" is
    // listed so that it is accepted as the first of two words; its own number matters only when it
    // stands alone.
    l.words = {{UnitsOf(QX_TString("PROCESS")), 1},
               {UnitsOf(QX_TString("MAGENTA")), 2},
               {UnitsOf(QX_TString(b.cyan)), 1},
               {UnitsOf(QX_TString(b.yellow)), 3},
               {UnitsOf(QX_TString(b.black)), 4}};
    languages.push_back(std::move(l));
  }
  // The store may add languages or replace a built-in one; any failure there is ignored.
  try {
    QX_TAny stored;
    if (IOB_ReadStoreValue(QX_TString("/Resources/Modules/IOB/InternationalInkNames"), stored)) {
      if (const auto* dict = static_cast<const QX_TDict*>(stored.DynamicCast("QX_TDict"))) {
        std::unique_ptr<QX_IIterationInfo> it(dict->CreateIterationInfo());
        for (; !it->IsAfterLast(); it->Next()) {
          InkLanguage l;
          l.key = IOB_ObjectText(*it->GetKey());
          const auto* words = static_cast<const QX_TDict*>(it->GetCurrent()->DynamicCast("QX_TDict"));
          l.isDictionary = words != nullptr;
          if (words) {
            std::unique_ptr<QX_IIterationInfo> w(words->CreateIterationInfo());
            // Words are upper-cased here because the search upper-cases the ink name. The language
            // key is kept as stored and must equal a built-in key exactly, case included, to
            // replace it.
            for (; !w->IsAfterLast(); w->Next())
              l.words[UnitsOf(IOB_ObjectText(*w->GetKey()).ToUpper())] = w->GetCurrent()->GetInt32();
          }
          bool replaced = false;
          for (auto& existing : languages)
            if (existing.key == l.key) {
              // A copy and not a move, since the loop goes on comparing l.key with the remaining
              // languages.
              existing = l;
              replaced = true;
            }
          if (!replaced) languages.push_back(std::move(l));
        }
      }
    }
  } catch (...) {
  }
  // After a failure in the store the list still holds the built-in languages and those stored ones
  // that were completed before it.
  return languages;
}

}  // namespace

namespace {
std::mutex g_inkLock;
std::unique_ptr<std::vector<InkLanguage>> g_inkLanguages;
}  // namespace

// Drops the table, so the next lookup builds it again and reads the store anew. Lookups go on
// reading the table after they release the lock, so call this while none is running.
void IOB_ResetInkNamesForTesting() {
  std::lock_guard<std::mutex> hold(g_inkLock);
  g_inkLanguages.reset();
}

// Finds the ink of a name of one word or two. The last word decides the ink, and a first word must
// belong to the same language: "Process Cyan" and "Cyan" give 1, "Zwart" gives 4, and "Spot Cyan"
// gives 0 with the built-in words. The first language that fits wins.
QX_TInt32 IOB_InkColorFromInkName(const QX_TString& inkName) {
  // Made on first use (under a lock: the first callers may run on several threads).
  const std::vector<InkLanguage>* table;
  {
    std::lock_guard<std::mutex> hold(g_inkLock);
    if (!g_inkLanguages) g_inkLanguages = std::make_unique<std::vector<InkLanguage>>(MakeInkLanguages());
    table = g_inkLanguages.get();
  }
  const std::vector<InkLanguage>& languages = *table;
  // Splits at the first blank only, so in a name of three words the last two are looked up as one.
  // Without a blank the whole name is the second word and first stays empty, which skips the check
  // on it.
  const int blank = inkName.FindUnit(u' ');
  const QX_TString first = blank < 0 ? QX_TString() : inkName.Mid(0, blank).ToUpper();
  const QX_TString second = blank < 0 ? inkName.ToUpper() : inkName.Mid(blank + 1).ToUpper();
  const std::u16string a = UnitsOf(first), b = UnitsOf(second);
  for (const auto& l : languages) {
    if (!l.isDictionary) continue;
    const auto word = l.words.find(b);
    if (word == l.words.end()) continue;
    if (!first.IsEmpty() && l.words.find(a) == l.words.end()) continue;
    return word->second;
  }
  return 0;
}

// Tries the display colours first, numbered 5 to 7 as in kInkColors, in English and German, then
// the process inks. "Rot" gives 5 and "Schwarz" gives 4.
QX_TInt32 IOB_StandardInkOf(const QX_TString& name) {
  static const struct {
    const char* word;
    QX_TInt32 ink;
  } display[] = {{"red", 5}, {"green", 6}, {"blue", 7}, {"rot", 5}, {"gruen", 6}, {"blau", 7}};
  for (const auto& d : display)
    if (name.Compare(QX_TString(d.word), true) == 0) return d.ink;
  // "PROCESS" is a word of every process-ink name, not an ink of its own.
  if (name.Compare(QX_TString("process"), true) == 0) return 0;
  return IOB_InkColorFromInkName(name);
}

// Goes by way of inches, with units numbered as in kUnits: 2 inches to millimetres is 2 * 25.4 / 1
// = 50.8, and 300 pixels at a resolution of 150 are 300 * 1 / 150 = 2 inches. The resolution
// counts pixels per inch; it is the divisor when converting from pixels, so it must not be 0
// there.
QX_TDouble IOB_ConvertLength(QX_TDouble value, QX_TInt32 fromUnit, QX_TInt32 toUnit, QX_TDouble resolution) {
  if (fromUnit == toUnit) return value;
  auto perInch = [resolution](QX_TInt32 unit) {
    switch (unit) {
      case 1:
        return 25.4;
      case 2:
        return 2.54;
      case 3:
        return 1.0;
      case 4:
        return 1000.0;
      // Pixel (0), and also a unit number outside the table.
      default:
        return resolution;
    }
  };
  return value * perInch(toUnit) / perInch(fromUnit);
}

// ---- Embedded-file URLs ---------------------------------------------------------------------

namespace {

// The parameter names are shared by the code that writes embed URLs and the code that reads them
// back.
const char kPositionLow[] = "embed.position_low";
const char kPositionHigh[] = "embed.position_high";
const char kLength[] = "embed.length";

QX_TString Unsigned32Text(QX_TUInt32 v) { return QX_TString::Format("%ul", v); }

}  // namespace

// Reads the leading decimal digits and stops at the first other character; text that starts with
// no number gives 0. The callers for position and length cast the result back to unsigned.
QX_TInt32 IOB_EmbedParameter(const QX_TURL& url, const char* key) {
  const std::string text = url.GetParameter(QX_TString(key)).ToUTF8();
  return static_cast<QX_TInt32>(std::strtol(text.c_str(), nullptr, 10));
}

// Describes a region inside a file, or inside a region when url is already an embed URL. In the
// second case the position given is relative to the outer region and the result is relative to the
// container file: an outer start of 1000 and a position of 100 give 1100.
QX_TURL IOB_MakeEmbedURL(const QX_TURL& url, QX_TUInt32 length, QX_TUInt32 positionLow, QX_TUInt32 positionHigh,
                         QX_TDouble realSizeV, QX_TDouble realSizeH) {
  QX_TURL result(url);
  QX_TDict parameters;
  // Starting from the parameters already there keeps those that this function doesn't set, such as
  // a password.
  url.GetParameterDict(parameters);
  if (url.GetScheme() == "embed") {
    const QX_TUInt64 low = static_cast<QX_TUInt32>(IOB_EmbedParameter(url, kPositionLow));
    const QX_TUInt64 high = static_cast<QX_TUInt32>(IOB_EmbedParameter(url, kPositionHigh));
    const QX_TUInt32 current = static_cast<QX_TUInt32>(IOB_EmbedParameter(url, kLength));
    // Added in 64 bits so that a carry out of the low half reaches the high one: a low word of
    // 4294967295 plus 1 gives low 0 and high 1.
    const QX_TUInt64 offset = (high << 32) + low + ((static_cast<QX_TUInt64>(positionHigh) << 32) | positionLow);
    parameters.Set(kPositionLow, QX_TAny(Unsigned32Text(static_cast<QX_TUInt32>(offset))));
    parameters.Set(kPositionHigh, QX_TAny(Unsigned32Text(static_cast<QX_TUInt32>(offset >> 32))));
    // A length of 0 means that none was stated, so the bounds are compared only when both lengths
    // are known. In an outer region of 500 bytes, position 100 with length 200 ends at 300 and
    // fits; with length 450 it ends at 550 and raises.
    if (length != 0 && current != 0) {
      const QX_TUInt64 end = ((static_cast<QX_TUInt64>(positionHigh) << 32) | positionLow) + length;
      if (end > current) {
        // Gives the URL carried by the exception the combined position.
        result.SetParameterDict(parameters);
        IOB_RAISE(IOB_EEmbedRegionTooLarge, "Too large", static_cast<const QX_IPackable&>(result));
      }
    }
    parameters.Set(kLength, QX_TAny(Unsigned32Text(length != 0 ? length : current)));
  } else {
    parameters.Set(kPositionLow, QX_TAny(Unsigned32Text(positionLow)));
    parameters.Set(kPositionHigh, QX_TAny(Unsigned32Text(positionHigh)));
    parameters.Set(kLength, QX_TAny(Unsigned32Text(length)));
  }
  // "Not 0" holds for a NaN too.
  if (!(realSizeV == 0.0) || !(realSizeH == 0.0)) {
    parameters.Set("embed.realsize_v", QX_TAny(QX_TString::Format("%f", realSizeV)));
    parameters.Set("embed.realsize_h", QX_TAny(QX_TString::Format("%f", realSizeH)));
  }
  result.SetParameterDict(parameters);
  // The scheme is what IOB_GetFileInfo and IOB_EmbeddedRegionOfURL test, and what sends a further
  // call of this function down the nested branch.
  result.SetScheme(QX_TString("embed"));
  return result;
}

// Passes on the low word of the tag's length, as IOB_MakeEmbedURL takes a 32-bit length.
QX_TURL IOB_MakeEmbedURLFromTag(const QX_TURL& url, const IOB_TTag& tag) {
  return IOB_MakeEmbedURL(url, tag.LengthLow(), tag.PositionLow(), tag.PositionHigh());
}

// The reverse of IOB_MakeEmbedURLFromTag. The tag is newly made and no pointer to it is kept here,
// so it passes to the caller. A URL of another scheme raises.
IOB_TTag* IOB_EmbeddedRegionOfURL(const QX_TURL& url) {
  if (url.GetScheme() != "embed") IOB_RAISE(IOB_ENotEmbeddedFile, "Invalid protocol in url %s", url.GetText());
  return new IOB_TTag(static_cast<QX_TUInt32>(IOB_EmbedParameter(url, kPositionLow)),
                      static_cast<QX_TUInt32>(IOB_EmbedParameter(url, kPositionHigh)),
                      static_cast<QX_TUInt32>(IOB_EmbedParameter(url, kLength)), 0);
}

// Carries over host and path but no parameters, so the position and length of an embedded region
// are gone and the URL names the whole container.
QX_TURL IOB_MakeFileURL(const QX_TURL& url) {
  QX_TURL file;
  file.SetScheme(QX_TString("file"));
  file.SetHost(url.GetHost());
  file.SetPath(url.GetPath());
  return file;
}

namespace {

QX_TFileInfo FileInfoOf(const QX_TURL& file, const QX_TURL& asked) {
  try {
    return QX_TFileInfo(file, 1);
  } catch (const QX_ECouldNotGetFileInfo&) {
    // Raised anew so that the message names the URL the caller asked for, which for an embedded
    // file differs from the file URL that was tried. Other exceptions pass through unchanged.
    IOB_RAISE(QX_ECouldNotGetFileInfo, "Could not get file info for %s", asked.GetText());
  }
}

}  // namespace

// For an embed URL the information is that of the container file with the size replaced by the
// region's. A stated length is taken as it is, without comparing it with the container's size.
QX_TFileInfo IOB_GetFileInfo(const QX_TURL& url) {
  if (url.GetScheme() == "embed") {
    QX_TFileInfo info = FileInfoOf(IOB_MakeFileURL(url), url);
    const QX_TUInt32 length = static_cast<QX_TUInt32>(IOB_EmbedParameter(url, kLength));
    if (length != 0) {
      info.SetSize(length);
    } else if (IOB_EmbedParameter(url, kPositionHigh) != 0) {
      info.SetSize(0);
    } else {
      // The rest of the container after the region's start; a start past the end leaves
      // nothing (never a negative size).
      const QX_TDouble rest = info.GetSize() - static_cast<QX_TUInt32>(IOB_EmbedParameter(url, kPositionLow));
      info.SetSize(rest > 0 ? rest : 0);
    }
    return info;
  }
  if (url.GetScheme() == "file") return FileInfoOf(url, url);
  IOB_RAISE(IOB_EUnsupportedProtocol, "Invalid protocol for url %s", url.GetText());
}

bool IOB_GetURLPassword(const QX_TURL& url, QX_TString& password) {
  // Read into a local first, so password keeps its old value when the URL has none.
  QX_TString value;
  if (!url.FindParameter(QX_TString("password"), value)) return false;
  password = value;
  return true;
}
