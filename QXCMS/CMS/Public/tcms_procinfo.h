// Colour-management entries for callers that convert image data: descriptions of processes by
// name or handle, a simple link creation over the process-wide database, the destination
// process name of a link, the processes of a tag list and the CMYK values of an ink.
//
// Results as in tcms_base.h: 0 / -1 (or non-zero), null for objects and texts; no entry lets
// an exception escape. Texts and arrays handed out stay owned by the process or the factory.
#pragma once

#include "tcms_base.h"

#include <cstdint>

class TIlluminant;
class TInk;
class TProc;
class TProcLink;
class TTagList;

// A registered process of the process-wide database, described without opening it: its type
// text ("mon", "print", "lab", "scantr", ...), black index (-1 without black), ink count, ink
// books and ink names (one per ink). Any output may be null. 0, or non-zero when the process is
// not registered, the database is not started or a value asked for is missing.
int32_t TCMS_ProcFacGetProcInfo(const char *name, const char **type, int32_t *black_index, int32_t *nr_inks,
                                const char *const **books, const char *const **inks);

// The same values of an open process, with its file name and illuminant. 0, or -1 for no
// process: every output given is then emptied (null texts, arrays and illuminant, ink count 0,
// black index -1).
int32_t TCMS_ProcGetInfo(const TProc *process, const char **type, const char **file_name, int32_t *nr_inks,
                         int32_t *black_index, const char *const **books, const char *const **inks,
                         const TIlluminant **illuminant);

// A new link of the product between two processes of the process-wide database, with the
// byte ranges of the source and destination planes, the rendering intent (a user code) and the
// black mapping; no_b2a non-zero switches the use of the profiles' B2A tables off, gamut and
// mode fill the link's gamut-mapping technique and mode value; the black-generation preset and
// the reference link of intent 6 may be given (0 for none). The illuminant may be null (the
// database's default). An intent or black mapping of -1 is refused with a message. One
// reference (TCMS_ProcLinkRelease), or null.
TProcLink *TCMS_ProcLinkNewSimple(const char *product, TProc *source, TProc *destination, const TIlluminant *illuminant,
                                  int32_t in_from, int32_t in_to, int32_t out_from, int32_t out_to, int32_t intent,
                                  int32_t black_mapping, int32_t no_b2a, int32_t gamut, int32_t mode,
                                  int64_t gcr_preset, int64_t match_link);

// The name of the link's destination process (TCMS_ProcLinkGetDstProcName); null for null.
const char *TCMS_ProcLinkDstProcName(const TProcLink *link);

// The process a tag list describes at index (an ICC list builds it through the process
// factory), with one reference for the caller (TCMS_ProcRelease); null when there is none or
// for a null list.
TProc *TCMS_TagListGetProc(TTagList *list, int32_t index);

// The ink's colour as CMYK device values (1 no ink, 0 solid, as the processes count them):
// the four values of its colour on white when that colour is given in a four-ink process. 0,
// or -1 for no ink, no output or an ink whose colour is not a CMYK colour.
int32_t TInk_GetCMYKValue(const TInk *ink, double *cmyk);
