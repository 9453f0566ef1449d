/*
 * Shows a document ink with its book, and the state of the connection. SetInk reads colour and
 * name from the current document ink list, hands them to the patch widget, and then asks the
 * services which book the name belongs to; the book's label and logo appear only when that book is
 * found. The patch widget draws through the same function as the match list. The status widget
 * reads its texts once, in its constructor, and does not refresh them.
 */
#include "DetailsAndStatusWidgets.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>

#include "BestMatchSelector.h"
#include "CMYKColorWidget.h"
#include "DocumentInks.h"
#include "Pictures.h"

namespace HuemillQt {

ColorPatchAndNameWidget::ColorPatchAndNameWidget(QWidget* parent, int margin) : QWidget(parent), margin_(margin) {
  setObjectName(QStringLiteral("patch"));
  setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

// Sets the colour without switching it on: after SetHasColor(false) it stays unseen until
// SetHasColor(true).
void ColorPatchAndNameWidget::SetColor(double red, double green, double blue) {
  rgb_[0] = std::clamp(red, 0.0, 1.0);
  rgb_[1] = std::clamp(green, 0.0, 1.0);
  rgb_[2] = std::clamp(blue, 0.0, 1.0);
  update();
}

void ColorPatchAndNameWidget::SetHasColor(bool on) {
  hasColour_ = on;
  update();
}

void ColorPatchAndNameWidget::SetColour(const double rgb[3]) {
  // Null leaves the old values in rgb_ and only turns the colour off.
  if (rgb) SetColor(rgb[0], rgb[1], rgb[2]);
  SetHasColor(rgb != nullptr);
}

void ColorPatchAndNameWidget::SetName(const QString& name) {
  name_ = name;
  // sizeHint depends on the name, so the layout has to be told to ask for it again; update() alone
  // would only repaint at the old size.
  updateGeometry();
  update();
}

// The patch-and-name cell of the match table and the ink lists, with the margin around it and
// room to spare after the name.
QSize ColorPatchAndNameWidget::sizeHint() const {
  // With a margin of 5, a name 60 pixels wide in a font 14 high gives 60 + 25 + 10 + 20 = 115 by
  // 18 + 10 = 28.
  return ColorPatchAndNameSize(QFontMetrics(font()), name_) + QSize(2 * margin_ + 20, 2 * margin_);
}

void ColorPatchAndNameWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette standard;
  if (hasColour_) {
    DrawColorPatchAndName(p, font(), QPoint(margin_, margin_), name_, rgb_[0], rgb_[1], rgb_[2], false, standard);
    return;
  }
  // The name alone, where the patch-and-name drawing puts it.
  const QFontMetrics fm(font());
  // The 18 here and the 25 below repeat kPatch and kTextOffset of the shared drawing. Change them
  // together, or the name will jump when the colour is switched on or off.
  const int line = std::max(fm.boundingRect(name_).height(), 18);
  p.setFont(font());
  p.setPen(standard.color(QPalette::Text));
  p.drawText(margin_ + 25, margin_ + fm.ascent() + (line - fm.height()) / 2, name_);
}

// Services that are not available at this moment are dropped for the widget's whole life, and
// SetInk then shows colour and name without a book.
DocumentInkDetailsWidgetVelmoraLive::DocumentInkDetailsWidgetVelmoraLive(QWidget* parent, HuemillInterface* services)
    : DocumentInkDetailsWidget(parent), services_(services && services->IsAvailable() ? services : nullptr) {
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  patch_ = new ColorPatchAndNameWidget(this, 5);
  patch_->SetHasColor(false);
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
  // The picture's full height is kept because the layout may give the label less. A logo 40 high
  // in a label of 10 makes SetInk enlarge the window by 40 - 10 + 2 = 32.
  logoHeight_ = logo.height();
  grid->addWidget(logo_, 4, 0, 1, 2, Qt::AlignHCenter);
  logo_->hide();
}

void DocumentInkDetailsWidgetVelmoraLive::SetInk(InkRef ink) {
  DocumentInkListInterface& list = CurrentDocumentInkList();
  DisplayColor shown;
  // SetColour copies the three values, so the local colour may go when SetInk returns. An ink
  // without a colour passes null.
  patch_->SetColour(list.GetInkColor(ink, shown) ? shown.rgb : nullptr);
  std::string name;
  list.GetInkName(ink, name);
  patch_->SetName(QString::fromUtf8(name.c_str()));
  bookName_->clear();
  std::string book, colour;
  // The comma runs the lookup for what it writes into book and colour; its own result is ignored,
  // and a book name that is not empty counts as found. Availability is asked again because it may
  // have changed since construction.
  if (services_ && services_->IsAvailable() && (services_->FindBookOfColor(name, book, colour), !book.empty())) {
    const int index = services_->FindInkBook(book);
    // A book name that the services cannot turn into an index is treated like no book and falls
    // through to the hiding below.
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
  // Reached whenever no book was found, so the label and logo of an ink shown earlier do not stay
  // behind.
  bookLabel_->hide();
  logo_->hide();
}

void DocumentInkDetailsWidgetVelmoraLive::Clear() {
  patch_->SetColour(nullptr);
  patch_->SetName(QString());
  bookName_->clear();
}

VelmoraLIVEStatusWidget::VelmoraLIVEStatusWidget(HuemillInterface* services, QWidget* parent) : QWidget(parent) {
  // Zeroed buffers are valid empty strings, so without services the labels are simply empty.
  char status[256] = {}, detail[256] = {}, image[256] = {}, notice[1024] = {};
  // Without the kernel the services still answer: "No connection", the red lamp and the notice.
  if (services) {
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
  // An empty picture name leaves the lamp's label without a picture; the tool tip is set either
  // way.
  if (image[0]) lamp_->setPixmap(ConnectionLamp(QString::fromUtf8(image)));
  lamp_->setToolTip(QString::fromUtf8(detail));
  grid->addWidget(lamp_, 1, 0);
  status_ = new QLabel(QString::fromUtf8(status), this);
  status_->setObjectName(QStringLiteral("connection"));
  status_->setToolTip(QString::fromUtf8(detail));
  grid->addWidget(status_, 1, 1);
}

}  // namespace HuemillQt
