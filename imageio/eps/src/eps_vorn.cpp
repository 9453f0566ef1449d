// Planar EPS images: one pipe per plane over the plane's own section of the file.
#include <eps/eps_vorn.h>

#include <acquire/acq_bufferlist.h>
#include <acquire/acq_types.h>
#include <eps/eps_exceptions.h>
#include <eps/eps_glintmar.h>
#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>
#include <reuse/lwq_messages.h>

#include <QXTypes/qx_tlist.h>

#include <cstdio>
#include <new>

// Delivers planar EPS images by opening a separate uncompressed pipe for each plane's section of
// the file. The base transfer reads one row from every pipe per call and gives the caller a line
// with all planes together. The derived transfer uses the same pipes but delivers one chosen
// plane, or all planes one after another. Both keep their place in top, which has to advance in
// step with the pipes.
QX_IMPLEMENT_CLASS(EPS_TPixelDataTransfer_Vorn, ACQ_TPixelDataTransfer, nullptr)
QX_IMPLEMENT_CLASS(EPS_TPixelDataTransfer_VornPlane, ACQ_TPixelDataTransfer, nullptr)

namespace {

constexpr QX_TUInt32 kMask = ACQ_kTraceMask;

}  // namespace

// A ticket counts as planar only if its sections can be read and there is at least one of them.
bool EPS_IsPlanarTicket(const IOB_TImageTicket& t) {
  std::vector<QX_TInt64> offsets, sizes;
  return EPS_GLINTMAR_PlaneSections(t, offsets, sizes) && !offsets.empty();
}

EPS_TPixelDataTransfer_Vorn::EPS_TPixelDataTransfer_Vorn(ACQ_TFactory* myfactory, QX_TInt32 interleave)
    : EPS_TPixelDataTransfer(myfactory, interleave) {
  LWQ_Trace(kMask, 4, "EPS_TPixelDataTransfer_Vorn::EPS_TPixelDataTransfer_Vorn(This = %p)\n",
            static_cast<void*>(this));
  count = static_cast<QX_TUInt8>(PlaneInfo()->Count());
  // The per-plane arrays: memory that cannot be had is reported as such.
  try {
    planeLists.assign(count, nullptr);
    wrapped.assign(count, nullptr);
    // Reserving here means that the later push_back calls need no new memory for the arrays, so a
    // shortage of it shows up inside this try.
    planePipes.reserve(count);
    planeIndexes.reserve(count);
  } catch (const std::bad_alloc&) {
    IOG_RAISE(EPS_EAcqNoMemory());
  }
  // The sections come from the file: every plane must have one that lies in it, else a plane
  // ticket would name the whole image (or nothing) and its pipe read the wrong data.
  std::vector<QX_TInt64> offsets, sizes;
  if (!EPS_GLINTMAR_PlaneSections(myfactory->Ticket(), offsets, sizes) || offsets.size() < count ||
      sizes.size() < count)
    IOG_RAISE(EPS_EAcqWrongImageType());
  // An offset of zero or below is refused, whereas an empty section of size zero is accepted.
  for (QX_TUInt8 i = 0; i < count; ++i)
    if (offsets[i] <= 0 || sizes[i] < 0) IOG_RAISE(EPS_EAcqWrongImageType());
  try {
    for (QX_TUInt8 i = 0; i < count; ++i) {
      const std::unique_ptr<IOB_TImageTicket> plane(EPS_GLINTMAR_PlaneTicket(myfactory->Ticket(), i));
      auto pipe = std::make_unique<ACQ_TPipeFactory>(*plane, 1);
      ACQ_ProducerRequest request;
      ACQ_InitProducerRequest(request, pipe->GetFactory()->PixelDataFlags(), 0);
      request.compression = ACQ_cNoCompress;
      // The index returned here is kept beside its pipe factory, because it is needed to find the
      // pipe again.
      planeIndexes.push_back(pipe->CreatePixelData(request, 0, 3));
      // At the row level of the trace, the plane's ticket, its factory and its pipe.
      if (LWQ_TraceEnabled(kMask, 64)) {
        std::fputs(IOB_PrintToString(*plane).ToUTF8(), stderr);
        std::fputs(IOB_PrintToString(*pipe->GetFactory()).ToUTF8(), stderr);
        std::fputs(IOB_PrintToString(*pipe->GetPipe(planeIndexes.back())).ToUTF8(), stderr);
      }
      planePipes.push_back(std::move(pipe));
    }
  } catch (...) {
    // A destructor does not run for an object whose constructor throws, so the raw list pointers
    // must be freed here; the pipes are held by smart pointers and go by themselves.
    for (ACQ_TBufferList* l : planeLists) delete l;
    throw;
  }
}

EPS_TPixelDataTransfer_Vorn::~EPS_TPixelDataTransfer_Vorn() {
  // The lists are deleted in the body, before the members are destroyed, so they go while the
  // pipes that made them still exist.
  for (ACQ_TBufferList* l : planeLists) delete l;
}

void EPS_TPixelDataTransfer_Vorn::ReleaseAtEnd() {
  ReleaseWindow();
  // Planes whose transfer is of another class have no such window to release, and the cast skips
  // them.
  for (std::size_t i = 0; i < planePipes.size(); ++i)
    if (auto* plane = dynamic_cast<EPS_TPixelDataTransfer*>(PlanePipe(i))) plane->ReleaseWindow();
}

// Makes a list on the caller's first call and prepares the existing one for the row width on later
// calls; a list that cannot take the width raises an error.
bool EPS_TPixelDataTransfer_Vorn::BeginLine(ACQ_TBufferList*& list) {
  if (!list)
    list = NewBufferList(0);
  else if (!InitBufferList(*list, imageinfo->columns))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  return true;
}

ACQ_TBufferList*& EPS_TPixelDataTransfer_Vorn::PlaneList(std::size_t i, ACQ_TBufferList& callers) {
  IOB_IBuffer& buffer = callers.GetBuffer(static_cast<QX_TUInt32>(i));
  // A plane's list writes straight into the caller's buffer, so it is kept only while the caller
  // passes the same buffer object. The address is the test, and a new one leads to a new wrapper.
  if (!planeLists[i] || wrapped[i] != &buffer) {
    delete planeLists[i];
    // Cleared before the new list is made: if that call throws, the destructor would otherwise
    // delete the old list a second time.
    planeLists[i] = nullptr;
    planeLists[i] = PlanePipe(i)->NewBufferList(buffer, imageinfo->columns);
    wrapped[i] = &buffer;
  }
  return planeLists[i];
}

QX_TInt32 EPS_TPixelDataTransfer_Vorn::GetNext(ACQ_TBufferList*& list) {
  LWQ_Trace(kMask, 64, "EPS_TPixelDataTransfer_Vorn::GetNext(This = %p, BufferList = %p, Line = %d)\n",
            static_cast<void*>(this), static_cast<void*>(list), static_cast<int>(top));
  if (!factory || !imageinfo) return 0;
  // The windows are released once the rows are used up, and further calls keep returning 0.
  if (top >= imageinfo->rows) {
    ReleaseAtEnd();
    return 0;
  }
  BeginLine(list);
  // Every pipe must move by one row per call, or the planes would drift apart. A plane that runs
  // out before the image's row count raises an error instead of giving a partial line.
  for (std::size_t i = 0; i < count; ++i)
    if (!PlanePipe(i)->GetNext(PlaneList(i, *list))) IOG_RAISE(EPS_EAcqInvalidData(QX_TString("A plane ended early.")));
  ++top;
  return 1;
}

QX_TInt32 EPS_TPixelDataTransfer_Vorn::SkipNext(ACQ_TBufferList*& list, QX_TUInt32 n) {
  if (!factory || !imageinfo) return 0;
  // A skip must leave at least one row to read: with 100 rows and top at 90, 9 is accepted and 10
  // returns 0 without moving any plane. The 64-bit sum cannot wrap for a large n.
  if (top >= imageinfo->rows || static_cast<std::uint64_t>(top) + n >= imageinfo->rows) return 0;
  BeginLine(list);
  for (std::size_t i = 0; i < count; ++i) PlanePipe(i)->SkipNext(PlaneList(i, *list), n);
  top += n;
  return 1;
}

EPS_TPixelDataTransfer_VornPlane::EPS_TPixelDataTransfer_VornPlane(ACQ_TFactory* myfactory, QX_TInt32 interleave,
                                                                   QX_TInt32 plane)
    : EPS_TPixelDataTransfer_Vorn(myfactory, interleave) {
  if (plane >= static_cast<QX_TInt32>(count)) IOG_RAISE(EPS_EAcqPlaneSelectionIsWrong());
  // A negative selection means all planes in sequence, and the plane layout keeps the full count.
  // The old layout is still read while the new one is built, since the assignment comes last.
  if (plane < 0) {
    planeinfo = std::make_unique<ACQ_TPlaneInfo>(count, (*planeinfo)[0].nrbits, (*planeinfo)[0].inc,
                                                 myfactory->Ticket().AlphaPlane, ACQ_cPlaneInterleaved, ACQ_cNoCompress,
                                                 planeinfo->maxelements, planeinfo->msbfirst);
    return;
  }
  single = true;
  current = plane;
  const std::size_t k = static_cast<std::size_t>(plane);
  // The encoding comes from the plane's own ticket rather than the image's, with 1 changed to 2
  // and 6 to 8.
  channelencoding = planePipes[k]->GetFactory()->Ticket().ChannelEncoding;
  if (channelencoding == 1) channelencoding = 2;
  if (channelencoding == 6) channelencoding = 8;
  planeinfo =
      std::make_unique<ACQ_TPlaneInfo>(1, (*planeinfo)[0].nrbits, (*planeinfo)[0].inc, myfactory->Ticket().AlphaPlane,
                                       interleave, ACQ_cNoCompress, planeinfo->maxelements, planeinfo->msbfirst);
  if (k >= inkinfo->Count()) IOG_RAISE(ACQ_EProducerInkIndexOutOfBounds());
  // Copied by value because replacing inkinfo on the next line destroys the array it comes from.
  const ACQ_TInk ink = inkinfo->inks[k];
  inkinfo = std::make_unique<ACQ_TInkInfo>(1, ink.nrbits, ink.zero, ink.hundred);
  inkinfo->inks[0] = ink;
  paletteinfo = std::make_unique<ACQ_TPaletteInfo>(1, 0, false, true);
}

// Moving past the last plane leaves current equal to count, the finished state that GetNext and
// SkipNext test for. A single selected plane never moves on.
bool EPS_TPixelDataTransfer_VornPlane::NextPlane() {
  if (single) return false;
  ++current;
  top = 0;
  return current < static_cast<QX_TInt32>(count);
}

QX_TInt32 EPS_TPixelDataTransfer_VornPlane::GetNext(ACQ_TBufferList*& list) {
  LWQ_Trace(kMask, 64, "EPS_TPixelDataTransfer_VornPlane::GetNext(This = %p, BufferList = %p, Line = %d)\n",
            static_cast<void*>(this), static_cast<void*>(list), static_cast<int>(top));
  if (!factory || !imageinfo) return 0;
  // With 2 planes of 3 rows, the fourth call switches to plane 1 and resets top, and the seventh
  // finds no further plane and ends. Later calls stop at the first test, before current could be
  // used as a pipe index.
  if (current >= static_cast<QX_TInt32>(count) || (top >= imageinfo->rows && !NextPlane())) {
    ReleaseAtEnd();
    return 0;
  }
  // The caller's list goes directly to the pipe, without the wrappers of the base class, as a line
  // here holds one plane only.
  if (!PlanePipe(static_cast<std::size_t>(current))->GetNext(list))
    IOG_RAISE(EPS_EAcqInvalidData(QX_TString("A plane ended early.")));
  ++top;
  return 1;
}

QX_TInt32 EPS_TPixelDataTransfer_VornPlane::SkipNext(ACQ_TBufferList*& list, QX_TUInt32 n) {
  // The test on current has to come before any use of the pipes, since after the last plane it is
  // one past the final index.
  if (!factory || !imageinfo || current >= static_cast<QX_TInt32>(count)) return 0;
  if ((top >= imageinfo->rows || static_cast<std::uint64_t>(top) + n >= imageinfo->rows) && !NextPlane()) return 0;
  PlanePipe(static_cast<std::size_t>(current))->SkipNext(list, n);
  top += n;
  return 1;
}
