// The filter base, filters by name and the filter wrapper.
#include <acquire/acq_filter.h>

#include <iobase/iob_dynamic_loader.h>

#include <reuse/lwq_messages.h>

// Provides the base for filters, a registry that makes filters by name, and a wrapper that hands
// out lines from a ring of buffer lists. A filter keeps a link to the transfer before it, and a
// pipe is walked and taken down along these links. The registry has three tables under the same
// filter name: creator, accepted flags and parameter function. Class initialisation sets up these
// tables, so it must come before registration. The wrapper is the bottom of its own filter chain
// and owns both the chain and the ring.
QX_IMPLEMENT_CLASS(ACQ_TFilter, ACQ_TDataTransfer, &ACQ_TFilter::InitialiseClass)
QX_IMPLEMENT_CLASS(ACQ_TFilterWrapper, ACQ_TProducerTransfer, nullptr)

namespace {
constexpr QX_TUInt32 kMask = ACQ_kTraceMask;
const char* const kFilter = "ACQ_TFilter";
const char* const kFlags = "ACQ_TFilter_Flags";
const char* const kParams = "ACQ_TFilter_Params";
}  // namespace

ACQ_TFilter::ACQ_TFilter(ACQ_TDataTransfer* previous_) : previous(previous_) {
  LWQ_Trace(kMask, 16, "ACQ_TFilter::ACQ_TFilter(this=%p, previous=%p)\n", static_cast<void*>(this),
            static_cast<void*>(previous_));
  if (!previous_) IOG_RAISE(ACQ_EFilterNoPrevious());
}

// Taking a pipe apart relies on this link, so a missing one raises instead of looking like the end
// of the chain.
ACQ_TDataTransfer* ACQ_TFilter::Previous() const {
  if (!previous) IOG_RAISE(ACQ_EFilterNoPrevious());
  return previous;
}

bool ACQ_TFilter::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of ACQ_TFilter\n");
  if (!IOB_DynamicLoaderInstance) return false;
  // Each table has its own try, so one that is already registered does not keep the others from
  // being set up.
  for (const char* provider : {kFilter, kFlags, kParams}) {
    try {
      IOB_DynamicLoaderInstance->RegisterProvider(QX_TString(provider));
    } catch (const IOB_EDynamicLoaderDoubleProvider&) {
    }
  }
  return true;
}

// The loader stores a plain pointer without its type. ACQ_CreateFilter casts it back to
// ACQ_TFilterCreator, so the signature on both sides must stay the same; the flags and parameter
// tables work alike.
void ACQ_RegisterFilter(const QX_TString& name, ACQ_TFilterCreator creator) {
  IOB_DynamicLoaderInstance->RegisterCreator(QX_TString(kFilter), name, reinterpret_cast<void*>(creator));
}

void ACQ_RegisterFilterFlags(const QX_TString& name, ACQ_TFilterFlagsGetter getter) {
  IOB_DynamicLoaderInstance->RegisterCreator(QX_TString(kFlags), name, reinterpret_cast<void*>(getter));
}

void ACQ_RegisterFilterParams(const QX_TString& name, ACQ_TFilterParamsFunction function) {
  IOB_DynamicLoaderInstance->RegisterCreator(QX_TString(kParams), name, reinterpret_cast<void*>(function));
}

// A null from the creator is passed on as it is, so the caller has to check the result.
ACQ_TFilter* ACQ_CreateFilter(const QX_TString& name, ACQ_TDataTransfer* previous, const QX_TDict& parameters) {
  auto creator = reinterpret_cast<ACQ_TFilterCreator>(ACQ_FindCreator(QX_TString(kFilter), name));
  return creator(previous, parameters);
}

const ACQ_TFilterFlags* ACQ_GetFilterFlags(const QX_TString& name) {
  auto getter = reinterpret_cast<ACQ_TFilterFlagsGetter>(ACQ_FindCreator(QX_TString(kFlags), name));
  return getter();
}

ACQ_TFilterParamsFunction ACQ_GetFilterParams(const QX_TString& name) {
  return reinterpret_cast<ACQ_TFilterParamsFunction>(ACQ_FindCreator(QX_TString(kParams), name));
}

void ACQ_AddMandatoryParams(const QX_TString& name, ACQ_TDataTransfer* transfer, const ACQ_TPipeTarget& wanted,
                            QX_TDict& parameters) {
  (void)ACQ_GetFilterParams(name)(transfer, wanted, parameters);
}

// ---- ACQ_TFilterWrapper ---------------------------------------------------------------------

ACQ_TFilterWrapper::ACQ_TFilterWrapper() : ACQ_TProducerTransfer(nullptr), lastfilter(this) {}

ACQ_TFilterWrapper::~ACQ_TFilterWrapper() {
  LWQ_Trace(kMask, 4, "ACQ_TFilterWrapper::~ACQ_TFilterWrapper(this=%p)\n", static_cast<void*>(this));
  // The filters above reach through the wrapper's description: they go first.
  try {
    // An exception leaving a destructor would end the program, so it is swallowed and the buffers
    // are still released.
    ReleaseFilters();
  } catch (...) {
  }
  ReleaseBuffers();
  inkinfo.reset();
  planeinfo.reset();
  imageinfo.reset();
  nextregion.reset();
  paletteinfo.reset();
  cmsprofile.reset();
}

ACQ_TFactory* ACQ_TFilterWrapper::Factory() { IOG_RAISE(ACQ_EProducerFactoryNotDefined()); }

// Takes ownership of the lists, which ReleaseBuffers later deletes. The old ring is deleted first,
// so the new lists must not be ones it still holds. All lines count as ready, with the first list
// read first.
void ACQ_TFilterWrapper::SetRing(std::vector<ACQ_TBufferList*> lists) {
  ReleaseBuffers();
  ringsize = static_cast<QX_TUInt32>(lists.size());
  ring = new ACQ_TBufferList*[ringsize ? ringsize : 1];
  for (QX_TUInt32 i = 0; i < ringsize; ++i) ring[i] = lists[i];
  readposition = 0;
  linesready = ringsize;
}

// Copies the next ready line into the caller's list and returns 1, or returns 0 when there is
// none. A null list is created; a given one must be large enough for the region's width.
QX_TInt32 ACQ_TFilterWrapper::GetNext(ACQ_TBufferList*& bufferlist) {
  LWQ_Trace(kMask, 16, "ACQ_TFilterWrapper::GetNext(this=%p)\n", static_cast<void*>(this));
  if (linesready == 0) {
    // An empty ring is an error only while fewer lines have come in than were due; otherwise it
    // just means no line for now.
    if (incount < duecount) IOG_RAISE(ACQ_EWrapperBufferUnderrun());
    return 0;
  }
  ACQ_TRectangle& region = *NextRegion();
  if (region.t >= ImageInfo()->rows) return 0;
  if (!bufferlist)
    bufferlist = NewBufferList(0);
  else if (!InitBufferList(*bufferlist, region.w))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  bufferlist->CopyData(*ring[readposition]);
  --linesready;
  // The position wraps round: in a ring of 4 it goes from 3 back to 0.
  readposition = (readposition + 1) % ringsize;
  ++region.t;
  const ACQ_TPlaneInfo& info = *PlaneInfo();
  if (info.interleave == ACQ_cPlaneInterleaved && region.t >= ImageInfo()->rows &&
      currentplane[0] + 1u < info.Count()) {
    ++currentplane[0];
    region.t = 0;
  }
  return 1;
}

// Drops the lines still ready but keeps the ring's buffers allocated.
bool ACQ_TFilterWrapper::Restart() {
  LWQ_Trace(kMask, 4, "ACQ_TFilterWrapper::Restart(this=%p)\n", static_cast<void*>(this));
  currentplane[0] = currentplane[1] = 0;
  readposition = ringcounter = linesready = 0;
  NextRegion()->t = 0;
  return true;
}

// The pointers are set to null after deletion, so a repeated call, as from SetRing and then the
// destructor, deletes nothing twice.
void ACQ_TFilterWrapper::ReleaseBuffers() {
  LWQ_Trace(kMask, 4, "ACQ_TFilterWrapper::ReleaseBuffers(this=%p)\n", static_cast<void*>(this));
  delete spare;
  spare = nullptr;
  if (ring) {
    for (QX_TUInt32 i = 0; i < ringsize; ++i) {
      delete ring[i];
      ring[i] = nullptr;
    }
    delete[] ring;
    ring = nullptr;
  }
}

void ACQ_TFilterWrapper::ReleaseFilters() {
  LWQ_Trace(kMask, 4, "ACQ_TFilterWrapper::ReleaseFilters(this=%p)\n", static_cast<void*>(this));
  while (lastfilter != this) {
    auto* filter = static_cast<ACQ_TFilter*>(lastfilter->CastTo(ACQ_TFilter::StaticClassName(), __FILE__, __LINE__));
    // The link is read before the filter holding it is deleted. The loop ends with lastfilter back
    // at the wrapper, ready for a new chain.
    lastfilter = filter->Previous();
    delete filter;
  }
}
