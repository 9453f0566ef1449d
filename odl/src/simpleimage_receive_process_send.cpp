// The line processes of the simple-image pipe and the pixel transport around them: receivers cut
// the incoming bytes into one line per received plane, senders pull one line from every output
// process and write the rewritten row to the next component.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "odl/simpleimage.h"

namespace {
constexpr const char* kModule = "simpleimage_receive_process_send";
// Upper limit of one padding write in Finish, so a single block of zeros serves a shortfall of
// whatever size.
constexpr uint64_t kZeroChunk = 131072;

template <typename T>
const T* As(const SimpleImageProcess_TBase* p) {
  // The result is null when the process is of another class. Classes derived from T match too, so
  // the IsSameAs of a base class needs a further test to tell its subclasses apart.
  return dynamic_cast<const T*>(p);
}
// A null on either side counts as different, so two absent sources do not compare equal.
bool Same(const SimpleImageProcess& a, const SimpleImageProcess& b) { return a && b && a->IsSameAs(b.get()); }
}  // namespace

// ---------------------------------------------------------------- processes

const uint8_t* SimpleImageProcess_TRaw::ProcessLine() {
  if (!buffer_) throw std::out_of_range("SimpleImageProcess_TRaw has no line buffer");
  // Hands out the storage of the line buffer itself, not a copy. What a reader sees is the line
  // that the receiver stored there last.
  return buffer_->bytes.data();
}

bool SimpleImageProcess_TRaw::IsSameAs(const SimpleImageProcess_TBase* other) const {
  const auto* o = As<SimpleImageProcess_TRaw>(other);
  // The plane number alone decides. Buffers are not compared, so the answer has meaning only
  // between processes that read the planes of the same image.
  return o && o->plane_ == plane_;
}

SimpleImageProcess_TConst::SimpleImageProcess_TConst(uint8_t bits, uint64_t pixels, double value)
    : SimpleImageProcess_TBase(bits, pixels), value_(value) {
  uint8_t fill;
  // Full and zero are the two values whose byte pattern is the same at every depth: all bits set
  // or all bits clear. They are therefore accepted for each value of bits.
  if (value == 1) {
    fill = 0xFF;
  } else if (value == 0) {
    fill = 0;
  } else {
    // A value in between fills whole bytes with one sample, which works for 8 bits only. For
    // example 0.5 gives 0.5 * 255 + 0.5 = 128, and values outside 0 to 1 are clamped first.
    if (bits != 8) throw std::out_of_range("BPS not supported in TConst");
    fill = static_cast<uint8_t>(static_cast<int64_t>(std::trunc(std::clamp(value, 0.0, 1.0) * 255 + 0.5)));
  }
  // A line of more than 8 bits per sample needs more bytes than pixels.
  line_.assign(std::max<uint64_t>(pixels, LineBytes()), fill);
}

bool SimpleImageProcess_TConst::IsSameAs(const SimpleImageProcess_TBase* other) const {
  const auto* o = As<SimpleImageProcess_TConst>(other);
  return o && o->value_ == value_;
}

// The base class is initialised before source_, so depth and pixel count are read from the
// parameter before it is moved away.
SimpleImageProcess_TInvert::SimpleImageProcess_TInvert(SimpleImageProcess source)
    : SimpleImageProcess_TBase(source->GetBPS(), source->GetPixelCount()), source_(std::move(source)) {
  line_.resize(LineBytes());
}

const uint8_t* SimpleImageProcess_TInvert::ProcessLine() {
  const uint8_t* in = source_->ProcessLine();
  // Complementing a byte inverts all samples packed in it, since the maximum minus v equals the
  // complement of v: the 4-bit sample 3 becomes 12. Padding bits at the end of the line flip as
  // well, and the 1-bit interleaving sender has to mask them.
  for (size_t i = 0; i < line_.size(); ++i) line_[i] = static_cast<uint8_t>(~in[i]);
  return line_.data();
}

bool SimpleImageProcess_TInvert::IsSameAs(const SimpleImageProcess_TBase* other) const {
  const auto* o = As<SimpleImageProcess_TInvert>(other);
  return o && Same(source_, o->source_);
}

SimpleImageProcess_TPreMultiply::SimpleImageProcess_TPreMultiply(SimpleImageProcess colour, SimpleImageProcess alpha)
    : SimpleImageProcess_TPreMultiply(std::move(colour), std::move(alpha), false) {}

// Shared by both directions; divide selects the table contents and the wording of the size error.
// The result has 8 bits per sample. The body reads colour_ and alpha_, because the parameters have
// been moved from by then.
SimpleImageProcess_TPreMultiply::SimpleImageProcess_TPreMultiply(SimpleImageProcess colour, SimpleImageProcess alpha,
                                                                 bool divide)
    : SimpleImageProcess_TBase(8, colour->GetPixelCount()), colour_(std::move(colour)), alpha_(std::move(alpha)) {
  if (colour_->GetBPS() != alpha_->GetBPS()) throw std::out_of_range("Different BPS for image data and alpha values");
  if (colour_->GetBPS() != 8) throw std::out_of_range("De-premultiply of non 8 bit is not supported");
  // ProcessLine walks both lines with one index, so unequal lengths would read past the end of the
  // shorter one.
  if (colour_->GetPixelCount() != alpha_->GetPixelCount())
    throw std::out_of_range(divide ? "Size difference between image data and alpha data"
                                   : "Number of pixels difference between image data and alpha data");
  // One row of 256 colours for each alpha, computed once, which leaves one lookup per pixel.
  // Multiplying alpha 128 with colour 200 stores (25600 + 128) / 256 = 100. Dividing colour 100 by
  // alpha 200 stores 25500 / 200 = 127, and alpha 0 stores 0 instead of dividing by zero.
  table_.resize(256 * 256);
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t c = 0; c < 256; ++c) {
      uint32_t v;
      if (!divide)
        v = (a * c + 128) / 256;
      else
        // Colour above alpha (which valid premultiplied data never have) saturates instead of
        // wrapping around to a dark value.
        v = a == 0 ? 0 : std::min<uint32_t>(255 * c / a, 255);
      table_[a * 256 + c] = static_cast<uint8_t>(v);
    }
  line_.resize(pixels_);
}

const uint8_t* SimpleImageProcess_TPreMultiply::ProcessLine() {
  // Each source is pulled once per output line, which keeps colour and alpha on the same row.
  const uint8_t* c = colour_->ProcessLine();
  const uint8_t* a = alpha_->ProcessLine();
  for (size_t k = 0; k < line_.size(); ++k) line_[k] = table_[size_t(a[k]) * 256 + c[k]];
  return line_.data();
}

bool SimpleImageProcess_TPreMultiply::IsSameAs(const SimpleImageProcess_TBase* other) const {
  const auto* o = As<SimpleImageProcess_TPreMultiply>(other);
  // The dividing variant derives from this class and passes the cast. It has to be excluded here,
  // since the same two sources give different output there.
  return o && !As<SimpleImageProcess_TDePreMultiply>(other) && Same(colour_, o->colour_) && Same(alpha_, o->alpha_);
}

SimpleImageProcess_TDePreMultiply::SimpleImageProcess_TDePreMultiply(SimpleImageProcess colour,
                                                                     SimpleImageProcess alpha)
    : SimpleImageProcess_TPreMultiply(std::move(colour), std::move(alpha), true) {}

bool SimpleImageProcess_TDePreMultiply::IsSameAs(const SimpleImageProcess_TBase* other) const {
  const auto* o = As<SimpleImageProcess_TDePreMultiply>(other);
  return o && Same(colour_, o->colour_) && Same(alpha_, o->alpha_);
}

SimpleImageProcess_TMax::SimpleImageProcess_TMax(SimpleImageProcess first)
    : SimpleImageProcess_TBase(first->GetBPS(), first->GetPixelCount()) {
  // Only these depths have a merge loop in ProcessLine: bitwise for 1 bit, bytewise for 8.
  if (bits_ != 1 && bits_ != 8) throw std::out_of_range("Unsupported BPS");
  line_.resize(LineBytes());
  AddSource(std::move(first));
}

// Keeps the invariant that all sources have the depth and pixel count of the first, and so fill as
// many bytes as line_. The loops in ProcessLine rely on it and do not check again. The source must
// not be null.
void SimpleImageProcess_TMax::AddSource(SimpleImageProcess source) {
  if (source->GetBPS() != bits_) throw std::out_of_range("Unequal BPS values for our sources");
  if (source->GetPixelCount() != pixels_) throw std::out_of_range("Size mismatch and it matters");
  sources_.push_back(std::move(source));
}

const uint8_t* SimpleImageProcess_TMax::ProcessLine() {
  if (sources_.empty()) throw std::out_of_range("No source added");
  const bool min = IsMin();
  // Starts from the neutral value of the operation, 255 for a minimum and 0 for a maximum, so the
  // first source passes through unchanged.
  std::fill(line_.begin(), line_.end(), static_cast<uint8_t>(min ? 255 : 0));
  for (auto& s : sources_) {
    const uint8_t* in = s->ProcessLine();
    // With 1-bit samples AND is the minimum and OR the maximum of eight pixels at a time: 1100 and
    // 1010 give 1000 for the minimum and 1110 for the maximum.
    if (bits_ == 1) {
      if (min)
        for (size_t i = 0; i < line_.size(); ++i) line_[i] &= in[i];
      else
        for (size_t i = 0; i < line_.size(); ++i) line_[i] |= in[i];
    } else if (min) {
      for (size_t i = 0; i < line_.size(); ++i) line_[i] = std::min(line_[i], in[i]);
    } else {
      for (size_t i = 0; i < line_.size(); ++i) line_[i] = std::max(line_[i], in[i]);
    }
  }
  return line_.data();
}

bool SimpleImageProcess_TMax::IsSameAs(const SimpleImageProcess_TBase* other) const {
  const auto* o = As<SimpleImageProcess_TMax>(other);
  // The minimum variant also passes the cast, hence the comparison of IsMin. Sources are compared
  // in the order they were added, so the same set in another order counts as different.
  if (!o || o->IsMin() != IsMin() || o->sources_.size() != sources_.size()) return false;
  for (size_t i = 0; i < sources_.size(); ++i)
    if (!Same(sources_[i], o->sources_[i])) return false;
  return true;
}

// Called from the constructor bodies, once source_ is set. The table gets one entry for each
// possible sample, 2 for 1 bit and 4096 for 12 bits, so a sample can index it without a range
// check. The line has one byte per pixel.
void SimpleImageProcess_TScale::SizeTable() {
  // Source depths beyond 16 bits would need tables of billions of entries.
  if (source_->GetBPS() == 0 || source_->GetBPS() > 16) throw std::out_of_range("bps not supported");
  table_.resize(size_t(1) << source_->GetBPS());
  line_.resize(pixels_);
}

SimpleImageProcess_TScale::SimpleImageProcess_TScale(double factor, bool inverted, SimpleImageProcess source)
    : SimpleImageProcess_TBase(8, source->GetPixelCount()), source_(std::move(source)) {
  SizeTable();
  const size_t L = table_.size();
  // Maps the highest sample to factor * 255. With 4 bits and factor 0.5 the step is 127.5 / 15 =
  // 8.5, so sample 10 becomes 85.
  const double s = factor * 255 / double(L - 1 == 0 ? 1 : L - 1);
  for (size_t i = 0; i < L; ++i) {
    // Inverted data are scaled by their distance from the top, so the highest sample stays 255 and
    // the others move towards it. In the same 4-bit case sample 10 is 5 steps down, 42.5 rounds to
    // 43, and the entry is 255 - 43 = 212.
    const double v = inverted ? double(L - 1 - i) * s : double(i) * s;
    const int64_t t = static_cast<int64_t>(std::trunc(v + 0.5));
    table_[i] = static_cast<uint8_t>(inverted ? 255 - t : t);  // low 8 bits kept
  }
}

SimpleImageProcess_TScale::SimpleImageProcess_TScale(const double* values, uint64_t count, SimpleImageProcess source)
    : SimpleImageProcess_TBase(8, source->GetPixelCount()), source_(std::move(source)) {
  SizeTable();
  // The values are indexed by the raw sample, so there must be exactly one for each possible
  // sample.
  if (count != table_.size()) throw std::out_of_range("Number of intensities do not match with BPS.");
  for (size_t i = 0; i < table_.size(); ++i) {
    // NaN is tested separately because clamp would let it through, and converting NaN to an
    // integer is undefined.
    const double v = std::isnan(values[i]) ? 0 : std::clamp(values[i], 0.0, 1.0);
    table_[i] = static_cast<uint8_t>(std::trunc(v * 255 + 0.5));
  }
}

const uint8_t* SimpleImageProcess_TScale::ProcessLine() {
  const uint8_t* in = source_->ProcessLine();
  const uint64_t n = pixels_;
  uint8_t* out = line_.data();
  // Samples are packed from the high bit down. At 1 bit, pixel 10 sits in byte 1 and is shifted
  // down by 5; at 2 bits, pixel 5 sits in byte 1 and is shifted down by 4.
  switch (source_->GetBPS()) {
    case 1:
      for (uint64_t k = 0; k < n; ++k) out[k] = table_[(in[k >> 3] >> (7 - (k & 7))) & 1];
      break;
    case 2:
      for (uint64_t k = 0; k < n; ++k) out[k] = table_[(in[k >> 2] >> (6 - 2 * (k & 3))) & 3];
      break;
    case 4:
      for (uint64_t k = 0; k < n; ++k) out[k] = table_[(in[k >> 1] >> ((k & 1) ? 0 : 4)) & 15];
      break;
    case 8:
      for (uint64_t k = 0; k < n; ++k) out[k] = table_[in[k]];
      break;
    case 12:
      for (uint64_t k = 0; k < n; ++k) {
        // Two 12-bit pixels share three bytes: the bytes AB CD EF hold ABC for the even pixel and
        // DEF for the odd one.
        const uint8_t* p = in + (k / 2) * 3;
        const uint32_t v = (k & 1) ? (uint32_t(p[1] & 15) << 8) | p[2] : (uint32_t(p[0]) << 4) | (p[1] >> 4);
        out[k] = table_[v];
      }
      break;
    default:
      throw std::out_of_range("bps not supported");
  }
  return out;
}

bool SimpleImageProcess_TScale::IsSameAs(const SimpleImageProcess_TBase* other) const {
  const auto* o = As<SimpleImageProcess_TScale>(other);
  // Compares the finished tables, so scales built from a factor and from a list of values are the
  // same if they map each sample alike.
  return o && o->table_ == table_ && Same(source_, o->source_);
}

// Joins two processes into one and returns it with the factor still to be applied. For basic data,
// p with 0.5 and q with 1 become a maximum over the scaled p and the plain q, with factor 1 left
// over.
std::pair<SimpleImageProcess, double> SimpleImageProcess_MergeProcessWithMinMax(SimpleImageProcess p, double x,
                                                                                SimpleImageProcess q, double a,
                                                                                int32_t dataType) {
  // A factor of zero contributes nothing, so the other process is handed back with its own factor
  // and no merge is built. If both are zero the result is q with 0.
  if (x == 0) return {std::move(q), a};
  if (a == 0) return {std::move(p), x};
  bool min;
  if (dataType == ODL_BASIC || dataType == ODL_REDUCED)
    min = false;
  else if (dataType == ODL_BASIC_INVERTED || dataType == ODL_REDUCED_INVERTED)
    min = true;
  else
    throw std::out_of_range("Unsupported data type for SimpleImageProcess_MergeProcessWithMinMax()");
  auto* merged = dynamic_cast<SimpleImageProcess_TMax*>(p.get());
  SimpleImageProcess holder;
  // A merge in the right direction is extended in place, so whoever else holds that object gets
  // the new source too. Its factor x is not applied on this path: a merge made here is returned
  // with factor 1. One in the other direction is wrapped like a plain process.
  if (!merged || merged->IsMin() != min) {
    if (x != 1) p = SimpleImageProcess(new SimpleImageProcess_TScale(x, min, p));
    holder =
        min ? SimpleImageProcess(new SimpleImageProcess_TMin(p)) : SimpleImageProcess(new SimpleImageProcess_TMax(p));
    merged = static_cast<SimpleImageProcess_TMax*>(holder.get());
  } else {
    holder = p;
  }
  // Scaling yields 8 bits per sample, and AddSource throws unless q ends up at the depth of the
  // first source.
  if (a != 1) q = SimpleImageProcess(new SimpleImageProcess_TScale(a, min, q));
  merged->AddSource(std::move(q));
  return {std::move(holder), 1.0};
}

// ---------------------------------------------------------------- senders

SimpleImageMode::SimpleImageMode(const OfferedDataMode& o, uint32_t colourPlanes)
    : rows(o.rows),
      columns(o.columns),
      bits(o.bitsPerSample),
      alpha(o.alpha),
      organisation(o.organisation),
      dataType(o.dataType) {
  // The index is copied, so the mode does not depend on the lifetime of the caller's array. That
  // array must have at least colourPlanes entries; without one the vector stays empty.
  if (o.colorIndex) colorIndex.assign(o.colorIndex, o.colorIndex + colourPlanes);
}

// The returned record points into colorIndex of this object, so it may be used only while the mode
// exists and its index is unchanged.
OfferedDataMode SimpleImageMode::Offered() const {
  OfferedDataMode o{};
  o.rows = rows;
  o.columns = columns;
  o.bitsPerSample = bits;
  o.alpha = alpha;
  o.organisation = organisation;
  o.dataType = dataType;
  o.colorIndex = colorIndex.empty() ? nullptr : colorIndex.data();
  return o;
}

SimpleImageSend_TBase::SimpleImageSend_TBase(ODL_TPipeSimpleImage* pipe, SimpleImageProcessList processes,
                                             const SimpleImageMode& mode)
    : pipe_(pipe), processes_(std::move(processes)), n_(static_cast<uint32_t>(processes_.size())), mode_(mode) {
  const uint64_t bits = mode.bits, columns = mode.columns;
  // Pixel-interleaved rows are padded to a byte once, other rows once per plane. Three 1-bit
  // planes of 10 columns take (30 + 7) / 8 = 4 bytes in the first case and 3 * 2 = 6 in the
  // second.
  rowBytes_ =
      mode.organisation == ODL_PIXEL_INTERLEAVED ? (n_ * bits * columns + 7) / 8 : n_ * ((bits * columns + 7) / 8);
  // The bytes still owed to the next component. SendBytes counts them down and Finish settles the
  // rest.
  expected_ = static_cast<int64_t>(rowBytes_ * mode.rows);
}

void SimpleImageSend_TBase::SendBytes(const uint8_t* bytes, uint64_t length) {
  ODL_TBase* next = pipe_->NextComponent();
  if (static_cast<uint64_t>(std::max<int64_t>(expected_, 0)) < length) {
    // Data beyond the declared size are cut, so the next component gets exactly what the
    // description declares.
    if (!reported_) {
      // Further surplus lines are cut without another message.
      reported_ = 1;
      pipe_->Report(kModule, 411, ODL_LEVEL_ERROR, "Wrong number of image bytes (too many)");
    }
    length = static_cast<uint64_t>(std::max<int64_t>(expected_, 0));
  }
  // The count goes down even when there is no next component, so the size checks work the same
  // without one.
  expected_ -= static_cast<int64_t>(length);
  if (length && next) next->Binary(static_cast<int64_t>(length), bytes);
}

// Ends the image after the last line. A shortfall is reported and filled with zeros first, so that
// the declared size has been delivered before EndObjectImage. A shortfall of 300000 bytes goes out
// as 131072, 131072 and 37856.
void SimpleImageSend_TBase::Finish() {
  ODL_TBase* next = pipe_->NextComponent();
  if (expected_ > 0) {
    reported_ = 1;
    pipe_->Report(kModule, 427, ODL_LEVEL_ERROR, "Wrong number of image bytes (too few)");
    static const std::vector<uint8_t> zeros(kZeroChunk, 0);
    while (expected_ > 0) {
      const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(expected_), kZeroChunk);
      if (next) next->Binary(static_cast<int64_t>(n), zeros.data());
      expected_ -= static_cast<int64_t>(n);
    }
  }
  if (next) next->EndObjectImage();
}

// Sends the plane lines one after another in the order of processes_, each padded to whole bytes.
// A single plane uses this sender for either organisation, because there is nothing to interleave.
void SimpleImageSend_TLineInterleaved::SendLine() {
  for (auto& p : processes_) {
    const uint8_t* line = p->ProcessLine();
    SendBytes(line, p->LineBytes());
  }
}

SimpleImageSend_TPixelInterleaved1BPP::SimpleImageSend_TPixelInterleaved1BPP(ODL_TPipeSimpleImage* pipe,
                                                                             SimpleImageProcessList processes,
                                                                             const SimpleImageMode& mode)
    : SimpleImageSend_TBase(pipe, std::move(processes), mode) {
  // Only the first process is tested here; SimpleImageCreateSender has compared the depth of all
  // of them with the mode.
  if (processes_.empty() || processes_[0]->GetBPS() != 1)
    throw std::out_of_range("Wrong use of SimpleImageSend_TPixelInterleaved1BPP");
  // For each plane and byte value the table holds the n_ output bytes with the eight bits already
  // spread out. With four planes, value 0xC0 of plane 1 sets output bits 1 and 5, so its first
  // byte is 0x44.
  tables_.assign(size_t(n_) * 256 * n_, 0);
  for (uint32_t i = 0; i < n_; ++i)
    for (uint32_t v = 0; v < 256; ++v) {
      uint8_t* entry = &tables_[(size_t(i) * 256 + v) * n_];
      for (uint32_t j = 0; j < 8; ++j) {
        if (!(v & (0x80u >> j))) continue;
        const uint32_t bit = i + j * n_;
        entry[bit >> 3] |= static_cast<uint8_t>(0x80u >> (bit & 7));
      }
    }
  // The last group writes n_ whole bytes even when the row ends earlier, hence the slack. Three
  // planes of 10 pixels have a row of 4 bytes, but two groups write 6.
  out_.assign(rowBytes_ + n_ - 1 + n_, 0);
}

void SimpleImageSend_TPixelInterleaved1BPP::SendLine() {
  const uint64_t pixels = processes_[0]->GetPixelCount();
  const uint64_t groups = (pixels + 7) / 8;
  // Bits past the last pixel (padding of the plane lines, complemented by an inversion) are
  // masked off so they never reach the interleaved row.
  const uint8_t lastMask = static_cast<uint8_t>(pixels % 8 ? 0xFF00u >> (pixels % 8) : 0xFF);
  // The planes are combined by OR below, so bits of the previous row must be gone. Within a row
  // the planes use different bits and cannot disturb each other.
  std::fill(out_.begin(), out_.end(), 0);
  for (uint32_t i = 0; i < n_; ++i) {
    const uint8_t* line = processes_[i]->ProcessLine();
    const uint8_t* table = &tables_[size_t(i) * 256 * n_];
    for (uint64_t g = 0; g < groups; ++g) {
      const uint8_t v = g + 1 == groups ? static_cast<uint8_t>(line[g] & lastMask) : line[g];
      const uint8_t* entry = table + size_t(v) * n_;
      uint8_t* o = &out_[g * n_];
      for (uint32_t b = 0; b < n_; ++b) o[b] |= entry[b];
    }
  }
  SendBytes(out_.data(), rowBytes_);
}

SimpleImageSend_TPixelInterleaved8BPP::SimpleImageSend_TPixelInterleaved8BPP(ODL_TPipeSimpleImage* pipe,
                                                                             SimpleImageProcessList processes,
                                                                             const SimpleImageMode& mode)
    : SimpleImageSend_TBase(pipe, std::move(processes), mode) {
  if (processes_.empty() || processes_[0]->GetBPS() != 8)
    throw std::out_of_range("Wrong use of SimpleImageSend_TPixelInterleaved8BPP");
  // SendLine takes the pixel count of the first process for all planes, so the counts must agree.
  for (auto& p : processes_)
    if (p->GetPixelCount() != processes_[0]->GetPixelCount())
      throw std::out_of_range("Wrong use of SimpleImageSend_TPixelInterleaved8BPP");
  out_.resize(processes_[0]->GetPixelCount() * n_);
}

void SimpleImageSend_TPixelInterleaved8BPP::SendLine() {
  const uint64_t pixels = processes_[0]->GetPixelCount();
  for (uint32_t i = 0; i < n_; ++i) {
    const uint8_t* line = processes_[i]->ProcessLine();
    // Plane i supplies byte i of each pixel: with three planes, plane 1 of pixel 2 lands at byte
    // 7.
    for (uint64_t j = 0; j < pixels; ++j) out_[j * n_ + i] = line[j];
  }
  SendBytes(out_.data(), out_.size());
}

// Returns null for combinations it has no sender for, and the caller has to test for that. All
// processes must already deliver the depth of the mode; nothing is converted here.
std::unique_ptr<SimpleImageSend_TBase> SimpleImageCreateSender(ODL_TPipeSimpleImage* pipe,
                                                               const SimpleImageProcessList& processes,
                                                               const SimpleImageMode& mode) {
  if (processes.empty()) return nullptr;
  for (auto& p : processes)
    if (!p || p->GetBPS() != mode.bits) return nullptr;
  if (processes.size() == 1) return std::make_unique<SimpleImageSend_TLineInterleaved>(pipe, processes, mode);
  if (mode.organisation == ODL_PIXEL_INTERLEAVED) {
    if (mode.bits == 1) return std::make_unique<SimpleImageSend_TPixelInterleaved1BPP>(pipe, processes, mode);
    if (mode.bits == 8) return std::make_unique<SimpleImageSend_TPixelInterleaved8BPP>(pipe, processes, mode);
    return nullptr;
  }
  if (mode.organisation == ODL_LINE_INTERLEAVED)
    return std::make_unique<SimpleImageSend_TLineInterleaved>(pipe, processes, mode);
  return nullptr;
}

// ---------------------------------------------------------------- receivers

void SimpleImageReceive_TLineInterleaved::Receive(const uint8_t* bytes, uint64_t length) {
  for (auto& b : *buffers_)
    if (b.size == 0) return;  // an image of empty lines carries no data
  // plane_ and the fill of each buffer survive between calls, so the input may be cut at arbitrary
  // bytes. With lines of 100 bytes, a first block of 150 fills plane 0 and half of plane 1, and
  // the next call continues at byte 50.
  while (length > 0) {
    SimpleImageLineBuffer& b = (*buffers_)[plane_];
    const uint64_t n = std::min(length, b.size - b.fill);
    if (n) std::memcpy(b.bytes.data() + b.fill, bytes, n);
    b.fill += n;
    bytes += n;
    length -= n;
    if (b.fill == b.size) {
      b.fill = 0;
      // The sender is started only when all planes of the row are stored, because one output
      // process may read several of them.
      if (++plane_ == n_) {
        plane_ = 0;
        sender_->SendLine();
      }
    }
  }
}

void SimpleImageReceive_TPixelInterleaved1BPP::Receive(const uint8_t* bytes, uint64_t length) {
  const uint64_t columns = mode_.columns;
  const uint64_t row = (uint64_t(n_) * columns + 7) / 8;
  // Rows are not carried over between calls here, so each block must hold whole rows. Testing for
  // an empty row first also avoids a division by zero.
  if (row == 0 || length % row != 0) throw std::out_of_range("Can't work with incomplete image lines");
  for (uint64_t r = 0; r < length / row; ++r, bytes += row) {
    for (uint32_t i = 0; i < n_; ++i) {
      SimpleImageLineBuffer& b = (*buffers_)[i];
      // Only set bits are written below, so the previous line has to be cleared.
      std::fill(b.bytes.begin(), b.bytes.end(), 0);
      for (uint64_t k = 0; k < columns; ++k) {
        // With four planes, pixel 3 of plane 2 is bit 14: mask 0x02 of byte 1. It is stored as
        // mask 0x10 in byte 0 of its plane.
        const uint64_t bit = i + k * n_;
        if (bytes[bit >> 3] & (0x80u >> (bit & 7))) b.bytes[k >> 3] |= static_cast<uint8_t>(0x80u >> (k & 7));
      }
    }
    sender_->SendLine();
  }
}

void SimpleImageReceive_TPixelInterleaved8BPP::Receive(const uint8_t* bytes, uint64_t length) {
  if (length % n_ != 0) throw std::out_of_range("Can't work with incomplete pixels");
  uint64_t pixels = length / n_;
  // The fill of the first buffer counts for all planes, which advance together. The other buffers
  // must therefore be at least as large. A block may end inside a row but not inside a pixel.
  SimpleImageLineBuffer& first = (*buffers_)[0];
  if (first.size == 0) return;  // an image of empty lines carries no data
  while (pixels > 0) {
    const uint64_t p = std::min(first.size - first.fill, pixels);
    for (uint32_t i = 0; i < n_; ++i) {
      uint8_t* out = (*buffers_)[i].bytes.data() + first.fill;
      for (uint64_t k = 0; k < p; ++k) out[k] = bytes[k * n_ + i];
    }
    first.fill += p;
    bytes += p * n_;
    pixels -= p;
    if (first.fill == first.size) {
      first.fill = 0;
      sender_->SendLine();
    }
  }
}

// Chooses by the number of received planes, whereas the sender is chosen by the number of output
// processes, so the two may be of different kinds. Sender and buffers are passed on as plain
// pointers and must outlive the receiver.
std::unique_ptr<SimpleImageReceive_TBase> SimpleImageCreateReceiver(const SimpleImageMode& mode,
                                                                    SimpleImageSend_TBase* sender,
                                                                    std::vector<SimpleImageLineBuffer>* buffers) {
  if (buffers->empty() || !sender) return nullptr;
  if (buffers->size() == 1) return std::make_unique<SimpleImageReceive_TLineInterleaved>(sender, buffers, mode);
  if (mode.organisation == ODL_PIXEL_INTERLEAVED) {
    if (mode.bits == 1) return std::make_unique<SimpleImageReceive_TPixelInterleaved1BPP>(sender, buffers, mode);
    if (mode.bits == 8) return std::make_unique<SimpleImageReceive_TPixelInterleaved8BPP>(sender, buffers, mode);
    return nullptr;
  }
  if (mode.organisation == ODL_LINE_INTERLEAVED)
    return std::make_unique<SimpleImageReceive_TLineInterleaved>(sender, buffers, mode);
  return nullptr;
}
