// The one QApplication of the feature plug-ins: counted dialogs create it and destroy it, and
// key strokes typed in plug-in panels are also handed to the host's main window.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTranslator>
#include <QKeyEvent>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "Internal.h"
#include "QAppStyle.h"
#include "QDVAStyle.h"
#include "QXADMQtManager/QWinWidget.h"
#include "QXADMQtManager/QtManager.h"

namespace QXADMQtManager {

// Version stamp found by the product's version tools in the library file.
extern "C" __attribute__((used, visibility("default"))) const char QXADM_VersionStamp[] =
    "\n***ZRVERSIONINFO***__1.3.2__QXADM Qt Manager__" __DATE__ " " __TIME__ "\n";

namespace {

const QXADM_HostInterface* g_host = nullptr;

// Guards the dialog count together with the start and stop of the application. Not recursive:
// nothing reached from Start or Stop counts dialogs.
std::mutex DialogCountMutex;

// The application keeps references to its arguments, so they live as long as the library.
int g_argc = 1;
char g_arg0[] = "dummy";
char g_arg1[] = "-platformpluginpath";
char g_arg2[256] = {};
char* g_argv[] = {g_arg0, g_arg1, g_arg2, nullptr};

class QAppInstanceGuard : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Stand-in of the native message filter: an application event filter that sees key strokes
// typed in plug-in widgets and hands them to the host's main window as well.
class PluginNativeEventFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool textCtrlDown = false;
};

struct SharedQtApplication {
  int dialogCount = 0;
  QTranslator* translator = nullptr;
  QPointer<QAppInstanceGuard> guard;
  PluginNativeEventFilter* nativeFilter = nullptr;

  void Start();
  void Stop();
};

SharedQtApplication& Shared() {
  static SharedQtApplication shared;
  return shared;
}

}  // namespace

namespace detail {

bool EnsureRuntimeFolder() {
  const char* set = std::getenv("XDG_RUNTIME_DIR");
  if (set != nullptr && *set != '\0') {
    return true;
  }
  // Without a session's runtime folder (a service, a chroot, a test run), Qt would fall back
  // to one of its own below /tmp and say so on standard error at every start. The application
  // gets a private folder of this user's instead: made with mode 0700, and taken only when it
  // is a folder of this user's, not a link, closed to others.
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
  const std::string path = base + "/quor-runtime-" + std::to_string(::getuid());
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return false;
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    return false;
  }
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
    return false;
  }
  return ::setenv("XDG_RUNTIME_DIR", path.c_str(), 0) == 0;
}

bool FindPlatformPluginPath(char* buffer, size_t size) {
  const QXADM_HostInterface* host = g_host;
  if (host == nullptr || host->GetPluginsFolder == nullptr || size == 0) {
    return false;
  }
  char16_t wide[256] = {};
  int32_t length = 0;
  if (host->GetPluginsFolder(host->context, wide, 256, &length) != 0) {
    return false;
  }
  // A folder whose text does not fit the buffer is refused rather than cut.
  if (length < 0 || static_cast<size_t>(length) >= size) {
    return false;
  }
  const QByteArray narrow = QString::fromUtf16(wide, length).toLocal8Bit();
  if (static_cast<size_t>(narrow.size()) >= size) {
    return false;
  }
  std::memcpy(buffer, narrow.constData(), static_cast<size_t>(narrow.size()));
  buffer[narrow.size()] = '\0';
  for (const char* part : {"/", "VelmoraLIVE", "/UI", "/", "QD13"}) {
    const size_t used = std::strlen(buffer);
    std::strncat(buffer, part, size - used - 1);
  }
  return true;
}

QString TranslationFile(const QLocale& locale) {
  const QString folder = QStringLiteral(":/Strings/translations/qmfiles/");
  switch (locale.language()) {
    case QLocale::Chinese:
      return folder + (locale.name() == QLatin1String("zh_TW") ? "qt_zh_TW.qm" : "qt_zh_CN.qm");
    case QLocale::French:
      return folder + "qt_fr.qm";
    case QLocale::German:
      return folder + "qtbase_de.qm";
    case QLocale::Italian:
      return folder + "qtbase_it.qm";
    case QLocale::Japanese:
      return folder + "qtbase_ja.qm";
    case QLocale::Korean:
      return folder + "qt_ko.qm";
    case QLocale::Portuguese:
      return folder + "qt_pt.qm";
    case QLocale::Russian:
      return folder + "qtbase_ru.qm";
    case QLocale::Spanish:
      return folder + "qt_es.qm";
    default:
      return QString();
  }
}

}  // namespace detail

namespace {

void InstallQtTranslator(SharedQtApplication& shared) {
  if (shared.translator != nullptr) {
    return;
  }
  auto* translator = new QTranslator();
  if (translator->load(detail::TranslationFile(QLocale::system()), QString(), QString(), QString())) {
    QCoreApplication::installTranslator(translator);
    shared.translator = translator;
  } else {
    delete translator;
  }
}

void SharedQtApplication::Start() {
  // The host-look style comes first: it registers the theme listener and builds the scheme.
  QDVAStyle* dvaStyle = QDVAStyle::SharedStyleInstance();
  QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, true);
  QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
  // The device pixel ratio of plug-in windows is always 1, like the host's own: Qt scales
  // nothing by the screen's density.
  QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling, true);
  detail::EnsureRuntimeFolder();

  g_argc = 1;
  if (detail::FindPlatformPluginPath(g_arg2, sizeof g_arg2)) {
    g_argc = 3;
  }
  new QApplication(g_argc, g_argv, QT_VERSION);
  InstallQtTranslator(*this);
  if (nativeFilter == nullptr) {
    nativeFilter = new PluginNativeEventFilter();
  }
  nativeFilter->textCtrlDown = false;
  qApp->installEventFilter(nativeFilter);
  QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
  QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);
  QApplication::setEffectEnabled(Qt::UI_FadeTooltip, false);
  QApplication::setStyle(new QAppStyle());
  dvaStyle->setParent(qApp);
  QtManager::UpdateUIColorScheme();
  QApplication::setGlobalStrut(QSize(0, 0));
  QApplication::setPalette(QPalette().resolve(QGuiApplication::palette()));
  detail::RegisterIconResources();
  detail::CreateSwatchMimeRegistration();
}

void SharedQtApplication::Stop() {
  delete guard.data();
  guard = nullptr;
  detail::DeleteSwatchMimeRegistration();
  detail::UnregisterIconResources();
  if (nativeFilter != nullptr && qApp != nullptr) {
    qApp->removeEventFilter(nativeFilter);
  }
  if (translator != nullptr) {
    QCoreApplication::removeTranslator(translator);
    delete translator;
    translator = nullptr;
  }
  if (QCoreApplication::instance() != nullptr) {
    // Objects waiting for deferred deletion (the substitute parents of closed dialogs) go now;
    // the application would otherwise drop those events and leak them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  delete QCoreApplication::instance();
}

bool QAppInstanceGuard::eventFilter(QObject* watched, QEvent* event) {
  (void)watched;
  if (event->type() == QEvent::Destroy) {
    QtManager::DecreaseDialogCount();
    return true;
  }
  return false;
}

bool IsTextInput(QWidget* widget) {
  if (widget == nullptr) {
    return false;
  }
  if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
      qobject_cast<QAbstractSpinBox*>(widget)) {
    return true;
  }
  auto* combo = qobject_cast<QComboBox*>(widget);
  return combo != nullptr && combo->isEditable();
}

bool PluginNativeEventFilter::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::MouseButtonPress && watched->isWidgetType()) {
    // A click into plug-in content of an inactive floating host panel activates the panel.
    auto* holder = qobject_cast<QWinWidget*>(static_cast<QWidget*>(watched)->window());
    const QXADM_HostInterface* host = g_host;
    if (holder != nullptr && holder->hostWindow() != 0 && !holder->isActiveWindow() && host != nullptr &&
        host->ActivateHostWindow != nullptr) {
      host->ActivateHostWindow(host->context, holder->hostWindow());
    }
    return false;
  }
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) {
    return false;
  }
  // A key event travels up the parent chain; look at it once, at the widget that has the focus
  // (or the window when nothing has).
  auto* widget = qobject_cast<QWidget*>(watched);
  QWidget* focus = QApplication::focusWidget();
  if (widget == nullptr || (focus != nullptr ? widget != focus : !widget->isWindow())) {
    return false;
  }
  auto* keyEvent = static_cast<QKeyEvent*>(event);
  bool forward = true;
  for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (w->windowModality() != Qt::NonModal) {
      forward = false;
    }
  }
  const bool textInput = IsTextInput(focus);
  const int key = keyEvent->key();
  if (textInput && key == Qt::Key_Control) {
    textCtrlDown = type == QEvent::KeyPress;
  }
  if (!forward) {
    return false;
  }
  if (textInput) {
    if (!textCtrlDown) {
      return false;
    }
    if (key == Qt::Key_A || key == Qt::Key_C || key == Qt::Key_V || key == Qt::Key_X || key == Qt::Key_Z ||
        key == Qt::Key_Control) {
      return false;
    }
  }
  const QXADM_HostInterface* host = g_host;
  if (host == nullptr || host->PostKeyToMainWindow == nullptr) {
    return false;
  }
  const QString text = keyEvent->text();
  if (type == QEvent::KeyPress) {
    host->PostKeyToMainWindow(host->context, 1, key, nullptr, 0);
    if (!text.isEmpty() && !textInput) {
      host->PostKeyToMainWindow(host->context, 3, key, reinterpret_cast<const char16_t*>(text.utf16()),
                                static_cast<int32_t>(text.size()));
    }
  } else {
    host->PostKeyToMainWindow(host->context, 2, key, nullptr, 0);
  }
  textCtrlDown = false;
  return false;  // Qt handles the key as well
}

}  // namespace

namespace detail {
const QXADM_HostInterface* Host() { return g_host; }
bool TranslatorInstalled() { return Shared().translator != nullptr; }
}  // namespace detail

void QtManager::SetHostInterface(const QXADM_HostInterface* host) {
  if (host != g_host) {
    detail::ResetHostRegistration();
    detail::ForgetHostVersion();
  }
  g_host = host;
}

void QtManager::IncreaseDialogCount() {
  std::lock_guard<std::mutex> lock(DialogCountMutex);
  SharedQtApplication& shared = Shared();
  if (shared.dialogCount == 0) {
    shared.Start();
  }
  ++shared.dialogCount;
}

void QtManager::DecreaseDialogCount() {
  std::lock_guard<std::mutex> lock(DialogCountMutex);
  SharedQtApplication& shared = Shared();
  // A decrease without a matching increase would destroy an application that others still
  // use, or drive the count negative: it is ignored.
  if (shared.dialogCount <= 0) {
    return;
  }
  --shared.dialogCount;
  if (shared.dialogCount == 0) {
    shared.Stop();
  }
}

void QtManager::DecreaseDialogCountLater(QObject* object) {
  if (object == nullptr) {
    DecreaseDialogCount();
    return;
  }
  SharedQtApplication& shared = Shared();
  if (shared.guard.isNull()) {
    shared.guard = new QAppInstanceGuard();
  }
  object->installEventFilter(shared.guard.data());
}

int QtManager::DialogCount() {
  std::lock_guard<std::mutex> lock(DialogCountMutex);
  return Shared().dialogCount;
}

}  // namespace QXADMQtManager

#include "SharedQtApplication.moc"
