/*
 * Implements a nine-square picker for a reference point, and two helpers that run an item's Track
 * or Draw inside the application context. A click becomes an index counted row by row, from 0 at
 * the top left to 8 at the bottom right. Track stores it, Draw fills that square, and
 * ConvertReferencePoint reads its two indices the same way.
 */
#include "qxadm/qxadm_panels.h"

#include <algorithm>

#include "qxadm_internal.h"

namespace qQXADM {

QXADM_9PointSel::QXADM_9PointSel(QXADM_ItemParent* parent) : QXADM_CustomItem(parent) { SetSize(19, 19); }

void QXADM_9PointSel::SetSelection(int index) {
  selection_ = index;
  Invalidate();
}

bool QXADM_9PointSel::Track(IADMTracker& tracker) {
  if (tracker.action != kTrackMouseUp && tracker.action != kTrackDoubleClick) return true;
  // Columns change at x = 6 and 13, rows at y = 6 and 13; points off the grid take the nearest.
  const int column = std::clamp((tracker.x + 1) / 7, 0, 2);
  const int row = std::clamp((tracker.y + 1) / 7, 0, 2);
  selection_ = column + 3 * row;
  Invalidate();
  CallDialogSlot("OnPictureButtonClicked");
  return true;
}

void QXADM_9PointSel::Draw(IADMDrawer d) {
  d.SetColourId(IsEnabled() ? 0 : 7);
  for (int o : {7, 14}) {
    d.DrawLine({o - 3, 2}, {o, 2});
    d.DrawLine({2, o - 3}, {2, o});
    d.DrawLine({16, o - 3}, {16, o});
    d.DrawLine({o - 3, 16}, {o, 16});
  }
  for (int i = 0; i < 9; ++i) {
    const int left = (i % 3) * 7, top = (i / 3) * 7;
    const QXADM_Rect square{left, top, left + 5, top + 5};
    if (i == selection_)
      d.FillRect(square);
    else
      d.DrawRect(square);
  }
  DestroyDrawer(d);
}

// Moves the point by half the size for each grid step: from 4 to 8 with a width of 100, x grows by
// 50. A null pointer or an index outside 0 to 8 leaves x and y as they were.
void QXADM_9PointSel::ConvertReferencePoint(int from, int to, double* x, double* y, const double* width,
                                            const double* height) {
  if (from == to || !x || !y || !width || !height) return;
  if (from < 0 || from > 8 || to < 0 || to > 8) return;
  *x = *x - (from % 3) * *width / 2 + (to % 3) * *width / 2;
  *y = *y - (from / 3) * *height / 2 + (to / 3) * *height / 2;
}

bool TrackItemInContext(QXADM_Item* item, const IADMTracker& tracker) {
  if (!item) return false;
  IADMTracker copy = CopyTracker(tracker);
  internal::ScopedAppContext context;
  return item->Track(copy);
}

void DrawItemInContext(QXADM_Item* item, const IADMDrawer& drawer) {
  if (!item) return;
  internal::ScopedAppContext context;
  // QXADM_9PointSel::Draw, for one, destroys the drawer it receives, so the item gets a copy and
  // the caller keeps its own.
  item->Draw(CopyDrawer(drawer));
}

}  // namespace qQXADM
