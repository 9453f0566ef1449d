// The barcode symbologies: one object per symbology of the host's barcode plug-in, registered
// under its display and lookup names, each normalising the parameters of its barcodes and
// choosing the fields of their XMP items.
#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "aiodl/aiodl_barcode.h"

// Values.

BarcodeValue BarcodeValue::Integer(int32_t v) {
  BarcodeValue out;
  out.kind_ = kInteger;
  out.i_ = v;
  return out;
}
BarcodeValue BarcodeValue::Real(double v) {
  BarcodeValue out;
  out.kind_ = kReal;
  out.r_ = v;
  return out;
}
BarcodeValue BarcodeValue::Text(std::string v) {
  BarcodeValue out;
  out.kind_ = kText;
  out.s_ = std::move(v);
  return out;
}

// Gives 0 for a text and for an empty value; a text holding a number has to go through NumericForm
// first.
double BarcodeValue::Number() const {
  if (kind_ == kReal) return r_;
  if (kind_ == kInteger) return double(i_);
  return 0;
}

// Only a text changes, into a real: "2.5 mm" becomes 2.5, and a text with no leading number
// becomes 0. Integers, reals and empty values come back as they are.
BarcodeValue BarcodeValue::NumericForm() const { return kind_ == kText ? Real(BarcodeParseReal(s_)) : *this; }

bool BarcodeValue::operator==(const BarcodeValue& o) const {
  // Kinds are not converted, so integer 1 and real 1 differ, while two empty values are equal.
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case kInteger:
      return i_ == o.i_;
    case kReal:
      return r_ == o.r_;
    case kText:
      return s_ == o.s_;
    default:
      return true;
  }
}

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

// The length of the leading decimal number of the text (strtod alone would also take hexadecimal
// numbers, "inf" and "nan").
size_t DecimalPrefix(const std::string& t, bool fraction) {
  // i is the length accepted so far, and digits counts the digits on both sides of the point. For
  // "-.5e3x" the result is 5: the sign, the point, the 5 and the two characters of the exponent.
  size_t i = 0, digits = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  while (i < t.size() && Digit(t[i])) ++i, ++digits;
  if (fraction && i < t.size() && t[i] == '.') {
    size_t j = i + 1;
    while (j < t.size() && Digit(t[j])) ++j, ++digits;
    // The point is taken when a digit stands on either side: "12." has length 3, while "." alone
    // ends with 0.
    if (digits) i = j;
  }
  if (!digits) return 0;
  if (fraction && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    // j looks ahead, and i moves only when the exponent has a digit; of "1e+" just the "1" counts.
    size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    if (j < t.size() && Digit(t[j])) {
      while (j < t.size() && Digit(t[j])) ++j;
      i = j;
    }
  }
  return i;
}

// The bounds are tested before the conversion, because converting a NaN or a double outside the
// range of int32_t is undefined in C++.
int32_t Saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(v);  // toward zero
}

}  // namespace

double BarcodeParseReal(const std::string& text) {
  const size_t n = DecimalPrefix(text, true);
  if (!n) return 0;
  const double v = std::strtod(text.substr(0, n).c_str(), nullptr);
  // strtod gives infinity for a number such as "1e999"; the largest finite double of the same sign
  // is returned for it, so that the result stays finite.
  if (std::isinf(v)) return v > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
  return v;
}

// Takes an optional sign and the digits after it, so "12.7" gives 12 and "1e3" gives 1. Numbers
// beyond 32 bits end at the nearest limit, and a text without a leading number gives 0.
int32_t BarcodeParseInteger(const std::string& text) {
  const size_t n = DecimalPrefix(text, false);
  if (!n) return 0;
  const long long v = std::strtoll(text.substr(0, n).c_str(), nullptr, 10);  // saturates itself
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// The half is added before Saturate cuts toward zero: 299.7 becomes 300.2 and then 300. Texts are
// parsed first, so "299.7" gives the same.
int32_t BarcodeRound(const BarcodeValue& value) { return Saturate(value.NumericForm().Number() + 0.5); }

// Reads a bar pattern as a code number: each step doubles the value so far, then adds 1 for '0' or
// 2 for '1'. The pattern "101" runs through 2, 5 and 12 and gives "12".
std::string BarcodePharmaCode(const std::string& text) {
  if (text.empty()) return "0";
  // A text with a character after '1' is not a bar pattern: it is the code itself.
  for (unsigned char c : text)
    if (c >= 0x32 && c <= 0x7F) return text;
  // Thirty bars give at most 2^31 - 2; a longer pattern has no 32-bit value.
  if (text.size() > 30) return "0";
  int64_t v = 0;
  for (char c : text) v = 2 * v + (c == '0' ? 1 : 2);
  return std::to_string(v);
}

// The table.

namespace {

// One pair of names for a symbology; an object may have several entries. The table does not own
// the object.
struct Entry {
  const BarCodeObj* object;
  std::string display, lookup;
};
std::vector<Entry>& Table();

// Reads an option, adding it empty when absent.
BarcodeValue& At(BarcodeParams& m, const char* name) { return m[name]; }

// An absent option stays empty instead of becoming 0, so that it can still be told from a given
// one.
void ToNumeric(BarcodeParams& m, const char* name) {
  BarcodeValue& v = At(m, name);
  if (v.Given()) v = v.NumericForm();
}
void ToRounded(BarcodeParams& m, const char* name) {
  BarcodeValue& v = At(m, name);
  if (v.Given()) v = BarcodeValue::Integer(BarcodeRound(v));
}
// Copies even an empty value, which the XMP handler then writes as 0; CopyGiven leaves such a
// field out.
void Copy(BarcodeParams& options, BarcodeParams& record, const char* name) { record[name] = At(options, name); }
void CopyGiven(BarcodeParams& options, BarcodeParams& record, const char* name) {
  const BarcodeValue& v = At(options, name);
  if (v.Given()) record[name] = v;
}
// An extras value into the options: as it is, or in its numeric form.
void FromExtras(BarcodeParams& options, BarcodeParams& extras, const char* name, bool numeric) {
  // The option is overwritten, not only filled in, since KestrinReadParameters has put the same
  // value there in its original form.
  const BarcodeValue& v = At(extras, name);
  if (v.Given()) options[name] = numeric ? v.NumericForm() : v;
}

// The two families of linear symbologies.
class StdObj : public BarCodeObj {
 public:
  void PrepareOptions(BarcodeParams& options, BarcodeParams& extras) const override {
    // This family is sized by Magnification, where BarCodeOtherObj works with Narrow and Ratio.
    for (const char* n : {"BarWidthReduction", "DeviceCompensation", "Magnification", "YSize"}) ToNumeric(options, n);
    ToRounded(options, "Resolution");
    // Each override passes the call up to the base, which stores the class; without it FillRecord
    // would fall back on the type text as it was read.
    BarCodeObj::PrepareOptions(options, extras);
  }
  void FillRecord(BarcodeParams& options, BarcodeParams& record) const override {
    BarCodeObj::FillRecord(options, record);
    Copy(options, record, "BarWidthReduction");
    // Left out of the item when not given, unlike the fields around it.
    CopyGiven(options, record, "DeviceCompensation");
    Copy(options, record, "Magnification");
    Copy(options, record, "Resolution");
  }
};

class BarCodeOtherObj : public BarCodeObj {
 public:
  void PrepareOptions(BarcodeParams& options, BarcodeParams& extras) const override {
    for (const char* n : {"BarWidthReduction", "DeviceCompensation", "Narrow", "Ratio", "YSize"}) ToNumeric(options, n);
    ToRounded(options, "Resolution");
    BarCodeObj::PrepareOptions(options, extras);
  }
  void FillRecord(BarcodeParams& options, BarcodeParams& record) const override {
    BarCodeObj::FillRecord(options, record);
    Copy(options, record, "BarWidthReduction");
    CopyGiven(options, record, "DeviceCompensation");
    for (const char* n : {"Narrow", "Ratio", "Resolution"}) Copy(options, record, n);
  }
};

// The two-dimensional symbologies.
class datamatrix : public BarCodeObj {
 public:
  const char* GetId() const override { return "datamatrix"; }
  void PrepareOptions(BarcodeParams& options, BarcodeParams& extras) const override {
    BarcodeValue& symbol = At(options, "SymbolType");
    if (symbol.Given()) {
      // The option is brought to the spaced form of the size name: real 4 and the text "18_by_18"
      // both become "18 by 18". A size that is not in the table empties the option, which keeps it
      // out of the annotation.
      const std::string name = DataMatrixSizeName(symbol);
      symbol = name.empty() ? BarcodeValue() : BarcodeValue::Text(name);
    }
    for (const char* n : {"BarWidthReduction", "DeviceCompensation", "Narrow"}) ToNumeric(options, n);
    // The two totals are not among the known names, so they arrive in the extras; here they are
    // made numeric in the options.
    FromExtras(options, extras, "TotalWidth", true);
    FromExtras(options, extras, "TotalHeight", true);
    BarCodeObj::PrepareOptions(options, extras);
  }
  void FillRecord(BarcodeParams& options, BarcodeParams& record) const override {
    BarCodeObj::FillRecord(options, record);
    // The item uses underscores where the annotation uses spaces: "18 by 18" is written as
    // "18_by_18". The work is done on a copy, so the option keeps its form.
    std::string name = DataMatrixSizeName(At(options, "SymbolType"));
    for (char& c : name)
      if (c == ' ') c = '_';
    record["SymbolType"] = BarcodeValue::Text(name);
    Copy(options, record, "Narrow");
  }
};
class GS1Datamatrix : public datamatrix {
 public:
  const char* GetId() const override { return "GS1Datamatrix"; }
};

class QR : public BarCodeObj {
 public:
  const char* GetId() const override { return "QR"; }
  void PrepareOptions(BarcodeParams& options, BarcodeParams& extras) const override {
    ToNumeric(options, "BarWidthReduction");
    ToNumeric(options, "DeviceCompensation");
    BarCodeObj::PrepareOptions(options, extras);
  }
  void FillRecord(BarcodeParams& options, BarcodeParams& record) const override {
    BarCodeObj::FillRecord(options, record);
    Copy(options, record, "BarWidthReduction");
    Copy(options, record, "DeviceCompensation");
  }
};
class MicroQR : public QR {
 public:
  const char* GetId() const override { return "MicroQR"; }
};

class pdf417 : public BarCodeObj {
 public:
  const char* GetId() const override { return "pdf417"; }
  void PrepareOptions(BarcodeParams& options, BarcodeParams& extras) const override {
    for (const char* n : {"BarWidthReduction", "DeviceCompensation", "Narrow", "YSize"}) ToNumeric(options, n);
    ToRounded(options, "Resolution");
    BarCodeObj::PrepareOptions(options, extras);
  }
  void FillRecord(BarcodeParams& options, BarcodeParams& record) const override {
    BarCodeObj::FillRecord(options, record);
    Copy(options, record, "BarWidthReduction");
    CopyGiven(options, record, "DeviceCompensation");
    Copy(options, record, "Narrow");
    Copy(options, record, "Resolution");
  }
};
class micropdf417 : public pdf417 {
 public:
  const char* GetId() const override { return "micropdf417"; }
};

class rcc9 : public BarCodeObj {
 public:
  const char* GetId() const override { return "rcc9"; }
  void FillRecord(BarcodeParams& options, BarcodeParams& record) const override {
    BarCodeObj::FillRecord(options, record);
    // Fixed, whatever the options hold, and in the underscore form that datamatrix writes.
    record["SymbolType"] = BarcodeValue::Text("18_by_18");
    Copy(options, record, "Narrow");
  }
};

// EAN-8, EAN-13 and ITF-14 keep the light-margin indicator of the extras.
void KeepLightMargin(BarcodeParams& options, BarcodeParams& extras) {
  FromExtras(options, extras, "LightMarginIndicator", false);
}

// Below the standard family.
class EAN8 : public StdObj {
 public:
  const char* GetId() const override { return "ean8m"; }
  void PrepareOptions(BarcodeParams& options, BarcodeParams& extras) const override {
    KeepLightMargin(options, extras);
    StdObj::PrepareOptions(options, extras);
  }
};
class EAN13 : public StdObj {
 public:
  const char* GetId() const override { return "ean13lm"; }
  void PrepareOptions(BarcodeParams& options, BarcodeParams& extras) const override {
    KeepLightMargin(options, extras);
    StdObj::PrepareOptions(options, extras);
  }
};

class itf_14 : public StdObj {
 public:
  const char* GetId() const override { return "itf_14"; }
  void PrepareOptions(BarcodeParams& options, BarcodeParams& extras) const override {
    KeepLightMargin(options, extras);
    FromExtras(options, extras, "SMax", true);
    FromExtras(options, extras, "SMin", true);
    // Must come before the height is worked out: it turns Magnification and YSize into numbers,
    // and Number() gives 0 for a text.
    StdObj::PrepareOptions(options, extras);
    // Without both values there is no height to compute, and TotalHeight keeps what was read, if
    // anything.
    if (!At(options, "Magnification").Given() || !At(options, "YSize").Given()) return;
    // Millimetres: the bars, the text band of the (at most full) magnification, and the bearer
    // bars or the white box.
    const double magnification = std::fmin(options["Magnification"].Number(), 1.0);
    // With magnification 1 and YSize 32, the text band is (0.225 + 0.0425) * 25.4 = 6.7945, which
    // makes 38.7945. Without a white box 4.826 is added, giving 43.6205; with a white box of 2
    // above and 2 below, 13.652 is added, giving 52.4465.
    double height = options["YSize"].Number() + (magnification * 0.225 + 0.0425) * 25.4;
    if (At(options, "WhiteBox").Number() != 0)
      height += 9.652 + At(options, "WhiteBoxBottom").Number() + At(options, "WhiteBoxTop").Number();
    else
      height += 4.826;
    // Goes to the annotation only, as FillRecord of this family does not copy it to the item.
    options["TotalHeight"] = BarcodeValue::Real(height);
  }
};

class itf_16 : public StdObj {
 public:
  const char* GetId() const override { return "itf_16"; }
  void PrepareOptions(BarcodeParams& options, BarcodeParams& extras) const override {
    FromExtras(options, extras, "SMax", true);
    FromExtras(options, extras, "SMin", true);
    StdObj::PrepareOptions(options, extras);
  }
};

class ms7Barcode : public StdObj {
 public:
  const char* GetId() const override { return "ms7"; }
  void PrepareOptions(BarcodeParams& options, BarcodeParams& extras) const override {
    BarcodeValue& code = At(options, "Code");
    // Seven characters get a leading zero, so "1234567" becomes "01234567"; other lengths and
    // codes that are not text stay as read.
    if (code.kind() == BarcodeValue::kText && code.TextValue().size() == 7)
      code = BarcodeValue::Text("0" + code.TextValue());
    StdObj::PrepareOptions(options, extras);
  }
};

class msBarcode : public StdObj {
 public:
  const char* GetId() const override { return "ms"; }
};
class ean128Barcode : public StdObj {
 public:
  const char* GetId() const override { return "ean128"; }
};
class upca : public StdObj {
 public:
  const char* GetId() const override { return "upca"; }
};
class upce : public StdObj {
 public:
  const char* GetId() const override { return "upce"; }
};
class hibc_39 : public StdObj {
 public:
  const char* GetId() const override { return "hibc_39"; }
};
class hibc_128 : public StdObj {
 public:
  const char* GetId() const override { return "hibc_128"; }
};
class ndc_hri : public StdObj {
 public:
  const char* GetId() const override { return "ndc_hri"; }
};
class upc_scs : public StdObj {
 public:
  const char* GetId() const override { return "upc_scs"; }
};
class ean13swi : public StdObj {
 public:
  const char* GetId() const override { return "ean13swi"; }
};
class isbn : public StdObj {
 public:
  const char* GetId() const override { return "isbn"; }
};

// Below the other linear family.
class code128long : public BarCodeOtherObj {
 public:
  // DisplayNameOfId compares ids exactly and takes the first match, so each id has to differ from
  // those of the other classes, or its items would get another symbology's name.
  const char* GetId() const override { return "code128long"; }
};
class code128 : public BarCodeOtherObj {
 public:
  const char* GetId() const override { return "code128"; }
};
class code39 : public BarCodeOtherObj {
 public:
  const char* GetId() const override { return "code39"; }
};
class codabar : public BarCodeOtherObj {
 public:
  const char* GetId() const override { return "codabar"; }
};
class two_of_5 : public BarCodeOtherObj {
 public:
  const char* GetId() const override { return "two_of_5"; }
};
class itf : public BarCodeOtherObj {
 public:
  const char* GetId() const override { return "itf"; }
};
class plessey : public BarCodeOtherObj {
 public:
  const char* GetId() const override { return "plessey"; }
};
class c39ext : public BarCodeOtherObj {
 public:
  const char* GetId() const override { return "c39ext"; }
};
class c39ita : public BarCodeOtherObj {
 public:
  const char* GetId() const override { return "c39ita"; }
};
class msi : public BarCodeOtherObj {
 public:
  const char* GetId() const override { return "msi"; }
};
class pzn : public BarCodeOtherObj {
 public:
  const char* GetId() const override { return "pzn"; }
};
class pzn8 : public BarCodeOtherObj {
 public:
  const char* GetId() const override { return "pzn8"; }
};

// The pharma codes: a bar pattern given as decimal input becomes its code value.
class clf8 : public BarCodeOtherObj {
 public:
  const char* GetId() const override { return "clf8"; }
  void FillRecord(BarcodeParams& options, BarcodeParams& record) const override {
    // The base copies Code as given; the lines below may replace it, so this call has to come
    // first.
    BarCodeOtherObj::FillRecord(options, record);
    const BarcodeValue& decimal = At(options, "DecimalInput");
    const BarcodeValue& canBeDecimal = At(options, "CodeCanBeDecimal");
    // A given, non-zero CodeCanBeDecimal blocks the conversion; absent or 0 lets it happen. With
    // DecimalInput 1 and Code "101", the item gets "12" while the option, and so the annotation,
    // keeps "101".
    if (decimal.Given() && decimal.Number() != 0 && (!canBeDecimal.Given() || canBeDecimal.Number() == 0))
      record["Code"] = BarcodeValue::Text(BarcodePharmaCode(At(options, "Code").TextValue()));
  }
};
// The pharma codes of other makers (no object of its own).
class clf8subs : public clf8 {};
class laetus : public clf8subs {
 public:
  const char* GetId() const override { return "laetus"; }
};
class clf8bobst : public clf8subs {
 public:
  const char* GetId() const override { return "clf8bobst"; }
};
class clf8kurandt : public clf8subs {
 public:
  const char* GetId() const override { return "clf8kurandt"; }
};

// The GS1 DataBar family carries its composite component.
class rss14 : public BarCodeOtherObj {
 public:
  const char* GetId() const override { return "rss14"; }
  void FillRecord(BarcodeParams& options, BarcodeParams& record) const override {
    BarCodeOtherObj::FillRecord(options, record);
    // The item names the field Code2, but the value comes from CompositeComponent in the options,
    // not from an option called Code2. The classes below inherit this.
    record["Code2"] = At(options, "CompositeComponent");
  }
};
class rss14t : public rss14 {
 public:
  const char* GetId() const override { return "rss14t"; }
};
class rss14s : public rss14 {
 public:
  const char* GetId() const override { return "rss14s"; }
};
class rss14so : public rss14 {
 public:
  const char* GetId() const override { return "rss14so"; }
};
class rss14l : public rss14 {
 public:
  const char* GetId() const override { return "rss14l"; }
};
class rss14exp : public rss14 {
 public:
  const char* GetId() const override { return "rss14exp"; }
};
class rssexps : public rss14 {
 public:
  const char* GetId() const override { return "rssexps"; }
};
class gs1128 : public rss14 {
 public:
  const char* GetId() const override { return "gs1128"; }
};
class USCouponInterim : public rss14 {
 public:
  const char* GetId() const override { return "USCouponInterim"; }
};

// The other symbologies of the root's rules.
class asir3 : public BarCodeObj {
 public:
  const char* GetId() const override { return "asir3"; }
};
class PlimsaPlateID : public BarCodeObj {
 public:
  const char* GetId() const override { return "PlimsaPlateID"; }
};
class sectionblock : public BarCodeObj {
 public:
  const char* GetId() const override { return "sectionblock"; }
};
class wst : public BarCodeObj {
 public:
  const char* GetId() const override { return "wst"; }
};

// The objects of the process, registered in the order their names are searched.
struct Symbologies {
  datamatrix dataMatrix;
  GS1Datamatrix gs1DataMatrix;
  EAN8 ean8;
  EAN13 ean13;
  itf_14 itf14;
  itf_16 itf16;
  msBarcode ms;
  ms7Barcode ms7;
  ean128Barcode ean128;
  upca upcA;
  upce upcE;
  code128long code128Long;
  code128 code128Short;
  code39 code39Plain;
  hibc_39 hibc39;
  hibc_128 hibc128;
  codabar codaBar;
  two_of_5 twoOf5;
  itf itfPlain;
  plessey plesseyCode;
  ndc_hri ndcHri;
  upc_scs upcScs;
  asir3 asir;
  pdf417 pdf;
  micropdf417 microPdf;
  QR qr;
  MicroQR microQr;
  rcc9 lehner;
  PlimsaPlateID plimsa;
  sectionblock sectionBlock;
  wst wstItf;
  c39ext c39Extended;
  c39ita c39Italy;
  ean13swi ean13Swiss;
  isbn isbnCode;
  clf8 clf;
  laetus laetusCode;
  clf8bobst bobst;
  clf8kurandt kurandt;
  msi msiCode;
  pzn pznCode;
  pzn8 pzn8Code;
  rss14 rss;
  rss14t rssT;
  rss14s rssS;
  rss14so rssSO;
  rss14l rssL;
  rss14exp rssExp;
  rssexps rssExpS;
  gs1128 gs1128Code;
  USCouponInterim coupon;

  // Puts the addresses of the members in the table, so the struct must neither move nor be
  // destroyed while names are looked up; Registered keeps it static for that.
  void Register() {
    RegisterSymbology(&dataMatrix, "DATAMATRIX", "DATAMATRIX");
    // The GS1 object is a DataMatrix object first, so it is found under those names before its own.
    RegisterSymbology(&gs1DataMatrix, "DATAMATRIX", "DATAMATRIX");
    // Found by this name, the object still reports "DATAMATRIX" as the type of its item, because
    // DisplayNameOfId stops at the first entry with its id.
    RegisterSymbology(&gs1DataMatrix, "GS1 Data Matrix", "GS1_DATAMATRIX");
    // Each row holds the object, then its display name, then its lookup name. Where two entries
    // share a name, the earlier one wins.
    const std::pair<const BarCodeObj*, std::pair<const char*, const char*>> rest[] = {
        {&ean8, {"EAN 8", "EAN-8"}},
        {&ean13, {"EAN 13", "EAN-13"}},
        {&itf14, {"ITF-14", "ITF-14"}},
        {&itf16, {"ITF-16", "ITF-16"}},
        {&ms, {"Mark's & Spencer", "MARKS_AND_SPENCER"}},
        {&ms7, {"M+S 7", "MS_7"}},
        {&ean128, {"EAN 128", "EAN-128"}},
        {&upcA, {"UPC-A", "UPC-A"}},
        {&upcE, {"UPC-E", "UPC-E"}},
        {&code128Long, {"CODE 128 (long)", "CODE-128-LONG"}},
        {&code128Short, {"CODE 128", "CODE-128"}},
        {&code39Plain, {"CODE 39", "CODE-39"}},
        {&hibc39, {"HIBC 39", "HIBC-39"}},
        {&hibc128, {"HIBC 128", "HIBC-128"}},
        {&codaBar, {"CODABAR", "CODABAR"}},
        {&twoOf5, {"2 of 5", "2_OF_5"}},
        {&itfPlain, {"Int. 2 of 5", "INT_2_of_5"}},
        {&plesseyCode, {"PLESSEY", "PLESSEY"}},
        {&ndcHri, {"NDC/HRI", "NDC_HRI"}},
        {&upcScs, {"UPC-SCS", "UPC-SCS"}},
        {&asir, {"ASIR Code", "ASIR3"}},
        {&pdf, {"PDF417", "PDF417"}},
        {&microPdf, {"MicroPDF417", "MicroPDF417"}},
        {&qr, {"QR", "QR"}},
        {&microQr, {"MicroQR", "MicroQR"}},
        {&lehner, {"RCC9 (LEHNER)", "RCC9"}},
        {&plimsa, {"PlimsaPlateID", "PlimsaPlateID"}},
        {&sectionBlock, {"SECTIONBLOCK", "SECTIONBLOCK"}},
        {&wstItf, {"WST ITF", "wst"}},
        {&c39Extended, {"CODE 39 Extended", "CODE39_EXTENDED"}},
        {&c39Italy, {"Paraf Italy", "PARAF_ITALY"}},
        {&ean13Swiss, {"EAN 13 SWISS", "EAN 13 SWISS"}},
        {&isbnCode, {"ISBN", "ISBN"}},
        {&clf, {"CLF-8", "CLF-8"}},
        {&laetusCode, {"Laetus Pharma Code", "LAETUS_PHARMA"}},
        {&bobst, {"Bobst", "Bobst"}},
        {&kurandt, {"Kurandt", "Kurandt"}},
        {&msiCode, {"MSI", "MSI"}},
        {&pznCode, {"PZN", "PZN"}},
        {&pzn8Code, {"PZN8", "PZN8"}},
        {&rss, {"GS1 DataBar Omnidirectional", "GS1_DATABAR-14"}},
        {&rssT, {"GS1 DataBar Truncated", "GS1_DATABAR-14_TRUNCATED"}},
        {&rssS, {"GS1 DataBar Stacked", "GS1_DATABAR-14_STACKED"}},
        {&rssSO, {"GS1 DataBar Stacked Omnidirectional", "GS1_DATABAR-14_STACKED_OMNI"}},
        {&rssL, {"GS1 DataBar Limited", "GS1_DATABAR_LIMITED"}},
        {&rssExp, {"GS1 DataBar Expanded", "GS1_DATABAR-EXPANDED"}},
        {&rssExpS, {"GS1 DataBar Expanded Stacked", "GS1_DATABAR-EXPANDED_STACKED"}},
        {&gs1128Code, {"GS1 128", "GS1_128"}},
        {&coupon, {"GS1 U.S. Coupon Interim", "GS1_US_Coupon_Interim"}},
    };
    for (const auto& [object, names] : rest) RegisterSymbology(object, names.first, names.second);
  }
};

// Kept inside a function so that the table exists as soon as RegisterSymbology first needs it,
// whatever the order in which static objects are built.
std::vector<Entry>& Table() {
  static std::vector<Entry> table;
  return table;
}

// Made and registered on first use; alive until the process ends.
const std::vector<Entry>& Registered() {
  static Symbologies symbologies;
  // A static initialiser runs once, so the names are entered a single time. Register reaches the
  // table through Table(); calling Registered from there would enter this initialiser again while
  // it is still running.
  static const bool registered = (symbologies.Register(), true);
  (void)registered;
  return Table();
}

// The ECC 200 symbol sizes, with "Best Fit".
struct SymbolSize {
  const char* name;
  int32_t number;
};
// The squares take 0 to 23 and the rectangles 24 to 29, while "Best Fit" is -1. DataMatrixSizeName
// compares a size given as a real with these numbers.
constexpr SymbolSize kSymbolSizes[] = {
    {"Best Fit", -1},   {"10 by 10", 0},  {"12 by 12", 1},  {"14 by 14", 2},    {"16 by 16", 3},    {"18 by 18", 4},
    {"20 by 20", 5},    {"22 by 22", 6},  {"24 by 24", 7},  {"26 by 26", 8},    {"32 by 32", 9},    {"36 by 36", 10},
    {"40 by 40", 11},   {"44 by 44", 12}, {"48 by 48", 13}, {"52 by 52", 14},   {"64 by 64", 15},   {"72 by 72", 16},
    {"80 by 80", 17},   {"88 by 88", 18}, {"96 by 96", 19}, {"104 by 104", 20}, {"120 by 120", 21}, {"132 by 132", 22},
    {"144 by 144", 23}, {"8 by 18", 24},  {"8 by 32", 25},  {"12 by 26", 26},   {"12 by 36", 27},   {"16 by 36", 28},
    {"16 by 48", 29},
};

}  // namespace

// Stores the class that FillRecord later turns into the display name, so it has to run before
// FillRecord on the same options. A barcode given as "EAN-13" gets the class "ean13lm".
void BarCodeObj::PrepareOptions(BarcodeParams& options, BarcodeParams&) const {
  options["class"] = BarcodeValue::Text(GetId());
  const BarcodeValue& link = At(options, "JobSetupLink");
  // JobSetupLink is kept and also repeated in numeric form under overrule; when it is absent, no
  // overrule entry is made.
  if (link.Given()) options["overrule"] = link.NumericForm();
}

// The type of the item is the display name of the class, not the text that was read: "EAN-13"
// leads to "ean13lm" and from there to "EAN 13". Only when the class is missing or unknown does
// the read text go in.
void BarCodeObj::FillRecord(BarcodeParams& options, BarcodeParams& record) const {
  const BarcodeValue& cls = At(options, "class");
  const char* display = cls.kind() == BarcodeValue::kText ? DisplayNameOfId(cls.TextValue()) : nullptr;
  if (display)
    record["Type"] = BarcodeValue::Text(display);
  else
    record["Type"] = At(options, "Type");
  CopyGiven(options, record, "Code");
}

// A missing lookup name falls back on the display name; a null object or display name is ignored.
// The names are copied but the object is not, so it must outlive the table.
void RegisterSymbology(const BarCodeObj* object, const char* displayName, const char* lookupName) {
  if (!object || !displayName) return;
  Table().push_back({object, displayName, lookupName ? lookupName : displayName});
}

const BarCodeObj* FindSymbology(const std::string& name) {
  const std::vector<Entry>& table = Registered();
  // All lookup names are tried before the first display name, so a lookup name wins over the
  // display name of an earlier entry. Null means that neither matched, and KestrinConvertArt then
  // leaves the record empty.
  for (const Entry& e : table)
    if (strcasecmp(e.lookup.c_str(), name.c_str()) == 0) return e.object;
  for (const Entry& e : table)
    if (strcasecmp(e.display.c_str(), name.c_str()) == 0) return e.object;
  return nullptr;
}

// The pointer leads into the table, and a later RegisterSymbology call may move the entries, so
// callers have to copy the name at once, as FillRecord does.
const char* DisplayNameOfId(const std::string& id) {
  for (const Entry& e : Registered())
    if (id == e.object->GetId()) return e.display.c_str();
  return nullptr;
}

std::string DataMatrixSizeName(const BarcodeValue& value) {
  if (value.kind() == BarcodeValue::kReal) {
    // Rounded to the nearest whole number before the comparison: 4.2 finds 4, "18 by 18", and -1
    // stays -1, "Best Fit".
    const double r = std::floor(value.RealValue() + 0.5);
    for (const SymbolSize& s : kSymbolSizes)
      if (r == double(s.number)) return s.name;
    return {};
  }
  if (value.kind() != BarcodeValue::kText) return {};
  // A copy is changed so that "18_by_18" and "18 by 18" compare alike. The size test below is
  // needed because strcasecmp stops at a zero byte: a text with more characters after one would
  // otherwise match.
  std::string text = value.TextValue();
  for (char& c : text)
    if (c == '_') c = ' ';
  // The names differ beyond case, so the first match in name order is the only one.
  for (const SymbolSize& s : kSymbolSizes)
    if (strcasecmp(s.name, text.c_str()) == 0 && std::string(s.name).size() == text.size()) return s.name;
  return {};
}
