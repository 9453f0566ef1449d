// Private images of normalised PDFs and the halftones of forms' private data.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "odlppdf_extref.h"
#include "odlppdf_job.h"
#include "pdflib/pdflib_calls.h"

class ColorState_t;

// The failure of a private image whose file is missing while its preview is to be drawn.
inline constexpr int32_t kPDFErrorPrivatePreview = 18;
// Colorants of one private image: the halftone table's size; an image that defines more is
// refused.
inline constexpr int32_t kPrivateImageMaxColorants = 256;

// The private-image road of a form whose private data names an image file: the colours of its
// planes defined on the consumer, then the file read into the form's box.
class FormHandler_t {
 public:
  FormHandler_t(Job_t* job, ODL_TBase* consumer, ColorState_t* colors, CosObj form);
  ~FormHandler_t();  // gives back the halftones defined
  FormHandler_t(const FormHandler_t&) = delete;
  FormHandler_t& operator=(const FormHandler_t&) = delete;

  // Draws the image of priv (the VornPNPDFO Private dictionary of Type Ref): throws
  // kPDFErrorPrivatePreview when it is missing and the form's content is to be drawn instead.
  void PrivateImage(CosObj priv);
  // Colorants, halftones and one colour per entry; false when an entry is malformed or the
  // colorants pass kPrivateImageMaxColorants.
  bool DefineColors(CosObj colors);
  // The simulation of colorant id through a DeviceCMYK, DeviceRGB or DeviceGray alternate (as
  // percentages of its colorants; a gray level as its black); false for other alternates.
  bool DefineSimulation(int32_t id, CosObj alternate, CosObj transform, const std::vector<double>& tints);
  // Runs the image-file producer on the file through the image check pipe into the form's box.
  void PlaceImage(CosObj file, bool type4, bool ignoreAlpha, int32_t planes);
  void FlushHalftones();

  // The external-reference road of this form (its Ref dictionary names fileSpec and page):
  // ODLPPDF_ExternalRef with the handler's job and consumer; drawForm draws the form's own
  // content, onPage tells that the form is walked in the page's own chain.
  void ExternalRef(CosObj fileSpec, int32_t page, const std::function<void()>& drawForm = {}, bool onPage = false);
  // The colorants and halftones of a remap array for the consumer (ODLPPDF_SetupRemap).
  bool SetupRemap(JobInkList_t* fileInks, CosObj remap, RemapColorants_t* defined);
  // The remap pipe's nine option arrays (ODLPPDF_FillRemapOptions).
  bool FillRemapOptions(CosObj remap, JobInkList_t* fileInks, VURO_Object* const arrays[9]);
  // A halftone dictionary of private data defined on the consumer: its id, or 0.
  uint32_t DefineHalftone(CosObj halftone);

 private:
  bool NewColorant(int32_t* id);
  void Colorant(int32_t id, const std::string& book, const std::string& name);
  void Halftone(int32_t colorant, CosObj halftone);
  bool DefineEntry(CosObj entry, int32_t number);

  Job_t* job_;
  ODLP_TPDF* producer_;
  ODL_TBase* consumer_;
  ColorState_t* colors_;
  CosObj form_;
  bool lookups_ = false;
  int32_t colorants_ = 0;
  std::vector<uint32_t> halftones_;
};

// Draws the private image priv (the form's VornPNPDFO Private dictionary of Type Ref) of form
// (its stream) into consumer: throws kPDFErrorPrivatePreview when the image is missing and the
// form's own content is to be drawn instead, kPDFErrorReported when the job fails.
void ODLPPDF_PrivateImage(Job_t* job, ODL_TBase* consumer, ColorState_t* colors, CosObj form, CosObj priv);
// A halftone dictionary of private data: type 1 with a dot-shape name (VornPNDSN; "None" read as
// no name), a spot-function name or a sampled spot function (16 bits, rows from the stream's
// last), or type 16 with its thresholds (high byte first).
struct FormHalftone_t {
  enum Kind_t : int32_t { None = 0, Screen = 1, Sampled = 2, Thresholds = 3 };
  Kind_t Kind = None;
  std::string Name;       // Screen: the dot shape's or the spot function's name
  bool DotShape = false;  // Screen: the name is the dot shape's
  double Frequency = 0, Angle = 0;
  uint32_t Width = 0, Height = 0, Width2 = 0, Height2 = 0;
  std::vector<uint16_t> Samples;
};
// False for a dictionary of another type or with missing or short entries.
bool ODLPPDF_ReadFormHalftone(CosObj halftone, FormHalftone_t* out);
// A halftone dictionary of private data (types 1 and 16) defined on the consumer: its id, or 0.
uint32_t ODLPPDF_DefineFormHalftone(ODLP_TPDF* producer, ODL_TBase* consumer, CosObj halftone);
