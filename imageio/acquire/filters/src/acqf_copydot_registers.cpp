// The data registers of the copydot detection.
#include <acqfilters/acqf_copydot.h>

#include <ioglue/iog_exceptions.h>

#include <algorithm>
#include <limits>

namespace {

void Append(QX_TList& list, QX_TDouble top, QX_TDouble left, QX_TDouble height, QX_TDouble width) {
  list.Append(QX_TAny(static_cast<const QX_IPackable&>(ACQ_TRRectangle(top, left, height, width, 0))));
}

}  // namespace

// ---- Bounding box ------------------------------------------------------------------------------

ACQF_TDataBBoxRegister::ACQF_TDataBBoxRegister(QX_TUInt32 clusterwidth, QX_TUInt32 window_, QX_TUInt32 threshold_,
                                               QX_TUInt16 planes_)
    // A window of no lines would hold no marks: it is one line.
    : window(std::max<QX_TUInt32>(window_, 1)),
      threshold(threshold_),
      minspan(clusterwidth > 0 ? clusterwidth - 1 : 0),
      planes(std::max<QX_TUInt16>(planes_, 1)),
      counters(planes),
      marks(planes, std::vector<std::uint8_t>(window)) {}

void ACQF_TDataBBoxRegister::Reset() {
  box = Box();
  line = slot = plane = 0;
  spanstart = spanend = 0;
  std::fill(counters.begin(), counters.end(), 0);
  for (auto& m : marks) std::fill(m.begin(), m.end(), 0);
}

void ACQF_TDataBBoxRegister::AddSpan(QX_TUInt32 start, QX_TUInt32 end, QX_TInt32) {
  if (end < start || end - start < minspan || plane >= planes) return;
  std::uint8_t& mark = marks[static_cast<std::size_t>(plane)][static_cast<std::size_t>(slot)];
  if (!mark) {
    spanstart = static_cast<QX_TInt32>(start);
    mark = 1;
  }
  spanend = static_cast<QX_TInt32>(end);
}

void ACQF_TDataBBoxRegister::EndPlane() {
  if (plane < planes && marks[static_cast<std::size_t>(plane)][static_cast<std::size_t>(slot)]) {
    QX_TInt32& count = counters[static_cast<std::size_t>(plane)];
    ++count;
    if (static_cast<QX_TUInt32>(count) > threshold) {
      if (box.left == box.right && box.top == box.bottom) {
        // The oldest marked line of the window: walk back to the count-th marked slot.
        const auto& m = marks[static_cast<std::size_t>(plane)];
        QX_TInt32 seen = 0, back = 0;
        for (QX_TInt32 d = 0; d < static_cast<QX_TInt32>(window); ++d) {
          const QX_TInt32 s = (slot - d + static_cast<QX_TInt32>(window)) % static_cast<QX_TInt32>(window);
          if (m[static_cast<std::size_t>(s)] && ++seen == count) {
            back = d;
            break;
          }
        }
        box.top = std::max(line - back, 0);
        box.bottom = line;
        box.left = spanstart;
        box.right = spanend;
      } else {
        box.left = std::min(box.left, spanstart);
        box.right = std::max(box.right, spanend);
        box.bottom = line;
      }
    }
  }
  ++plane;
}

void ACQF_TDataBBoxRegister::EndLine() {
  slot = (slot + 1) % static_cast<QX_TInt32>(window);
  for (std::size_t p = 0; p < planes; ++p) {
    std::uint8_t& mark = marks[p][static_cast<std::size_t>(slot)];
    if (mark) {
      mark = 0;
      --counters[p];
    }
  }
  ++line;
  plane = 0;
}

bool ACQF_TDataBBoxRegister::Report(QX_TList& list) {
  if (box.top == 0 && box.left == 0 && box.bottom == 0 && box.right == 0) return false;
  Append(list, box.top, box.left, box.bottom - box.top + 1, box.right - box.left + 1);
  return true;
}

void ACQF_TDataErrorRegister::AddSpan(QX_TUInt32 start, QX_TUInt32 end, QX_TInt32 weight) {
  ACQF_TDataBBoxRegister::AddSpan(start, end, weight);
  if (box.top < box.bottom) IOG_RAISE(ACQF_ECopydotTransferContainsScreenedData());
}

// ---- Islands -----------------------------------------------------------------------------------

ACQF_TDataIslandsRegisterSingleplane::ACQF_TDataIslandsRegisterSingleplane(QX_TUInt32 columns, QX_TUInt32 rows_,
                                                                           QX_TUInt32 cellsize_, QX_TUInt32 core_,
                                                                           QX_TUInt32 skin_, QX_TInt32 mindist_,
                                                                           QX_TInt32 minsize_, QX_TInt32 reporting_)
    : rows(rows_),
      core(core_),
      skin(skin_),
      // A cell of no pixels is a cell of one pixel; negative distances and sizes are none.
      cellsize(std::max<QX_TUInt32>(cellsize_, 1)),
      mindist(std::max<QX_TInt32>(mindist_, 0)),
      minsize(std::max<QX_TInt32>(minsize_, 0)),
      cellcols(0),
      cellrows(0),
      reporting(reporting_),
      period(0) {
  const std::uint64_t cols = (std::uint64_t{columns} + cellsize - 1) / cellsize;
  const std::uint64_t rws = (std::uint64_t{rows} + cellsize - 1) / cellsize;
  if (cols * rws > kMaxCells)
    IOG_RAISE(ACQF_ECopydotInvalidMethod(QX_TString("The image is too large for the island grid")));
  cellcols = static_cast<QX_TInt32>(cols);
  cellrows = static_cast<QX_TInt32>(rws);
  // The periodic search runs every minimum island height; at least every cell row.
  const std::uint64_t p = std::uint64_t{cellsize} * static_cast<std::uint64_t>(std::max<QX_TInt32>(minsize, 1));
  period = static_cast<QX_TUInt32>(std::min<std::uint64_t>(p, std::numeric_limits<QX_TUInt32>::max()));
  hits.assign(static_cast<std::size_t>(cols * rws), 0);
  unvisited.assign(hits.size(), 0);
}

void ACQF_TDataIslandsRegisterSingleplane::Reset() {
  lineincell = 0;
  lines = 0;
  resume = 0;
  currow = 0;
  std::fill(hits.begin(), hits.end(), 0);
}

void ACQF_TDataIslandsRegisterSingleplane::Add(QX_TUInt32& count, QX_TInt32 weight) {
  const std::int64_t v = std::int64_t{count} + weight;
  count = static_cast<QX_TUInt32>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<QX_TUInt32>::max()));
}

void ACQF_TDataIslandsRegisterSingleplane::AddSpan(QX_TUInt32 start, QX_TUInt32 end, QX_TInt32 weight) {
  if (currow >= cellrows || cellcols == 0 || end < start) return;
  const QX_TInt32 first =
      static_cast<QX_TInt32>(std::min<QX_TUInt32>(start / cellsize, static_cast<QX_TUInt32>(cellcols)));
  const QX_TInt32 last =
      static_cast<QX_TInt32>(std::min<QX_TUInt32>(end / cellsize, static_cast<QX_TUInt32>(cellcols - 1)));
  for (QX_TInt32 c = first; c <= last; ++c) Add(hits[Index(c, currow)], weight);
}

void ACQF_TDataIslandsRegisterSingleplane::LineDone() {
  ++lines;
  if (reporting == 0 && (lines % period == 0 || lines == rows)) {
    const QX_TUInt32 end = (lines + cellsize - 1) / cellsize;
    FindIslands(resume, static_cast<QX_TInt32>(std::min<QX_TUInt32>(end, static_cast<QX_TUInt32>(cellrows))), nullptr);
  }
}

void ACQF_TDataIslandsRegisterSingleplane::EndLine() {
  if (++lineincell >= cellsize) {
    lineincell = 0;
    ++currow;
  }
  LineDone();
}

bool ACQF_TDataIslandsRegisterSingleplane::Report(QX_TList& list) { return FindIslands(0, cellrows, &list); }

bool ACQF_TDataIslandsRegisterSingleplane::FloodSkin(QX_TInt32 column, QX_TInt32 row, Cells& box) const {
  if (column < 0 || row < 0 || column >= cellcols || row >= cellrows || !IsSkin(column, row)) return false;
  QX_TInt32 left = column, right = column + 1;
  while (right < cellcols && IsSkin(right, row)) ++right;
  // One row of the walk: widen the run over the row's skin cells on both sides; the row is
  // taken when it widened the run or has a skin cell under it.
  auto take = [&](QX_TInt32 r) {
    bool widened = false;
    while (left > 0 && IsSkin(left - 1, r)) --left, widened = true;
    while (right < cellcols && IsSkin(right, r)) ++right, widened = true;
    if (widened) return true;
    for (QX_TInt32 c = left; c < right; ++c)
      if (IsSkin(c, r)) return true;
    return false;
  };
  QX_TInt32 top = row;
  for (QX_TInt32 r = row - 1; r >= 0 && take(r); --r) top = r;
  QX_TInt32 bottom = row + 1;
  while (bottom < cellrows && take(bottom)) ++bottom;
  box = Cells{left, top, right, bottom};
  return true;
}

bool ACQF_TDataIslandsRegisterSingleplane::CollectCores(const Cells& band, Cells& box) const {
  bool found = false;
  for (QX_TInt32 r = band.top; r < band.bottom; ++r) {
    QX_TInt32 c = band.left;
    while (c < band.right) {
      if (!IsCore(c, r)) {
        ++c;
        continue;
      }
      found = true;
      Cells flooded;
      if (FloodSkin(c, r, flooded)) {
        box.left = std::min(box.left, flooded.left);
        box.top = std::min(box.top, flooded.top);
        box.right = std::max(box.right, flooded.right);
        box.bottom = std::max(box.bottom, flooded.bottom);
      }
      ++c;
      while (c < band.right && IsSkin(c, r)) ++c;
    }
  }
  return found;
}

ACQF_TDataIslandsRegisterSingleplane::Cells ACQF_TDataIslandsRegisterSingleplane::GrowIsland(QX_TInt32 column,
                                                                                             QX_TInt32 row) const {
  Cells island{column, row, column + 1, row + 1};
  FloodSkin(column, row, island);
  Cells searched = island;
  for (;;) {
    const Cells grown{std::max(island.left - mindist, 0), std::max(island.top - mindist, 0),
                      std::min(island.right + mindist, cellcols), std::min(island.bottom + mindist, cellrows)};
    bool found = false;
    // Above, left, right and below the searched region, within the grown rectangle.
    found |= CollectCores(Cells{grown.left, grown.top, grown.right, std::min(searched.top, grown.bottom)}, island);
    found |=
        CollectCores(Cells{grown.left, searched.top, std::min(searched.left, grown.right), searched.bottom}, island);
    found |=
        CollectCores(Cells{std::max(searched.right, grown.left), searched.top, grown.right, searched.bottom}, island);
    found |= CollectCores(Cells{grown.left, std::max(searched.bottom, grown.top), grown.right, grown.bottom}, island);
    searched = Cells{std::min(grown.left, island.left), std::min(grown.top, island.top),
                     std::max(grown.right, island.right), std::max(grown.bottom, island.bottom)};
    if (!found) return island;
  }
}

bool ACQF_TDataIslandsRegisterSingleplane::FindIslands(QX_TInt32 from, QX_TInt32 end, QX_TList* list) {
  from = std::clamp(from, 0, cellrows);
  end = std::clamp(end, from, cellrows);
  std::fill(unvisited.begin() + static_cast<std::ptrdiff_t>(Index(0, from)),
            unvisited.begin() + static_cast<std::ptrdiff_t>(Index(0, end)), 1);
  bool chosen = false, any = false;
  Cells all;
  for (QX_TInt32 r = from; r < end; ++r) {
    for (QX_TInt32 c = 0; c < cellcols; ++c) {
      if (!unvisited[Index(c, r)] || !IsCore(c, r)) continue;
      const Cells island = GrowIsland(c, r);
      for (QX_TInt32 y = island.top; y < island.bottom; ++y)
        std::fill(unvisited.begin() + static_cast<std::ptrdiff_t>(Index(island.left, y)),
                  unvisited.begin() + static_cast<std::ptrdiff_t>(Index(island.right, y)), 0);
      if (island.right - island.left < minsize || island.bottom - island.top < minsize) {
        // Still growing at the bottom of the scanned rows: search it again next time.
        if (island.bottom >= end - mindist && !chosen) {
          resume = r;
          chosen = true;
        }
        continue;
      }
      if (!chosen) {
        resume = r;
        chosen = true;
      }
      if (reporting == 0) IOG_RAISE(ACQF_ECopydotTransferContainsScreenedData());
      const QX_TDouble s = cellsize;
      if (reporting == 2 && list)
        Append(*list, island.top * s, island.left * s, (island.bottom - island.top) * s,
               (island.right - island.left) * s);
      if (!any) {
        all = island;
      } else {
        all = Cells{std::min(all.left, island.left), std::min(all.top, island.top), std::max(all.right, island.right),
                    std::max(all.bottom, island.bottom)};
      }
      any = true;
    }
  }
  if (!chosen) resume = end;
  if (reporting == 1 && any && list) {
    const QX_TDouble s = cellsize;
    Append(*list, all.top * s, all.left * s, (all.bottom - all.top) * s, (all.right - all.left) * s);
  }
  return any;
}

// ---- Islands of several planes ----------------------------------------------------------------

ACQF_TDataIslandsRegisterMultiplane::ACQF_TDataIslandsRegisterMultiplane(QX_TUInt32 planes_, QX_TUInt32 columns,
                                                                         QX_TUInt32 rows_, QX_TUInt32 cellsize_,
                                                                         QX_TUInt32 core_, QX_TUInt32 skin_,
                                                                         QX_TInt32 mindist_, QX_TInt32 minsize_,
                                                                         QX_TInt32 reporting_)
    : ACQF_TDataIslandsRegisterSingleplane(columns, rows_, cellsize_, core_, skin_, mindist_, minsize_, reporting_),
      planes(std::clamp<QX_TUInt32>(planes_, 1, 256)),
      planerows(static_cast<std::size_t>(planes) * static_cast<std::size_t>(cellcols), 0) {}

void ACQF_TDataIslandsRegisterMultiplane::Reset() {
  ACQF_TDataIslandsRegisterSingleplane::Reset();
  std::fill(planerows.begin(), planerows.end(), 0);
  curplane = 0;
}

void ACQF_TDataIslandsRegisterMultiplane::AddSpan(QX_TUInt32 start, QX_TUInt32 end, QX_TInt32 weight) {
  if (curplane >= planes || cellcols == 0 || end < start) return;
  const QX_TUInt32 first = std::min<QX_TUInt32>(start / cellsize, static_cast<QX_TUInt32>(cellcols));
  const QX_TUInt32 last = std::min<QX_TUInt32>(end / cellsize, static_cast<QX_TUInt32>(cellcols - 1));
  QX_TUInt32* row = planerows.data() + static_cast<std::size_t>(curplane) * static_cast<std::size_t>(cellcols);
  for (QX_TUInt32 c = first; c <= last && first < static_cast<QX_TUInt32>(cellcols); ++c) Add(row[c], weight);
}

void ACQF_TDataIslandsRegisterMultiplane::EndPlane() {
  if (curplane < planes) ++curplane;
}

void ACQF_TDataIslandsRegisterMultiplane::Merge() {
  if (currow < cellrows) {
    for (QX_TInt32 c = 0; c < cellcols; ++c) {
      QX_TUInt32 most = 0;
      for (QX_TUInt32 p = 0; p < planes; ++p)
        most = std::max(
            most,
            planerows[static_cast<std::size_t>(p) * static_cast<std::size_t>(cellcols) + static_cast<std::size_t>(c)]);
      hits[Index(c, currow)] = most;
    }
  }
  std::fill(planerows.begin(), planerows.end(), 0);
}

void ACQF_TDataIslandsRegisterMultiplane::EndLine() {
  if (++lineincell >= cellsize) {
    Merge();
    lineincell = 0;
    ++currow;
  } else if (lines + 1 == rows) {
    // The image's last line ends a partial cell row: it counts as it is.
    Merge();
  }
  curplane = 0;
  LineDone();
}
