// Planar EPS images: files that store each plane as an image of its own, whose offsets and
// sizes the ticket lists ("EPS.Vorn.Offsets", "EPS.Vorn.Sizes"). Each plane is read by a pipe
// of its own over the one-plane ticket EPS_GLINTMAR_PlaneTicket makes; these transfers hand out the planes' lines.
#pragma once

#include <eps/eps_acq.h>

#include <acquire/acq_pipe.h>

#include <memory>
#include <vector>

// Whether the ticket describes a planar image.
bool EPS_IsPlanarTicket(const IOB_TImageTicket& ticket);

// All planes line-interleaved: one call gives one line of every plane, each written by its
// plane's pipe straight into the caller's buffer of that plane.
class EPS_TPixelDataTransfer_Vorn : public EPS_TPixelDataTransfer {
  QX_DECLARE_CLASS(EPS_TPixelDataTransfer_Vorn)

 public:
  EPS_TPixelDataTransfer_Vorn() = default;
  EPS_TPixelDataTransfer_Vorn(ACQ_TFactory* factory, QX_TInt32 interleave);
  ~EPS_TPixelDataTransfer_Vorn() override;
  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  QX_TInt32 SkipNext(ACQ_TBufferList*& bufferlist, QX_TUInt32 nrlines) override;
  bool Restart() override { return false; }

 protected:
  ACQ_TDataTransfer* PlanePipe(std::size_t i) const { return planePipes[i]->GetPipe(planeIndexes[i]); }
  // The plane's own one-buffer list around the caller's buffer i.
  ACQ_TBufferList*& PlaneList(std::size_t i, ACQ_TBufferList& callers);
  bool BeginLine(ACQ_TBufferList*& list);
  // At the end of the data: this transfer's window and file, and those of every plane's
  // transfer, are let go at once rather than when the transfer is destroyed.
  void ReleaseAtEnd();

  QX_TUInt8 count = 0;
  QX_TUInt32 top = 0;
  std::vector<std::unique_ptr<ACQ_TPipeFactory>> planePipes;
  std::vector<QX_TUInt8> planeIndexes;
  std::vector<ACQ_TBufferList*> planeLists;  // owned
  std::vector<IOB_IBuffer*> wrapped;         // the caller's buffer each plane list wraps
};

// The planes one after another, or the selected plane only.
class EPS_TPixelDataTransfer_VornPlane : public EPS_TPixelDataTransfer_Vorn {
  QX_DECLARE_CLASS(EPS_TPixelDataTransfer_VornPlane)

 public:
  EPS_TPixelDataTransfer_VornPlane() = default;
  EPS_TPixelDataTransfer_VornPlane(ACQ_TFactory* factory, QX_TInt32 interleave, QX_TInt32 plane);
  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  QX_TInt32 SkipNext(ACQ_TBufferList*& bufferlist, QX_TUInt32 nrlines) override;

 private:
  // The next plane after the current one's last line; false at the end.
  bool NextPlane();
  bool single = false;
  QX_TInt32 current = 0;
};
