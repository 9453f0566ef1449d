// The document settings of the document builder: the private dictionary the host's exporter
// sends once per job (palettes of solid and vignette paints, the inks' CMYK alternates, the
// document's origin and reference points, the markup of pages), the palette state that maps
// palette indices to kernel paints, the page's notes and the output intent.
#pragma once

#include "containers/egenlist.h"
#include <cstdint>
#include <memory>
#include <vector>

#include "vuro/vuro.h"

class ODL_TQUORPDF;
class XMPJobMeta;
struct INK;
struct NOTE;
struct OBJ;
struct PAINT;
struct PAINT_HANDLE;

// Reference points the settings keep at most.
constexpr int kODLQUORPDF_ReferencePointsMax = 32;
// Longest markup layer name; a longer one is cut.
constexpr int kODLQUORPDF_MarkupNameMax = 255;

struct ODLQUORPDF_PaletteState {
  ODLQUORPDF_PaletteState() = default;
  ~ODLQUORPDF_PaletteState();
  ODLQUORPDF_PaletteState(const ODLQUORPDF_PaletteState&) = delete;
  ODLQUORPDF_PaletteState& operator=(const ODLQUORPDF_PaletteState&) = delete;

  VURO_Object* privateDict = nullptr;    // the document settings of the job (owned)
  std::vector<INK*> inkList;             // 1-based: entry 0 unused; the job metadata's inks
  std::vector<PAINT_HANDLE*> paintList;  // 1-based: entry 0 unused; registered paints or null
  int32_t paintCount = 0;
  std::vector<NOTE*> notes;  // notes of the page, placed at its end (owned until then)
  // The job metadata (a copy of the job's) and the inks made from its ink list.
  std::shared_ptr<XMPJobMeta> metadata;
  std::vector<INK*> xmpInks;
  // 0 not computed, 1 derived from another file, 2 made by the host or the maker, 3 another tool.
  int32_t creatorKind = 0;
};

// JobInfo "DOCUMENTSETTINGS": a dictionary handed over (kind 6) or its text form handed over
// (kind 8); other kinds are ignored.
void ODLQUORPDF_ReadDocumentSettings(ODL_TQUORPDF* builder, const void* value, int32_t kind);
void ODLQUORPDF_ReadPaletteDb(ODL_TQUORPDF* builder, VURO_Object* value);
// Palette kind 1 main, 2 auxiliary.
void ODLQUORPDF_ReadPalette(ODL_TQUORPDF* builder, VURO_Object* array, int32_t kind);
// A new SOLID paint of pairs [ink index, tint].
PAINT* ODLQUORPDF_ReadSolid(ODL_TQUORPDF* builder, VURO_Object* array);
// A new VIGNET paint of [kind, stops, transitions], or null for other kinds.
PAINT* ODLQUORPDF_ReadVignette(ODL_TQUORPDF* builder, VURO_Object* array);
void ODLQUORPDF_ReadInkDb(ODL_TQUORPDF* builder, VURO_Object* array);
void ODLQUORPDF_ReadSettings(ODL_TQUORPDF* builder, VURO_Object* dict);
// A new named-value list of a "Dict" dictionary: integers, reals, texts and nested "Dict"
// dictionaries; other containers are skipped (as is nesting beyond the kernel's dictionary depth).
DICT* ODLQUORPDF_ReadResources(VURO_Object* dict);
// The markup layers of the current page (at the end of a page, into the kernel's current page).
void ODLQUORPDF_BuildMarkup(ODL_TQUORPDF* builder, int32_t pageNumber);
// JobInfo "NOTE": a note of the dictionary's "TITLE", "DATE", "TEXT" and "T", "B", "L", "R".
void ODLQUORPDF_AddNote(ODL_TQUORPDF* builder, VURO_Object* dict);
// The page's notes go to the kernel page (or are dropped without one), their boxes in millimetres
// from the page's top-left corner.
void ODLQUORPDF_PlaceNotes(ODL_TQUORPDF* builder, OBJ* page);
// JobInfo "OUTPUTINTENT": the print process of the document (empty or null clears it).
void ODLQUORPDF_SetOutputIntent(ODL_TQUORPDF* builder, const char* text);
// The registered paint of a palette index ("Unregistered Paint" for a missing one but 0).
PAINT_HANDLE* ODLQUORPDF_FindPaint(ODL_TQUORPDF* builder, int32_t index);
// The same with the caller's two message arguments; the "Unregistered Paint" error takes none of
// them, so they are not used.
PAINT_HANDLE* ODLQUORPDF_FindPaint(ODL_TQUORPDF* builder, int32_t index, void* a, void* b);
