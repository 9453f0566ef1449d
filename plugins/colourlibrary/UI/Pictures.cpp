#include "Pictures.h"

#include <QPainter>
#include <QPainterPath>

#include "Localization.h"
#include "SpecialFolders.h"

namespace HuemillQt {

QString FindResourceImage(const char* name) {
  Kelbar::FileSpec file;
  if (!name || !*name || !Kelbar::FindInPackages(name, file)) return QString();
  return QString::fromStdString(file.GetPathUTF8());
}

QString WideToQString(const Kelbar::ustring& text) {
  return text.empty() ? QString() : QString::fromUtf16(text.data(), static_cast<int>(text.size()));
}

QPixmap ResourcePixmap(const char* name) {
  const QString path = FindResourceImage(name);
  return path.isEmpty() ? QPixmap() : QPixmap(path);
}

namespace {

bool FromResources(const char* name, QPixmap& out) {
  out = ResourcePixmap(name);
  return !out.isNull();
}

QPixmap Canvas(int w, int h) {
  QPixmap p(w, h);
  p.fill(Qt::transparent);
  return p;
}

QPixmap DrawInkBook() {
  QPixmap p = Canvas(16, 16);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  const QColor strips[4] = {QColor(0, 158, 224), QColor(226, 0, 122), QColor(255, 221, 0), QColor(40, 40, 40)};
  for (int i = 0; i < 4; ++i) {
    g.save();
    g.translate(3, 14);
    g.rotate(-30 + 20 * i);
    g.setPen(QPen(QColor(60, 60, 60), 0.8));
    g.setBrush(strips[i]);
    g.drawRoundedRect(QRectF(-1.5, -12, 4, 12), 1, 1);
    g.restore();
  }
  return p;
}

QPixmap DrawCloud() {
  QPixmap p = Canvas(16, 16);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  QPainterPath cloud;
  cloud.addEllipse(QRectF(1, 6, 7, 7));
  cloud.addEllipse(QRectF(4, 3, 8, 8));
  cloud.addEllipse(QRectF(8, 6, 7, 7));
  cloud.addRect(QRectF(4.5, 9, 7, 4));
  g.setPen(QPen(QColor(30, 90, 160), 1));
  g.setBrush(QColor(90, 160, 230));
  g.drawPath(cloud.simplified());
  return p;
}

}  // namespace

QIcon BookIcon(bool live) {
  static const QIcon book = [] {
    QPixmap p;
    return QIcon(FromResources("HuemillQt_InkBook.png", p) ? p : DrawInkBook());
  }();
  static const QIcon cloud = [] {
    QPixmap p;
    return QIcon(FromResources("HuemillQt_VelmoraLIVE.png", p) ? p : DrawCloud());
  }();
  return live ? cloud : book;
}

QPixmap BookPixmap(bool live) {
  QPixmap p;
  if (FromResources(live ? "HuemillQt_VelmoraLIVE.png" : "HuemillQt_InkBook.png", p)) return p;
  return live ? DrawCloud() : DrawInkBook();
}

QPixmap ConnectionLamp(const QString& image) {
  QPixmap p;
  if (!image.isEmpty() && FromResources(image.toUtf8().constData(), p)) return p;
  const QString s = image.toLower();
  const QColor colour =
      s.contains(QLatin1String("green")) || s.contains(QLatin1String("connected")) ? QColor(40, 170, 60)
      : s.contains(QLatin1String("orange")) || s.contains(QLatin1String("amber")) || s.contains(QLatin1String("sync"))
          ? QColor(230, 170, 20)
      : s.contains(QLatin1String("red")) || s.contains(QLatin1String("error")) ? QColor(210, 40, 40)
                                                                               : QColor(150, 150, 150);
  p = Canvas(12, 12);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(colour.darker(150), 1));
  g.setBrush(colour);
  g.drawEllipse(QRectF(1.5, 1.5, 9, 9));
  return p;
}

QPixmap CloudLogo() {
  QPixmap p;
  if (FromResources("VelmoraLIVElogo_w-Sun126.png", p)) return p;
  p = Canvas(126, 32);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(Qt::NoPen);
  g.setBrush(QColor(250, 180, 30));
  g.drawEllipse(QRectF(4, 4, 16, 16));
  g.drawPixmap(10, 12, DrawCloud().scaled(18, 18, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  QFont f;
  f.setPixelSize(14);
  f.setBold(true);
  g.setFont(f);
  g.setPen(QColor(30, 90, 160));
  g.drawText(QRect(32, 0, 94, 32), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("VelmoraLIVE"));
  return p;
}

QPixmap SearchPixmap() {
  QPixmap p = Canvas(14, 14);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(QColor(90, 90, 90), 1.6));
  g.drawEllipse(QRectF(1.5, 1.5, 7.5, 7.5));
  g.drawLine(QPointF(8.2, 8.2), QPointF(12.5, 12.5));
  return p;
}

QPixmap FindNextPixmap() {
  QPixmap p = Canvas(14, 14);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(Qt::NoPen);
  g.setBrush(QColor(90, 90, 90));
  g.drawPolygon(QPolygonF({QPointF(3, 4), QPointF(11, 4), QPointF(7, 10)}));
  return p;
}

QPixmap ClearPixmap() {
  QPixmap p = Canvas(14, 14);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(Qt::NoPen);
  g.setBrush(QColor(160, 160, 160));
  g.drawEllipse(QRectF(1, 1, 12, 12));
  g.setPen(QPen(Qt::white, 1.6));
  g.drawLine(QPointF(4.5, 4.5), QPointF(9.5, 9.5));
  g.drawLine(QPointF(9.5, 4.5), QPointF(4.5, 9.5));
  return p;
}

}  // namespace HuemillQt
