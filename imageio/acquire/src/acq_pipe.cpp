// The pipe factory and format negotiation.
#include <acquire/acq_pipe.h>

#include <iobase/iob_dynamic_loader.h>
#include <iobase/iob_utils.h>

#include <reuse/lwq_messages.h>

// Builds and owns a fixed number of pipes, each a producer with filters stacked on top and known
// by the index of its slot. The slot points to the topmost transfer, and adding a filter replaces
// that pointer while the index stays the same. With tryinsert set to 1, a request is compared with
// what the producer offers or the filter accepts, and basic filters are inserted to bridge the
// differences. When a step raises a QX_EException, the pipe is taken back to the transfer it had
// before, and the exception goes on to the caller. Producers come from an image factory that must
// exist before any pipe is made.
QX_IMPLEMENT_CLASS(ACQ_TPipeFactory, QX_TObject, &ACQ_TPipeFactory::InitialiseClass)

namespace {

constexpr QX_TUInt32 kMask = ACQ_kTraceMask;

std::string ExceptionText(const QX_EException& e) {
  return std::string(e.GetClassName()) + ": " + e.GetMessage().ToUTF8();
}

[[noreturn]] void NoBasicFilter(const char* what) {
  IOG_RAISE(
      ACQ_EPipeNoAvailableBasicFilter(QX_TString((std::string("A basic filter is not available: ") + what).c_str())));
}

// Takes ownership of the new factory and turns a null result into an exception, so a constructed
// object has a factory to work with.
std::unique_ptr<ACQ_TFactory> Made(ACQ_TFactory* f) {
  if (!f) IOG_RAISE(ACQ_EPipeFactoryCreationFailed());
  return std::unique_ptr<ACQ_TFactory>(f);
}

void CheckMaxProd(QX_TUInt8 maxprod) {
  if (maxprod == 0) IOG_RAISE(ACQ_EPipeInvalidParameter());
}

}  // namespace

// There is no usable pipe factory without an image factory, so default construction always raises.
ACQ_TPipeFactory::ACQ_TPipeFactory() { IOG_RAISE(ACQ_EPipeNoFactory()); }

ACQ_TPipeFactory::ACQ_TPipeFactory(const IOB_TImageTicket& ticket, QX_TUInt8 maxprod_) {
  LWQ_Trace(kMask, 4, "ACQ_TPipeFactory::ACQ_TPipeFactory(this=%p, ticket, maxprod=%d)\n", static_cast<void*>(this),
            maxprod_);
  // Checked before the image factory is made, so a capacity of zero costs no work on the image.
  CheckMaxProd(maxprod_);
  factory = Made(ACQ_CreateFactory(ticket));
  SetUp(maxprod_);
}

ACQ_TPipeFactory::ACQ_TPipeFactory(const IOB_TImageProxy& proxy, QX_TUInt8 maxprod_) {
  LWQ_Trace(kMask, 4, "ACQ_TPipeFactory::ACQ_TPipeFactory(this=%p, proxy, maxprod=%d)\n", static_cast<void*>(this),
            maxprod_);
  CheckMaxProd(maxprod_);
  factory = Made(ACQ_CreateFactory(proxy));
  SetUp(maxprod_);
}

ACQ_TPipeFactory::ACQ_TPipeFactory(const QX_TURL& file, QX_TUInt8 maxprod_) {
  LWQ_Trace(kMask, 4, "ACQ_TPipeFactory::ACQ_TPipeFactory(this=%p, file, maxprod=%d)\n", static_cast<void*>(this),
            maxprod_);
  CheckMaxProd(maxprod_);
  factory = Made(ACQ_CreateFactory(file));
  SetUp(maxprod_);
}

ACQ_TPipeFactory::ACQ_TPipeFactory(std::unique_ptr<ACQ_TFactory> given, QX_TUInt8 maxprod_) {
  LWQ_Trace(kMask, 4, "ACQ_TPipeFactory::ACQ_TPipeFactory(this=%p, factory, maxprod=%d)\n", static_cast<void*>(this),
            maxprod_);
  CheckMaxProd(maxprod_);
  if (!given) IOG_RAISE(ACQ_EPipeFactoryCreationFailed());
  // The caller's factory now belongs to this object. Had a check above raised, the parameter would
  // have destroyed it.
  factory = std::move(given);
  SetUp(maxprod_);
}

void ACQ_TPipeFactory::SetUp(QX_TUInt8 maxprod_) {
  maxprod = maxprod_;
  // The slots get their full size once, with null for an empty one. AddPipe then writes by index
  // and never grows the vectors.
  pipes.assign(maxprod_, nullptr);
  tags.assign(maxprod_, 0);
}

ACQ_TPipeFactory::~ACQ_TPipeFactory() {
  LWQ_Trace(kMask, 4, "ACQ_TPipeFactory destructor of %p\n", static_cast<void*>(this));
  // Runs over all slots and not up to count, because DeletePrevious lowers count for each pipe it
  // removes. With 3 pipes, a loop up to count would stop after two. The image factory is a member
  // and so outlives the pipes deleted here.
  for (QX_TUInt32 i = 0; i < pipes.size(); ++i) {
    if (!pipes[i]) continue;
    LWQ_Trace(kMask, 16, "ACQ_TPipeFactory::RollBackPipe(this=%p, index=%d, pipe[index]=%p, rollupto=%p)\n",
              static_cast<void*>(this), static_cast<int>(i), static_cast<void*>(pipes[i]), nullptr);
    pipes[i] = DeletePrevious(pipes[i], nullptr);
  }
}

bool ACQ_TPipeFactory::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of ACQ_TPipeFactory\n");
  if (!IOB_DynamicLoaderInstance) return false;
  try {
    // This name must match the one used by CreatePipes and ACQ_RegisterPipeCreator. A provider
    // that is already there is accepted.
    IOB_DynamicLoaderInstance->RegisterProvider(QX_TString("ACQ_TPipeFactory"));
  } catch (const IOB_EDynamicLoaderDoubleProvider&) {
  }
  return true;
}

ACQ_TFactory* ACQ_TPipeFactory::GetFactory() const {
  if (!factory) IOG_RAISE(ACQ_EPipeNoFactory());
  return factory.get();
}

// A valid index is below count and its slot is filled. GetPipeTag asks only for the first.
void ACQ_TPipeFactory::CheckIndex(QX_TUInt8 index) const {
  if (index >= count || !pipes[index]) IOG_RAISE(ACQ_EPipeNotValidIndex());
}

ACQ_TDataTransfer* ACQ_TPipeFactory::GetPipe(QX_TUInt8 index) const {
  CheckIndex(index);
  return pipes[index];
}

QX_TInt32 ACQ_TPipeFactory::GetPipeTag(QX_TUInt8 index) const {
  if (index >= count) IOG_RAISE(ACQ_EPipeNotValidIndex());
  return tags[index];
}

// AddPipe does not check for space itself, so each creating method calls this first, before a
// producer is made.
void ACQ_TPipeFactory::CheckRoom() const {
  if (count >= maxprod) IOG_RAISE(ACQ_EPipeTooManyProducers());
}

// Takes ownership of the producer and puts it in the slot numbered by the old count. A null
// producer raises before anything changes.
QX_TUInt8 ACQ_TPipeFactory::AddPipe(ACQ_TDataTransfer* producer, QX_TInt32 tag) {
  if (!producer) IOG_RAISE(ACQ_EPipeProducerCreationFailed());
  const QX_TUInt8 n = count;
  pipes[n] = producer;
  tags[n] = tag;
  ++count;
  return n;
}

// Any tryinsert other than 1 passes the request to the factory as it is. With 1, the features the
// producer lacks are taken out of a copy of the request, the producer is made from that copy, and
// filters supply the features on top of it.
QX_TUInt8 ACQ_TPipeFactory::CreatePixelData(const ACQ_ProducerRequest& request, QX_TInt32 tryinsert, QX_TInt32 tag) {
  LWQ_Trace(kMask, 16, "ACQ_TPipeFactory::CreatePixelData(this=%p, tryinsert=%d)\n", static_cast<void*>(this),
            tryinsert);
  CheckRoom();
  if (tryinsert != 1) return AddPipe(GetFactory()->PixelData(request), tag);

  const ACQ_TProducerFlags& offer = GetFactory()->PixelDataFlags();
  const QX_TDict& asked = request.parameters;
  // What no basic filter can substitute: the producer, its transfer type, resolution, bit
  // order and buffer segments.
  bool admitted = request.index < offer.number && ACQ_ListHas(offer.transfertypes, request.transfertype);
  static const struct {
    const char* key;
    QX_TUInt8 bit;
  } fixed[] = {{"PPI", ACQ_cCanPPI}, {"MSB", ACQ_cCanMSB}, {"MaxBufferSize", ACQ_cCanSegments}};
  // A key rules the request out only if it is present and the producer lacks the matching flag;
  // without the key the flag does not matter.
  for (const auto& f : fixed)
    if (asked.HasKey(f.key) && !(offer.canflags & f.bit)) admitted = false;
  if (!admitted) NoBasicFilter("Negotiation substitution");

  ACQ_ProducerRequest substitute;
  substitute.index = request.index;
  substitute.compression = request.compression;
  substitute.transfertype = request.transfertype;
  substitute.interleaving = request.interleaving;
  substitute.parameters = request.parameters;
  const bool planeSelection = asked.HasKey("PlaneSelection") && !(offer.canflags & ACQ_cCanPlaneSelection);
  // The filter does the selection instead, so the producer must not see the key.
  if (planeSelection) substitute.parameters.Remove(QX_TString("PlaneSelection"));
  const bool rectSelection = asked.HasKey("RectSelection") && !(offer.canflags & ACQ_cCanHRegion);
  if (rectSelection) substitute.parameters.Remove(QX_TString("RectSelection"));
  // Plane interleaving is left out of the substitution: such a request reaches the producer
  // unchanged, even if it is not among those offered.
  const bool interleave = !offer.HasInterleaving(request.interleaving) && request.interleaving != ACQ_cPlaneInterleaved;
  if (interleave) substitute.interleaving = ACQ_ListFirst(offer.interleavings, 0);
  const bool compress = !ACQ_ListHas(offer.compressions, request.compression);
  if (compress) substitute.compression = ACQ_ListFirst(offer.compressions, ACQ_cUnknownCompress);

  // The values the insertions need are read before the producer is made, so a malformed one
  // makes no pipe at all.
  QX_TUInt8 plane = 0;
  std::unique_ptr<ACQ_TRRectangle> rectangle;
  if (planeSelection) plane = static_cast<QX_TUInt8>(ACQ_IntegerOf(*asked.Find(u"PlaneSelection")));
  if (rectSelection) {
    // The checked cast: a value of another class raises QX_EIllegalCast.
    const auto* r = static_cast<const ACQ_TRRectangle*>(
        asked.Find(u"RectSelection")->CastToConst("ACQ_TRRectangle", __FILE__, __LINE__));
    rectangle = std::make_unique<ACQ_TRRectangle>(*r);
  }

  // For example, a producer offering only uncompressed line-interleaved data is asked for
  // pixel-interleaved ACQ_cRunLength4. It is made with what it offers, then ACQF_TInterleaved and
  // ACQF_TCompress go on top, and the caller gets the same index n for the finished pipe.
  const QX_TUInt8 n = AddPipe(GetFactory()->PixelData(substitute), tag);
  try {
    // Compression goes on last, so the filters below it work on the compression the producer
    // delivers, not on the requested one.
    if (planeSelection) InsertPlaneSelection(n, plane);
    if (rectSelection) InsertRectSelection(n, *rectangle);
    if (interleave) InsertInterleaved(n, request.interleaving);
    if (compress) InsertCompress(n, request.compression);
  } catch (const QX_EException& e) {
    LWQ_Trace(kMask, 4, "ACQ_TPipeFactory::CreatePixelData(this=%p) - exception occured: %s\n",
              static_cast<void*>(this), ExceptionText(e).c_str());
    // The failed insertion has removed only its own filters. Rolling back to null deletes the
    // producer as well, and since n is the last slot, lowering count frees exactly that slot.
    RollBackPipe(n, nullptr);
    throw;
  }
  return n;
}

// Masks get no substitute filters: with tryinsert 1 a request the producer cannot meet raises
// before the producer is made.
QX_TUInt8 ACQ_TPipeFactory::CreatePixelMask(const ACQ_ProducerRequest& request, QX_TInt32 tryinsert, QX_TInt32 tag) {
  LWQ_Trace(kMask, 16, "ACQ_TPipeFactory::CreatePixelMask(this=%p, tryinsert=%d)\n", static_cast<void*>(this),
            tryinsert);
  CheckRoom();
  if (tryinsert == 1 && !ACQ_CheckProducerRequest(request, GetFactory()->PixelMaskFlags()))
    NoBasicFilter("Negotiation substitution");
  return AddPipe(GetFactory()->PixelMask(request), tag);
}

QX_TUInt8 ACQ_TPipeFactory::CreateLWMask(const ACQ_LWMaskRequest& request, QX_TInt32 tag) {
  LWQ_Trace(kMask, 16, "ACQ_TPipeFactory::CreateLWMask(this=%p)\n", static_cast<void*>(this));
  CheckRoom();
  return AddPipe(GetFactory()->LWMask(request), tag);
}

// Puts the named filter on top of the pipe and returns the same index. With tryinsert 1 it first
// compares the pipe's output with the flags the filter accepts, mends one difference with a basic
// filter, and calls itself again until nothing differs.
QX_TUInt8 ACQ_TPipeFactory::CreateFilter(QX_TUInt8 index, const QX_TString& name, const QX_TDict& params,
                                         QX_TInt32 tryinsert) {
  LWQ_Trace(kMask, 16, "ACQ_TPipeFactory::CreateFilter(this=%p, name=%s, index=%d, tryinsert=%d)\n",
            static_cast<void*>(this), name.ToUTF8(), index, tryinsert);
  CheckIndex(index);
  // The top of the pipe on entry marks how far a failure is undone. Each nested call has its own
  // mark, so after a failure at any depth the caller finds the pipe as it was.
  ACQ_TDataTransfer* const rollupto = pipes[index];
  try {
    if (tryinsert == 1) {
      const ACQ_TFilterFlags* accepted = ACQ_GetFilterFlags(name);
      if (!accepted) IOG_RAISE(ACQ_EPipeFilterCreationFailed());
      const ACQ_TValidityFlags v = pipes[index]->MatchFilterFlags(*accepted);
      LWQ_Trace(kMask, 16, "FilterFlags: %s\n", ACQ_ValidityFlagsText(v).c_str());
      if (v != 0) {
        // Only the first difference in this order is handled per round, because a basic filter
        // changes the output that the next round compares. If compression and interleaving both
        // differ, round one inserts ACQF_TCompress, round two ACQF_TInterleaved, and round three
        // creates the wanted filter. Basic filters go in with tryinsert 0 and so start no
        // negotiation of their own.
        if (v & ACQ_cNOENCODING)
          CreateFilter(index, QX_TString("ACQF_TIndex2TrueColor"), params, 0);
        else if (v & ACQ_cNOTRANSFER)
          NoBasicFilter("Transfer type transformation");
        else if (v & ACQ_cNOBPP)
          NoBasicFilter("Bits per plane transformation");
        else if (v & ACQ_cNOIMAGEFLAGS)
          NoBasicFilter("Image flags transformation");
        else if (v & ACQ_cNOCOMPRESS)
          InsertCompress(index, ACQ_ListFirst(accepted->compressions, ACQ_cUnknownCompress));
        else if (v & ACQ_cNOINTERLEAVED)
          InsertInterleaved(index, ACQ_ListFirst(accepted->interleavings, 0));
        else if (v & ACQ_cNOALPHA)
          InsertAlphaPlane(index, ACQ_ListFirst(accepted->alphas, 4));
        else
          IOG_RAISE(ACQ_EPipeFilterCreationFailed());
        // A basic filter that changes nothing would loop for ever: it must mend the difference.
        if (pipes[index]->MatchFilterFlags(*accepted) == v) IOG_RAISE(ACQ_EPipeFilterCreationFailed());
        return CreateFilter(index, name, params, 1);
      }
    }
    ACQ_TFilter* filter = ACQ_CreateFilter(name, pipes[index], params);
    if (!filter) IOG_RAISE(ACQ_EPipeFilterCreationFailed());
    // The slot changes only once the filter exists, so a creator that raises leaves the old top in
    // place.
    pipes[index] = filter;
    return index;
  } catch (const QX_EException& e) {
    LWQ_Trace(kMask, 4, "ACQ_TPipeFactory::CreateFilter(this=%p) - exception occured: %s\n", static_cast<void*>(this),
              ExceptionText(e).c_str());
    // The mark is never null here, so the pipe keeps its producer and count stays as it is.
    if (pipes[index] != rollupto) RollBackPipe(index, rollupto);
    throw;
  }
}

// This and the insertions below pack one value under a key that starts with the filter's short
// name, then add that filter without negotiation. Failures are rolled back by CreateFilter.
QX_TUInt8 ACQ_TPipeFactory::InsertRectSelection(QX_TUInt8 index, const ACQ_TRRectangle& rectangle) {
  QX_TDict params;
  params.Set(QX_TString("RectSelection.Rectangle"), QX_TAny(static_cast<const QX_IPackable&>(rectangle)));
  return CreateFilter(index, QX_TString("ACQF_TRectSelection"), params, 0);
}

QX_TUInt8 ACQ_TPipeFactory::InsertCompress(QX_TUInt8 index, QX_TInt32 compression) {
  QX_TDict params;
  params.Set(QX_TString("Compress.DstType"), QX_TAny(compression));
  return CreateFilter(index, QX_TString("ACQF_TCompress"), params, 0);
}

QX_TUInt8 ACQ_TPipeFactory::InsertAlphaPlane(QX_TUInt8 index, QX_TInt32 alpha) {
  QX_TDict params;
  params.Set(QX_TString("AlphaPlane.DstAlphaPlane"), QX_TAny(alpha));
  return CreateFilter(index, QX_TString("ACQF_TAlphaPlane"), params, 0);
}

QX_TUInt8 ACQ_TPipeFactory::InsertPlaneSelection(QX_TUInt8 index, QX_TUInt8 plane) {
  QX_TDict params;
  params.Set(QX_TString("PlaneSelection.PlaneInkNr"), QX_TAny(plane));
  return CreateFilter(index, QX_TString("ACQF_TPlaneSelection"), params, 0);
}

QX_TUInt8 ACQ_TPipeFactory::InsertInterleaved(QX_TUInt8 index, QX_TInt32 interleaving) {
  QX_TDict params;
  params.Set(QX_TString("Interleaved.DstInterleaving"), QX_TAny(interleaving));
  return CreateFilter(index, QX_TString("ACQF_TInterleaved"), params, 0);
}

// Runs a creator registered by name, which may build on an existing pipe or start in an empty
// slot. The index is therefore checked against the capacity and not against count.
QX_TUInt8 ACQ_TPipeFactory::CreatePipes(QX_TUInt8 index, const QX_TString& name, const ACQ_ProducerRequest& request,
                                        const QX_TDict& params) {
  if (index >= maxprod) IOG_RAISE(ACQ_EPipeNotValidIndex());
  ACQ_TDataTransfer* const rollupto = pipes[index];
  try {
    auto creator = reinterpret_cast<ACQ_TPipeCreator>(ACQ_FindCreator(QX_TString("ACQ_TPipeFactory"), name));
    return creator(*this, index, request, params);
  } catch (const QX_EException& e) {
    LWQ_Trace(kMask, 4, "ACQ_TPipeFactory::CreatePipes(this=%p) - exception occured: %s\n", static_cast<void*>(this),
              ExceptionText(e).c_str());
    // If the slot was empty on entry, the mark is null and the whole new pipe goes; otherwise only
    // what the creator stacked on top is removed.
    if (pipes[index] != rollupto) RollBackPipe(index, rollupto);
    throw;
  }
}

// Pipes run one after the other in index order, so an exception from one keeps the later ones from
// running.
void ACQ_TPipeFactory::ProcessAllData() {
  LWQ_Trace(kMask, 16, "ACQ_TPipeFactory::ProcessAllData(this=%p)\n", static_cast<void*>(this));
  for (QX_TUInt8 i = 0; i < count; ++i)
    if (pipes[i]) pipes[i]->ProcessAllData();
}

void ACQ_TPipeFactory::RollBackPipe(QX_TUInt8 index, ACQ_TDataTransfer* rollupto) {
  LWQ_Trace(kMask, 16, "ACQ_TPipeFactory::RollBackPipe(this=%p, index=%d, pipe[index]=%p, rollupto=%p)\n",
            static_cast<void*>(this), index, static_cast<void*>(pipes[index]), static_cast<void*>(rollupto));
  pipes[index] = DeletePrevious(pipes[index], rollupto);
}

// Deletes from the top of the pipe downwards until it meets rollupto, and returns what is left.
// For two filters on a producer, rolling back to the producer deletes both filters and keeps
// count. Rolling back to null deletes all three and lowers count by one.
ACQ_TDataTransfer* ACQ_TPipeFactory::DeletePrevious(ACQ_TDataTransfer* transfer, ACQ_TDataTransfer* rollupto) {
  for (;;) {
    LWQ_Trace(kMask, 16, "ACQ_TPipeFactory::DeletePrevious(this=%p, transf=%p, rollupto=%p)\n",
              static_cast<void*>(this), static_cast<void*>(transfer), static_cast<void*>(rollupto));
    if (!transfer) {
      // Reaching null means the producer is gone too, so the pipe no longer counts.
      if (count > 0) --count;
      return nullptr;
    }
    if (transfer == rollupto) return rollupto;
    auto* filter = dynamic_cast<ACQ_TFilter*>(transfer);
    // A transfer that is not a filter is the producer and ends the chain. The link must be read
    // before the delete, since it lies in the object being deleted.
    ACQ_TDataTransfer* below = filter ? filter->Previous() : nullptr;
    delete transfer;
    transfer = below;
  }
}

// The loader must exist by now. CreatePipes casts the stored pointer back to ACQ_TPipeCreator, so
// both places must use the same signature.
void ACQ_RegisterPipeCreator(const QX_TString& name, ACQ_TPipeCreator creator) {
  IOB_DynamicLoaderInstance->RegisterCreator(QX_TString("ACQ_TPipeFactory"), name, reinterpret_cast<void*>(creator));
}
