// The CT factory: composition of kernel content into a new internal image. The factory makes
// the image from the parameter set (ctfacparams.h), cuts it into bands sized from the large
// scratch buffer, lets a composer draw each band into a plane buffer at the anti-aliasing
// factor F = 2^shift times the image's resolution, and reduces each band into the image's tiles
// by an area average over F x F subsamples. A composer that fills a coverage bitmap (one bit per
// subsample) restricts the average to the covered subsamples; the output pixels that none of
// them covers then take the mean of their covered neighbours (bleeding), so that resampling
// the image later does not pull in the unpainted background.
//
// Band buffer: planar 8-bit planes, the column index running fastest, over the band times F
// (first coordinate the row); the colour planes and, for an image with an alpha plane, the
// alpha plane. Reduction (all integer): D the sum and E the count of the block's covered
// subsamples (E = 1 and D the block's first subsample when none is covered); the value D / E,
// or D / F² without coverage. One-bit planes are set where 2D >= 255E (2D >= 255F²).
//
// Failures: more than 65535 rows or columns of subsamples give the localised message and
// kernel error 4398 (module "ctfac"); running out of memory 4197; any other failure of a
// composer, a tile or the renderer 4398. The image is freed then, and the band buffers, the
// progress range and the progress hook are restored before the error passes on.
#pragma once

#include <cstdint>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQGeometry.h"
#include "compositing/ctfacparams.h"
#include "model/render_format.h"

struct PBUF;
struct PTRA;
struct ICT_Image;
using RENDER_SETTINGS = RENDER_FORMAT;

// A composer draws one band of a composition.
class LWQ_TBufferComposer {
 public:
  virtual ~LWQ_TBufferComposer() = default;
  // Whether the composer fills the coverage bitmap.
  virtual bool NeedsAlpha() { return false; }
  // Draws the band into the buffer (and the coverage bitmap when it is given); true when the
  // buffer now holds data to reduce. The matrix maps user space to output pixels.
  virtual bool Compose(PBUF* buffer, LWQ_TBitmap* coverage, const LWQ_TMatrix* matrix, RENDER_SETTINGS* settings) = 0;
};

class LWQ_TCtFactory {
 public:
  // Makes the image (box mode or explicit sizes); without positive sizes no image is made and
  // Compose answers null.
  explicit LWQ_TCtFactory(const LWQ_TCtFactoryParams& params);
  ~LWQ_TCtFactory();
  LWQ_TCtFactory(const LWQ_TCtFactory&) = delete;
  LWQ_TCtFactory& operator=(const LWQ_TCtFactory&) = delete;

  // Runs the bands; the image belongs to the caller then. Null when no image was made. Kernel
  // errors as above.
  ICT_Image* Compose(LWQ_TBufferComposer* composer);
  // The one-bit coverage image of a composer with coverage (its tiles made writable band by
  // band), now the caller's; null when there is none.
  ICT_Image* TakeCoverageImage();

  // Inspection (tests and the composers' drivers).
  const LWQ_TMatrix& Matrix() const { return fMatrix; }
  int Factor() const { return fFactor; }
  const ICT_Image* Image() const { return fImage; }
  int BandRows() const { return fBandRows; }
  int BandColumns() const { return fBandColumns; }
  // The strips made by the last Compose: row-border and column-border strips.
  int RowStripsMade() const { return fRowStripsMade; }
  int ColumnStripsMade() const { return fColumnStripsMade; }

 private:
  struct Band {
    int y0, y1, x0, x1;
  };
  void Run(LWQ_TBufferComposer* composer);
  void Prepare(LWQ_TBufferComposer* composer);
  void Release();
  void ReduceBand(const Band& band);
  void Bleed(const LWQ_TBitmap* coverage);
  void OrIntoStrips(const LWQ_TBitmap* coverage, const Band& band);
  LWQ_TBitmap* NewRowStrip(int end);
  LWQ_TBitmap* NewColumnStrip(const Band& band);

  ICT_Image* fImage = nullptr;
  ICT_Image* fCoverageImage = nullptr;
  LWQ_TMatrix fMatrix;
  int fFactor = 1, fFactorSquared = 1, fFactorMinusOne = 0, fShift = 0;
  RENDER_SETTINGS fSettings{};
  PTRA* fSeparations = nullptr;
  PTRA* fBuiltInks = nullptr;  // the image's inks made from the separations (owned)
  void* fBigBuffer = nullptr;
  std::vector<std::uint8_t> fOwnMemory;
  std::uint8_t* fMemory = nullptr;
  PBUF* fBuffer = nullptr;
  LWQ_TBitmap* fSubsamples = nullptr;
  int fBandRows = 0, fBandColumns = 0, fFullBandRows = 0, fColumns = 0, fRows = 0;
  std::uint8_t fAlpha = 0, fCoverage = 0;
  int fPlanes = 0, fColourPlanes = 0;
  LWQ_TBitmap* fPixelCoverage = nullptr;
  LWQ_TBitmap* fTop = nullptr;
  LWQ_TBitmap* fBottom = nullptr;
  LWQ_TBitmap* fLeft = nullptr;
  LWQ_TBitmap* fRight = nullptr;
  int fRowStripsMade = 0, fColumnStripsMade = 0;
};

// A render job: the C form of one composition (a factory made from the parameter set, whose
// sizes and image it takes at creation), run once with a composer. LWQ_RenderJobNew answers
// null for no parameter set; out of memory raises 4197. LWQ_RenderJobRun gives the new image
// (the caller's) or null: no job or composer, no image for the parameters, or a job already run;
// it raises as LWQ_TCtFactory::Compose does, and the job is to be freed either way.
// LWQ_RenderJobFree frees the job and whatever image it still holds and clears the pointer
// (null accepted).
struct LWQ_TRenderJob;
LWQ_TRenderJob* LWQ_RenderJobNew(const LWQ_TCtFactoryParams* params);
ICT_Image* LWQ_RenderJobRun(LWQ_TRenderJob* job, LWQ_TBufferComposer* composer);
void LWQ_RenderJobFree(LWQ_TRenderJob** job);
