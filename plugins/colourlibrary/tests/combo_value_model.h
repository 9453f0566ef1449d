// A model object for the combo box tests: one text value and the ModelChanged() signal the combo
// box listens to.
#pragma once

#include <QObject>
#include <QString>

namespace huemilltest {

class ComboValueModel : public QObject {
  Q_OBJECT

 public:
  QString value;
  void Change(const QString& v) {
    value = v;
    emit ModelChanged();
  }

 signals:
  void ModelChanged();
};

}  // namespace huemilltest
