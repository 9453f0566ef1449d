// CCITT fax data (/CCITTFaxDecode, /CCF) decoded by the import's own fax decoder into colour
// transitions, and the transitions into packed rows, as a qpdf stream filter.
#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFStreamFilter.hh>

#include "odl/decoders.h"
#include "pdflib/pdflib_start.h"
#include "pdfl_internal.h"

namespace {
// The controller of this thread's decoders (the running import's).
thread_local odl::Control* tDecodeControl = nullptr;
}  // namespace

// The previous controller is returned so that a caller can put it back after a nested import.
// FaxPipeline asks for the controller when it decodes, in finish(), so it has to be set on the
// thread that finishes the stream.
odl::Control* PDFLIB_SetDecodeControl(odl::Control* control) {
  odl::Control* previous = tDecodeControl;
  tDecodeControl = control;
  return previous;
}

odl::Control* PDFLIB_DecodeControl() { return tDecodeControl; }

namespace pdfl {
namespace {

// These values hold for keys that the stream's parameters leave out, and for a stream without
// parameters.
struct FaxParms {
  int k = 0;
  long columns = 1728;
  long rows = 0;
  bool endOfLine = false, byteAlign = false, blackIs1 = false;
};

// Collects the coded bytes (within the decode limit) and decodes them at the end.
class FaxPipeline : public Pipeline {
 public:
  FaxPipeline(Pipeline* next, const FaxParms& parms) : Pipeline("pdfl CCITT fax", next), parms_(parms) {}
  void write(unsigned char const* data, size_t len) override {
    // Compared by subtraction, because adding len to the size already held could wrap.
    if (len > DecodeLimit() - coded_.size()) throw std::runtime_error("CCITT data beyond the decode limit");
    coded_.insert(coded_.end(), data, data + len);
  }
  void finish() override {
    // All rows must have reached the next pipeline before it is told to finish. When Decode
    // throws, that call is not made.
    Decode();
    getNext()->finish();
  }

 private:
  void Decode() {
    odl::CcittDecoder* fax = odl::CCITTD_New(parms_.k, parms_.columns, PDFLIB_DecodeControl());
    odl::TransitionsDecoder* bits = odl::TRANSD_New(PDFLIB_DecodeControl());
    // Frees whichever decoder was made on every way out, including exceptions from the next
    // pipeline's write. It stands before the null test because one decoder may exist when the
    // other does not.
    struct Free {
      odl::CcittDecoder* f;
      odl::TransitionsDecoder* b;
      ~Free() {
        if (f) odl::CCITTD_Free(f);
        if (b) odl::TRANSD_Free(b);
      }
    } free{fax, bits};
    if (!fax || !bits) throw std::runtime_error("CCITT parameters refused");
    odl::CCITTD_WriteOptRows(fax, parms_.rows);
    odl::CCITTD_SetEndOfLine(fax, parms_.endOfLine);
    odl::CCITTD_SetByteAlign(fax, parms_.byteAlign);
    // All coded bytes were collected before decoding began, so the decoder can be told at once
    // that nothing follows.
    odl::CCITTD_SetLastInput(fax, true);
    // Colour 0 (white, where each row starts) gives 1 bits unless black is 1.
    odl::TRANSD_SetStartColour1(bits, parms_.blackIs1);
    if (odl::CCITTD_IsFailed(fax)) throw std::runtime_error("CCITT parameters refused");

    std::vector<std::uint32_t> transitions(4096);
    std::vector<std::uint8_t> out(65536);
    std::size_t pos = 0, produced = 0;
    std::size_t pending = 0;  // transitions not yet taken by the bit writer
    // Four rounds in a row that neither take a byte nor give a transition end the loop, so data
    // that stops short cannot keep it turning. A round that takes bytes without giving transitions
    // still counts as progress.
    for (int idle = 0; !odl::CCITTD_IsFinished(fax) && idle < 4;) {
      const long got = odl::CCITTD_Decode(fax, coded_.data() + pos, static_cast<long>(coded_.size() - pos),
                                          transitions.data() + pending, static_cast<long>(transitions.size() - pending));
      if (got < 0) break;  // damaged data: the rows decoded so far are kept
      pos += static_cast<std::size_t>(odl::CCITTD_Consumed(fax));
      pending += static_cast<std::size_t>(got);
      idle = got == 0 && odl::CCITTD_Consumed(fax) == 0 ? idle + 1 : 0;
      produced += Pack(bits, transitions, pending, out, false);
      // The bytes counted here have already gone to the next pipeline; the throw stops the
      // decoding from going on.
      if (produced > DecodeLimit()) throw std::runtime_error("CCITT image beyond the decode limit");
    }
    // This runs after a break on damaged data too, so the transitions still pending become rows.
    odl::TRANSD_SetLastInput(bits, true);
    Pack(bits, transitions, pending, out, true);
  }

  // Hands the pending transitions to the bit writer and its bytes on; bytes written.
  std::size_t Pack(odl::TransitionsDecoder* bits, std::vector<std::uint32_t>& t, std::size_t& pending,
                   std::vector<std::uint8_t>& out, bool last) {
    std::size_t written = 0, taken = 0;
    for (int idle = 0; idle < 4 && !odl::TRANSD_IsFinished(bits);) {
      const long n = odl::TRANSD_Decode(bits, t.data() + taken, static_cast<long>(pending - taken), out.data(),
                                        static_cast<long>(out.size()));
      if (n < 0) break;
      taken += static_cast<std::size_t>(odl::TRANSD_Consumed(bits));
      if (n > 0) getNext()->write(out.data(), static_cast<std::size_t>(n));
      written += static_cast<std::size_t>(n);
      idle = n == 0 && odl::TRANSD_Consumed(bits) == 0 ? idle + 1 : 0;
      // A full buffer may mean that more bytes wait in the bit writer, so another round follows
      // even with no transitions left: 65536 bytes go round again, 300 end the call. On the last
      // call the loop runs until the writer is finished, fails or stands idle.
      if (!last && taken == pending && n < static_cast<long>(out.size())) break;
    }
    t.erase(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(taken));
    pending -= taken;
    return written;
  }

  FaxParms parms_;
  std::vector<std::uint8_t> coded_;
};

class FaxFilter : public QPDFStreamFilter {
 public:
  // False tells qpdf that the filter cannot be used with these parameters, and the data then stays
  // undecoded. Null parameters are accepted and leave the defaults.
  bool setDecodeParms(QPDFObjectHandle p) override {
    if (p.isNull()) return true;
    if (p.isArray() && p.getArrayNItems() == 1) p = p.getArrayItem(0);
    if (!p.isDictionary()) return false;
    // A missing key passes and leaves out as it was; a wrong type or a value outside low to high
    // refuses the whole set.
    auto integer = [&](const char* key, long long low, long long high, long long& out) {
      QPDFObjectHandle v = p.getKey(key);
      if (v.isNull()) return true;
      if (!v.isInteger() || v.getIntValue() < low || v.getIntValue() > high) return false;
      out = v.getIntValue();
      return true;
    };
    auto flag = [&](const char* key, bool& out) {
      QPDFObjectHandle v = p.getKey(key);
      if (v.isBool()) out = v.getBoolValue();
      return v.isNull() || v.isBool();
    };
    // The checks work on long long copies because long has 32 bits on some platforms; the ranges
    // tested make the casts back lossless.
    long long k = parms_.k, columns = parms_.columns, rows = parms_.rows;
    const bool ok = integer("/K", -1'000'000, 1'000'000, k) && integer("/Columns", 1, odl::CCITTD_MAX_COLUMNS, columns) &&
                    integer("/Rows", 0, 1 << 30, rows) && flag("/EndOfLine", parms_.endOfLine) &&
                    flag("/EncodedByteAlign", parms_.byteAlign) && flag("/BlackIs1", parms_.blackIs1);
    // Only the sign of K selects the coding scheme, so 4 becomes 1, -3 becomes -1 and 0 stays.
    parms_.k = static_cast<int>(std::clamp<long long>(k, -1, 1));
    parms_.columns = static_cast<long>(columns);
    parms_.rows = static_cast<long>(rows);
    return ok;
  }
  Pipeline* getDecodePipeline(Pipeline* next) override {
    // qpdf gets a bare pointer, so the filter has to own the pipeline for as long as the decoding
    // runs.
    pipeline_ = std::make_shared<FaxPipeline>(next, parms_);
    return pipeline_.get();
  }
  // qpdf undoes such a filter only at the specialized decode level or above, which qpdf_dl_all in
  // StreamBytes includes.
  bool isSpecializedCompression() override { return true; }

 private:
  FaxParms parms_;
  std::shared_ptr<FaxPipeline> pipeline_;
};

}  // namespace

void RegisterFilters() {
  // qpdf's filter registry is shared by the whole process, while this function is called before
  // each decoding and from several threads.
  static std::once_flag once;
  std::call_once(once, [] {
    // Each stream needs a filter of its own, since the filter keeps that stream's parameters.
    auto make = [] { return std::make_shared<FaxFilter>(); };
    QPDF::registerStreamFilter("/CCITTFaxDecode", make);
    QPDF::registerStreamFilter("/CCF", make);
  });
}

}  // namespace pdfl
