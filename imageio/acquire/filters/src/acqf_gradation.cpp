// Gradation: every 8-bit sample through a translation table per ink, with the inks' 0% and
// 100% values moved to where the tables send them.
#include "acqf_common.h"

#include <acqfilters/acqf_optional.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

QX_IMPLEMENT_CLASS(ACQF_TGradation, ACQ_TFilter, &ACQF_TGradation::InitialiseClass)

using acqf::kMask;

namespace {
acqf::FlagsRecord g_flags;

struct BuiltIn {
  std::array<QX_TUInt8, 256> table{};
  const QX_TUInt8* array[2] = {nullptr, nullptr};
  template <class F>
  explicit BuiltIn(F f) {
    for (int i = 0; i < 256; ++i) table[i] = static_cast<QX_TUInt8>(f(i));
    array[0] = table.data();
  }
};

const BuiltIn& Invert() {
  static const BuiltIn b([](int i) { return 255 - i; });
  return b;
}
const BuiltIn& QXCTV2() {
  static const BuiltIn b([](int i) { return i <= 126 ? 255 - i : i <= 254 ? 254 - i : 0; });
  return b;
}
const BuiltIn& TiffHC() {
  static const BuiltIn b([](int i) { return i == 1 ? 0 : i; });
  return b;
}
const std::array<QX_TUInt8, 256>& Identity() {
  static const std::array<QX_TUInt8, 256> t = [] {
    std::array<QX_TUInt8, 256> v{};
    for (int i = 0; i < 256; ++i) v[i] = static_cast<QX_TUInt8>(i);
    return v;
  }();
  return t;
}

bool Indexed(QX_TUInt32 encoding) { return encoding >= 3 && encoding <= 5; }

QX_TUInt8 Low8(QX_TInt32 v) { return static_cast<QX_TUInt8>(std::clamp(v, 0, 255)); }

// A gamma table fits the ink's range: identity outside lo..hi, values within lo..hi inside.
bool Valid(const std::vector<QX_TUInt8>& t, QX_TInt32 zero, QX_TInt32 hundred) {
  const QX_TInt32 lo = std::min(zero, hundred), hi = std::max(zero, hundred);
  for (QX_TInt32 i = 0; i < static_cast<QX_TInt32>(t.size()); ++i) {
    const QX_TInt32 v = t[static_cast<std::size_t>(i)];
    if (i < lo || i > hi) {
      if (v != i) return false;
    } else if (v < lo || v > hi) {
      return false;
    }
  }
  return true;
}
}  // namespace

ACQF_TGradation::TableArray ACQF_TGradation::InvertTables() { return Invert().array; }
ACQF_TGradation::TableArray ACQF_TGradation::QXCTV2Tables() { return QXCTV2().array; }
ACQF_TGradation::TableArray ACQF_TGradation::TiffHCTables() { return TiffHC().array; }

const ACQ_TFilterFlags* ACQF_TGradation::Flags() {
  return g_flags.Get(0x37, {ACQ_cNoCompress, ACQ_cColorTransitions44, ACQ_cColorTransitionsN4},
                     {ACQ_cLineByLine, ACQ_cTileByTile, ACQ_cStripByStrip},
                     {ACQ_cLineInterleaved, ACQ_cPixelInterleaved, ACQ_cPlaneInterleaved},
                     {3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16}, {8}, {1, 3, 0});
}

bool ACQF_TGradation::AddMandatoryParams(ACQ_TDataTransfer* previous, const ACQ_TPipeTarget& wanted,
                                         QX_TDict& parameters) {
  return acqf::NoMandatoryParams(previous, wanted, parameters);
}

bool ACQF_TGradation::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of ACQF_TGradation\n");
  acqf::Register("ACQF_TGradation", &ACQF_TGradation::Creator, &ACQF_TGradation::Flags,
                 &ACQF_TGradation::AddMandatoryParams);
  return true;
}

ACQ_TFilter* ACQF_TGradation::Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters) {
  LWQ_Trace(kMask, 4, "ACQF_TGradation::Creator(previous=%p)\n", static_cast<void*>(previous));
  int options = 0;
  for (const char* key : {"Gradation.ValTab", "Gradation.ExtTab.Ascend", "Gradation.ExtTab.Descend", "Gradation.Invert",
                          "Gradation.QXCTV2", "Gradation.TiffHC"})
    if (parameters.Find(key)) ++options;
  if (options > 1)
    IOG_RAISE(ACQF_EGradationTooManyOptions(QX_TString("Multiple options determining the translation table(s)")));
  QX_TInt32 kind = 0;
  TableArray array = nullptr;
  if (const QX_TAny* v = parameters.Find("Gradation.ValTab")) {
    kind = v->GetBool() ? 1 : 0;
  } else if (const QX_TAny* a = parameters.Find("Gradation.ExtTab.Ascend")) {
    kind = 2;
    array = static_cast<TableArray>(a->GetPointer());
  } else if (const QX_TAny* d = parameters.Find("Gradation.ExtTab.Descend")) {
    kind = 3;
    array = static_cast<TableArray>(d->GetPointer());
  } else if (parameters.Find("Gradation.Invert")) {
    kind = 5;
    array = InvertTables();
  } else if (parameters.Find("Gradation.QXCTV2")) {
    kind = 5;
    array = QXCTV2Tables();
  } else if (parameters.Find("Gradation.TiffHC")) {
    kind = 4;
    array = TiffHCTables();
  }
  // No memory for the object: no filter (the pipe reports the failed creation).
  return new (std::nothrow) ACQF_TGradation(previous, kind, array);
}

// Memory for the table array, the alpha table or the palette that cannot be had is the
// family's own failure.
ACQF_TGradation::ACQF_TGradation(ACQ_TDataTransfer* previous_, QX_TInt32 kind, TableArray array) try
    : ACQ_TFilter(previous_) {
  LWQ_Trace(kMask, 4, "ACQF_TGradation::ACQF_TGradation(this=%p, previous=%p, kind=%d)\n", static_cast<void*>(this),
            static_cast<void*>(previous_), kind);
  const ACQ_TValidityFlags v = previous_->MatchFilterFlags(*Flags());
  if (v) ACQF_REFUSE(v);
  const ACQ_TInkInfo& inks = *previous_->InkInfo();
  if ((kind == 0 || kind == 1) && !inks.gamma && !inks[0].gamma)
    IOG_RAISE(ACQF_EGradationNoGammaTable(QX_TString("The image has no gamma table")));
  if (kind >= 2 && !array) IOG_RAISE(ACQ_EFilterInvalidParameters());
  inkinfo = std::make_unique<ACQ_TInkInfo>(inks, false);

  const ACQ_TPlaneInfo& info = *previous_->PlaneInfo();
  const QX_TUInt32 encoding = previous_->ChannelEncoding();
  const bool indexed = Indexed(encoding);
  const QX_TUInt32 n = (indexed || info.compression != ACQ_cNoCompress) ? inks.Count() : info.Count();
  // Inks to fill: the ink records, or the planes less alpha when there are none.
  const QX_TUInt32 inkcount = inks.Count() ? inks.Count() : info.Count() - (info.alpha ? 1u : 0u);
  const QX_TUInt32 positions = std::max<QX_TUInt32>({n, inkcount, 1});
  tables.assign(positions, nullptr);

  if (kind == 0 || kind == 1) {
    if (kind == 1) {
      // One check when the image has fewer than two gamma tables, else one per ink.
      QX_TUInt32 count = 0;
      if (inks.gamma) ++count;
      for (const ACQ_TInk& ink : inks.inks)
        if (ink.gamma) ++count;
      const QX_TUInt32 checks = count < 2 ? 1 : inkcount;
      for (QX_TUInt32 i = 0; i < checks; ++i) {
        const std::vector<QX_TUInt8>* t = inks.gamma         ? inks.gamma.get()
                                          : i < inks.Count() ? inks[i].gamma.get()
                                                             : nullptr;
        if (!t) continue;
        const QX_TInt32 zero = inks.Count() ? inks[i].zero : inks.zero;
        const QX_TInt32 hundred = inks.Count() ? inks[i].hundred : inks.hundred;
        if (!Valid(*t, zero, hundred))
          IOG_RAISE(ACQF_EGradationWrongGammaTable(QX_TString("Color parameters are not valid")));
      }
    }
    for (QX_TUInt32 i = 0; i < inkcount && i < positions; ++i) {
      const std::vector<QX_TUInt8>* t = inks.gamma         ? inks.gamma.get()
                                        : i < inks.Count() ? inks[i].gamma.get()
                                                           : nullptr;
      // A gamma table shorter than the samples' range would be read past its end: an ink
      // without a usable table keeps its samples.
      tables[i] = t && t->size() >= 256 ? t->data() : Identity().data();
    }
  } else {
    const bool shared = inkcount >= 2 && array[1] == nullptr;
    for (QX_TUInt32 i = 0; i < inkcount && i < positions; ++i) {
      const QX_TUInt8* t = shared ? array[0] : array[i];
      if (!t) IOG_RAISE(ACQ_EFilterInvalidParameters());
      tables[i] = t;
      ACQ_TInk* ink = inks.Count() ? &(*inkinfo)[i] : nullptr;
      if (!ink && i > 0) (void)(*inkinfo)[i];  // no fallback beyond position 0
      const QX_TInt32 zero = ink ? ink->zero : inkinfo->zero;
      const QX_TInt32 hundred = ink ? ink->hundred : inkinfo->hundred;
      const QX_TUInt8 lo = Low8(std::min(zero, hundred)), hi = Low8(std::max(zero, hundred));
      QX_TUInt8 mn = 255, mx = 0;
      for (QX_TUInt32 e = lo; e <= hi; ++e) {
        mn = std::min(mn, t[e]);
        mx = std::max(mx, t[e]);
      }
      const bool swap = (kind == 2 || kind == 4) ? zero > hundred : zero < hundred;
      const QX_TInt32 newzero = swap ? mx : mn, newhundred = swap ? mn : mx;
      if (ink) {
        ink->zero = newzero;
        ink->hundred = newhundred;
      } else {
        inkinfo->SetRange(newzero, newhundred);
      }
    }
  }
  if (info.alpha != 0) {
    alphatable = std::make_unique<std::array<QX_TUInt8, 256>>(Identity());
    tables[n ? n - 1 : 0] = alphatable->data();
  }
  for (const QX_TUInt8*& t : tables)
    if (!t) t = Identity().data();

  if (indexed) {
    TranslatePalette();
    routine = Routine::Indexed;
  } else if (info.compression == ACQ_cColorTransitionsN4) {
    routine = Routine::TransitionsN4;
  } else if (info.compression == ACQ_cColorTransitions44) {
    // Read as samples, the count and the run ends would be translated too: the runs' values
    // are translated instead.
    routine = Routine::Transitions44;
  } else {
    routine = Routine::Uncompressed;
  }
} catch (const std::bad_alloc&) {
  IOG_RAISE(ACQF_EGradationOutOfMemory());
}

ACQF_TGradation::~ACQF_TGradation() {
  LWQ_Trace(kMask, 4, "ACQF_TGradation destructor of %p\n", static_cast<void*>(this));
  delete inputlist;
}

void ACQF_TGradation::TranslatePalette() {
  const ACQ_TPaletteInfo& in = *Previous()->PaletteInfo();
  const QX_TUInt16 count = in.inks;
  const QX_TUInt32 colors = std::min(in.colors, in.maxcolors);
  auto out = std::make_unique<ACQ_TPaletteInfo>(count, colors, in.HasTransparency(), in.smooth);
  if (in.HasColorTable()) {
    for (QX_TUInt32 c = 0; c < colors; ++c) {
      const QX_TUInt8* src = in.GetColor(c);
      QX_TUInt8* dst = out->GetColor(c);
      for (QX_TUInt16 j = 0; j < count; ++j) dst[j] = j < tables.size() ? tables[j][src[j]] : src[j];
    }
  }
  if (in.HasTransparency() && out->HasTransparency())
    std::copy_n(in.transparency.begin(), std::min(in.transparency.size(), out->transparency.size()),
                out->transparency.begin());
  paletteinfo = std::move(out);
}

QX_TInt32 ACQF_TGradation::GetNext(ACQ_TBufferList*& bufferlist) {
  LWQ_Trace(kMask, 64, "ACQF_TGradation::GetNext(this=%p, bufferlist=%p, line=%d)\n", static_cast<void*>(this),
            static_cast<void*>(bufferlist), static_cast<int>(NextRegion()->t));
  switch (routine) {
    case Routine::Indexed:
      return GetNextIndexed(bufferlist);
    case Routine::TransitionsN4:
      return GetNextTransitionsN4(bufferlist);
    case Routine::Transitions44:
      return GetNextTransitions44(bufferlist);
    case Routine::Uncompressed:
      break;
  }
  return GetNextuncompressed(bufferlist);
}

QX_TInt32 ACQF_TGradation::GetNextIndexed(ACQ_TBufferList*& bufferlist) { return Previous()->GetNext(bufferlist); }

QX_TInt32 ACQF_TGradation::GetNextTransitionsN4(ACQ_TBufferList*& bufferlist) {
  const QX_TInt32 result = Previous()->GetNext(inputlist);
  if (result == 0) return 0;
  if (!bufferlist)
    bufferlist = NewBufferList(0);
  else if (!InitBufferList(*bufferlist, 0))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  const QX_TUInt32 n = inkinfo->Count() ? inkinfo->Count() : 1;
  const QX_TUInt32 record = n + 4;
  const IOB_IBuffer& inbuf = inputlist->GetBuffer(0);
  const QX_TUInt8* in = inbuf.Data();
  QX_TUInt8* out = (*bufferlist)[0];
  std::uint32_t count = 0;
  std::memcpy(&count, in, 4);
  // The count is bounded by the records both buffers can hold.
  const QX_TUInt32 room = std::min(inbuf.Size(), bufferlist->GetBuffer(0).Size());
  if (room < 4 || count > (room - 4) / record) IOG_RAISE(ACQ_EProducerBufferListToSmall());
  std::memcpy(out, in, 4 + std::size_t{count} * record);
  for (std::uint32_t r = 0; r < count; ++r) {
    QX_TUInt8* rec = out + 4 + std::size_t{r} * record;
    for (QX_TUInt32 j = 0; j < n; ++j) rec[j] = tables[std::min<std::size_t>(j, tables.size() - 1)][rec[j]];
  }
  return result;
}

// A ColorTransitions44 line: a 32-bit count of (value, end) pairs, each value holding the run up
// to its end; the run after the last pair, up to the columns, is 0 and left out. Each value goes
// through the table; where the table moves 0, that trailing run gets a pair of its own.
QX_TInt32 ACQF_TGradation::GetNextTransitions44(ACQ_TBufferList*& bufferlist) {
  const QX_TInt32 result = Previous()->GetNext(inputlist);
  if (result == 0) return 0;
  if (!bufferlist)
    bufferlist = NewBufferList(0);
  else if (!InitBufferList(*bufferlist, 0))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  const IOB_IBuffer& inbuf = inputlist->GetBuffer(0);
  const IOB_IBuffer& outbuf = bufferlist->GetBuffer(0);
  if (inbuf.Size() < 4 || outbuf.Size() < 4) IOG_RAISE(ACQ_EProducerBufferListToSmall());
  const QX_TUInt8* table = tables[0];
  std::uint32_t count = 0;
  std::memcpy(&count, inbuf.Data(), 4);
  // The count is bounded by the pairs both buffers can hold.
  const QX_TUInt32 room = (std::min(inbuf.Size(), outbuf.Size()) - 4) / 8;
  if (count > room) IOG_RAISE(ACQ_EProducerBufferListToSmall());
  std::vector<std::uint32_t> pairs(std::size_t{count} * 2);
  if (count) std::memcpy(pairs.data(), inbuf.Data() + 4, pairs.size() * 4);
  std::uint32_t end = 0;
  for (std::uint32_t r = 0; r < count; ++r) {
    std::uint32_t& value = pairs[2 * r];
    if (value < 256) value = table[value];
    end = pairs[2 * r + 1];
  }
  const QX_TUInt32 columns = ImageInfo()->columns;
  if (end < columns && table[0] != 0) {
    if (count >= (outbuf.Size() - 4) / 8) IOG_RAISE(ACQ_EProducerBufferListToSmall());
    pairs.push_back(table[0]);
    pairs.push_back(columns);
    ++count;
  }
  QX_TUInt8* out = outbuf.Data();
  std::memcpy(out, &count, 4);
  if (count) std::memcpy(out + 4, pairs.data(), pairs.size() * 4);
  return result;
}

QX_TInt32 ACQF_TGradation::GetNextuncompressed(ACQ_TBufferList*& bufferlist) {
  const ACQ_TRectangle region = *Previous()->NextRegion();
  const QX_TInt32 result = Previous()->GetNext(inputlist);
  if (result == 0) return 0;
  const QX_TUInt32 m = region.h * region.w;
  if (!bufferlist)
    bufferlist = NewBufferList(m);
  else if (!InitBufferList(*bufferlist, m))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  const ACQ_TPlaneInfo& info = *PlaneInfo();
  const QX_TUInt32 step = info[0].inc / 8u;
  auto translate = [&](QX_TUInt32 index, const QX_TUInt8* table) {
    const QX_TUInt8* in = (*inputlist)[index];
    QX_TUInt8* out = (*bufferlist)[index];
    for (QX_TUInt32 e = 0; e < m; ++e) out[std::size_t{e} * step] = table[in[std::size_t{e} * step]];
  };
  if (info.interleave == ACQ_cPlaneInterleaved) {
    const QX_TUInt32 pass = std::min<QX_TUInt32>(planepass, static_cast<QX_TUInt32>(tables.size() - 1));
    translate(0, tables[pass]);
  } else {
    for (QX_TUInt32 p = 0; p < info.Count(); ++p)
      translate(info[p].index, tables[std::min<std::size_t>(p, tables.size() - 1)]);
  }
  if (Previous()->NextRegion()->t == 0) ++planepass;
  return result;
}

bool ACQF_TGradation::Restart() {
  LWQ_Trace(kMask, 4, "ACQF_TGradation::Restart(this=%p)\n", static_cast<void*>(this));
  planepass = 0;
  return Previous()->Restart();
}
