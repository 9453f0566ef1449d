// CIE-based colours to XYZ, and XYZ through the D50 adaptation and a process link to the output
// process (cie_convertor.h).
#include "odl/cie_convertor.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "tcms_base.h"
#include "tcms_lablink.h"
#include "tcms_proc.h"
#include "tcms_processwide.h"
#include "tcms_proclink.h"

namespace {

// D50 white as XYZ with Y at 1. NearD50 compares against it, InitChromaticAdaptation adapts to it
// and ConvertXYZ8 divides by it on the way to Lab, so the adapted colours and the Lab white rest
// on the same numbers.
constexpr double kD50[3] = {0.9642, 1.0, 0.8249};
// The Bradford matrix, row by row, which takes XYZ to the cone-like responses in which
// InitChromaticAdaptation scales one white to another.
constexpr double kBradford[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
// 6/29 is where the inverse Lab curve changes from cube to straight line. Both branches in ToXYZ
// give about 0.008856 there: (6/29)^3 equals (6/29 - 4/29) * 108/841. The reciprocal slope 841/108
// serves the opposite direction in ConvertXYZ8.
constexpr double kSixTwentyNinths = 0.20689655172413793;
constexpr double kFourTwentyNinths = 0.13793103448275862;
constexpr double k108Over841 = 0.12841854934601665;
constexpr double k841Over108 = 7.787037037037037;

// v held in [lo, hi]; NaN becomes lo.
double Clamp(double v, double lo, double hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

// Rounds to the nearest code: 0.5 becomes 127.5 + 0.5 = 128, and 1 becomes 255.5, cut to 255.
// Clamping first keeps the cast within a byte and turns NaN into 0.
uint8_t Byte(double v) { return uint8_t(long(Clamp(v, 0, 1) * 255 + 0.5)); }

// The tolerance holds per component: an X of 0.9650 still counts as D50, an X of 0.9655 does not.
bool NearD50(const double* w) {
  for (int i = 0; i < 3; ++i)
    if (std::fabs(w[i] - kD50[i]) > 0.001) return false;
  return true;
}

// The D50 illuminant of the colour library, asked for whenever a link is made: an illuminant
// kept from an earlier start of the library would be gone once that library was released.
const TIlluminant* D50Illuminant() { return TCMS_GetIlluminant("CIE Illuminant D50"); }

// The test is written as !(v > 0) so that NaN fails it too; infinity is refused by isfinite.
bool Positive(const double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!(v[i] > 0) || !std::isfinite(v[i])) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- Matrix3

Matrix3::Matrix3() : m_{1, 0, 0, 0, 1, 0, 0, 0, 1} {}
// Takes nine values row by row, the layout in which Multiply also builds its result.
Matrix3::Matrix3(const double* nine) { std::copy(nine, nine + 9, m_); }

Matrix3 Matrix3::Diagonal(double a, double b, double c) {
  const double d[9] = {a, 0, 0, 0, b, 0, 0, 0, c};
  return Matrix3(d);
}

// Adjugate divided by determinant. The three cofactors of the first row are computed once, then
// used both for the determinant and as the first column of the adjugate.
Matrix3 Matrix3::Inverse() const {
  const double* m = m_;
  const double c00 = m[4] * m[8] - m[5] * m[7], c01 = m[5] * m[6] - m[3] * m[8], c02 = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  // The negated comparison makes a NaN determinant throw as well, rather than spread through the
  // result.
  if (!(std::fabs(det) >= 1e-15)) throw std::runtime_error("Matrix3::Inverse(): matrix is singular");
  const double adj[9] = {c00, m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                         c01, m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                         c02, m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
  double r[9];
  for (int i = 0; i < 9; ++i) r[i] = adj[i] / det;
  return Matrix3(r);
}

// Forms this * o, so on a column vector o acts first. InitChromaticAdaptation depends on that
// order.
Matrix3 Matrix3::Multiply(const Matrix3& o) const {
  double r[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i * 3 + j] = At(i, 0) * o.At(0, j) + At(i, 1) * o.At(1, j) + At(i, 2) * o.At(2, j);
  return Matrix3(r);
}

// The three inputs are read before the outputs are written, so in and out may be the same buffer.
// Results are held in [0, 1], which suits the 8-bit encodings that follow in ConvertXYZ8.
void Matrix3::ApplyClamped(const double* in, double* out, int32_t count) const {
  for (int32_t s = 0; s < count; ++s, in += 3, out += 3) {
    const double x = in[0], y = in[1], z = in[2];
    for (int i = 0; i < 3; ++i) out[i] = Clamp(At(i, 0) * x + At(i, 1) * y + At(i, 2) * z, 0, 1);
  }
}

// ---------------------------------------------------------------- CIEConvertor

CIEConvertor::CIEConvertor() : space_(ZRM_DefaultCalGray().Clone()) {
  for (auto& r : ranges_) r[0] = 0, r[1] = 1;
  const double* range = space_->GetRange();
  ranges_[0][0] = range[0];
  ranges_[0][1] = range[1];
}

// Checks the space before it changes a member, so a refused space leaves the current one in use.
// Families other than the three CIE-based ones pass here and are refused at conversion. An equal
// space returns at once and leaves the decode ranges and tables as they are.
void CIEConvertor::SetColorSpace(const ZRMColorSpace& space) {
  if (space.IsEqual(*space_)) return;
  const int32_t family = space.GetFamily();
  bool sound = true;
  if (family == ZRM_CS_CALGRAY) {
    const auto& s = static_cast<const ZRMCalGray&>(space);
    const double gamma = s.GetGamma();
    sound = Positive(s.GetWhitePoint(), 3) && Positive(&gamma, 1);
  } else if (family == ZRM_CS_CALRGB) {
    const auto& s = static_cast<const ZRMCalRGB&>(space);
    sound = Positive(s.GetWhitePoint(), 3) && Positive(s.GetGamma(), 3);
  } else if (family == ZRM_CS_LAB) {
    sound = Positive(static_cast<const ZRMLab&>(space).GetWhitePoint(), 3);
  }
  if (!sound)
    throw std::logic_error(
        "CIEConvertor::SetColorSpace(): the white point and the gamma of a CIE-based colorspace must be positive.");
  const int n = std::min(space.GetNumberOfComponents(), 4);
  // The convertor owns a clone, so the caller's object may go away afterwards. The clone is made
  // before the ranges are touched, and the tables are marked stale because they were computed from
  // the old ranges.
  std::unique_ptr<ZRMColorSpace> copy(space.Clone());
  const double* range = copy->GetRange();
  for (int i = 0; i < n; ++i) ranges_[i][0] = range[2 * i], ranges_[i][1] = range[2 * i + 1];
  space_ = std::move(copy);
  tablesValid_ = false;
}

// Takes one (low, high) pair per component of the current space. Call it after SetColorSpace,
// which overwrites the ranges with those of a new space. It affects Convert8ToXYZ but not
// ConvertToXYZ.
void CIEConvertor::SetDecodeRanges(const double* ranges) {
  const int n = std::min(space_->GetNumberOfComponents(), 4);
  for (int i = 0; i < n; ++i) ranges_[i][0] = ranges[2 * i], ranges_[i][1] = ranges[2 * i + 1];
  tablesValid_ = false;
}

// Maps byte k linearly onto the decode range: with -100 to 100, byte 0 gives -100, byte 51 gives
// -60 and byte 255 gives 100.
void CIEConvertor::BuildInputTables() {
  const int n = std::min(space_->GetNumberOfComponents(), 4);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 256; ++k) tables_[i][k] = ranges_[i][0] + k * (ranges_[i][1] - ranges_[i][0]) / 255;
  tablesValid_ = true;
}

// Converts one decoded colour. Components are held to the range of the space itself, which can be
// narrower than the decode ranges that filled the tables. The caller's name goes into the error
// text.
void CIEConvertor::ToXYZ(const double* v, double* xyz, const char* caller) const {
  const double* range = space_->GetRange();
  switch (space_->GetFamily()) {
    case ZRM_CS_CALGRAY: {
      const auto& s = static_cast<const ZRMCalGray&>(*space_);
      const double* w = s.GetWhitePoint();
      // A single gamma-expanded value scales the white point, so grays keep the white's
      // chromaticity and an input of 1 gives the white point itself.
      const double a = std::pow(Clamp(v[0], range[0], range[1]), s.GetGamma());
      for (int i = 0; i < 3; ++i) xyz[i] = w[i] * a;
      return;
    }
    case ZRM_CS_CALRGB: {
      const auto& s = static_cast<const ZRMCalRGB&>(*space_);
      const double* g = s.GetGamma();
      const double* m = s.GetMatrix();
      double c[3];
      for (int i = 0; i < 3; ++i) c[i] = std::pow(Clamp(v[i], range[2 * i], range[2 * i + 1]), g[i]);
      // The matrix lies component by component: its first three numbers are the X, Y and Z that
      // the first component contributes at full value.
      for (int i = 0; i < 3; ++i) xyz[i] = m[i] * c[0] + m[3 + i] * c[1] + m[6 + i] * c[2];
      return;
    }
    case ZRM_CS_LAB: {
      const double* w = static_cast<const ZRMLab&>(*space_).GetWhitePoint();
      const double l = Clamp(v[0], range[0], range[1]);
      const double a = Clamp(v[1], range[2], range[3]);
      const double b = Clamp(v[2], range[4], range[5]);
      // L = 100 gives m = 1 and, with a = b = 0, the white point. L = 0 gives m = 4/29, for which
      // the straight branch of the curve returns exactly black.
      const double m = (l + 16) / 116;
      auto g = [](double t) { return t >= kSixTwentyNinths ? t * t * t : (t - kFourTwentyNinths) * k108Over841; };
      xyz[0] = w[0] * g(m + a / 500);
      xyz[1] = w[1] * g(m);
      xyz[2] = w[2] * g(m - b / 200);
      return;
    }
    default:
      throw std::logic_error(std::string(caller) +
                             ": the CIEConvertor is not supposed to handle the current source colorspace.");
  }
}

// The family is checked ahead of the table work, so an unsupported space throws even when count is
// 0.
void CIEConvertor::Convert8ToXYZ(const uint8_t* in, double* xyz, int32_t count) {
  const int32_t family = space_->GetFamily();
  if (family != ZRM_CS_CALGRAY && family != ZRM_CS_CALRGB && family != ZRM_CS_LAB)
    throw std::logic_error(
        "CIEConvertor::Convert8ToXYZ(): the CIEConvertor is not supposed to handle the current source colorspace.");
  if (!tablesValid_) BuildInputTables();
  const int n = space_->GetNumberOfComponents();
  double v[4];
  for (int32_t s = 0; s < count; ++s, in += n, xyz += 3) {
    for (int i = 0; i < n; ++i) v[i] = tables_[i][in[i]];
    ToXYZ(v, xyz, "CIEConvertor::Convert8ToXYZ()");
  }
}

// Expects values already decoded to component units, so it uses neither the tables nor the decode
// ranges and can stay const.
void CIEConvertor::ConvertToXYZ(const double* in, double* xyz, int32_t count) const {
  const int n = space_->GetNumberOfComponents();
  for (int32_t s = 0; s < count; ++s, in += n, xyz += 3) ToXYZ(in, xyz, "CIEConvertor::ConvertToXYZ()");
}

// ---------------------------------------------------------------- XYZConvertor

XYZConvertor::XYZConvertor() {
  if (TCMS_Init() != 0)
    throw std::runtime_error("The XYZConvertor could not initialize the Vorn Color Management System");
  started_ = true;
  // A constructor that throws gets no destructor call, so the TCMS_Init above has to be balanced
  // here before the exception goes on.
  try {
    SetOutputProcess("crom_offs");
  } catch (...) {
    TCMS_Exit();
    throw;
  }
}

// Links go first because they were made from the processes, then the processes, and TCMS_Exit
// last, when nothing of the library is held here any more.
XYZConvertor::~XYZConvertor() {
  ReleaseLinks();
  for (TProc* p : {output_, xyzProcess_, labProcess_})
    if (p) TCMS_ProcRelease(p);
  if (started_) TCMS_Exit();
}

// The null pointers tell ConvertXYZ8 to build a link anew, and they make a repeated call harmless.
void XYZConvertor::ReleaseLinks() {
  if (xyzLink_) TCMS_ProcLinkRelease(xyzLink_);
  if (labLink_) TCMS_ProcLinkRelease(labLink_);
  xyzLink_ = labLink_ = nullptr;
}

void XYZConvertor::SetOutputProcess(const char* name) {
  if (!name) throw std::runtime_error("Got an invalid output process name.");
  if (output_ && outputName_ == name) return;
  // The new process is opened before the old one is given up, so a name that cannot be opened
  // leaves the convertor working as before. The links lead into the old process and must go with
  // it.
  TProc* process = TCMS_ProcOpen(name);
  if (!process) throw std::runtime_error(std::string("Could not create output process <") + name + ">");
  ReleaseLinks();
  if (output_) TCMS_ProcRelease(output_);
  output_ = process;
  outputName_ = name;
  // Links into a process that is not ICC get an extra prepare step; the flag is also handed to
  // TCMS_LabLinkConvert.
  prepareLinks_ = TCMS_ProcIsICC(output_) == 0;
}

void XYZConvertor::SetRenderingIntent(int32_t intent) {
  if (intent == -1) intent = 3;
  if (intent == intent_) return;
  ReleaseLinks();
  intent_ = intent;
}

// A white within 0.001 of the current one changes nothing. If the adaptation cannot be computed,
// the old white is put back, so white_ and adaptation_ keep matching. Links stay, because
// adaptation happens before a colour reaches them.
void XYZConvertor::SetSourceWhitePoint(double x, double y, double z) {
  const double w[3] = {x, y, z};
  bool same = true;
  for (int i = 0; i < 3; ++i) same = same && std::fabs(w[i] - white_[i]) <= 0.001;
  if (same) return;
  if (!Positive(w, 3)) throw std::logic_error("XYZConvertor::SetSourceWhitePoint(): the white point must be positive.");
  const double keep[3] = {white_[0], white_[1], white_[2]};
  std::copy(w, w + 3, white_);
  try {
    InitChromaticAdaptation();
  } catch (...) {
    std::copy(keep, keep + 3, white_);
    throw;
  }
}

void XYZConvertor::InitChromaticAdaptation() {
  const Matrix3 m(kBradford);
  double d[3];
  for (int i = 0; i < 3; ++i) {
    const double to = m.At(i, 0) * kD50[0] + m.At(i, 1) * kD50[1] + m.At(i, 2) * kD50[2];
    const double from = m.At(i, 0) * white_[0] + m.At(i, 1) * white_[1] + m.At(i, 2) * white_[2];
    // A cone response near zero would make the scale factor below blow up.
    if (!(std::fabs(from) > 1e-12))
      throw std::logic_error("XYZConvertor::InitChromaticAdaptation(): the white point cannot be adapted.");
    d[i] = to / from;
  }
  // Read from right to left: to cone responses, scale by target over source white, back to XYZ. A
  // D50 source gives factors of 1 and hence the identity, up to rounding.
  adaptation_ = m.Inverse().Multiply(Matrix3::Diagonal(d[0], d[1], d[2])).Multiply(m);
}

// One ink means one output byte per colour; everything else, also no process, counts as four.
// Callers size their output buffers by this.
int32_t XYZConvertor::GetNumOutputComponents() const { return output_ && TCMS_ProcGetNrOfInks(output_) == 1 ? 1 : 4; }

int32_t XYZConvertor::GetLabLinkIntent() const { return TCMS_LabLinkIntent(intent_, TCMS_ProcIsICC(output_) != 0); }

void XYZConvertor::InitXYZToOutputProcLink() {
  if (!xyzProcess_ && !(xyzProcess_ = TCMS_ProcGetXYZ(5000.0, 0)))
    throw std::runtime_error("Could not create XYZ color process");
  if (intent_ != 1 && intent_ != 5)
    throw std::logic_error("XYZConvertor::InitXYZToOutputProcLink: rendering intent must be absolute colorimetric");
  const bool one = GetNumOutputComponents() == 1;
  // Whichever of the two absolute intents the caller set, the link gets 5 for an ICC output and 1
  // for the others.
  const int32_t intent = TCMS_ProcIsICC(output_) ? 5 : 1;
  // The further parameters by their positions in the interface's form: B2A tables used, gamut
  // technique 0, mode value 1, CMYK policy 0, CMYK threshold 0.0, no black-generation preset, no
  // reference link, part-link flag 1; no refinement, no black point compensation.
  xyzLink_ = TCMS_ProcLinkNew("drvxu", xyzProcess_, output_, D50Illuminant(), 255, 0, one ? 255 : 0, one ? 0 : 255,
                              intent, 0, 0, 0, 1, 0, 0.0, 0, 0, 1, "", 0);
  if (!xyzLink_) throw std::runtime_error("Could not create process link for XYZ to output process conversion.");
  if (prepareLinks_) TCMS_ProcLinkPrepare(xyzLink_);
}

void XYZConvertor::InitLabToOutputProcLink() {
  if (!labProcess_ && !(labProcess_ = TCMS_ProcGetLab(5000.0)))
    throw std::runtime_error("Could not create Lab color process");
  // The one Lab link into an output process (black point compensation for the relative
  // intents 0 and 3), shared with every other caller that separates a Lab colour.
  TCMSLibraryHandle library;
  labLink_ = TCMS_LabLinkNew(TCMS_GetLibrary(library), labProcess_, output_, intent_, D50Illuminant());
  if (!labLink_) throw std::runtime_error("Could not create process link for Lab to output process conversion.");
  if (prepareLinks_) TCMS_ProcLinkPrepare(labLink_);
}

// Adapts to D50 if needed, then takes one of two ways: absolute intents 1 and 5 send encoded XYZ
// through the XYZ link, the others send encoded Lab through the Lab link. The link is made on
// first use and kept until the output process or the intent changes.
int32_t XYZConvertor::ConvertXYZ8(const double* xyz, uint8_t* out, int32_t count) {
  if (count <= 0) return 0;
  std::vector<double> adapted;
  if (!NearD50(white_)) {
    adapted.resize(size_t(count) * 3);
    adaptation_.ApplyClamped(xyz, adapted.data(), count);
    xyz = adapted.data();
  }
  const int32_t outputs = GetNumOutputComponents();
  std::vector<uint8_t> encoded(size_t(count) * 3);
  if (intent_ == 1 || intent_ == 5) {
    // Values outside [0, 1] are held at the ends before the 8-bit encoding.
    for (size_t i = 0; i < encoded.size(); ++i) encoded[i] = Byte(xyz[i]);
    if (!xyzLink_) InitXYZToOutputProcLink();
    return TCMS_ProcLinkConvertInterleaved(xyzLink_, encoded.data(), 3, out, outputs, count);
  }
  for (int32_t s = 0; s < count; ++s) {
    const double* t = xyz + size_t(s) * 3;
    // The forward Lab curve. A neutral Y of 0.18 gives a cube root of about 0.565 and so L of
    // about 49.5, with a and b at 0.
    auto f = [](double v) { return v > 0.008856 ? std::cbrt(v) : k841Over108 * v + kFourTwentyNinths; };
    const double fx = f(t[0] / kD50[0]), fy = f(t[1]), fz = f(t[2] / kD50[2]);
    const double lab[3] = {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
    TCMS_LabLinkEncode(lab, &encoded[size_t(s) * 3]);
  }
  if (!labLink_) InitLabToOutputProcLink();
  return TCMS_LabLinkConvert(labLink_, prepareLinks_, encoded.data(), out, outputs, count);
}

// Goes through the 8-bit path with one colour, so results are multiples of 1/255. On failure the
// library's code is returned and out is left untouched.
int32_t XYZConvertor::ConvertXYZ(const double* xyz, double* out) {
  uint8_t bytes[4] = {};
  const int32_t r = ConvertXYZ8(xyz, bytes, 1);
  if (r != 0) return r;
  for (int32_t i = 0; i < GetNumOutputComponents(); ++i) out[i] = bytes[i] / 255.0;
  return 0;
}
