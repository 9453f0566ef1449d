/*
 * Builds, copies and compares the color spaces, from the device families to those that rest on
 * another space. Spaces with an alternate or base space own it together with their functions and
 * data: the constructors take over the caller's pointers, and the copy constructors duplicate what
 * lies behind them, so no two objects share a part. Comparison goes from the family to the
 * parameters and then down into the owned parts.
 */
#include "odl/zrm_colorspace.h"

#include <stdexcept>

namespace {

// Four pairs of low and high, enough for the largest device space; a space with fewer components
// uses the leading pairs.
const double kUnitRanges[8] = {0, 1, 0, 1, 0, 1, 0, 1};
// The pairs for L*, a* and b*; the constructor of ZRMLab takes the last two when it is given no
// a*b* range.
const double kLabDefault[6] = {0, 100, -100, 100, -100, 100};

void Copy(double* to, const double* from, int count) {
  for (int i = 0; i < count; ++i) to[i] = from[i];
}

// Two absent sources count as equal, while an absent and a present one differ.
bool SameOrBothAbsent(const ZRMStringDataSource* a, const ZRMStringDataSource* b) {
  if (!a || !b) return !a && !b;
  return a->IsEqual(*b);
}

std::unique_ptr<ZRMStringDataSource> CopyOf(const ZRMStringDataSource* s) {
  return s ? std::make_unique<ZRMStringDataSource>(*s) : nullptr;
}

}  // namespace

ZRMColorSpace::~ZRMColorSpace() = default;
// The overrides below call this first: only once the families match may they cast the other object
// to their own class.
bool ZRMColorSpace::IsEqual(const ZRMColorSpace& other) const { return family_ == other.family_; }

const double* ZRMDeviceGray::GetRange() const { return kUnitRanges; }
const double* ZRMDeviceRGB::GetRange() const { return kUnitRanges; }
const double* ZRMDeviceCMYK::GetRange() const { return kUnitRanges; }

// ---------------------------------------------------------------------------------------------

ZRMCalGray::ZRMCalGray(const double* whitePoint, const double* blackPoint, double gamma)
    : ZRMColorSpace(ZRM_CS_CALGRAY), gamma_(gamma) {
  // Both points are read without a test, so the caller has to pass three values for each.
  Copy(white_, whitePoint, 3);
  Copy(black_, blackPoint, 3);
}

const double* ZRMCalGray::GetRange() const { return kUnitRanges; }

bool ZRMCalGray::IsEqual(const ZRMColorSpace& other) const {
  if (!ZRMColorSpace::IsEqual(other)) return false;
  const auto& o = static_cast<const ZRMCalGray&>(other);
  return ZRMDoubleEqual(gamma_, o.gamma_) && ZRMDoubleArraysEqual(white_, o.white_, 3) &&
         ZRMDoubleArraysEqual(black_, o.black_, 3);
}

// The one shared instance is built on the first call and lives until the program ends, so callers
// may keep the reference.
const ZRMCalGray& ZRM_DefaultCalGray() {
  static const double white[3] = {0.9505, 1.0, 1.089};
  static const double black[3] = {0, 0, 0};
  static const ZRMCalGray space(white, black, 1.0);
  return space;
}

ZRMCalRGB::ZRMCalRGB(const double* whitePoint, const double* blackPoint, const double* gamma, const double* matrix)
    : ZRMColorSpace(ZRM_CS_CALRGB) {
  // Used when the caller passes no gamma or matrix: an exponent of 1 and the identity leave the
  // components as they are.
  static const double kOnes[3] = {1, 1, 1};
  static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  Copy(white_, whitePoint, 3);
  Copy(black_, blackPoint, 3);
  Copy(gamma_, gamma ? gamma : kOnes, 3);
  Copy(matrix_, matrix ? matrix : kIdentity, 9);
}

const double* ZRMCalRGB::GetRange() const { return kUnitRanges; }

bool ZRMCalRGB::IsEqual(const ZRMColorSpace& other) const {
  if (!ZRMColorSpace::IsEqual(other)) return false;
  const auto& o = static_cast<const ZRMCalRGB&>(other);
  return ZRMDoubleArraysEqual(gamma_, o.gamma_, 3) && ZRMDoubleArraysEqual(matrix_, o.matrix_, 9) &&
         ZRMDoubleArraysEqual(white_, o.white_, 3) && ZRMDoubleArraysEqual(black_, o.black_, 3);
}

ZRMLab::ZRMLab(const double* whitePoint, const double* blackPoint, const double* abRange) : ZRMColorSpace(ZRM_CS_LAB) {
  Copy(white_, whitePoint, 3);
  Copy(black_, blackPoint, 3);
  // The L* pair is fixed; the caller can only choose the four values for a* and b*.
  range_[0] = 0;
  range_[1] = 100;
  Copy(range_ + 2, abRange ? abRange : kLabDefault + 2, 4);
}

// Gives the default pairs even when the constructor was handed a range of its own.
const double* ZRMLab::GetDefaultRange() const { return kLabDefault; }

bool ZRMLab::IsEqual(const ZRMColorSpace& other) const {
  if (!ZRMColorSpace::IsEqual(other)) return false;
  const auto& o = static_cast<const ZRMLab&>(other);
  return ZRMDoubleArraysEqual(range_, o.range_, 6) && ZRMDoubleArraysEqual(white_, o.white_, 3) &&
         ZRMDoubleArraysEqual(black_, o.black_, 3);
}

// ---------------------------------------------------------------------------------------------

ZRMICCBased::ZRMICCBased(ZRMStringDataSource* profile, int components, ZRMColorSpace* alternate, const double* range,
                         ZRMStringDataSource* metadata)
    : ZRMColorSpace(ZRM_CS_ICCBASED), n_(components) {
  // Has to come before the ranges are filled: kUnitRanges holds four pairs, and 2 * components
  // values are read from it.
  if (components != 1 && components != 3 && components != 4)
    throw std::logic_error("ZRMICCBased::ZRMICCBased: ICCBased colorspaces must have 1, 3 or 4 color components");
  if (!profile) throw std::logic_error("ZRMICCBased::ZRMICCBased: ICC profile data blob must not be NULL");
  defaultRange_.assign(kUnitRanges, kUnitRanges + 2 * components);
  if (range)
    range_.assign(range, range + 2 * components);
  else
    range_ = defaultRange_;
  // Without an alternate, the device space with the same number of components steps in. It is
  // allocated into a local first, so if that fails the caller still owns everything it passed.
  std::unique_ptr<ZRMColorSpace> own;
  if (!alternate) {
    if (components == 1) own = std::make_unique<ZRMDeviceGray>();
    if (components == 3) own = std::make_unique<ZRMDeviceRGB>();
    if (components == 4) own = std::make_unique<ZRMDeviceCMYK>();
  }
  // Nothing below throws: adopt the caller's objects.
  profile_.reset(profile);
  alternate_ = alternate ? std::unique_ptr<ZRMColorSpace>(alternate) : std::move(own);
  metadata_.reset(metadata);
}

// The constructor guarantees an alternate, so it can be cloned without a test, whereas metadata
// may be absent and goes through CopyOf.
ZRMICCBased::ZRMICCBased(const ZRMICCBased& other)
    : ZRMColorSpace(other),
      n_(other.n_),
      profile_(CopyOf(other.profile_.get())),
      alternate_(other.alternate_->Clone()),
      range_(other.range_),
      defaultRange_(other.defaultRange_),
      metadata_(CopyOf(other.metadata_.get())) {}

bool ZRMICCBased::IsEqual(const ZRMColorSpace& other) const {
  if (!ZRMColorSpace::IsEqual(other)) return false;
  const auto& o = static_cast<const ZRMICCBased&>(other);
  return n_ == o.n_ && profile_->IsEqual(*o.profile_) && alternate_->IsEqual(*o.alternate_) &&
         ZRMDoubleArraysEqual(range_.data(), o.range_.data(), 2 * n_) &&
         SameOrBothAbsent(profile_.get(), o.profile_.get());
}

// ---------------------------------------------------------------------------------------------

ZRMSeparation::ZRMSeparation(std::string colorant, ZRMColorSpace* alternate, ZRMFunction* tintTransform)
    : ZRMColorSpace(ZRM_CS_SEPARATION), name_(std::move(colorant)) {
  // Both tests come before either pointer is adopted, so after an exception the caller still owns
  // both objects.
  if (!alternate) throw std::logic_error("ZRMSeparation::ZRMSeparation: alternative colorspace must not be NULL");
  if (!tintTransform) throw std::logic_error("ZRMSeparation::ZRMSeparation: tint transform function must not be NULL");
  alternate_.reset(alternate);
  tint_.reset(tintTransform);
}

// Cloning gives the copy its own alternate space and tint transform, so either object can be
// destroyed first.
ZRMSeparation::ZRMSeparation(const ZRMSeparation& other)
    : ZRMColorSpace(other), name_(other.name_), alternate_(other.alternate_->Clone()), tint_(other.tint_->Clone()) {}

const double* ZRMSeparation::GetRange() const { return kUnitRanges; }

bool ZRMSeparation::IsEqual(const ZRMColorSpace& other) const {
  if (!ZRMColorSpace::IsEqual(other)) return false;
  const auto& o = static_cast<const ZRMSeparation&>(other);
  // The name is compared first, which spares the deeper comparisons when the colorants differ.
  return name_ == o.name_ && alternate_->IsEqual(*o.alternate_) && tint_->IsEqual(*o.tint_);
}

ZRMDeviceN::ZRMDeviceN(std::vector<std::string> colorants, ZRMColorSpace* alternate, ZRMFunction* tintTransform)
    : ZRMColorSpace(ZRM_CS_DEVICEN), names_(std::move(colorants)) {
  if (!alternate) throw std::logic_error("ZRMDeviceN::ZRMDeviceN: alternative colorspace must not be NULL");
  if (!tintTransform) throw std::logic_error("ZRMDeviceN::ZRMDeviceN: tint transform function must not be NULL");
  // One pair of 0 and 1 per colorant: resize fills in zeros and the loop sets the upper ends, so
  // two names give {0, 1, 0, 1}. This allocation may throw and therefore precedes the adoption of
  // the pointers.
  range_.resize(2 * names_.size());
  for (size_t i = 0; i < names_.size(); ++i) range_[2 * i + 1] = 1;
  alternate_.reset(alternate);
  tint_.reset(tintTransform);
}

ZRMDeviceN::ZRMDeviceN(const ZRMDeviceN& other)
    : ZRMColorSpace(other),
      names_(other.names_),
      alternate_(other.alternate_->Clone()),
      tint_(other.tint_->Clone()),
      range_(other.range_) {}

bool ZRMDeviceN::IsEqual(const ZRMColorSpace& other) const {
  if (!ZRMColorSpace::IsEqual(other)) return false;
  const auto& o = static_cast<const ZRMDeviceN&>(other);
  // The order of the names counts: the same colorants in another order make a different space. The
  // range needs no comparison, as it follows from the number of names.
  return names_ == o.names_ && alternate_->IsEqual(*o.alternate_) && tint_->IsEqual(*o.tint_);
}

ZRMIndexed::ZRMIndexed(ZRMColorSpace* base, int hival, ZRMStringDataSource* lookup)
    : ZRMColorSpace(ZRM_CS_INDEXED), hival_(hival) {
  if (!base) throw std::logic_error("ZRMIndexed::ZRMIndexed: base colorspace must not be NULL");
  if (!lookup) throw std::logic_error("ZRMIndexed::ZRMIndexed: lookup table must not be NULL");
  // An index has to fit into one byte, so 255 is the highest that can be allowed.
  if (hival > 255) throw std::logic_error("ZRMIndexed::ZRMIndexed: hival out of range");
  // The single component is an index and not an intensity, so its range ends at hival: 15 gives 0
  // to 15, which is 16 colors.
  range_[0] = 0;
  range_[1] = hival;
  base_.reset(base);
  lookup_.reset(lookup);
}

ZRMIndexed::ZRMIndexed(const ZRMIndexed& other)
    : ZRMColorSpace(other),
      base_(other.base_->Clone()),
      hival_(other.hival_),
      lookup_(CopyOf(other.lookup_.get())),
      range_{other.range_[0], other.range_[1]} {}

bool ZRMIndexed::IsEqual(const ZRMColorSpace& other) const {
  if (!ZRMColorSpace::IsEqual(other)) return false;
  const auto& o = static_cast<const ZRMIndexed&>(other);
  // The cheap comparison of hival goes first; base space and table are compared by content, so
  // separately built spaces can be equal.
  return hival_ == o.hival_ && base_->IsEqual(*o.base_) && lookup_->IsEqual(*o.lookup_);
}
