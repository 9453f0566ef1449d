/*
 * Looks up the plug-in's texts and shows four ink percentages with an out-of-gamut warning.
 * Translate serves the other widgets as well: it asks the resources first and then the English
 * tables parsed from built-in text. The widget builds its labels once, and SetValues afterwards
 * changes only their text and the warning's visibility.
 */
#include "CMYKColorWidget.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>

#include "Localization.h"
#include "SpecialFolders.h"

namespace HuemillQt {

extern const char kHuemillQtStrings[];
extern const char kHuemillQtVelmoraLiveStrings[];

namespace {

// The built-in English tables, parsed once.
const Kelbar::Localization::StringTable& EnglishTexts() {
  // Parsed on the first miss in the resources and kept from then on. The table names given here
  // are half of the lookup key, so they must equal the names that callers pass to Translate.
  static const Kelbar::Localization::StringTable table = [] {
    Kelbar::Localization::StringTable t;
    Kelbar::Localization::ParseStrings(Kelbar::Utf8ToUtf16(kHuemillQtStrings), "HuemillQt", t);
    Kelbar::Localization::ParseStrings(Kelbar::Utf8ToUtf16(kHuemillQtVelmoraLiveStrings), "HuemillQtVelmoraLive", t);
    return t;
  }();
  return table;
}

}  // namespace

QString Translate(const char* key, const char* table) {
  // The resources' tables first; a miss answers the key itself, and then the built-in English.
  Kelbar::ustring text = Kelbar::Localization::GetString(key, table, "");
  // A text that equals its own key also counts as a miss. If the English tables lack it too, the
  // key itself is shown.
  if (text == Kelbar::AnsiToUtf16(key)) {
    const auto hit = EnglishTexts().find({table ? table : "", key});
    if (hit != EnglishTexts().end()) text = hit->second;
  }
  return QString::fromUtf16(text.data(), int(text.size()));
}

CMYKColorWidget::CMYKColorWidget(QWidget* parent) : QWidget(parent) {
  auto* grid = new QGridLayout(this);
  // The empty rows 0 and 7 share the spare height equally, above and below the values and the
  // warning.
  grid->setRowStretch(0, 6);
  grid->setRowStretch(7, 6);
  grid->setRowStretch(5, 4);
  const char* captions[4] = {"CYAN:", "MAGENTA:", "YELLOW:", "BLACK:"};
  for (int i = 0; i < 4; ++i) {
    auto* caption = new QLabel(Translate(captions[i]), this);
    grid->addWidget(caption, i + 1, 0, Qt::AlignRight);
    values_[i] = new QLabel(QStringLiteral("0.0%"), this);
    grid->addWidget(values_[i], i + 1, 1, Qt::AlignLeft);
  }
  auto* warning = new QHBoxLayout;
  warningIcon_ = new QLabel(this);
  Kelbar::FileSpec image;
  // Without the picture the icon label stays empty, and the text still gives the warning.
  if (Kelbar::FindInPackages("HuemillQt_Warning.png", image))
    warningIcon_->setPixmap(QPixmap(QString::fromStdString(image.GetPathUTF8())));
  warningText_ = new QLabel(Translate("COLOR OUT OF GAMUT"), this);
  warning->addWidget(warningIcon_);
  warning->addWidget(warningText_);
  grid->addLayout(warning, 5, 0, 1, 2, Qt::AlignHCenter);
}

void CMYKColorWidget::SetValues(double cyan, double magenta, double yellow, double black, bool inGamut) {
  const double v[4] = {cyan, magenta, yellow, black};
  for (int i = 0; i < 4; ++i) values_[i]->setText(QString::number(v[i] * 100, 'f', 1) + QStringLiteral("%"));
  warningIcon_->setVisible(!inGamut);
  warningText_->setVisible(!inGamut);
}

// Answers the text as displayed, "0.0%" before the first SetValues; a channel outside 0 to 3 gives
// an empty string.
QString CMYKColorWidget::ValueText(int channel) const {
  return channel >= 0 && channel < 4 ? values_[channel]->text() : QString();
}

// isHidden() tells whether the label itself was hidden. isVisible() would also be false while the
// page around it is not on screen.
bool CMYKColorWidget::WarningShown() const { return !warningText_->isHidden(); }

}  // namespace HuemillQt
