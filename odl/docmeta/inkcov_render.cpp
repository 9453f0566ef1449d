// Ink coverage: the separations of the current mode rendered through the blend composer into an
// internal 8-bit multi-plane image, the plane values summed over strips of a rectangle.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ZADaduBase/LWQBox.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/ict.h"
#include "document/settings.h"
#include "geometry/blendcomp.h"
#include "model/control_quor.h"
#include "model/ptra.h"
#include "tools/seprec.h"
#include "xmp_docsuite.h"

namespace {

// Measures how much of a rectangle each separation covers. InkCov_Render does the work: it fits
// the strips into the rectangle, lowers the resolution until the pixel sums fit, has the document
// rendered, and averages each plane per strip. InkCov_AreaList runs it with a single strip and
// turns the averages into areas, and InkCov_DocumentAreas does that for mode 0.
// InkCov_SeparationIndex gives the position of an ink's entry in those results, provided both
// calls use the same mode. The scope and owner structs restore global settings and free memory on
// each return path.
constexpr const char* kSource = "inkcov_render";

// The previous separation mode is selected again on every way out.
struct ModeScope {
  int saved;
  explicit ModeScope(int mode) : saved(SEP_set_mode(mode)) {}
  ModeScope(const ModeScope&) = delete;
  ModeScope& operator=(const ModeScope&) = delete;
  ~ModeScope() { SEP_set_mode(saved); }
};

// The CT quality is at least 3 while rendering.
struct QualityScope {
  int saved = IO_get_ct_quality();
  bool changed = false;
  QualityScope() {
    if (saved < 3) {
      IO_set_ct_quality(3);
      changed = true;
    }
  }
  QualityScope(const QualityScope&) = delete;
  QualityScope& operator=(const QualityScope&) = delete;
  ~QualityScope() {
    if (changed) IO_set_ct_quality(saved);
  }
};

struct ImageOwner {
  ICT_Image* image = nullptr;
  ~ImageOwner() {
    if (image) ICT_delete(&image);
  }
};

// The strip table under construction, freed unless handed out.
struct TableOwner {
  std::int32_t** table = nullptr;
  ~TableOwner() { InkCov_FreeStrips(table); }
};

// Callers rely on the zero fill: unset table entries read as null and untouched sums as 0.
template <class T>
T* Zeroed(std::size_t count, int line) {
  void* p = std::calloc(count, sizeof(T));
  if (!p) LWQ_Raise(kSource, line, 4299);
  return static_cast<T*>(p);
}

}  // namespace

void InkCov_FreeStrips(std::int32_t** table) {
  if (!table) return;
  // The first null entry ends the walk, so a table whose later separations were not yet allocated
  // is released correctly too.
  for (std::int32_t** p = table; *p; ++p) std::free(*p);
  std::free(table);
}

// Halving the resolution quarters the pixel count. A 1000 x 1000 rectangle at 8 gives 255 x
// 64,000,000, which is above the 32-bit limit; at 4 it gives 4,080,000,000, which fits, so 4 is
// returned. Halving stops once the resolution is 0.005 or less.
double InkCov_Resolution(const InkCovRect& rect, double resolution) {
  const float area = (rect.y1 - rect.y0) * 255.0f * (rect.x1 - rect.x0);
  while (std::trunc(static_cast<double>(area) * resolution * resolution) > 4294967295.0 && resolution > 0.005)
    resolution /= 2;
  return resolution;
}

// Returns one array per separation, each ended by -1, in a table ended by null; the caller frees
// it with InkCov_FreeStrips. Values are percent x 10000, so 1000000 is full coverage. The
// rectangle is also an output: its far edge is moved to the end of the last strip.
std::int32_t** InkCov_Render(OBJ* document, InkCovRect* rect, double stripWidth, std::int32_t strips,
                             std::int32_t direction, double resolution, std::int32_t separationMode) {
  if (!rect) return nullptr;
  const ModeScope mode(separationMode);
  if (stripWidth == 0) stripWidth = rect->x1 - rect->x0;
  const int separations = SEP_count();
  if (strips < 0 || separations <= 0) return nullptr;
  // These are references into the caller's rectangle, so assigning farBound below changes it.
  float& nearBound = direction == 0 ? rect->x0 : rect->y0;
  float& farBound = direction == 0 ? rect->x1 : rect->y1;
  const double extent = farBound - nearBound;
  if (stripWidth > extent) stripWidth = extent;
  // Only whole strips are kept: an extent of 100 with strips of 30 gives 3 strips, and the far
  // edge moves to 90.
  if (strips == 0 && stripWidth > 0) strips = static_cast<std::int32_t>(extent / stripWidth);
  farBound = static_cast<float>(nearBound + strips * stripWidth);
  // Must follow the change of the far edge, since the limit depends on the area really rendered.
  resolution = InkCov_Resolution(*rect, resolution);
  const double stripPixels = stripWidth * resolution;
  if (static_cast<long>(stripPixels + 0.5) == 0 || strips == 0) return nullptr;

  const QualityScope quality;
  blendcomp_reset();
  const LWQ_TExceptionModeScope exceptions(0);

  TableOwner owner;
  owner.table = Zeroed<std::int32_t*>(static_cast<std::size_t>(separations) + 1, __LINE__);
  for (int s = 0; s < separations; ++s) {
    owner.table[s] = Zeroed<std::int32_t>(static_cast<std::size_t>(strips) + 1, __LINE__);
    owner.table[s][strips] = -1;
  }
  // Sums are 32-bit unsigned: the resolution keeps 255 x the pixel count within them. One block
  // of separations x strips, raising 4299 when it cannot be had.
  const std::size_t stripCount = static_cast<std::size_t>(strips);
  std::uint32_t* sums = Zeroed<std::uint32_t>(static_cast<std::size_t>(separations) * stripCount, __LINE__);
  struct FreeSums {
    std::uint32_t* p;
    ~FreeSums() { std::free(p); }
  } freeSums{sums};
  std::uint32_t* counts = Zeroed<std::uint32_t>(static_cast<std::size_t>(strips) + 1, __LINE__);
  struct FreeCounts {
    std::uint32_t* p;
    ~FreeCounts() { std::free(p); }
  } freeCounts{counts};

  LWQ_FBox area{};
  area.xmin = rect->x0;
  area.xmax = rect->x1;
  area.ymin = rect->y0;
  area.ymax = rect->y1;
  blendcomp_set_origin(&area);
  blendcomp_set_mode(1);
  blendcomp_set_resolution(resolution);
  blendcomp_set_objects(SEP_list(SEP_get_mode()));

  ImageOwner rendered;
  rendered.image = blendcomp_render_document(document);
  // Without an image the sums stay 0 and the caller gets a table of zeros, not null.
  if (ICT_Image* image = rendered.image) {
    const int planes = ICT_get_planes(image);
    const int width = ICT_get_width(image);
    const int height = ICT_get_height(image);
    const int along = direction == 0 ? width : height;
    std::int32_t* toStrip = Zeroed<std::int32_t>(static_cast<std::size_t>(along > 0 ? along : 1), __LINE__);
    struct FreeStrips {
      std::int32_t* p;
      ~FreeStrips() { std::free(p); }
    } freeToStrip{toStrip};
    // With 2.5 pixels to a strip, pixels 0 to 2 fall in strip 0 and pixels 3 and 4 in strip 1.
    for (int i = 0; i < along; ++i) toStrip[i] = static_cast<std::int32_t>(i / stripPixels);
    // One image row, all planes one after the other.
    const std::size_t rowBytes = static_cast<std::size_t>(width > 0 ? width : 0) * static_cast<std::size_t>(planes);
    std::uint8_t* row = Zeroed<std::uint8_t>(rowBytes > 0 ? rowBytes : 1, __LINE__);
    struct FreeRow {
      std::uint8_t* p;
      ~FreeRow() { std::free(p); }
    } freeRow{row};
    // Planes beyond the separation count are not counted.
    const int counted = planes < separations ? planes : separations;
    for (int y = 0; y < height; ++y) {
      if (!ICT_read_row(image, y, 0, row)) LWQ_Raise(kSource, __LINE__, 4299);
      for (int k = 0; k < counted; ++k) {
        const std::uint8_t* plane = row + static_cast<std::size_t>(k) * static_cast<std::size_t>(width);
        for (int l = 0; l < width; ++l) {
          const std::int32_t strip = toStrip[static_cast<std::size_t>(direction == 0 ? l : y)];
          // Pixels past the last strip, which rounding of the image size can produce, are left out
          // of both sum and count.
          if (strip < 0 || strip >= strips) continue;
          sums[static_cast<std::size_t>(k) * stripCount + static_cast<std::size_t>(strip)] += plane[l];
          // The planes share the same pixels, so counting them in the first plane is enough.
          if (k == 0) ++counts[strip];
        }
      }
    }
  }
  // Sum / (count x 0.000255) scales the mean: a mean of 51 gives 200000, or 20%. Strips without
  // pixels keep 0, which avoids a division by zero.
  for (int s = 0; s < separations; ++s)
    for (int i = 0; i < strips; ++i)
      if (counts[i])
        owner.table[s][i] = static_cast<std::int32_t>(
            sums[static_cast<std::size_t>(s) * stripCount + static_cast<std::size_t>(i)] / (counts[i] * 0.000255) +
            0.5);
  std::int32_t** table = owner.table;
  // Cleared so that the owner's destructor does not free the table being returned.
  owner.table = nullptr;
  return table;
}

// The list is ended by -1 and released by the caller with free. The area is taken after rendering,
// from the rectangle as adjusted there: 200 x 100 at 250000 gives 5000.
std::int32_t* InkCov_AreaList(OBJ* document, InkCovRect* rect, double resolution, std::int32_t separationMode) {
  if (!rect) return nullptr;
  std::int32_t** table = InkCov_Render(document, rect, 0, 1, 0, resolution, separationMode);
  if (!table) return nullptr;
  int n = 0;
  while (table[n]) ++n;
  auto* areas = static_cast<std::int32_t*>(std::malloc((static_cast<std::size_t>(n) + 1) * sizeof(std::int32_t)));
  if (areas) {
    const float area = (rect->x1 - rect->x0) * (rect->y1 - rect->y0);
    for (int j = 0; j < n; ++j)
      areas[j] = static_cast<std::int32_t>(static_cast<double>(area * static_cast<float>(table[j][0])) / 1000000.0);
    areas[n] = -1;
  }
  InkCov_FreeStrips(table);
  return areas;
}

int InkCov_SeparationIndex(INK* ink, std::int32_t separationMode) {
  const ModeScope mode(separationMode);
  const int effective = SEP_get_mode();
  // The record is matched by pointer, so it has to be looked up in the same mode as the list
  // searched below.
  SEP_RECORD* own = SEP_of_ink(ink, effective);
  if (!own) return -1;
  for (int i = 0; i < SEP_count(); ++i)
    if (SEP_get(i, effective) == own) return i;
  return -1;
}

std::int32_t* InkCov_DocumentAreas(OBJ* document, InkCovRect* rect, double resolution) {
  KRN_push_message_counts(0);
  struct PopCounts {
    ~PopCounts() { KRN_pop_message_counts(0); }
  } popCounts;
  const LWQ_TExceptionModeScope exceptions(0);
  return InkCov_AreaList(document, rect, resolution, 0);
}
