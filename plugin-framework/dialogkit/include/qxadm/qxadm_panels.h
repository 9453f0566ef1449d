// A plain panel item and the nine-point reference selector.
#pragma once

#include "qxadm/qxadm_containers.h"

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
  // Indexes outside 0 to 8 are refused and leave the selection as it was.
  void SetSelection(int index);
  // Moves (x, y) from reference point `from` to reference point `to` of a box width x height.
  static void ConvertReferencePoint(int from, int to, double* x, double* y, const double* width, const double* height);

 protected:
  void OnMouseRelease(QMouseEvent* e) override;
  void OnMouseDoubleClick(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void Pick(const QPoint& p);
  int32_t selection_ = 0;
};

}  // namespace qQXADM
