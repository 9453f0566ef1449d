#include "DetailsAndStatusWidgets.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>

#include "CMYKColorWidget.h"
#include "DocumentInks.h"
#include "Pictures.h"

namespace HuemillQt {

namespace {
constexpr int kPatchSize = 24;
}  // namespace

ColorPatchAndNameWidget::ColorPatchAndNameWidget(QWidget* parent, int margin) : QWidget(parent), margin_(margin) {
  setObjectName(QStringLiteral("patch"));
}

void ColorPatchAndNameWidget::SetColor(double red, double green, double blue) {
  colour_ = QColor::fromRgbF(std::clamp(red, 0.0, 1.0), std::clamp(green, 0.0, 1.0), std::clamp(blue, 0.0, 1.0));
  update();
}

void ColorPatchAndNameWidget::SetHasColor(bool on) {
  hasColour_ = on;
  update();
}

void ColorPatchAndNameWidget::SetColour(const double rgb[3]) {
  if (rgb) SetColor(rgb[0], rgb[1], rgb[2]);
  SetHasColor(rgb != nullptr);
}

void ColorPatchAndNameWidget::SetName(const QString& name) {
  name_ = name;
  updateGeometry();
  update();
}

QSize ColorPatchAndNameWidget::sizeHint() const {
  const QFontMetrics m(font());
  return QSize(2 * margin_ + kPatchSize + 6 + m.horizontalAdvance(name_),
               2 * margin_ + std::max(kPatchSize, m.height()));
}

void ColorPatchAndNameWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect patch(margin_, (height() - kPatchSize) / 2, kPatchSize, kPatchSize);
  if (hasColour_) p.fillRect(patch, colour_);
  p.setPen(QPen(palette().color(hasColour_ ? QPalette::Mid : QPalette::Dark), 1));
  p.drawRect(patch.adjusted(0, 0, -1, -1));
  p.setPen(palette().color(QPalette::Text));
  p.drawText(QRect(patch.right() + 7, 0, width() - patch.right() - 7, height()), Qt::AlignLeft | Qt::AlignVCenter,
             name_);
}

DocumentInkDetailsWidgetVelmoraLive::DocumentInkDetailsWidgetVelmoraLive(QWidget* parent, HuemillInterface* services)
    : DocumentInkDetailsWidget(parent), services_(services && services->IsAvailable() ? services : nullptr) {
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  patch_ = new ColorPatchAndNameWidget(this);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(5, 5, 5, 5);
  grid->addWidget(patch_, 0, 0, 1, 2);
  bookLabel_ = new QLabel(Translate("DETAILS/INK BOOK:", "HuemillQtVelmoraLive"), this);
  bookLabel_->setObjectName(QStringLiteral("bookLabel"));
  bookName_ = new QLabel(this);
  bookName_->setObjectName(QStringLiteral("bookName"));
  grid->addWidget(bookLabel_, 2, 0, Qt::AlignRight);
  grid->addWidget(bookName_, 2, 1);
  bookLabel_->hide();
  logo_ = new QLabel(this);
  logo_->setObjectName(QStringLiteral("logo"));
  const QPixmap logo = CloudLogo();  // "VelmoraLIVElogo_w-Sun126.png" of the resources, else drawn
  logo_->setPixmap(logo);
  logoHeight_ = logo.height();
  grid->addWidget(logo_, 4, 0, 1, 2, Qt::AlignHCenter);
  logo_->hide();
}

void DocumentInkDetailsWidgetVelmoraLive::SetInk(const std::string& name) {
  double rgb[3];
  patch_->SetColour(GetColourRGB(name, rgb) ? rgb : nullptr);
  patch_->SetName(QString::fromStdString(name));
  bookName_->clear();
  std::string book, colour;
  if (services_ && services_->FindBookOfColor(name, book, colour) == 0 && !book.empty()) {
    const int index = services_->FindInkBook(book);
    if (index >= 0) {
      bookName_->setText(QString::fromStdString(services_->GetInkBookDisplayName(index)));
      bookLabel_->show();
      logo_->show();
      // A window too low for the logo grows by what is missing (its width stays).
      if (QWidget* top = window(); top && top != this && logo_->height() < logoHeight_ && top->isVisible())
        top->resize(top->width(), top->height() + logoHeight_ - logo_->height() + 2);
      return;
    }
  }
  bookLabel_->hide();
  logo_->hide();
}

void DocumentInkDetailsWidgetVelmoraLive::Clear() {
  patch_->SetColour(nullptr);
  patch_->SetName(QString());
  bookName_->clear();
}

VelmoraLIVEStatusWidget::VelmoraLIVEStatusWidget(HuemillInterface* services, QWidget* parent) : QWidget(parent) {
  char status[256] = {}, detail[256] = {}, image[256] = {}, notice[1024] = {};
  if (services && services->IsAvailable()) {
    services->GetConnectionStatus(status, sizeof status, detail, sizeof detail, image, sizeof image);
    services->GetDisclaimerText(notice, sizeof notice);
  }
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(5);
  grid->setColumnStretch(1, 1);
  notice_ = new QLabel(QString::fromUtf8(notice), this);
  notice_->setObjectName(QStringLiteral("notice"));
  notice_->setWordWrap(true);
  grid->addWidget(notice_, 0, 0, 1, 2);
  // The lamp's picture is a resource of the plug-in, else one drawn in the lamp's colour.
  lamp_ = new QLabel(this);
  lamp_->setObjectName(QStringLiteral("lamp"));
  if (image[0]) lamp_->setPixmap(ConnectionLamp(QString::fromUtf8(image)));
  lamp_->setToolTip(QString::fromUtf8(detail));
  grid->addWidget(lamp_, 1, 0);
  status_ = new QLabel(QString::fromUtf8(status), this);
  status_->setObjectName(QStringLiteral("connection"));
  status_->setToolTip(QString::fromUtf8(detail));
  grid->addWidget(status_, 1, 1);
}

}  // namespace HuemillQt
