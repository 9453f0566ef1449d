// The small pictures of the dialogs. A picture of that name among the plug-in's resources
// (the package stack) wins; otherwise the plug-in draws its own: an ink book as a fan of
// coloured strips, a cloud library as a cloud, the connection lamp as a filled circle.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace HuemillQt {

// "HuemillQt_VelmoraLIVE.png" for a cloud library, "HuemillQt_InkBook.png" for a local book.
QIcon BookIcon(bool live);
// The lamp of a connection state: green connected, amber working, red failed, gray otherwise.
QPixmap ConnectionLamp(const QString& image);
// The cloud product's logo of the details box ("VelmoraLIVElogo_w-Sun126.png"): 126 pixels wide.
QPixmap CloudLogo();
// The search row's icons: the magnifier, the find-next arrow and the clear cross.
QPixmap SearchPixmap();
QPixmap FindNextPixmap();
QPixmap ClearPixmap();

}  // namespace HuemillQt
