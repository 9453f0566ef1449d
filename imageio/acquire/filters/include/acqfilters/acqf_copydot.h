// The data registers of the copydot detection: they collect the screened spans that the filter
// finds line by line and decide whether they form a screened area. The bounding-box register
// (and the error register, which raises instead) looks for a vertical cluster of lines that each
// carry a wide enough span; the islands registers count span hits in a grid of square cells and
// look for islands of cells with many hits. Areas are reported as ACQ_TRRectangle values in
// pixels. Under reporting method 0 a register raises ACQF_ECopydotTransferContainsScreenedData
// as soon as an area is confirmed.
#pragma once

#include <acquire/acq_filter.h>
#include <acquire/acq_types.h>

#include <QXTypes/qx_tlist.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class ACQF_TDataRegister {
 public:
  ACQF_TDataRegister() = default;
  ACQF_TDataRegister(const ACQF_TDataRegister&) = delete;
  ACQF_TDataRegister& operator=(const ACQF_TDataRegister&) = delete;
  virtual ~ACQF_TDataRegister() = default;

  // Forgets every span and result.
  virtual void Reset() = 0;
  // The current plane of the current line is complete.
  virtual void EndPlane() = 0;
  // The current line is complete.
  virtual void EndLine() = 0;
  // A screened span [start, end] of the current plane and line.
  virtual void AddSpan(QX_TUInt32 start, QX_TUInt32 end, QX_TInt32 weight) = 0;
  // Appends the areas found to `list` (ACQ_TRRectangle values in pixels); whether there was any.
  virtual bool Report(QX_TList& list) = 0;
};

// A vertical cluster: more than `threshold` of the last `window` lines carry, in one plane, a
// span of at least `minspan` + 1 pixels; the box grows with every further such line.
class ACQF_TDataBBoxRegister : public ACQF_TDataRegister {
 public:
  ACQF_TDataBBoxRegister(QX_TUInt32 clusterwidth, QX_TUInt32 window, QX_TUInt32 threshold, QX_TUInt16 planes);

  void Reset() override;
  void EndPlane() override;
  void EndLine() override;
  void AddSpan(QX_TUInt32 start, QX_TUInt32 end, QX_TInt32 weight) override;
  bool Report(QX_TList& list) override;

  struct Box {
    QX_TInt32 top = 0, left = 0, bottom = 0, right = 0;
  };
  const Box& GetBox() const { return box; }

 protected:
  QX_TUInt32 window;
  QX_TUInt32 threshold;
  QX_TUInt32 minspan;
  QX_TUInt16 planes;
  QX_TInt32 plane = 0;
  QX_TInt32 line = 0;
  QX_TInt32 slot = 0;
  QX_TInt32 spanstart = 0;
  QX_TInt32 spanend = 0;
  std::vector<QX_TInt32> counters;               // per plane
  std::vector<std::vector<std::uint8_t>> marks;  // per plane, per window slot
  Box box;
};

// The bounding-box register that raises ACQF_ECopydotTransferContainsScreenedData at the first
// span once a confirmed cluster covers more than one line.
class ACQF_TDataErrorRegister : public ACQF_TDataBBoxRegister {
 public:
  using ACQF_TDataBBoxRegister::ACQF_TDataBBoxRegister;
  void AddSpan(QX_TUInt32 start, QX_TUInt32 end, QX_TInt32 weight) override;
};

// Span hits counted in square cells; islands of core cells (with their skin) at most
// `mindist` cells apart, at least `minsize` cells wide and high, are screened areas.
class ACQF_TDataIslandsRegisterSingleplane : public ACQF_TDataRegister {
 public:
  // Grids beyond this many cells are refused (ACQF_ECopydotInvalidMethod): the grid is sized
  // from the image, which comes from outside.
  static constexpr std::uint64_t kMaxCells = std::uint64_t{1} << 26;

  ACQF_TDataIslandsRegisterSingleplane(QX_TUInt32 columns, QX_TUInt32 rows, QX_TUInt32 cellsize, QX_TUInt32 core,
                                       QX_TUInt32 skin, QX_TInt32 mindist, QX_TInt32 minsize, QX_TInt32 reporting);

  void Reset() override;
  void EndPlane() override {}
  void EndLine() override;
  void AddSpan(QX_TUInt32 start, QX_TUInt32 end, QX_TInt32 weight) override;
  bool Report(QX_TList& list) override;

  // A box of cells [left, right) x [top, bottom).
  struct Cells {
    QX_TInt32 left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
  };
  bool FloodSkin(QX_TInt32 column, QX_TInt32 row, Cells& box) const;
  bool CollectCores(const Cells& band, Cells& box) const;
  Cells GrowIsland(QX_TInt32 column, QX_TInt32 row) const;
  bool FindIslands(QX_TInt32 resume, QX_TInt32 end, QX_TList* list);

  QX_TUInt32 Hits(QX_TInt32 column, QX_TInt32 row) const { return hits[Index(column, row)]; }
  QX_TInt32 CellColumns() const { return cellcols; }
  QX_TInt32 CellRows() const { return cellrows; }
  QX_TUInt32 CellSize() const { return cellsize; }
  QX_TInt32 ResumeRow() const { return resume; }

 protected:
  std::size_t Index(QX_TInt32 column, QX_TInt32 row) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(cellcols) + static_cast<std::size_t>(column);
  }
  bool IsCore(QX_TInt32 c, QX_TInt32 r) const { return hits[Index(c, r)] >= core; }
  bool IsSkin(QX_TInt32 c, QX_TInt32 r) const { return hits[Index(c, r)] >= skin; }
  static void Add(QX_TUInt32& count, QX_TInt32 weight);
  // Counts a line and runs the periodic search of reporting 0.
  void LineDone();

  QX_TUInt32 rows;
  QX_TUInt32 core;
  QX_TUInt32 skin;
  QX_TUInt32 cellsize;
  QX_TInt32 mindist;
  QX_TInt32 minsize;
  QX_TInt32 cellcols;
  QX_TInt32 cellrows;
  QX_TInt32 reporting;
  QX_TUInt32 lineincell = 0;
  QX_TUInt32 lines = 0;
  QX_TUInt32 period;
  QX_TInt32 resume = 0;
  QX_TInt32 currow = 0;
  std::vector<QX_TUInt32> hits;
  std::vector<std::uint8_t> unvisited;
};

// The islands register of several planes: a cell row counts, per column, the largest of the
// planes' hits.
class ACQF_TDataIslandsRegisterMultiplane : public ACQF_TDataIslandsRegisterSingleplane {
 public:
  ACQF_TDataIslandsRegisterMultiplane(QX_TUInt32 planes, QX_TUInt32 columns, QX_TUInt32 rows, QX_TUInt32 cellsize,
                                      QX_TUInt32 core, QX_TUInt32 skin, QX_TInt32 mindist, QX_TInt32 minsize,
                                      QX_TInt32 reporting);
  void Reset() override;
  void EndPlane() override;
  void EndLine() override;
  void AddSpan(QX_TUInt32 start, QX_TUInt32 end, QX_TInt32 weight) override;

 private:
  void Merge();
  QX_TUInt32 planes;
  std::vector<QX_TUInt32> planerows;  // planes x cell columns
  QX_TUInt32 curplane = 0;
};

// ---- Copydot detection filter ------------------------------------------------------------------

// Watches transition lines for screened data (halftone dots, and tints in colour input) and
// hands the screened spans to two data registers: 0 for solid runs, 1 for tint runs. The lines
// pass through unchanged. Detection methods: 0 transition density, 1 frames of transitions, 2
// average run length, 3 edges against the previous line; reporting: 0 error, 1 bounding box, 2
// islands. Keys "Copydot.*"; lengths in the unit "Copydot.Units" names (0 pixels).
class ACQF_TCopydot : public ACQ_TFilter {
  QX_DECLARE_CLASS(ACQF_TCopydot)

 public:
  ACQF_TCopydot() : ACQF_TCopydot(nullptr, QX_TDict()) {}
  ACQF_TCopydot(ACQ_TDataTransfer* previous, const QX_TDict& parameters);
  ~ACQF_TCopydot() override;

  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  bool Restart() override;

  static ACQ_TFilter* Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters);
  static const ACQ_TFilterFlags* Flags();
  static bool AddMandatoryParams(ACQ_TDataTransfer* previous, const ACQ_TPipeTarget& wanted, QX_TDict& parameters);
  static bool InitialiseClass();
  // The image's resolution in pixels per inch (72 when its global unit is pixels).
  static QX_TDouble Resolution(ACQ_TDataTransfer* previous);

  ACQF_TDataRegister& Register(int i) { return *registers[static_cast<std::size_t>(i & 1)]; }

  struct Values {
    QX_TUInt8 detection = 0;
    QX_TUInt8 reporting = 0;
    QX_TInt32 kind = 0;
    QX_TUInt32 scanwindow = 0, scanthreshold = 0;
    QX_TDouble trlenlimit = 0;
    QX_TUInt32 trcntmin = 0, framelength = 0, framewidth = 0, clusterwidth = 0;
    QX_TDouble avglenlimit = 0;
    QX_TUInt32 retypelen = 0;
    QX_TUInt32 cellsize = 0, core = 0, skin = 0;
    QX_TInt32 mindist = 0, minsize = 0;
  };
  const Values& WorkingValues() const { return v; }
  // The islands register of the islands reporting for an input of `planes` planes: the
  // single-plane register for one plane, the several-plane one otherwise, sized by the image
  // and the cell values of `values`.
  static std::unique_ptr<ACQF_TDataRegister> NewIslandsRegister(const Values& values, QX_TUInt32 planes,
                                                                QX_TUInt32 columns, QX_TUInt32 rows);

 private:
  // One line of a plane: the records' positions and colour fields.
  struct Line {
    std::vector<QX_TUInt32> pos;
    std::vector<const QX_TUInt8*> colour;
  };
  bool ReadLine(const ACQ_TBufferList& list, QX_TUInt32 plane, Line& line) const;
  bool IsTint(const QX_TUInt8* colour) const;
  void DetectTrLen(const Line& line);
  void DetectAvgLen(const Line& line);
  void DetectFrame(const Line& line);
  void DetectEdge(const Line& line, QX_TUInt32 plane);
  void ResetPreviousLines();

  Values v;
  QX_TUInt32 colourbytes = 0;  // C: 0, 4 or the number of inks
  enum class Test { None, Palette, Ink } test = Test::None;
  QX_TUInt32 columns = 0;
  QX_TDouble pixelsperunit = 1;
  std::vector<std::array<std::uint8_t, 256>> tinttables;
  std::vector<std::uint8_t> palettetint;
  // The previous line of each plane for the edge method: each run's end and colour bytes
  // (one byte of on/off for one-bit input), ending with a run of colour 0 up to the columns.
  struct PrevLine {
    std::vector<QX_TUInt32> end;
    std::vector<QX_TUInt8> colour;
  };
  std::vector<PrevLine> previouslines;
  std::array<std::unique_ptr<ACQF_TDataRegister>, 2> registers;
};
