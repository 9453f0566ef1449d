// The host-look style: construction and the shared instance, the switch of marked widgets to
// it, polish, busy progress bars, metrics, hints and sizes.
#include "QDVAStyle.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSizeGrip>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimerEvent>

#include "ComboPopupDelegate.h"
#include "HostColorScheme.h"
#include "Internal.h"
#include "QXADMQtManager/QtManager.h"

// Qt 5.15 marks some metric and element names deprecated, but its widgets still ask for them,
// so the style keeps answering them.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace QXADMQtManager {

namespace {
// Set by the constructor when it is called with shared true, and cleared by that same instance's
// destructor. Instances made for a single proxy never appear here.
QDVAStyle* g_shared = nullptr;
}

// The shared instance reads the highlight colours each time one is built; a private instance does
// so only while the scheme has not been filled.
QDVAStyle::QDVAStyle(bool shared) {
  if (shared || !Scheme().Initialised) {
    ReadSystemHighlightColours();
  }
  if (shared) {
    // Assigned before the two calls below, so that a request for the shared instance made during
    // them finds this object instead of constructing a second one.
    g_shared = this;
    detail::RegisterWithHost();
    QtManager::UpdateUIColorScheme();
  }
}

QDVAStyle::~QDVAStyle() {
  delete m_elapsed;
  m_elapsed = nullptr;
  if (m_timerId != 0) {
    killTimer(m_timerId);
  }
  // Host access belongs to the shared instance. A private instance that dies with its proxy must
  // leave it in place for the others.
  if (g_shared == this) {
    detail::ReleaseHostAccess();
    g_shared = nullptr;
  }
}

// Creates the instance on first use. The constructor stores itself in g_shared, which is why the
// result of new is not kept; after that instance is destroyed, the next call builds another.
QDVAStyle* QDVAStyle::SharedStyleInstance() {
  if (g_shared == nullptr) {
    new QDVAStyle(true);
  }
  return g_shared;
}

// Returns null when no shared instance exists; use it where asking must not create one.
QDVAStyle* QDVAStyle::ExistingSharedInstance() { return g_shared; }

// Recognises a QMenu whose parent is a scroll area, a line edit or the viewport of a scroll area.
// QAppStyle::polish leaves such menus in the native look. A null widget or a menu without a parent
// gives false.
bool QDVAStyle::IsTextContextMenu(const QWidget* widget) {
  if (widget == nullptr || !widget->inherits("QMenu")) {
    return false;
  }
  QObject* parent = widget->parent();
  if (parent == nullptr) {
    return false;
  }
  if (parent->inherits("QAbstractScrollArea") || parent->inherits("QLineEdit")) {
    return true;
  }
  // The parent may be the viewport, a plain child widget of the area, so the match is made one
  // level further up. A missing grandparent casts to null and yields false.
  auto* area = qobject_cast<QAbstractScrollArea*>(parent->parent());
  return area != nullptr && area->viewport() == parent;
}

// Returns the host-look style that now serves the widget, or null when the caller should carry on
// with its own. This is more than a query: it may set the widget's style or replace the base of a
// proxy style. The decided flag tells a final null from one worth asking again later; it may be
// null, and a null widget leaves it untouched.
QStyle* QDVAStyle::ResolveWidgetStyle(QWidget* widget, QStyle* appStyle, bool* decided) {
  if (widget == nullptr) {
    return nullptr;
  }
  if (appStyle == nullptr) {
    appStyle = QApplication::style();
  }
  // The class lives in the library's namespace, so its meta-object name carries it too.
  if (appStyle == g_shared || qobject_cast<QDVAStyle*>(appStyle) != nullptr || appStyle->inherits("QDVAStyle")) {
    // The application itself already runs this style, so there is nothing to switch. The answer is
    // final, which keeps the caller from queueing the widget for another try.
    if (decided != nullptr) {
      *decided = true;
    }
    return nullptr;
  }
  // A combo box's popup is a window of its own, so its look is the combo box's.
  QWidget* lookOf = widget;
  // The walk ends at the nearest window. A list view inside a combo box popup therefore reaches
  // the popup window and is judged by the combo box, while a widget in an ordinary window is
  // judged by itself.
  for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (w->isWindow()) {
      if (w->windowType() == Qt::Popup && qobject_cast<QComboBox*>(w->parentWidget()) != nullptr) {
        lookOf = w->parentWidget();
      }
      break;
    }
  }
  if (!QtManager::IsDVAStyleAware(lookOf, decided)) {
    return nullptr;
  }
  QStyle* current = widget->style();
  // A style sheet wraps the real style; it is the wrapped style that is replaced. Qt's style
  // sheet style is private, so the replacement goes through the widget.
  if (current->inherits("QStyleSheetStyle")) {
    current = QApplication::style();
  }
  if (current == appStyle) {
    QDVAStyle* shared = SharedStyleInstance();
    // A button box lays out its buttons again when its style changes and shows them in doing so.
    // The hidden ones are noted first and hidden again after setStyle; otherwise they would
    // reappear.
    QList<QAbstractButton*> hidden;
    if (auto* box = qobject_cast<QDialogButtonBox*>(widget)) {
      for (QAbstractButton* b : box->buttons()) {
        if (b->testAttribute(Qt::WA_WState_Hidden)) {
          hidden.append(b);
        }
      }
    }
    widget->setStyle(shared);
    for (QAbstractButton* b : hidden) {
      b->hide();
    }
    return shared;
  }
  // The widget has a style of its own. Walk down its chain of proxies to the one that sits
  // directly on the application style and replace that base, keeping the proxies above it. A
  // widget already on the shared style, or a chain already converted, meets a style that is no
  // proxy, and the result is null.
  for (QStyle* s = current; s != nullptr;) {
    auto* proxy = qobject_cast<QProxyStyle*>(s);
    if (proxy == nullptr) {
      break;
    }
    if (proxy->baseStyle() == appStyle) {
      // Replacing a base style the proxy owns would delete it; the application style must
      // survive, so it goes back to the application first.
      if (appStyle->parent() == proxy) {
        appStyle->setParent(qApp);
      }
      // A proxy owns its base style and deletes it, so it gets a private instance; handing over
      // the shared one would destroy it along with this proxy.
      auto* style = new QDVAStyle(false);
      proxy->setBaseStyle(style);
      return style;
    }
    s = proxy->baseStyle();
  }
  return nullptr;
}

// Until the scheme is filled there are no colours to build from, so Qt's generic palette is
// returned.
QPalette QDVAStyle::standardPalette() const {
  const HostColorScheme& s = Scheme();
  if (!s.Initialised) {
    return QStyle::standardPalette();
  }
  return BuildMainPalette(s);
}

// Palettes are applied only once the scheme is filled; the marks, hover tracking, popup delegate
// and event filter further down do not depend on it. The method may run more than once for a
// widget, so the spin box count guards against repeats.
void QDVAStyle::polish(QWidget* w) {
  const HostColorScheme& s = Scheme();
  if (s.Initialised) {
    // Windows paint their own background with the main palette; the named dialog class gets the
    // same treatment even when it is not a window.
    if (w->isWindow() || w->inherits("QXADM_NonModalDialog")) {
      w->setPalette(s.MainPalette);
      w->setAutoFillBackground(true);
    }
    if (w->inherits("QAbstractItemView") || w->inherits("QScrollArea")) {
      w->setPalette(w->inherits("QComboBoxListView") ? s.PopupPalette : s.ItemViewPalette);
    }
    if (w->inherits("QMenu")) {
      w->setPalette(s.PopupPalette);
    }
    // True from the start when this object is not the widget's direct style, for instance when it
    // serves as the base of a proxy. Such a widget is then considered for the main palette
    // whatever its class.
    bool editable = w->style() != this;
    bool readOnly = false;
    // Each branch raises exactly one of the two flags: the conditional expression picks the
    // variable that is assigned.
    if (auto* le = qobject_cast<QLineEdit*>(w)) {
      (le->isReadOnly() ? readOnly : editable) = true;
    } else if (auto* te = qobject_cast<QTextEdit*>(w)) {
      (te->isReadOnly() ? readOnly : editable) = true;
    } else if (auto* pe = qobject_cast<QPlainTextEdit*>(w)) {
      (pe->isReadOnly() ? readOnly : editable) = true;
    } else if (auto* sb = qobject_cast<QAbstractSpinBox*>(w)) {
      (sb->isReadOnly() ? readOnly : editable) = true;
    } else if (auto* cb = qobject_cast<QComboBox*>(w); cb != nullptr && cb->isEditable()) {
      editable = true;
    }
    // Read-only wins, even if editable started out true. An editable widget receives the main
    // palette only while its resolve mask is 0, so colours set explicitly on it are kept.
    if (readOnly) {
      w->setPalette(s.ItemViewPalette);
    } else if (editable && w->palette().resolve() == 0) {
      w->setPalette(s.MainPalette);
    }
  }
  if (auto* button = qobject_cast<QPushButton*>(w); button != nullptr && button->isDefault()) {
    w->setProperty("_qxadm_isdefault", true);
  }
  // Tool buttons and buttons on a non-modal dialog keep their own focus policy; other buttons can
  // take focus by Tab and by click.
  if (w->inherits("QAbstractButton") && !w->inherits("QToolButton") && !QtManager::IsOnNonModalDialog(w)) {
    w->setFocusPolicy(Qt::StrongFocus);
  }
  // WA_Hover makes Qt repaint the widget when the mouse enters or leaves, which the mouse-over
  // state in ButtonStateIndex relies on. The list of classes must match the one in unpolish.
  if (w->inherits("QAbstractButton") || w->inherits("QAbstractSlider") || w->inherits("QAbstractSpinBox") ||
      w->inherits("QComboBox") || w->inherits("QTabBar")) {
    w->setAttribute(Qt::WA_Hover, true);
  }
  // Spin boxes with buttons are counted on their parent, and sizeFromContents reads that count to
  // match the height of neighbouring fields. The mark on the spin box keeps a second polish from
  // counting it twice: two spin boxes give the parent 2 however often they are polished.
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(w); spin != nullptr &&
                                                       spin->buttonSymbols() != QAbstractSpinBox::NoButtons &&
                                                       !w->property("_qxadm_isspinbox").toBool()) {
    w->setProperty("_qxadm_isspinbox", true);
    if (QWidget* parent = w->parentWidget()) {
      parent->setProperty("_qxadm_hasspinbox", parent->property("_qxadm_hasspinbox").toInt() + 1);
    }
  }
  if (w->inherits("QComboBoxListView")) {
    auto* view = static_cast<QAbstractItemView*>(w);
    // Deletion is deferred because the view still refers to the old delegate until setItemDelegate
    // below has detached it.
    if (QAbstractItemDelegate* old = view->itemDelegate()) {
      old->deleteLater();
    }
    view->setItemDelegate(new ComboPopupDelegate(view));
    if (QScrollBar* bar = view->verticalScrollBar(); bar != nullptr && bar->style() != this) {
      bar->setStyle(this);
    }
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  }
  // The filter starts and stops the busy animation. Installing it again on a repeated polish does
  // not make it run twice.
  if (qobject_cast<QProgressBar*>(w) != nullptr) {
    w->installEventFilter(this);
  }
  if (auto* grip = qobject_cast<QSizeGrip*>(w)) {
    grip->setMinimumSize(grip->sizeHint());
  }
}

// Takes back the marks, hover tracking, spin box count and event filter. Palettes, focus policy
// and the popup delegate stay as polish left them.
void QDVAStyle::unpolish(QWidget* w) {
  if (auto* button = qobject_cast<QPushButton*>(w); button != nullptr && button->isDefault()) {
    w->setProperty("_qxadm_isdefault", QVariant());
  }
  if (w->inherits("QAbstractButton") || w->inherits("QAbstractSlider") || w->inherits("QAbstractSpinBox") ||
      w->inherits("QComboBox") || w->inherits("QTabBar")) {
    w->setAttribute(Qt::WA_Hover, false);
  }
  // Tests the mark and not the button symbols, so a spin box whose symbols changed after polish is
  // still taken off the count.
  if (qobject_cast<QAbstractSpinBox*>(w) != nullptr && w->property("_qxadm_isspinbox").toBool()) {
    w->setProperty("_qxadm_isspinbox", QVariant());
    if (QWidget* parent = w->parentWidget()) {
      const int n = parent->property("_qxadm_hasspinbox").toInt();
      // The property is removed together with the last spin box: a count of 2 becomes 1, and a
      // count of 1 becomes an invalid QVariant, which sizeFromContents reads as 0.
      parent->setProperty("_qxadm_hasspinbox", n < 2 ? QVariant() : QVariant(n - 1));
    }
  }
  if (qobject_cast<QProgressBar*>(w) != nullptr) {
    w->removeEventFilter(this);
    // Without its filter the bar could no longer report being hidden or destroyed, so it is
    // dropped from the animation here as well.
    StopBusyAnimation(w);
  }
}

// Watches without consuming: the result is false for each event, so the bar handles it as usual.
bool QDVAStyle::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Paint:
    case QEvent::Show:
    case QEvent::StyleChange:
      if (auto* bar = qobject_cast<QProgressBar*>(watched)) {
        // Equal limits mean a busy bar: 0 to 0 animates, 0 to 100 does not. A change of range has
        // no event type of its own, so the check is repeated on each paint.
        if (bar->minimum() == bar->maximum()) {
          StartBusyAnimation(bar);
        } else {
          StopBusyAnimation(bar);
        }
      }
      break;
    case QEvent::Destroy:
    case QEvent::Hide:
      // Passed on as a plain QObject. QWidget's destructor sends Destroy after the QProgressBar
      // part is gone, when a cast to that class would fail.
      StopBusyAnimation(watched);
      break;
    default:
      break;
  }
  return false;
}

// Registers the bar with the time at which it joined. A bar already present keeps its start time,
// so the repeated calls from paint events do not restart its animation. The clock and the timer
// are shared and exist only while m_busyBars has entries.
void QDVAStyle::StartBusyAnimation(QWidget* bar) {
  if (m_busyBars.contains(bar)) {
    return;
  }
  if (m_elapsed == nullptr) {
    m_elapsed = new QElapsedTimer();
    m_elapsed->start();
    // One tick every 40 ms, about 25 repaints a second for all the registered bars.
    m_timerId = startTimer(40, Qt::CoarseTimer);
  }
  m_busyBars.insert(bar, m_elapsed->elapsed());
}

void QDVAStyle::StopBusyAnimation(QObject* bar) {
  // The removal happens inside the test. An unknown bar ends the call, and so does a known one
  // while other bars are still busy; the last one to leave shuts down the clock and the timer.
  if (m_busyBars.remove(bar) == 0 || !m_busyBars.isEmpty()) {
    return;
  }
  delete m_elapsed;
  m_elapsed = nullptr;
  if (m_timerId != 0) {
    killTimer(m_timerId);
    // Qt reuses timer ids, so a stale one must not be left for timerEvent or the destructor to act
    // on.
    m_timerId = 0;
  }
}

// Milliseconds since this bar became busy. A bar that joined when the clock read 1200 gets 800 at
// 2000, so bars that started at different times move independently. A bar that is not registered
// gets 0.
qint64 QDVAStyle::BusyOffset(const QWidget* bar) const {
  const auto it = m_busyBars.constFind(bar);
  if (it == m_busyBars.constEnd()) {
    return 0;
  }
  return (m_elapsed != nullptr ? m_elapsed->elapsed() : 0) - it.value();
}

void QDVAStyle::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timerId && m_elapsed != nullptr) {
    for (auto it = m_busyBars.constBegin(); it != m_busyBars.constEnd(); ++it) {
      // update only posts a repaint. A direct repaint would run eventFilter within this loop,
      // where StopBusyAnimation could remove an entry from the map being walked.
      const_cast<QWidget*>(static_cast<const QWidget*>(it.key()))->update();
    }
    event->accept();
    return;
  }
  QObject::timerEvent(event);
}

// Qt's layouts ask here because pixelMetric answers -1 for the two layout spacings. With the
// default spacing of 5, a button box on either side gives 15, a frame, group box or tab widget
// gives 10, and other pairs give 5. The button box is tested first and wins over a frame.
int QDVAStyle::layoutSpacing(QSizePolicy::ControlType c1, QSizePolicy::ControlType c2, Qt::Orientation,
                             const QStyleOption* option, const QWidget* widget) const {
  const int s = proxy()->pixelMetric(PM_DefaultLayoutSpacing, option, widget);
  if (c1 == QSizePolicy::ButtonBox || c2 == QSizePolicy::ButtonBox) {
    return s + 10;
  }
  const auto framed = [](QSizePolicy::ControlType c) {
    return c == QSizePolicy::Frame || c == QSizePolicy::GroupBox || c == QSizePolicy::TabWidget;
  };
  return framed(c1) || framed(c2) ? s + 5 : s;
}

int QDVAStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  switch (metric) {
    case PM_ButtonDefaultIndicator:
    case PM_ButtonShiftHorizontal:
      return 0;
    case PM_ButtonShiftVertical: {
      const auto* b = qstyleoption_cast<const QStyleOptionButton*>(option);
      // The content of a flat button moves down one pixel when pressed; other buttons stay still.
      return b != nullptr && (b->features & QStyleOptionButton::Flat) != 0 ? 1 : 0;
    }
    case PM_MenuButtonIndicator:
      return 12;
    case PM_DefaultFrameWidth:
    case PM_SpinBoxFrameWidth:
    case PM_ComboBoxFrameWidth:
      return 2;
    case PM_ScrollBarExtent: {
      // A scroll area keeps its bars in a container, so the area is the bar's grandparent. Those
      // bars report 12, and ScrollBarArea then extends them one pixel over the frame, which brings
      // them to the 13 of a free-standing bar.
      const QWidget* grand =
          widget != nullptr && widget->parentWidget() != nullptr ? widget->parentWidget()->parentWidget() : nullptr;
      return grand != nullptr && grand->inherits("QAbstractScrollArea") ? 12 : 13;
    }
    case PM_ScrollBarSliderMin:
      return 13;
    case PM_SliderThickness:
      return 16;
    case PM_SliderControlThickness:
      if (const auto* s = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
        // The handle never gets thicker than the slider itself: one 10 pixels high yields 10, one
        // 30 high yields 12.
        return std::min(12, s->orientation == Qt::Horizontal ? s->rect.height() : s->rect.width());
      }
      return 12;
    case PM_SliderLength:
      return 11;
    case PM_SliderTickmarkOffset:
      if (const auto* s = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
        // The 6 is the groove thickness used in subControlRect, so the offset is the space beside
        // a centred groove: 12 for a slider 30 pixels high.
        return ((s->orientation == Qt::Horizontal ? s->rect.height() : s->rect.width()) - 6) / 2;
      }
      return 5;
    case PM_ProgressBarChunkWidth:
    case PM_MenuPanelWidth:
    case PM_HeaderMargin:
      return 1;
    case PM_MenuScrollerHeight:
    case PM_MenuHMargin:
    case PM_MenuVMargin:
    case PM_MenuTearoffHeight:
    case PM_TabBarTabShiftHorizontal:
    case PM_TabBarTabShiftVertical:
      return 0;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
    case PM_HeaderMarkSize:
      return 14;
    case PM_HeaderGripMargin:
      return 4;
    case PM_SizeGripSize:
      return 15;
    case PM_DefaultTopLevelMargin:
      return 15;
    case PM_DefaultChildMargin:
      return 9;
    case PM_DefaultLayoutSpacing:
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing:
      return 5;
    case PM_LayoutHorizontalSpacing:
    case PM_LayoutVerticalSpacing:
      // A negative value tells Qt to ask layoutSpacing for each pair of neighbouring items.
      return -1;
    default:
      return QCommonStyle::pixelMetric(metric, option, widget);
  }
}

int QDVAStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const {
  switch (hint) {
    case SH_EtchDisabledText:
    case SH_DitherDisabledText:
      return 0;
    case SH_TabBar_Alignment: {
      bool document = false;
      if (auto* tw = qobject_cast<const QTabWidget*>(widget)) {
        document = tw->documentMode();
      } else if (auto* tb = qobject_cast<const QTabBar*>(widget)) {
        document = tb->documentMode();
      }
      return document ? Qt::AlignLeft : Qt::AlignCenter;
    }
    case SH_Header_ArrowAlignment:
      return Qt::AlignRight;
    case SH_Menu_AllowActiveAndDisabled:
    // The 0 for SH_ComboBox_Popup selects a drop-down list instead of a menu-like popup.
    // QAppStyle::styleHint forwards this hint here for widgets it has just switched.
    case SH_ComboBox_Popup:
    case SH_Menu_Scrollable:
    case SH_SpinControls_DisableOnBounds:
    case SH_DialogButtonLayout:
    case SH_DialogButtonBox_ButtonsHaveIcons:
    case SH_Menu_SelectionWrap:
      return 0;
    case SH_ComboBox_ListMouseTracking:
    case SH_Menu_MouseTracking:
    case SH_Menu_SloppySubMenus:
    case SH_TabBar_PreferNoArrows:
    case SH_SpinBox_AnimateButton:
    case SH_ItemView_ShowDecorationSelected:
    // Qt reads this hint as a mask of mouse buttons, and 1 is Qt::LeftButton, the same answer
    // QAppStyle gives.
    case SH_Slider_AbsoluteSetButtons:
      return 1;
    case SH_SpinBox_KeyPressAutoRepeatRate:
    case SH_SpinBox_ClickAutoRepeatRate:
      return 50;
    case SH_ComboBox_PopupFrameStyle:
      return 18;
    case SH_SpinBox_ClickAutoRepeatThreshold:
      return 300;
    // This style's own hint: nonzero when both scroll bar arrows sit together at the far end.
    // subControlRect reads it through proxy, so a wrapping style can override it.
    case SH_CustomBase:
      return detail::ScrollButtonsTogether() ? 1 : 0;
    default:
      return QCommonStyle::styleHint(hint, option, widget, returnData);
  }
}

QSize QDVAStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                  const QWidget* widget) const {
  QSize common = QCommonStyle::sizeFromContents(type, option, size, widget);
  switch (type) {
    case CT_PushButton:
      if (const auto* b = qstyleoption_cast<const QStyleOptionButton*>(option)) {
        // A button without text just gets a minimum height of 26. With text, a common size of 60
        // by 24 grows to 72 by 24 and is raised to 92 by 26. If the parent is the named message
        // dialog, 4 comes off the height and that minimum is replaced: 72 by 20 becomes 80 by 21.
        QSize minimum(0, 26);
        if (!b->text.isEmpty()) {
          if (QtManager::IsOnNonModalDialog(const_cast<QWidget*>(widget))) {
            common = QSize(common.width() + 8, common.height() - 4);
            minimum = QSize(75, 23);
          } else {
            common.rwidth() += 12;
            minimum = QSize(92, 26);
          }
          if (widget != nullptr && widget->parentWidget() != nullptr &&
              widget->parentWidget()->inherits("QXADM_MessageDialog")) {
            common.rheight() -= 4;
            minimum = QSize(80, 21);
          }
        }
        return common.expandedTo(minimum);
      }
      return common;
    case CT_ToolButton: {
      // Built from the content size and not from the common one: a 16 pixel icon gives 22, or 20
      // when the property holds 2.
      const int grow = widget != nullptr && widget->property("_qxadm_buttonstylehint").toInt() == 2 ? 4 : 6;
      return size + QSize(grow, grow);
    }
    case CT_SpinBox:
      if (const auto* s = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
          s != nullptr && s->buttonSymbols != QAbstractSpinBox::NoButtons) {
        // Setting the lowest bit makes the height odd: 22 becomes 23 and 23 stays. With a 2 pixel
        // frame the inner height is then odd too, and the up and down buttons in subControlRect
        // share the middle row.
        common.setHeight(common.height() | 1);
        return common;
      }
      [[fallthrough]];
    case CT_ComboBox:
    case CT_LineEdit:
      // Fields that share a parent with a counted spin box are made odd as well, so that they line
      // up in a row. A spin box without buttons also arrives here.
      if (widget != nullptr && widget->parentWidget() != nullptr &&
          widget->parentWidget()->property("_qxadm_hasspinbox").toInt() > 0) {
        common.setHeight(common.height() | 1);
      }
      return common;
    case CT_MenuItem:
      if (const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
        if (mi->menuItemType == QStyleOptionMenuItem::Separator) {
          return QSize(4, 4);
        }
        // With a content width of 80 and an icon column of 20 the item is 136 wide, or 148 for a
        // submenu, whose arrow needs room.
        int width = size.width() + mi->maxIconWidth + 36;
        if (mi->menuItemType == QStyleOptionMenuItem::SubMenu) {
          width += 12;
        }
        int height = mi->fontMetrics.height() + 6;
        if (!mi->icon.isNull()) {
          // An icon can raise the height but not lower it: text 15 high gives 21, and a 16 pixel
          // icon lifts that to 22.
          height = std::max(height, pixelMetric(PM_SmallIconSize, option, widget) + 6);
        }
        return QSize(width, height);
      }
      return common;
    case CT_HeaderSection:
      if (const auto* h = qstyleoption_cast<const QStyleOptionHeader*>(option)) {
        QSize sz(common.width(), common.height() - 1);
        if (!h->text.isEmpty()) {
          sz.rwidth() += 4;
        }
        auto* view = qobject_cast<const QHeaderView*>(widget);
        // Room for the arrow is reserved in each section once the view shows sort indicators, so
        // widths do not change with the sorted column. The 17 is the 13 pixel arrow plus its gap
        // of 4 in subElementRect.
        if ((view != nullptr && view->isSortIndicatorShown()) || h->sortIndicator != QStyleOptionHeader::None) {
          sz.rwidth() += 17;
        }
        return HeaderSectionRect(h, QRect(QPoint(0, 0), sz), widget).size();
      }
      return common;
    case CT_SizeGrip: {
      const int s = pixelMetric(PM_SizeGripSize, option, widget);
      return QSize(s, s);
    }
    default:
      return common;
  }
}

QRect QDVAStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const {
  switch (element) {
    case SE_PushButtonFocusRect:
    case SE_ComboBoxFocusRect:
      return option->rect;
    case SE_CheckBoxIndicator:
    case SE_RadioButtonIndicator: {
      QRect r = QCommonStyle::subElementRect(element, option, widget);
      // Lowers the indicator by one pixel unless it already touches the bottom of the option's
      // rectangle. Without a widget it moves regardless.
      if (widget == nullptr || r.bottom() < option->rect.bottom()) {
        r.translate(0, 1);
      }
      return r;
    }
    case SE_ProgressBarContents:
      return subElementRect(SE_ProgressBarGroove, option, widget).adjusted(2, 2, -2, -2);
    case SE_ItemViewItemFocusRect:
      // An empty rectangle leaves no area for a focus frame around an item.
      return QRect(0, 0, -1, -1);
    case SE_HeaderLabel:
    case SE_HeaderArrow: {
      const auto* h = qstyleoption_cast<const QStyleOptionHeader*>(option);
      if (h == nullptr) {
        return element == SE_HeaderLabel ? QRect(0, 0, -1, -1) : QCommonStyle::subElementRect(element, option, widget);
      }
      const int m = pixelMetric(PM_HeaderMargin, option, widget);
      const QRect section = HeaderSectionRect(h, option->rect, widget);
      QRect r;
      if (element == SE_HeaderLabel) {
        // For a left-aligned section covering 0 to 99 with a sort arrow, and a margin of 1, the
        // insets are 5 on the left and 20 on the right, so the label ends at 79. The arrow then
        // spans 82 to 94 and the two do not meet.
        const int left = m + ((h->textAlignment & Qt::AlignLeft) != 0 ? 4 : 2);
        int right = m + ((h->textAlignment & Qt::AlignRight) != 0 ? 4 : 2);
        auto* view = qobject_cast<const QHeaderView*>(widget);
        if ((view != nullptr && view->isSortIndicatorShown()) || h->sortIndicator != QStyleOptionHeader::None) {
          right += 17;
        }
        r = section.adjusted(left, m, -right, -m);
      } else {
        const int rightEdge = section.right() - 4 - m;
        r = QRect(rightEdge - 12, section.top() + (section.height() - 5) / 2, 13, 5);
      }
      return visualRect(option->direction, option->rect, r);
    }
    case SE_ShapedFrameContents:
      if (const auto* f = qstyleoption_cast<const QStyleOptionFrame*>(option)) {
        int inset = 1;
        switch (f->frameShape) {
          case QFrame::NoFrame:
            inset = 0;
            break;
          case QFrame::Panel:
            inset = 1;
            break;
          case QFrame::Box:
          case QFrame::WinPanel:
          case QFrame::StyledPanel:
            inset = 2;
            break;
          default:
            // Covers the remaining shapes, such as lines: a raised or sunken one needs two pixels,
            // a plain one needs one.
            inset = (option->state & (State_Raised | State_Sunken)) != 0 ? 2 : 1;
            break;
        }
        return option->rect.adjusted(inset, inset, -inset, -inset);
      }
      return option->rect;
    case SE_LineEditContents: {
      QRect r = QCommonStyle::subElementRect(element, option, widget);
      // An odd area cannot centre text of even height. With 19 rows and a 14 pixel font, dropping
      // one row leaves 4 spare, 2 above and 2 below.
      if ((r.height() & 1) != 0 && (option->fontMetrics.height() & 1) == 0) {
        r.setBottom(r.bottom() - 1);
      }
      return r;
    }
    default:
      return QCommonStyle::subElementRect(element, option, widget);
  }
}

QRect QDVAStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sc,
                                const QWidget* widget) const {
  switch (control) {
    case CC_SpinBox: {
      const auto* sb = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
      if (sb == nullptr) {
        return QRect();
      }
      if (sc == SC_SpinBoxFrame) {
        return option->rect;
      }
      const int fw = sb->frame ? pixelMetric(PM_SpinBoxFrameWidth, option, widget) : 0;
      const QRect r = option->rect.adjusted(fw, fw, -fw, -fw);
      const int h = r.height();
      // Rounded up, so with an odd height both buttons include the middle row. For a framed box 23
      // high, h is 19 and half is 10: up ends on row 11 and down begins on row 11. The buttons are
      // as wide as the inner height and stand on the left, with the edit field after them;
      // visualRect mirrors this for right-to-left.
      const int half = (h + 1) / 2;
      // With a frame, the buttons reach one pixel into it on their outer sides.
      const int d = fw != 0 ? -1 : 0;
      const bool buttons = sb->buttonSymbols != QAbstractSpinBox::NoButtons;
      QRect result;
      switch (sc) {
        case SC_SpinBoxUp:
          if (buttons) {
            result = QRect(QPoint(r.left() + d, r.top() + d), QPoint(r.left() + h - 1, r.top() + half - 1));
          }
          break;
        case SC_SpinBoxDown:
          if (buttons) {
            result = QRect(QPoint(r.left() + d, r.top() + h - half),
                           QPoint(r.left() + h - 1, r.bottom() + (fw != 0 ? 1 : 0)));
          }
          break;
        case SC_SpinBoxEditField:
          result = buttons ? r.adjusted(h, 0, 0, 0) : r;
          break;
        default:
          break;
      }
      return visualRect(option->direction, option->rect, result);
    }
    case CC_ScrollBar: {
      const auto* sl = qstyleoption_cast<const QStyleOptionSlider*>(option);
      if (sl == nullptr) {
        return QRect();
      }
      const QRect r = ScrollBarArea(sl, widget);
      const bool horizontal = sl->orientation == Qt::Horizontal;
      const bool together = proxy()->styleHint(SH_CustomBase, option, widget) != 0;
      const int start = together ? 0 : 15;
      const int end = together ? -30 : -15;
      // One less than the length in pixels, since right and bottom are inclusive. The expressions
      // below add the 1 back.
      const int length = horizontal ? r.right() - r.left() : r.bottom() - r.top();
      const auto along = [&](int from, int size) {
        return horizontal ? QRect(r.left() + from, r.top(), size, r.height())
                          : QRect(r.left(), r.top() + from, r.width(), size);
      };
      QRect result;
      switch (sc) {
        case SC_ScrollBarAddLine:
          result = along(length + 1 - 15, 15);
          break;
        case SC_ScrollBarSubLine:
          result = together ? along(length + 1 - 30, 15) : along(0, 15);
          break;
        case SC_ScrollBarGroove:
          // For a bar of 100 pixels the groove is 15 to 84 with separate arrows and 0 to 69 with
          // arrows together, 70 pixels either way.
          result = along(start, length + 1 - start + end);
          break;
        case SC_ScrollBarSlider:
        case SC_ScrollBarSubPage:
        case SC_ScrollBarAddPage: {
          // Nothing to scroll: the slider and both page areas stay empty. Past this test the range
          // is at least 1, which keeps the division below from dividing by zero.
          if (sl->minimum >= sl->maximum) {
            break;
          }
          // The same 70 pixels as the groove of a 100 pixel bar, whichever way the arrows are
          // arranged.
          const int available = length - 29;
          // Taken in 64 bits because the difference of two int limits can exceed int, as can the
          // product in the next step.
          const qint64 range = static_cast<qint64>(sl->maximum) - sl->minimum;
          // The slider covers the visible share: with 70 pixels available, a page step of 50 and a
          // range of 50, it is 35 long. A step of 10 and a range of 90 gives 7, which is raised to
          // the minimum of 13.
          qint64 size = static_cast<qint64>(available) * sl->pageStep / (sl->pageStep + range);
          const int minimum = proxy()->pixelMetric(PM_ScrollBarSliderMin, option, widget);
          if (size < minimum || range >= (qint64(1) << 30)) {
            size = minimum;
          }
          // Applied after the minimum, so on a short bar the slider fits the groove: with 10
          // pixels available it is 10 long and not 13.
          size = std::min<qint64>(size, available);
          const int len = static_cast<int>(size);
          // The value is spread over the free travel only. In the 35 pixel example the highest
          // value puts the slider at 35 plus the start of 15, so it ends at 85, exactly grooveEnd.
          const int position =
              sliderPositionFromValue(sl->minimum, sl->maximum, sl->sliderPosition, available - len, sl->upsideDown) +
              start;
          const int grooveEnd = length + 1 + end;  // one past the groove
          // The part before the slider, the slider and the part after it together fill the groove
          // without gaps or overlap.
          if (sc == SC_ScrollBarSlider) {
            result = along(position, len);
          } else if (sc == SC_ScrollBarSubPage) {
            result = along(start, position - start);
          } else {
            result = along(position + len, grooveEnd - position - len);
          }
          break;
        }
        default:
          break;
      }
      return visualRect(option->direction, option->rect, result);
    }
    case CC_ComboBox:
      if (sc == SC_ComboBoxListBoxPopup) {
        return option->rect.adjusted(0, -1, 0, 1);
      }
      break;
    case CC_Slider: {
      const auto* sl = qstyleoption_cast<const QStyleOptionSlider*>(option);
      if (sl == nullptr) {
        return QRect();
      }
      const QRect& r = option->rect;
      const bool horizontal = sl->orientation == Qt::Horizontal;
      QRect result;
      if (sc == SC_SliderGroove) {
        if (horizontal) {
          // Centres a groove 6 pixels thick: in a slider 30 high it takes rows 12 to 17.
          const int top = r.top() + r.height() / 2 - 3;
          result = QRect(QPoint(r.left(), top), QPoint(r.right(), top + 5));
        } else {
          const int left = r.left() + r.width() / 2 - 3;
          result = QRect(QPoint(left, r.top()), QPoint(left + 5, r.bottom()));
        }
      } else if (sc == SC_SliderHandle) {
        const int thickness = pixelMetric(PM_SliderControlThickness, option, widget);
        const int length = pixelMetric(PM_SliderLength, option, widget);
        const int position =
            sliderPositionFromValue(sl->minimum, sl->maximum, sl->sliderPosition,
                                    pixelMetric(PM_SliderSpaceAvailable, option, widget), sl->upsideDown);
        const int cross = horizontal ? r.height() : r.width();
        // The handle is centred and then moved one pixel towards the ticks below, or one the other
        // way in the remaining cases, including no ticks. At 30 high the offset is 10 or 8. The
        // lower bound of 0 keeps it inside when the slider is no thicker than the handle.
        const int offset = std::max(0, (cross - thickness) / 2 + (sl->tickPosition == QSlider::TicksBelow ? 1 : -1));
        result = horizontal ? QRect(r.left() + position, r.top() + offset, length, thickness)
                            : QRect(r.left() + offset, r.top() + position, thickness, length);
      }
      return visualRect(option->direction, r, result);
    }
    default:
      break;
  }
  return QCommonStyle::subControlRect(control, option, sc, widget);
}

// Grows a section so that neighbours draw their shared border on the same pixel line. Outside an
// item view just the edge towards the previous section moves. Inside one, the cross edge also
// covers the view's frame, as does the far edge of the last section. A horizontal middle section
// of 100 by 20 in a view becomes 101 by 21.
QRect QDVAStyle::HeaderSectionRect(const QStyleOptionHeader* header, const QRect& rect, const QWidget* widget) {
  QRect r = rect;
  const bool inView =
      widget != nullptr && widget->parentWidget() != nullptr && widget->parentWidget()->inherits("QAbstractItemView");
  const QStyleOptionHeader::SectionPosition pos = header->position;
  const bool start = inView || pos == QStyleOptionHeader::Middle || pos == QStyleOptionHeader::End;
  const bool far = inView && (pos == QStyleOptionHeader::End || pos == QStyleOptionHeader::OnlyOneSection);
  const bool cross = inView;
  // Sections overlap their neighbours (and the view's frame) by one pixel.
  if ((header->state & State_Horizontal) != 0) {
    // The previous section lies to the right in right-to-left layouts, so start and far swap
    // sides.
    const bool rtl = header->direction == Qt::RightToLeft;
    if (start) (rtl ? r.setRight(r.right() + 1) : r.setLeft(r.left() - 1));
    if (far) (rtl ? r.setLeft(r.left() - 1) : r.setRight(r.right() + 1));
    if (cross) r.setTop(r.top() - 1);
  } else {
    if (start) r.setTop(r.top() - 1);
    if (far) r.setBottom(r.bottom() + 1);
    if (cross) r.setLeft(r.left() - 1);
  }
  return r;
}

// Returns the option's rectangle unchanged unless the bar's grandparent is a scroll area. Where
// both bars are visible, the end towards the shared corner is not extended: a horizontal bar from
// 0 to 99 becomes -1 to 100 alone, but -1 to 99 beside a vertical one.
QRect QDVAStyle::ScrollBarArea(const QStyleOptionSlider* option, const QWidget* widget) {
  QRect r = option->rect;
  const QWidget* parent = widget != nullptr ? widget->parentWidget() : nullptr;
  auto* area = parent != nullptr ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
  if (area == nullptr) {
    return r;
  }
  // A scroll area's own bar reaches over the area's frame line.
  const bool both = area->horizontalScrollBar()->isVisible() && area->verticalScrollBar()->isVisible();
  if (option->orientation == Qt::Horizontal) {
    r.adjust(-1, 0, both ? 0 : 1, 1);
  } else {
    r.adjust(0, -1, 1, both ? 0 : 1);
  }
  return r;
}

// Reduces the state flags to one index, and the order of the tests sets the priority: disabled,
// pressed, checked, hovered, normal. A checked button under the mouse gives 3, and while it is
// pressed it gives 2.
int QDVAStyle::ButtonStateIndex(const QStyleOption* option) {
  const State s = option->state;
  if ((s & State_Enabled) == 0) {
    return 4;
  }
  if ((s & State_Sunken) != 0) {
    return 2;
  }
  if ((s & State_On) != 0) {
    return 3;
  }
  if ((s & State_MouseOver) != 0) {
    return 1;
  }
  return 0;
}

}  // namespace QXADMQtManager
