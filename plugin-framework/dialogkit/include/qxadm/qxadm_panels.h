// A plain panel item and the nine-point reference selector.
#pragma once

#include "qxadm/qxadm_containers.h"
#include "qxadm/qxadm_drawer.h"

namespace qQXADM {

class QXADM_Panel : public QXADM_CustomItem {
 public:
  explicit QXADM_Panel(QXADM_ItemParent* parent) : QXADM_CustomItem(parent) {}
  // Shows through the item base's own Show, whatever a subclass made of Show.
  virtual void ShowPanel() { QXADM_Item::Show(true); }
  virtual void HidePanel() { Show(false); }
};

// Reference points 0 to 8 in reading order over a 3 x 3 grid.
class QXADM_9PointSel : public QXADM_CustomItem {
 public:
  explicit QXADM_9PointSel(QXADM_ItemParent* parent);
  int GetSelection() const { return selection_; }
  // Stored as given and shown; the dialog is not told. An index outside 0 to 8 fills no square.
  void SetSelection(int index);
  // Moves (x, y) from reference point `from` to reference point `to` of a box width x height.
  static void ConvertReferencePoint(int from, int to, double* x, double* y, const double* width, const double* height);

  // A left-button release or a double click picks the reference point under the tracker's point.
  bool Track(IADMTracker& tracker) override;
  // The ring strokes and the nine squares, the selected one filled.
  void Draw(IADMDrawer drawer) override;

 private:
  int32_t selection_ = 0;
};

// The item's Track with a copy of the record, inside the host's application context; true when
// Track answered true.
bool TrackItemInContext(QXADM_Item* item, const IADMTracker& tracker);
// The item's Draw with a copy of the drawer, inside the host's application context.
void DrawItemInContext(QXADM_Item* item, const IADMDrawer& drawer);

}  // namespace qQXADM
