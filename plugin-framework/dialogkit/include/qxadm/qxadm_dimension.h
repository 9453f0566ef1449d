// Numbers with units: the unit table, formatting and parsing of dimensions, and the controller
// that binds a stored dimension to a widget's text.
#pragma once

#include <QObject>
#include <QRegExp>
#include <QString>

#include <functional>

class QRegExpValidator;

namespace qQXADM {

using ADMUnits = int32_t;

struct DimensionValue {
  double value = 0;
  ADMUnits units = 1;
  double InPoints() const;
  double ValueIn(ADMUnits target) const;
  DimensionValue ConvertedTo(ADMUnits target) const;
  bool IsValid() const { return units != kInvalidUnits; }
  static constexpr ADMUnits kInvalidUnits = -99;
};

double UnitsToPoints(ADMUnits u);
int DefaultPrecision(ADMUnits u);
QString UnitSuffix(ADMUnits u, bool* spaceBefore = nullptr);
ADMUnits UnitsFromSuffix(const QString& suffix);
QString FormatNumber(double x, int precision);
QString TrimNumber(QString t);
QString FormatDimension(const DimensionValue& d, int precision);
// {0, -99} when the text is not a number with an optional unit (or picas as 3p6); a number
// without unit is in the given unit.
DimensionValue ParseDimension(const QString& text, ADMUnits units, double defaultValue);
// The grammar of dimension texts (a number with an optional unit suffix, or picas as 3p6).
QRegExp DimensionRegExp();
// A validator over that grammar, owned by parent.
QRegExpValidator* CreateDimensionValidator(QObject* parent);

class DimensionController : public QObject {
  Q_OBJECT

 public:
  using GetText = std::function<QString()>;
  using SetText = std::function<void(const QString&)>;
  DimensionController(GetText get, SetText setImmediately, SetText set, DimensionValue initial);

  DimensionValue Dimension() const { return current_; }
  const DimensionValue& GetDimension() const { return current_; }
  bool IsInRange(const DimensionValue& d) const {
    const double p = d.InPoints();
    return minimum_ <= p && p <= maximum_;
  }
  double GetMinimum() const { return minimum_; }
  double GetMaximum() const { return maximum_; }
  int GetPrecision() const { return EffectivePrecision(); }
  void StepUp();
  void StepDown();
  void StepUpTen();
  void StepDownTen();
  double InPoints() const { return current_.InPoints(); }
  double ValueIn(ADMUnits u) const { return current_.ValueIn(u); }
  ADMUnits Units() const { return current_.units; }
  void SetValue(double x);
  void SetDimension(const DimensionValue& d);
  void SetUnits(ADMUnits u);
  void SetMinimum(double points) { minimum_ = points; }
  void SetMaximum(double points) { maximum_ = points; }
  double Minimum() const { return minimum_; }
  double Maximum() const { return maximum_; }
  void SetPrecision(int p) { precision_ = p < -1 ? -1 : p; }
  int Precision() const { return precision_; }
  int EffectivePrecision() const { return precision_ < 0 ? DefaultPrecision(current_.units) : precision_; }
  void SetDefaultValueFunction(std::function<double(ADMUnits)> f) { defaultValue_ = std::move(f); }
  DimensionValue Clamp(const DimensionValue& d) const;
  void StepBy(double s);

 signals:
  void Parsed();
  void OutOfRange();

 public slots:
  void Parse();
  void ParseImmediate();
  void FormatImmediate();

 private:
  void Store(const DimensionValue& d, bool immediate);
  void ParseInternal(bool immediate);

  GetText get_;
  SetText setImmediately_;
  SetText set_;
  std::function<double(ADMUnits)> defaultValue_;
  DimensionValue current_;
  double minimum_ = -1e6;
  double maximum_ = 1e6;
  int precision_ = -1;
};

}  // namespace qQXADM
