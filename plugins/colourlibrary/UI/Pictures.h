// The small pictures of the dialogs. A picture of that name among the plug-in's resources
// (the package stack) wins; otherwise the plug-in draws its own: an ink book as a fan of
// coloured strips, a cloud library as a cloud, the connection lamp as a filled circle.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

#include "KelbarCore.h"

namespace HuemillQt {

// The path of the first resource file of that name on the package stack; empty when none.
QString FindResourceImage(const char* name);
// The same UTF-16 text as a Qt string.
QString WideToQString(const Kelbar::ustring& text);
// The picture of a resource file of that name; a null pixmap when there is none or it is unreadable.
QPixmap ResourcePixmap(const char* name);

// "HuemillQt_VelmoraLIVE.png" for a cloud library, "HuemillQt_InkBook.png" for a local book.
QIcon BookIcon(bool live);
// The same pictures, read afresh from the resources each time (else drawn).
QPixmap BookPixmap(bool live);
// The lamp of a connection state: green connected, amber working, red failed, gray otherwise.
QPixmap ConnectionLamp(const QString& image);
// The cloud product's logo of the details box ("VelmoraLIVElogo_w-Sun126.png"): 126 pixels wide.
QPixmap CloudLogo();
// The search row's icons: the magnifier, the find-next arrow and the clear cross.
QPixmap SearchPixmap();
QPixmap FindNextPixmap();
QPixmap ClearPixmap();

}  // namespace HuemillQt
