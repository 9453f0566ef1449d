/*
 * Converts, formats and parses measurements, with points as the common base between units. The
 * controller holds one value in a current unit and reaches its text field only through the
 * callbacks given at construction. Typed text is parsed, clamped to limits and stored, then
 * written back when it differs from what the field shows. Numbers are rendered and evaluated by
 * the host's user suite where it offers that, and by local code otherwise.
 */
#include "qxadm/qxadm_dimension.h"

#include <QRegExpValidator>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

namespace qQXADM {

namespace {

// One unit: its suffix, whether a space goes before the suffix, the points in one unit, and the
// decimals shown by default.
struct UnitRow {
  const char* suffix;
  bool space;
  double factor;
  int precision;
};

const UnitRow& Row(ADMUnits u) {
  static const UnitRow kRows[11] = {
      {"", false, 1, 3},          {"pt", true, 1, 3},          {"in", true, 72, 4},
      {"mm", true, 72 / 25.4, 3}, {"cm", true, 720 / 25.4, 4}, {"pc", true, 12, 3},
      {"%", false, 1, 2},         {"\xC2\xB0", false, 1, 2},   {"H", true, 72 / 25.4 / 4, 3},
      {"", false, 1, 3},          {"px", true, 1, 3}};
  // The row position is the unit number, so rows must not be reordered. Numbers outside 0 to 10
  // use row 9: no suffix, factor 1.
  return kRows[(u >= 0 && u <= 10) ? u : 9];
}

// Units 0 and 9 are left out because their suffix is empty and would match a missing one.
constexpr ADMUnits kSuffixOrder[] = {1, 2, 3, 5, 4, 10, 8, 7, 6};

// The host's user suite, which renders numbers and evaluates typed expressions.
AIUserSuite* UserSuite() {
  if (!sAIUserSuite) ZRW_AISuiteManager::Instance().Require(kAIUserSuite, -1);
  return sAIUserSuite;
}

}  // namespace

double UnitsToPoints(ADMUnits u) { return Row(u).factor; }
int DefaultPrecision(ADMUnits u) { return Row(u).precision; }

QString UnitSuffix(ADMUnits u, bool* spaceBefore) {
  if (spaceBefore) *spaceBefore = Row(u).space;
  return QString::fromUtf8(Row(u).suffix);
}

// The match is exact, including case, and an unknown or empty suffix gives 0.
ADMUnits UnitsFromSuffix(const QString& suffix) {
  for (ADMUnits u : kSuffixOrder)
    if (suffix == UnitSuffix(u)) return u;
  return 0;
}

double DimensionValue::InPoints() const { return ValueIn(1); }

double DimensionValue::ValueIn(ADMUnits target) const { return ConvertedTo(target).value; }

DimensionValue DimensionValue::ConvertedTo(ADMUnits target) const {
  // A value of unit 0 has no scale, so it keeps its number and just takes the new unit. Others go
  // through points: 1 in is 72 points, and divided by 72 / 25.4 that is 25.4 mm.
  if (target == units || units == 0) return {value, target};
  return {value * UnitsToPoints(units) / UnitsToPoints(target), target};
}

QString FormatNumber(double x, int p) {
  // Turns tiny values into a plain zero, which also avoids a minus sign before zeros. With p = 3
  // the limit is 0.0001.
  if (p >= 0 && std::fabs(x) < std::pow(10.0, -(p + 1))) x = 0;
  if (x > 0) {
    const double scale = std::pow(10.0, p);
    // The addend slightly above one half lifts halves that binary storage left a little short:
    // 1.005 with p = 2 gives 100.4999... + 0.50000012, so 1.01. Negative values are left to the
    // renderer.
    x = std::trunc(x * scale + 0.5000001192092896) / scale;
  }
  // The host renders the number (its decimal separator); without a host, C's rendering.
  if (AIUserSuite* s = UserSuite(); s && s->NumberToString) {
    ai::UnicodeString text;
    if (s->NumberToString(x, static_cast<ASInt16>(std::clamp(p, 0, 0x7fff)), text) == kNoErr)
      return QString::fromStdString(text.as_UTF8());
  }
  return QString::number(x, 'f', std::max(0, p));
}

QString TrimNumber(QString t) {
  // Text without a point, such as a whole number or one with a comma, is returned unchanged.
  if (!t.contains('.')) return t;
  while (t.size() > 1 && (t.endsWith('0') || t.endsWith('.'))) {
    const bool dot = t.endsWith('.');
    t.chop(1);
    // Stopping at the point protects the zeros of the whole part: "100.00" becomes "100", not "1".
    if (dot) break;
  }
  if (t == "-0") t = "0";
  return t;
}

QString FormatDimension(const DimensionValue& d, int p) {
  if (p == -1) p = DefaultPrecision(d.units);
  // Picas are written as whole picas, "p" and the remaining points, so 2.5 gives "2p6".
  if (d.units == 5) {
    const double w = std::trunc(d.value);
    const double r = d.value - w;
    return FormatNumber(w, 0) + "p" + TrimNumber(FormatNumber(std::fabs(r) * 12, p));
  }
  bool space = false;
  const QString suffix = UnitSuffix(d.units, &space);
  QString t = TrimNumber(FormatNumber(d.value, p));
  if (!suffix.isEmpty()) t += (space ? " " : "") + suffix;
  return t;
}

namespace {
DimensionValue ReadDimension(const QString& text, ADMUnits units);
}  // namespace

// The host evaluates the text (units, picas, arithmetic) in the given unit. A host without the
// evaluation (this platform's stand-in) leaves it to the kit's own reader of a number with an
// optional unit suffix (any case), or picas as "<whole>p<points>".
DimensionValue ParseDimension(const QString& text, ADMUnits units, double defaultValue) {
  if (AIUserSuite* s = UserSuite(); s && s->EvaluateExpression) {
    const AIExpressionOptions options{units, -999999.0, 1000000.0, defaultValue, 4};
    AIReal value = 0;
    AIBoolean flagged = 0;
    const AIErr err = s->EvaluateExpression(ai::UnicodeString(text.toUtf8().constData()), &options, &value, &flagged);
    // An invalid unit marks text that could not be read. The local reader is not tried after a
    // host failure.
    if (err != kNoErr || flagged) return DimensionValue{0, DimensionValue::kInvalidUnits};
    return DimensionValue{value, units};
  }
  return ReadDimension(text, units);
}

namespace {
DimensionValue ReadDimension(const QString& text, ADMUnits units) {
  static const QRegularExpression number(QStringLiteral("^\\s*(-?)\\s*(\\d*(?:[.,]\\d*)?)\\s*([^\\d\\s.,-]*)\\s*$"));
  static const QRegularExpression picas(QStringLiteral("^\\s*(-?)\\s*(\\d+)\\s*p\\s*(\\d*(?:[.,]\\d*)?)\\s*$"),
                                        QRegularExpression::CaseInsensitiveOption);
  const DimensionValue invalid{0, DimensionValue::kInvalidUnits};
  // Picas are tried first, since "12p" also fits the number pattern, where "p" would be an unknown
  // suffix. "2p6" gives (2 * 12 + 6) / 12 = 2.5 picas, or 30 when points are wanted.
  if (auto m = picas.match(text); m.hasMatch()) {
    const double whole = m.captured(2).toDouble();
    const QString rest = m.captured(3).replace(',', '.');
    const double pts = rest.isEmpty() || rest == "." ? 0 : rest.toDouble();
    double v = (whole * 12 + pts) / 12;
    if (!m.captured(1).isEmpty()) v = -v;
    return DimensionValue{v, 5}.ConvertedTo(units == 0 ? 5 : units);
  }
  const auto m = number.match(text);
  if (!m.hasMatch()) return invalid;
  QString digits = m.captured(2);
  digits.replace(',', '.');
  // The pattern also accepts text with no digits, so that is turned away here.
  if (digits.isEmpty() || digits == ".") return invalid;
  bool ok = false;
  double v = digits.toDouble(&ok);
  if (!ok || !std::isfinite(v)) return invalid;
  if (!m.captured(1).isEmpty()) v = -v;
  const QString suffix = m.captured(3);
  if (suffix.isEmpty()) return {v, units};
  ADMUnits given = 0;
  for (ADMUnits u : kSuffixOrder)
    if (suffix.compare(UnitSuffix(u), Qt::CaseInsensitive) == 0) {
      given = u;
      break;
    }
  if (given == 0) return invalid;
  // These two units have no suffix, so the number is taken as typed. Elsewhere it is converted: "1
  // in" read in millimetres gives 25.4.
  if (units == 0 || units == 9) return {v, units};
  return DimensionValue{v, given}.ConvertedTo(units);
}
}  // namespace

// The callbacks may be empty and are tested before use. The default value is 0 for every unit
// until another function is set.
DimensionController::DimensionController(GetText get, SetText setImmediately, SetText set, DimensionValue initial)
    : get_(std::move(get)),
      setImmediately_(std::move(setImmediately)),
      set_(std::move(set)),
      defaultValue_([](ADMUnits) { return 0.0; }),
      current_{0, 1} {
  // A zero start is shown at once in its own unit while the value stays 0 points; any other
  // start is stored within the limits and shown when the widget's text differs.
  if (initial.value != 0)
    Store(initial, false);
  else if (setImmediately_)
    setImmediately_(FormatDimension(initial, -1));
}

// The limits are in points but the result stays in the unit of d. With a maximum of 72, a value of
// 2 in is 144 points and comes back as 1 in.
DimensionValue DimensionController::Clamp(const DimensionValue& d) const {
  const double f = UnitsToPoints(d.units);
  const double p = f * d.value;
  auto bound = [&](double b) { return d.units == 1 ? b : 1 * b / f; };
  if (p < minimum_) return {bound(minimum_), d.units};
  if (p > maximum_) return {bound(maximum_), d.units};
  return d;
}

void DimensionController::Store(const DimensionValue& d, bool immediate) {
  current_ = Clamp(d);
  if (immediate) return;
  const QString t = FormatDimension(current_, precision_);
  // current_ is already updated when the field changes, so a handler set off by the new text sees
  // the new value. Equal text is not written again.
  if (get_ && set_ && get_() != t) set_(t);
}

void DimensionController::SetValue(double x) { Store({x, current_.units}, false); }

// The current unit is kept and the incoming value converted to it; unit 0 counts as being in it
// already.
void DimensionController::SetDimension(const DimensionValue& d) {
  if (d.units == current_.units || d.units == 0)
    SetValue(d.value);
  else
    SetValue(d.value * UnitsToPoints(d.units) / UnitsToPoints(current_.units));
}

void DimensionController::SetUnits(ADMUnits u) { Store(current_.ConvertedTo(u), false); }

void DimensionController::ParseInternal(bool immediate) {
  const QString text = get_ ? get_() : QString();
  const double def = defaultValue_ ? defaultValue_(current_.units) : 0.0;
  const DimensionValue d = ParseDimension(text, current_.units, def);
  // Unreadable text stores the old value again. In the normal mode that puts the last good text
  // back in the field, while the immediate mode leaves the typing alone. Parsed is emitted either
  // way.
  Store(d.IsValid() ? d : current_, immediate);
  emit Parsed();
}

void DimensionController::Parse() { ParseInternal(false); }
void DimensionController::ParseImmediate() { ParseInternal(true); }

void DimensionController::FormatImmediate() {
  if (setImmediately_) setImmediately_(FormatDimension(current_, precision_));
}

void DimensionController::StepBy(double s) {
  // Also keeps a zero step out of the division below.
  if (std::fabs(s) < 1e-10) return;
  const double v = current_.value;
  const double q = v / std::fabs(s);
  const double c = (s > 0 ? std::ceil(q) : std::floor(q)) * std::fabs(s);
  // Steps land on multiples of s. With s = 5, a value of 7 goes to 10, and 10, already a multiple,
  // goes to 15; with s = -5, 7 goes to 5.
  const double next = std::fabs(c - v) < 1e-10 ? c + s : c;
  const QString t = FormatDimension(Clamp({next, current_.units}), precision_);
  // Going through the text means the stored value is the one the field shows, at its precision.
  if (get_ && set_ && get_() != t) set_(t);
  Parse();
}

void DimensionController::StepUp() {
  // Goes to the next whole number, so 3.2 and 3 both give 4. The small addend makes 2.99998 count
  // as 3.
  Store({std::floor(current_.value + 1 + 0.00005), current_.units}, false);
  Parse();
}

void DimensionController::StepDown() {
  // The mirror of StepUp: 3.2 gives 3, and 3 gives 2.
  Store({std::ceil(current_.value - 1 - 0.00005), current_.units}, false);
  Parse();
}

namespace {
// Whole numbers past the int range stop at its ends.
long long Whole(double v) {
  if (!std::isfinite(v)) return 0;
  // Converting a double beyond the integer's range is undefined, and up to 9.0e15 doubles still
  // hold whole numbers exactly.
  return static_cast<long long>(std::clamp(v, -9.0e15, 9.0e15));
}
}  // namespace

void DimensionController::StepUpTen() {
  const long long n = Whole(std::floor(current_.value + 10 + 0.00005));
  // Integer division drops the last digit: 23 becomes 33, then 30.
  Store({static_cast<double>(n / 10 * 10), current_.units}, false);
  Parse();
}

void DimensionController::StepDownTen() {
  long long n = Whole(std::ceil(current_.value - 10 - 0.00005));
  // Rounds up to a ten after subtracting: 23 becomes 13, then 20, while 20 becomes exactly 10 and
  // is kept.
  if (n % 10 != 0) n = n / 10 * 10 + (n > 0 ? 10 : 0);
  Store({static_cast<double>(n), current_.units}, false);
  Parse();
}

// Matches either a number with an optional suffix or the picas form. It only filters typing: a
// lone "." passes here, yet ReadDimension still refuses it.
QRegExp DimensionRegExp() {
  QString pattern = QStringLiteral("((\\s*-?\\s*\\d{,5}[\\.,]?\\d*)\\s*(");
  bool first = true;
  for (ADMUnits u : kSuffixOrder) {
    if (!first) pattern += QLatin1Char('|');
    first = false;
    pattern += QRegExp::escape(UnitSuffix(u));
  }
  pattern += QStringLiteral(")?)|((\\s*-?\\s*\\d{,5})\\s*p\\s*(\\s*\\d{,5}[\\.,]?\\d*)?)");
  return QRegExp(pattern, Qt::CaseInsensitive, QRegExp::RegExp);
}

QRegExpValidator* CreateDimensionValidator(QObject* parent) { return new QRegExpValidator(DimensionRegExp(), parent); }

}  // namespace qQXADM
