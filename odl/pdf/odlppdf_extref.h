// External references of normalised PDFs: a form whose Ref dictionary names a page of another
// PDF file. The page is announced to the consumer as an external object and converted by the
// job's nested PDF producer into the same consumer, through the colorant-remap pipe when the
// reference maps the other file's inks onto the job's. References that lead back to a page being
// expanded are found and draw the form's own content instead.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "odlppdf_job.h"
#include "pdflib/pdflib_calls.h"

// References nested deeper than this draw the form's own content (a chain of distinct files or
// pages is otherwise bounded only by the files on disk). Each nested job takes two graphics-state
// levels of the consumer, which holds 35 (ODL_GSTATE_MAX) for everything the pages nest too.
inline constexpr size_t kMaxReferenceDepth = 8;
// Remap groups of one reference: each defines two colorants on the consumer.
inline constexpr int32_t kMaxRemapGroups = 128;

// What the form's walker lends the reference.
struct ExternalRefContext_t {
  Job_t* Job = nullptr;
  ODL_TBase* Consumer = nullptr;
  // The walker's chain reaches the page's walker through marked content only (the page's
  // placement applies to the reference's patterns).
  bool OnPage = false;
  // Draws the form's own content (its preview) into the consumer.
  std::function<void()> DrawForm;
};

// The colorants a remap defines on the consumer: sources 1, 3, 5, ... and targets 2, 4, 6, ...,
// each list ended by 0, and the halftones defined for them (0 for none), given back by Flush.
struct RemapColorants_t {
  std::vector<int32_t> From, To;
  std::vector<uint32_t> Halftones;
  void Flush(ODL_TBase* consumer);
};

// The external-reference road of a form (x, its stream) whose Ref names fileSpec and page; ref
// is the Ref dictionary (its VornPNCRM is the remap). Failures the job cannot go on after
// propagate as WPDFLibException.
void ODLPPDF_ExternalRef(const ExternalRefContext_t& context, CosObj x, CosObj ref, CosObj fileSpec, int32_t page);

// Defines the colorants and halftones of the remap array on the consumer; false (after
// BDPDFNREMAP when the length is wrong) when the remap cannot be set up.
bool ODLPPDF_SetupRemap(Job_t* job, ODL_TBase* consumer, JobInkList_t* referencedInks, CosObj remap,
                        RemapColorants_t* defined);
// Fills the nine option arrays of the remap pipe (FROMINKS, TOINKS, INKATTRS, TOGROUP,
// FROMGROUP, TOHT, FROMHT, TOCMYKSIMUL, TORGBSIMUL, in this order) from the remap array; an
// incomplete last group is left out with a warning. False when an element cannot be stored.
bool ODLPPDF_FillRemapOptions(Job_t* job, CosObj remap, JobInkList_t* referencedInks, VURO_Object* const arrays[9]);
// The remap pipe's description of a halftone dictionary (null for one it cannot describe).
VURO_Object* ODLPPDF_HalftoneDescription(CosObj halftone);
