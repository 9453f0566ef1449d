// Pattern fetchers: the cell of a duo recording tiled over the area to be filled.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "odl/duofetch_baseclass.h"
#include "odl/odl_keys.h"
#include "vuro/array_baseclass.h"

namespace {
// Rounds halves away from zero; a step that rounds to 0 keeps its sign as ±1.
double RoundStep(double v) {
  // A v of -0.3 rounds to -0.0, which equals 0, so the sign has to be read from v itself; a v of
  // exactly 0 gives 1. The result is therefore never 0, and a step or cell side built from it
  // cannot collapse.
  const double r = std::round(v);
  if (r == 0) return v < 0 ? -1 : 1;
  return r;
}
// A tile index as an integer, saturated (a huge area gives a huge but finite count).
int32_t TileIndex(double v) {
  // Only NaN differs from itself. It is caught first because both range tests below are false for
  // it, and converting it to an integer is undefined.
  if (!(v == v)) return 0;
  if (v > 1e9) return 1000000000;
  if (v < -1e9) return -1000000000;
  return static_cast<int32_t>(v);
}
// Tiles drawn by one run at most: a cell far smaller than the area is refused.
constexpr int64_t kTilesMax = 1 << 20;
}  // namespace

ODLP_TFetchDuoPattern::ODLP_TFetchDuoPattern(ODL_TEnvironment* env) : ODLP_TFetchDuo(env) {
  ODLP_TFetchDuoPattern::Reset();
}
ODLP_TFetchDuoPattern::~ODLP_TFetchDuoPattern() { ODLP_TFetchDuoPattern::Reset(); }
const char* ODLP_TFetchDuoPattern::ClassName() const { return "ODLP_TFetchDuoPattern"; }
ODLP_TFetchDuoUncoloredPattern::~ODLP_TFetchDuoUncoloredPattern() = default;
const char* ODLP_TFetchDuoUncoloredPattern::ClassName() const { return "ODLP_TFetchDuoUncoloredPattern"; }

void ODLP_TFetchDuoPattern::Reset() {
  // Own fields are cleared before the base resets its share. The constructor and destructor call
  // this version by its qualified name.
  po_ = {nullptr, 0};
  hasPathBox_ = false;
  std::memset(pathBox_, 0, sizeof pathBox_);
  ODLP_TFetchDuo::Reset();
}

int32_t ODLP_TFetchDuoPattern::Option(const char* name, const void* value, int32_t type) {
  if (name && std::strcmp(name, "PATHBBOX") == 0) {
    // Four reals: a memory block (handed over with type 8) or an array object.
    if ((type == ODL_TYPE_MEMORY || type == ODL_TYPE_MEMORY_GIVEN) && value) {
      // Exactly four doubles are read, so the block handed in must be at least that long.
      std::memcpy(pathBox_, value, sizeof pathBox_);
      hasPathBox_ = true;
    } else if ((type == ODL_TYPE_OBJECT || type == ODL_TYPE_OBJECT_GIVEN) && value) {
      ODL_BBoxFromArray(pathBox_, const_cast<VURO_Object*>(static_cast<const VURO_Object*>(value)));
      hasPathBox_ = true;
    } else {
      hasPathBox_ = false;
    }
    // The numbers have been copied by now, so a value that was handed over can be given up here.
    // This line is also reached when the type did not fit or the value was null.
    ODL_DisposeTypedValue(const_cast<void*>(value), type);
    return -1;
  }
  if (name && std::strcmp(name, "FETCHASFORM") == 0 && (type == ODL_TYPE_BOOLEAN || type == ODL_TYPE_INT)) {
    po_.fetchAsForm = value && *static_cast<const int32_t*>(value) != 0;
    return -1;
  }
  return ODLP_TFetchDuo::Option(name, value, type);
}

// Builds the tile grid in t and leaves the CTM of c in pattern space at the origin of the first
// tile, which is where Run starts drawing. On false the CTM may already have been changed, and Run
// then draws nothing.
bool ODLP_TFetchDuoPattern::SetupTiling(ODL_TBase* c, Tiling* t) {
  VURO_Object* matrix = ParamArray(ODL_PROC_KEY_MATRIX);
  VURO_Object* bbox = ParamArray(ODL_PROC_KEY_BBOX);
  double xStep = 0, yStep = 0, tilingType = 0;
  // The cell: "BBox" four numbers, "XStep" and "YStep" reals, "TilingType" an integer.
  if (!matrix || !ArrayOfNumbers(bbox, 4) || !ParamNumber(ODL_PROC_KEY_XSTEP, kVURO_Double, &xStep) ||
      !ParamNumber(ODL_PROC_KEY_YSTEP, kVURO_Double, &yStep) ||
      !ParamNumber(ODL_PROC_KEY_TILINGTYPE, kVURO_Integer, &tilingType))
    return false;
  double m[6];
  ODL_MatrixFromArray(m, matrix);
  // From here on Transform maps pattern space to device pixels and ITransform maps back. The steps
  // below depend on this.
  c->Xfrm(m);
  double box[4];
  ODL_BBoxFromArray(box, bbox);
  double hx = 0, hy = 0;
  // Half a device pixel measured in pattern units: at 2 pixels per unit it is 0.25. It is taken
  // before the tiling type adjusts the matrix.
  c->IDTransform(0.5, 0.5, &hx, &hy);
  hx = std::fabs(hx);
  hy = std::fabs(hy);
  const int32_t type = static_cast<int32_t>(tilingType);
  double dx, dy, ux, uy;
  // Bit 1 moves the pattern origin onto a whole device pixel. An origin at (10.3, 20.7) goes to
  // (10, 21), and the translation is that point expressed in pattern units.
  if (type & 1) {
    c->Transform(0, 0, &dx, &dy);
    c->ITransform(std::round(dx), std::round(dy), &ux, &uy);
    c->Translate(ux, uy);
  }
  // Bit 2 scales the pattern so that one step covers whole pixels. With an upright matrix of scale
  // 1.04, a step of 10 covers 10.4 pixels, is rounded to 10, and the x scale becomes (10 / 1.04) /
  // 10, about 0.96. A step of 0 leaves its axis unscaled.
  if (type & 2) {
    c->DTransform(xStep, yStep, &dx, &dy);
    double sx, sy;
    c->IDTransform(RoundStep(dx), RoundStep(dy), &sx, &sy);
    c->Scale(xStep != 0 ? sx / xStep : 1, yStep != 0 ? sy / yStep : 1);
  }
  // Bit 4 rounds the cell itself: first its lower left corner, then its sides. A cell with a zero
  // side keeps its size, since RoundStep would otherwise make that side a pixel wide.
  if (type & 4) {
    c->Transform(box[0], box[1], &dx, &dy);
    c->ITransform(std::round(dx), std::round(dy), &ux, &uy);
    const double w = box[2] - box[0], h = box[3] - box[1];
    box[0] = ux;
    box[1] = uy;
    box[2] = ux + w;
    box[3] = uy + h;
    if (w != 0 && h != 0) {
      double dw, dh, w2, h2;
      c->DTransform(w, h, &dw, &dh);
      c->IDTransform(RoundStep(dw), RoundStep(dh), &w2, &h2);
      box[2] = ux + w2;
      box[3] = uy + h2;
    }
    t->hasMatrix = true;
  }
  // The area to fill in pattern space.
  double corners[4][2] = {
      {pathBox_[0], pathBox_[1]}, {pathBox_[2], pathBox_[1]}, {pathBox_[0], pathBox_[3]}, {pathBox_[2], pathBox_[3]}};
  double minx = 0, miny = 0, maxx = 0, maxy = 0;
  // All four corners are needed because a rotated or skewed matrix can make any of them the
  // extreme one. The first corner seeds the limits.
  for (int i = 0; i < 4; ++i) {
    double px, py;
    c->ITransform(corners[i][0], corners[i][1], &px, &py);
    if (i == 0 || px < minx) minx = px;
    if (i == 0 || px > maxx) maxx = px;
    if (i == 0 || py < miny) miny = py;
    if (i == 0 || py > maxy) maxy = py;
  }
  // The area shrinks by half a pixel on each side, so a tile that barely touches its edge is not
  // drawn. An area no wider than one pixel is left alone, or its limits would cross.
  if (maxx - minx > 2 * hx) {
    minx += hx;
    maxx -= hx;
  }
  if (maxy - miny > 2 * hy) {
    miny += hy;
    maxy -= hy;
  }
  int32_t i0, i1, j0, j1;
  // Tile k spans box[0] + k * xStep to box[2] + k * xStep. For a cell of 0 to 10, a step of 10 and
  // an area of 5 to 25, i0 = ceil(-0.5) = 0 and i1 = ceil(2.5) = 3, so tiles 0, 1 and 2 are drawn.
  if (xStep != 0) {
    i0 = TileIndex(std::ceil((minx - box[2]) / xStep));
    i1 = TileIndex(std::ceil((maxx - box[0]) / xStep));
  } else {
    // Without a step there is only tile 0. The difference i1 - i0 is 1 if the cell overlaps the
    // area and 0 if it lies wholly to one side.
    i1 = maxx >= box[0] ? 1 : 0;
    i0 = minx >= box[2] ? 1 : 0;
  }
  if (yStep != 0) {
    j0 = TileIndex(std::ceil((miny - box[3]) / yStep));
    j1 = TileIndex(std::ceil((maxy - box[1]) / yStep));
  } else {
    j1 = maxy >= box[1] ? 1 : 0;
    j0 = miny >= box[3] ? 1 : 0;
  }
  // A negative step swaps the limits. With a step of -10 in the example above, i0 is 1 and i1 is
  // -2, which gives three columns starting at -2.
  t->firstColumn = i0 < i1 ? i0 : i1;
  t->columns = std::abs(i1 - i0);
  t->firstRow = j0 < j1 ? j0 : j1;
  t->rows = std::abs(j1 - j0);
  t->xStep = xStep;
  t->yStep = yStep;
  // The product is taken in 64 bits because two saturated counts would overflow 32.
  if (int64_t(t->columns) * t->rows > kTilesMax) return false;
  c->Translate(t->firstColumn * xStep, t->firstRow * yStep);
  return true;
}

void ODLP_TFetchDuoPattern::Run(ODL_TBase* component) {
  // Run owns the reference to component, so a refused run has to release it as well.
  if (running_) {
    Message(__LINE__, ODL_LEVEL_LIMIT, "FETCHFAIL", "Fetch failed: nested run of one fetch");
    ODL_ConsumerRelease(component);
    return;
  }
  if (BeginRun(component)) return;
  running_ = true;
  const bool read = ReadStoreParams();
  ODL_TBase* c = current_;
  Tiling t;
  bool ok = read;
  if (ok && !po_.fetchAsForm) {
    // The pattern matrix is relative to the default page space, so the CTM is replaced by the
    // plain resolution matrix before SetupTiling multiplies into it.
    double hw[6];
    c->SetMatrix(c->GetHWResolution(hw));
    if (!SetupTiling(c, &t)) {
      Message(__LINE__, ODL_LEVEL_LIMIT, "NODUOTILE", "Cannot setup tiling mode for duo");
      ok = false;
    }
  } else if (!read && !po_.fetchAsForm) {
    // Unreadable parameters: no tiling can be set up.
    Message(__LINE__, ODL_LEVEL_LIMIT, "NODUOTILE", "Cannot setup tiling mode for duo");
  }
  if (ok) {
    // ReadStoreParams has consumed the leading parameters, so this position is the start of the
    // body. Every tile rewinds to it.
    const int32_t start = VURO_StTell(input_);
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    for (int32_t i = 0; i < t.columns && !stopped_; ++i) {
      // GetMatrix returns a pointer into the live state, hence the copy. The rows move the CTM
      // along y, and the next column has to start from the unmoved matrix.
      double column[6];
      std::memcpy(column, c->GetMatrix(), sizeof column);
      for (int32_t j = 0; j < t.rows && !stopped_; ++j) {
        // The save keeps whatever the cell changes away from the next tile. The row step comes
        // after the restore, or it would be undone.
        c->GstateSave();
        if (t.hasMatrix) c->Xfrm(identity);
        Replay(ODLF_END);
        c->GstateRestore();
        Rewind(start);
        if (j + 1 < t.rows) c->Translate(0, t.yStep);
      }
      if (i + 1 < t.columns) {
        c->SetMatrix(column);
        c->Translate(t.xStep, 0);
      }
    }
  }
  CloseRecording();
  running_ = false;
  EndRun(current_ ? current_->RefCopy(nullptr) : nullptr);
}
