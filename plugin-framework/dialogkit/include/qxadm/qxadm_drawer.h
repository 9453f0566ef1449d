// The drawer and the tracker: what the kit hands to plug-in code that paints an item or follows
// its mouse and keys. The drawer wraps a QPainter on the item's widget with the kit's colour and
// font ids, resource pictures and rectangles whose right and bottom lie outside the shape; the
// tracker describes one input event.
#pragma once

#include <QColor>
#include <QRect>

#include <cstdint>

#include "qxadm/qxadm_images.h"
#include "qxadm/qxadm_item.h"

class QPainter;
class QPaintEvent;
class QAbstractItemDelegate;
class QModelIndex;
class QStyleOptionViewItem;

namespace qQXADM {

// A drawer lives for one paint call. It is move-only: the kit gives the plug-in's draw call a
// copy made by CopyDrawer, and whoever holds a drawer releases it (DestroyDrawer, or its
// destructor).
class IADMDrawer {
 public:
  // Runs the widget's own painting from inside a plug-in's drawing.
  class DefaultPainter {
   public:
    virtual ~DefaultPainter() = default;
    virtual void paint(QPainter* painter) = 0;
  };
  // Custom items and picture labels: ends the painter, lets the widget paint itself for the
  // current paint event, and begins again on the same device.
  class ItemDefaultPainter : public DefaultPainter {
   public:
    using PaintFn = void (*)(QWidget* widget, QPaintEvent* event);
    ItemDefaultPainter(QWidget* widget, QPaintEvent* event, PaintFn fn) : widget_(widget), event_(event), fn_(fn) {}
    void paint(QPainter* painter) override;

   private:
    QWidget* widget_;
    QPaintEvent* event_;
    PaintFn fn_;
  };
  // List delegates: the delegate's own painting of the row without antialiasing.
  class ItemDelegateDefaultPainter : public DefaultPainter {
   public:
    ItemDelegateDefaultPainter(const QAbstractItemDelegate* delegate, const QStyleOptionViewItem* option,
                               const QModelIndex* index)
        : delegate_(delegate), option_(option), index_(index) {}
    void paint(QPainter* painter) override;

   private:
    const QAbstractItemDelegate* delegate_;
    const QStyleOptionViewItem* option_;
    const QModelIndex* index_;
  };

  IADMDrawer() = default;
  ~IADMDrawer();
  IADMDrawer(IADMDrawer&& other) noexcept;
  IADMDrawer& operator=(IADMDrawer&& other) noexcept;
  IADMDrawer(const IADMDrawer&) = delete;
  IADMDrawer& operator=(const IADMDrawer&) = delete;

  // Geometry and state.
  QXADM_Rect GetBounds();
  void SetClipRect(const QXADM_Rect& r);
  int GetState() const { return state_; }
  void SetState(int state) { state_ = state; }
  void SetStateFromStyle(int qstyleState);
  double GetPixelRatio();
  QXADM_Rect GetBoundsInPixels();
  bool IsPaintingOnWidget() const;
  QPainter* GetPainter();
  void Save();
  void Restore();
  bool GetAntialiasing();
  void SetAntialiasing(bool on);
  void SetXorMode(int mode);
  void DefaultDraw();
  QWidget* GetWidget() const { return widget_; }
  bool SelectedUsesOppositeTheme() const { return selectedOpposite_; }

  // Colour and font.
  void SetColourId(int colourId);
  int GetColourId() const { return 0; }
  void SetRGBColour(const QXADM_RGBColor& c);
  QXADM_RGBColor GetRGBColour();
  QColor CurrentColour();
  void FadeColour(int amount);
  void SetFontId(int fontId);
  int GetFontId() const { return -1; }
  // Height, ascent, descent, leading, line spacing, maximum character width.
  void GetFontMetrics(int32_t out[6]);

  // Shapes in the current colour.
  void DrawLine(const QXADM_Point& a, const QXADM_Point& b);
  void DrawRect(const QXADM_Rect& r);
  void FillRect(const QXADM_Rect& r);
  void DrawRoundRect(const QXADM_Rect& r, int rx, int ry);
  void FillRoundRect(const QXADM_Rect& r, int rx, int ry);
  void DrawEllipse(const QXADM_Rect& r);
  void FillEllipse(const QXADM_Rect& r);
  void DrawPolygon(const QXADM_Point* points, int count);
  void FillPolygon(const QXADM_Point* points, int count);
  void FillRightArrow(const QXADM_Rect& r);
  void FillUpArrow(const QXADM_Rect& r);
  void FillDownArrow(const QXADM_Rect& r);

  // Pictures; state -1 is the drawer's own state.
  QXADM_Rect GetResourcePictureBounds(int id);
  void DrawResourcePicture(int id, const QXADM_Point& p, int state = -1);
  void DrawResourcePictureCentredAt(int id, const QXADM_Point& p, int state = -1);
  void DrawResourcePictureCentredIn(int id, const QXADM_Rect& r, int state = -1);
  void DrawIcon(const QXADM_Icon* icon, const QXADM_Point& p, int state = -1);
  void DrawIconCentredIn(const QXADM_Icon* icon, const QXADM_Rect& r, int state = -1);
  void DrawRawImage(const uint32_t* pixels, const QXADM_Point& p, int width, int height);
  void DrawImageCentredIn(const QXADM_Image* image, const QXADM_Rect& r);

  // Text: UTF-8, the system code page (Latin-1 when it does not convert) and UTF-16.
  void DrawText(const char* text, const QXADM_Point& p);
  void DrawTextLeft(const char* text, const QXADM_Rect& r);
  void DrawTextRight(const char* text, const QXADM_Rect& r);
  void DrawTextCentred(const char* text, const QXADM_Rect& r);
  void DrawWrappedText(const char* text, const QXADM_Rect& r);
  void DrawTextA(const char* text, const QXADM_Point& p);
  void DrawTextLeftA(const char* text, const QXADM_Rect& r);
  void DrawTextRightA(const char* text, const QXADM_Rect& r);
  void DrawTextCentredA(const char* text, const QXADM_Rect& r);
  void DrawTextW(const char16_t* text, const QXADM_Point& p);
  void DrawTextLeftW(const char16_t* text, const QXADM_Rect& r);
  void DrawTextRightW(const char16_t* text, const QXADM_Rect& r);
  void DrawTextCentredW(const char16_t* text, const QXADM_Rect& r);
  int GetTextWidth(const char* text);
  int GetTextWidthA(const char* text);
  int GetTextWidthW(const char16_t* text);
  // The height of the text's bounding rectangle in the painter's font.
  int GetTextHeight(const char16_t* text);
  int GetTextHeightW(const char16_t* text) { return GetTextHeight(text); }

  // Frames: kinds 0 to 8 shaped frames, 9 and 10 tree branches, 11 and 12 check indicators.
  void DrawFrame(int kind, const QXADM_Rect& r);
  void DrawRecessedFrame(const QXADM_Rect& r) { DrawFrame(3, r); }

 private:
  friend IADMDrawer CreateDrawer(QWidget*, DefaultPainter*);
  friend IADMDrawer CreateDrawerOnPainter(QWidget*, QPainter*, const QRect&, DefaultPainter*);
  friend IADMDrawer CreateDrawerWithBounds(QWidget*, const QRect&, DefaultPainter*);
  friend IADMDrawer CopyDrawer(const IADMDrawer&);
  friend void DestroyDrawer(IADMDrawer&);

  void InitFromWidget();
  QColor& Colour();
  void ApplyPen();
  QPixmap PicturePixmap(int id, int state);
  void DrawPixmapAt(const QPixmap& p, int x, int y);
  void DrawTextIn(const QString& text, const QXADM_Rect& r, int how);

  bool ownsPainter_ = false;
  QWidget* widget_ = nullptr;
  QPainter* painter_ = nullptr;
  DefaultPainter* defaultPainter_ = nullptr;
  QColor* colour_ = nullptr;
  QXADM_Rect bounds_{-9999, 0, 0, 0};
  int32_t state_ = 0;
  bool selectedOpposite_ = false;
};

IADMDrawer CreateDrawer(QWidget* widget, IADMDrawer::DefaultPainter* defaultPainter);
IADMDrawer CreateDrawerOnPainter(QWidget* widget, QPainter* painter, const QRect& bounds,
                                 IADMDrawer::DefaultPainter* defaultPainter);
IADMDrawer CreateDrawerWithBounds(QWidget* widget, const QRect& bounds, IADMDrawer::DefaultPainter* defaultPainter);
IADMDrawer CopyDrawer(const IADMDrawer& drawer);
void DestroyDrawer(IADMDrawer& drawer);

// Action codes of tracker records.
enum : int32_t {
  kTrackMouseDown = 2,
  kTrackMiddleDown = 3,
  kTrackRightDown = 4,
  kTrackMouseUp = -2,
  kTrackMiddleUp = -3,
  kTrackRightUp = -4,
  kTrackDrag = 1,
  kTrackMove = -1,
  kTrackDoubleClick = 1000,
  kTrackToolTip = 1001,
  kTrackKey = -15,
  kTrackSpaceUp = -9,
  kTrackNone = 2147483647,
};
// Key codes of tracker records.
enum : int32_t {
  kTrackKeyEscape = 27,
  kTrackKeySpace = 32,
  kTrackKeyZero = 48,
  kTrackKeyPadZero = 224,
  kTrackKeyShift = 241,
  kTrackKeyControl = 244,
};
// Modifier bits of tracker records.
enum : int32_t {
  kTrackModLeftButton = 4,
  kTrackModMiddleButton = 8,
  kTrackModRightButton = 16,
  kTrackModShift = 32,
  kTrackModControl = 64,
  kTrackModAlt = 128,
  kTrackModCommand = 256,
  kTrackModSpace = 512,
  kTrackModCapsLock = 1024,
};

// One input event for a plug-in's track call.
class IADMTracker {
 public:
  int32_t action = kTrackNone;
  int32_t modifiers = 0;
  int32_t key = 0;
  int32_t x = 0;
  int32_t y = 0;
  uint8_t handled = 0;

  int GetAction() const { return action; }
  int GetKey() const { return key; }
  QXADM_Point GetPoint() const { return {x, y}; }
  void SetHandled() { handled = 1; }
  bool IsHandled() const { return handled != 0; }

  bool IsAction(int a) const { return action == a; }
  bool IsRightButtonDown() const { return action == kTrackRightDown; }
  bool IsRightButtonUp() const { return action == kTrackRightUp; }
  bool IsMiddleButtonDown() const { return action == kTrackMiddleDown; }
  bool IsMiddleButtonUp() const { return action == kTrackMiddleUp; }
  bool IsDrag() const { return action == kTrackDrag; }
  bool IsMove() const { return action == kTrackMove; }
  bool IsAction12() const { return action == 12; }
  bool IsAction7() const { return action == 7; }
  bool IsAction6() const { return action == 6; }
  bool IsAction9() const { return action == 9; }
  bool IsSpaceUp() const { return action == kTrackSpaceUp; }
  bool IsKey() const { return action == kTrackKey; }
  bool IsDoubleClick() const { return action == kTrackDoubleClick; }
  bool IsMouseDown() const { return action == kTrackMouseDown || action == kTrackDoubleClick; }
  bool IsMouseUp() const { return action == kTrackMouseUp || action == kTrackDoubleClick; }
  bool IsShiftKey() const { return action == kTrackKey && key == kTrackKeyShift; }
  bool IsEscapeKey() const { return action == kTrackKey && key == kTrackKeyEscape; }
  bool IsSpace() const {
    return action == 9 || (action == kTrackKey && key == kTrackKeySpace) || (modifiers & kTrackModSpace) != 0;
  }

  bool IsLeftButtonHeld() const { return (modifiers & kTrackModLeftButton) != 0; }
  bool IsShiftDown() const { return (modifiers & kTrackModShift) != 0; }
  bool IsControlDown() const { return (modifiers & kTrackModControl) != 0; }
  bool IsCommandDown() const { return IsControlDown(); }
  bool IsAltDown() const { return (modifiers & kTrackModAlt) != 0; }
  bool IsOptionDown() const { return IsAltDown(); }
  bool IsBit8Down() const { return (modifiers & kTrackModCommand) != 0; }
  bool IsCapsLockDown() const { return (modifiers & kTrackModCapsLock) != 0; }
};

IADMTracker InitTracker(int action, int modifiers, int key, int x, int y);
void ClearTracker(IADMTracker& tracker);
inline IADMTracker CopyTracker(const IADMTracker& t) { return t; }

}  // namespace qQXADM
