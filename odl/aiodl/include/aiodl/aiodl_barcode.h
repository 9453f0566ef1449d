// Barcodes of the host's barcode plug-in: their parameters as typed values, the symbologies
// that normalise them (one object per symbology, in a process-wide table), and the module on
// "QD ODLPAI Notifier Suite" that annotates barcode art with a "VornPNQuor" "bar code"
// annotation and lists every barcode of the job in its XMP packet.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "aiodl/aiodl_exportsuites.h"
#include "jobmeta/xmp_jobmeta.h"

class ZRW_AIPlugin;

// A barcode parameter: empty (not given), a 32-bit integer, a real or a text.
class BarcodeValue {
 public:
  enum Kind { kEmpty, kInteger, kReal, kText };
  BarcodeValue() = default;
  static BarcodeValue Integer(int32_t v);
  static BarcodeValue Real(double v);
  static BarcodeValue Text(std::string v);

  Kind kind() const { return kind_; }
  bool Given() const { return kind_ != kEmpty; }
  int32_t IntegerValue() const { return i_; }
  double RealValue() const { return r_; }
  // A real unchanged, an integer as a real, anything else 0.
  double Number() const;
  // The held text, otherwise the empty text.
  const std::string& TextValue() const { return s_; }
  // A text parsed as a decimal real (its leading number, 0 when none); any other value as it is.
  BarcodeValue NumericForm() const;
  bool operator==(const BarcodeValue& o) const;

 private:
  Kind kind_ = kEmpty;
  int32_t i_ = 0;
  double r_ = 0;
  std::string s_;
};

// Parameters by name, in byte-wise name order; reading an absent name adds it empty.
using BarcodeParams = std::map<std::string, BarcodeValue>;

// The leading decimal real of a text ([sign] digits [. digits] [exponent]); 0 when none. Values
// beyond the range of a double saturate.
double BarcodeParseReal(const std::string& text);
// The leading decimal integer of a text, saturated to 32 bits; 0 when none.
int32_t BarcodeParseInteger(const std::string& text);
// The number of the value's numeric form plus 0.5, truncated toward zero and held in 32 bits.
int32_t BarcodeRound(const BarcodeValue& value);
// The Laetus pharmacode value of a bar pattern ('0' narrow, other bytes up to '1' wide): "0" for
// an empty text or one longer than 30 characters, the text itself when a byte sorts after '1'.
std::string BarcodePharmaCode(const std::string& text);

// One symbology: its id, the normalisation of the options written into the annotation, and the
// fields of its XMP item.
class BarCodeObj {
 public:
  virtual ~BarCodeObj() = default;
  virtual const char* GetId() const = 0;
  virtual void PrepareOptions(BarcodeParams& options, BarcodeParams& extras) const;
  virtual void FillRecord(BarcodeParams& options, BarcodeParams& record) const;
};

// Appends an entry to the symbology table (the lookup name is the display name when none).
void RegisterSymbology(const BarCodeObj* object, const char* displayName, const char* lookupName);
// The object of the first entry whose lookup name, failing that whose display name, equals the
// name ignoring ASCII case; none when none does.
const BarCodeObj* FindSymbology(const std::string& name);
// The display name of the first entry whose object has the id; none when none has.
const char* DisplayNameOfId(const std::string& id);
// The DataMatrix symbol size named by the value (a real by its rounded number, a text by its
// name with "_" read as a space, ignoring case): the canonical name, empty when none.
std::string DataMatrixSizeName(const BarcodeValue& value);

// The barcode module.
void KestrinStart(ZRW_AIPlugin* plugin);
void KestrinStop();
void KestrinArtHandler(void* userData, ODLPAI_HandlerMessage* message);
void KestrinXMPHandler(void* userData, ODLPAI_HandlerMessage* message);
// Converts one barcode art object: the annotation into the group annotation holder, the
// symbology's fields into the record.
void KestrinConvertArt(AIArtHandle art, ODLPAI_DictHolder* groupDict, ODLPAI_DICT_Suite* dictSuite,
                       BarcodeParams& record);
// Reads the "VUD_KESTRIN_" entries of a host dictionary into the options and extras maps.
void KestrinReadParameters(AIDictionaryRef dictionary, BarcodeParams& options, BarcodeParams& extras);
// Decodes one entry value by its kind letter; false for a value the module ignores.
bool KestrinDecodeValue(const char* text, BarcodeValue& value);
// What the start notifier does when an export starts: the barcodes of the last export go.
void KestrinExportStarted();
// The barcode records of the current export, in the order the art was met.
const std::vector<BarcodeParams>& KestrinRecords();
// The two namespaces of the XMP barcode list.
std::string KestrinListNamespace();
std::string KestrinItemNamespace();
// The list's array "barcodes", which the job metadata's tarnode reader reads back.
inline constexpr const char* kKestrinListArray = kXMPBarcodeListArray;
