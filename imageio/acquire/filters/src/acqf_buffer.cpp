// Buffer and rotation: the whole source image is kept and delivered turned, mirrored or
// transposed, line by line or in one strip.
#include "acqf_common.h"

#include <acqfilters/acqf_optional.h>

#include <cstring>

QX_IMPLEMENT_CLASS(ACQF_TBuffer, ACQ_TFilter, &ACQF_TBuffer::InitialiseClass)
QX_IMPLEMENT_CLASS(ACQF_TLineBuffer, ACQF_TBuffer, nullptr)
QX_IMPLEMENT_CLASS(ACQF_TFullBuffer, ACQF_TBuffer, nullptr)

using acqf::kMask;

namespace {
acqf::FlagsRecord g_flags;

constexpr QX_TInt32 kKinds[8][8] = {
    {0, 1, 2, 3, 4, 5, 6, 7}, {3, 0, 1, 2, 5, 6, 7, 4}, {2, 3, 0, 1, 6, 7, 4, 5}, {1, 2, 3, 0, 7, 4, 5, 6},
    {4, 5, 6, 7, 0, 1, 2, 3}, {5, 6, 7, 4, 3, 0, 1, 2}, {6, 7, 4, 5, 2, 3, 0, 1}, {7, 4, 5, 6, 1, 2, 3, 0}};

bool Swaps(QX_TInt32 kind) { return kind % 2 == 1; }
}  // namespace

QX_TInt32 ACQF_RotationKind(QX_TInt32 source, QX_TInt32 destination) {
  if (source < 0 || source > 7 || destination < 0 || destination > 7) return -1;
  return kKinds[source][destination];
}

const ACQ_TFilterFlags* ACQF_TBuffer::Flags() {
  return g_flags.Get(0x3B, {ACQ_cNoCompress}, {ACQ_cLineByLine}, {ACQ_cLineInterleaved, ACQ_cPixelInterleaved},
                     {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {8, 16, 24, 32}, {1, 2, 3, 0});
}

bool ACQF_TBuffer::AddMandatoryParams(ACQ_TDataTransfer* previous, const ACQ_TPipeTarget& wanted, QX_TDict& parameters) {
  return acqf::NoMandatoryParams(previous, wanted, parameters);
}

bool ACQF_TBuffer::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of ACQF_TBuffer\n");
  acqf::Register("ACQF_TBuffer", &ACQF_TBuffer::Creator, &ACQF_TBuffer::Flags, &ACQF_TBuffer::AddMandatoryParams);
  return true;
}

ACQ_TFilter* ACQF_TBuffer::Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters) {
  LWQ_Trace(kMask, 4, "ACQF_TBuffer::Creator(previous=%p)\n", static_cast<void*>(previous));
  if (!previous) IOG_RAISE(ACQ_EFilterNoPrevious());
  QX_TInt32 interleave = acqf::ReadInt32(parameters, "Buffer.DstInterleave", 0);
  if (interleave == 0) interleave = previous->PlaneInfo()->interleave;
  const QX_TInt32 source = previous->ImageInfo()->rotation;
  const QX_TInt32 destination = acqf::ReadInt32(parameters, "Buffer.DstRotation", source);
  if (acqf::ReadBool(parameters, "Buffer.SingleOutput", false))
    return new ACQF_TFullBuffer(previous, interleave, source, destination);
  if (destination == source) {
    QX_TDict d;
    d.Set(QX_TString("Interleaved.DstInterleaving"), QX_TAny(interleave));
    return ACQ_CreateFilter(QX_TString("ACQF_TInterleaved"), previous, d);
  }
  return new ACQF_TLineBuffer(previous, interleave, source, destination);
}

ACQF_TBuffer::ACQF_TBuffer(ACQ_TDataTransfer* previous_, QX_TInt32 interleave_)
    : ACQ_TFilter(previous_), interleave(interleave_) {
  LWQ_Trace(kMask, 4, "ACQF_TBuffer::ACQF_TBuffer(this=%p, previous=%p, interleave=%d)\n", static_cast<void*>(this),
            static_cast<void*>(previous_), interleave_);
  const ACQ_TValidityFlags v = previous_->MatchFilterFlags(*Flags());
  if (v) ACQF_REFUSE(v);
  if (interleave_ == ACQ_cPlaneInterleaved)
    IOG_RAISE(ACQF_EBufferNotSupported(QX_TString("Plane interleaving output is not supported")));
  if (interleave_ != ACQ_cPixelInterleaved && interleave_ != ACQ_cLineInterleaved) IOG_RAISE(ACQ_EFilterInvalidParameters());
  const ACQ_TPlaneInfo& info = *previous_->PlaneInfo();
  for (QX_TUInt32 p = 0; p < info.Count(); ++p)
    if (info[p].nrbits % 8 != 0 || info[p].inc % 8 != 0)
      IOG_RAISE(ACQF_EBufferNotSupported(QX_TString("Non byte aligned input is not supported")));
  if (interleave_ != info.interleave) {
    // The increments follow the new layout, so that no two planes share bytes.
    planeinfo = std::make_unique<ACQ_TPlaneInfo>(info);
    planeinfo->interleave = interleave_;
    QX_TUInt32 total = 0;
    for (QX_TUInt32 p = 0; p < info.Count(); ++p) total += info[p].nrbits;
    for (QX_TUInt32 p = 0; p < info.Count(); ++p)
      (*planeinfo)[p].inc = static_cast<QX_TUInt16>(interleave_ == ACQ_cPixelInterleaved ? total : info[p].nrbits);
  }
}

ACQF_TBuffer::~ACQF_TBuffer() {
  LWQ_Trace(kMask, 4, "ACQF_TBuffer destructor of %p\n", static_cast<void*>(this));
  FreeSource();
}

void ACQF_TBuffer::FreeSource() {
  for (ACQ_TBufferList* l : lines) delete l;
  lines.clear();
}

void ACQF_TBuffer::Orient(QX_TInt32 source, QX_TInt32 destination, bool own, QX_TUInt32 maxelements,
                          QX_TUInt32 transfers) {
  kind = ACQF_RotationKind(source, destination);
  if (kind < 0) IOG_RAISE(ACQ_EFilterInvalidParameters());
  const ACQ_TImageInfo& image = *Previous()->ImageInfo();
  srcrows = image.rows;
  srccols = image.columns;
  imageinfo = std::make_unique<ACQ_TImageInfo>(image);
  if (Swaps(kind)) {
    std::swap(imageinfo->rows, imageinfo->columns);
    std::swap(imageinfo->vrealsize, imageinfo->hrealsize);
    std::swap(imageinfo->voffset, imageinfo->hoffset);
  }
  imageinfo->rotation = destination;
  imageinfo->transfers = transfers ? transfers : (Swaps(kind) ? imageinfo->rows : image.transfers);
  if (own) {
    if (!planeinfo) planeinfo = std::make_unique<ACQ_TPlaneInfo>(*Previous()->PlaneInfo());
    planeinfo->maxelements = maxelements;
  }
}

void ACQF_TBuffer::ReadSource() {
  FreeSource();
  ACQ_TDataTransfer* prev = Previous();
  // No more lines than the image has, plus the final call.
  for (QX_TUInt32 r = 0; r <= srcrows; ++r) {
    ACQ_TBufferList* list = nullptr;
    QX_TInt32 got = 0;
    try {
      got = prev->GetNext(list);
    } catch (...) {
      delete list;
      throw;
    }
    if (got == 0) {
      delete list;
      break;
    }
    lines.push_back(list);
  }
  if (lines.size() < srcrows) IOG_RAISE(ACQ_EProducerBufferListToSmall());
}

void ACQF_TBuffer::Put(ACQ_TBufferList& out, QX_TUInt32 x, QX_TUInt32 y, std::size_t at) {
  const QX_TUInt32 R = srcrows, C = srccols;
  QX_TUInt32 col = 0, row = 0;
  switch (kind) {
    case 0: col = x, row = y; break;
    case 1: col = y, row = R - 1 - x; break;
    case 2: col = C - 1 - x, row = R - 1 - y; break;
    case 3: col = C - 1 - y, row = x; break;
    case 4: col = C - 1 - x, row = y; break;
    case 5: col = C - 1 - y, row = R - 1 - x; break;
    case 6: col = x, row = R - 1 - y; break;
    default: col = y, row = x; break;
  }
  const ACQ_TPlaneInfo& in = *Previous()->PlaneInfo();
  const ACQ_TPlaneInfo& mine = *PlaneInfo();
  const ACQ_TBufferList& src = *lines[row];
  // One element size, that of plane 0, serves every plane.
  const std::size_t size = in[0].nrbits / 8u;
  for (QX_TUInt32 i = 0; i < in.Count(); ++i)
    std::memcpy(out[mine[i].index] + at * (mine[i].inc / 8u), src[in[i].index] + std::size_t{col} * (in[i].inc / 8u), size);
}

ACQF_TLineBuffer::ACQF_TLineBuffer(ACQ_TDataTransfer* previous_, QX_TInt32 interleave_, QX_TInt32 source_,
                                   QX_TInt32 destination_)
    : ACQF_TBuffer(previous_, interleave_), source(source_), destination(destination_) {
  const QX_TInt32 k = ACQF_RotationKind(source_, destination_);
  Orient(source_, destination_, k >= 0 && Swaps(k), previous_->ImageInfo()->rows, 0);
  nextregion = std::make_unique<ACQ_TRectangle>();
  nextregion->h = 1;
  nextregion->w = imageinfo->columns;
}

QX_TInt32 ACQF_TLineBuffer::GetNext(ACQ_TBufferList*& bufferlist) {
  LWQ_Trace(kMask, 64, "ACQF_TLineBuffer::GetNext(this=%p, bufferlist=%p, line=%d)\n", static_cast<void*>(this),
            static_cast<void*>(bufferlist), static_cast<int>(nextregion->t));
  if (!buffered) {
    ReadSource();
    buffered = true;
  }
  if (delivered >= imageinfo->rows) return 0;
  ++nextregion->t;
  const QX_TUInt32 n = nextregion->h * nextregion->w;
  if (!bufferlist)
    bufferlist = NewBufferList(n);
  else if (!InitBufferList(*bufferlist, n))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  for (QX_TUInt32 x = 0; x < n; ++x) Put(*bufferlist, x, delivered, x);
  ++delivered;
  return 1;
}

bool ACQF_TLineBuffer::Restart() {
  LWQ_Trace(kMask, 4, "ACQF_TLineBuffer::Restart(this=%p)\n", static_cast<void*>(this));
  FreeSource();
  buffered = false;
  delivered = 0;
  *nextregion = ACQ_TRectangle{0, 0, 1, imageinfo->columns};
  return Previous()->Restart();
}

ACQF_TFullBuffer::ACQF_TFullBuffer(ACQ_TDataTransfer* previous_, QX_TInt32 interleave_, QX_TInt32 source_,
                                   QX_TInt32 destination_)
    : ACQF_TBuffer(previous_, interleave_), source(source_), destination(destination_) {
  const ACQ_TImageInfo& image = *previous_->ImageInfo();
  const QX_TUInt64 all = QX_TUInt64{image.rows} * image.columns;
  if (all > 0xFFFFFFFFu) IOG_RAISE(ACQF_EBufferNotSupported(QX_TString("The image is too large for one strip")));
  Orient(source_, destination_, true, static_cast<QX_TUInt32>(all), 1);
  const ACQ_TDataInfo& d = *previous_->DataInfo();
  datainfo.producertype = d.producertype;
  datainfo.index = d.index;
  datainfo.name = d.name;
  datainfo.units = d.units;
  datainfo.transfertype = ACQ_cStripByStrip;
  nextregion = std::make_unique<ACQ_TRectangle>();
  *nextregion = ACQ_TRectangle{0, 0, imageinfo->rows, imageinfo->columns};
}

QX_TInt32 ACQF_TFullBuffer::GetNext(ACQ_TBufferList*& bufferlist) {
  LWQ_Trace(kMask, 64, "ACQF_TFullBuffer::GetNext(this=%p, bufferlist=%p, line=%d)\n", static_cast<void*>(this),
            static_cast<void*>(bufferlist), static_cast<int>(nextregion->t));
  if (delivered) return 0;
  delivered = true;
  const QX_TUInt32 n = nextregion->h * nextregion->w;
  if (!bufferlist)
    bufferlist = NewBufferList(n);
  else if (!InitBufferList(*bufferlist, n))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  ReadSource();
  const QX_TUInt32 rows = imageinfo->rows, cols = imageinfo->columns;
  for (QX_TUInt32 y = 0; y < rows; ++y)
    for (QX_TUInt32 x = 0; x < cols; ++x) Put(*bufferlist, x, y, std::size_t{y} * cols + x);
  FreeSource();
  return 1;
}

bool ACQF_TFullBuffer::Restart() {
  LWQ_Trace(kMask, 4, "ACQF_TFullBuffer::Restart(this=%p)\n", static_cast<void*>(this));
  delivered = false;
  *nextregion = ACQ_TRectangle{0, 0, imageinfo->rows, imageinfo->columns};
  return Previous()->Restart();
}
