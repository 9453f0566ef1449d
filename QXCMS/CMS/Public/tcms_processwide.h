// Process-wide forms of colour-management entries that otherwise exist only in library-handle
// form: each works on the library opened by TCMS_Init and answers its failure value (null, -1)
// while the database is not started. The graphics stream's colour processors and convertors
// reach the colour-management system through these.
#pragma once

#include "tcms_base.h"
#include "tcms_proc.h"

#include <cstdint>

class TInk;
class TProc;
class TProcLink;
class TTagList;
class TIlluminant;

// The newest error text the colour-management system reported (taken off its list), or null.
const char *TCMS_GetLastErrorText();
// The switch of the process and process-link factories; the same switch as
// TCMS_SetFactoryFlag. The previous value.
int32_t TCMS_SetProcFactoryFlag(int32_t on);
// A tag list read from a block, as TCMSLibrary::TCMS_TagListNew reads it; the bytes of an ICC
// device profile (at most 64 MiB, "acsp" signature, declared size within the bytes) are imported
// once into the writable "icc" folder as "embedded_<hash of the bytes>.icc" and give a list of
// that process. Null otherwise.
TTagList *TCMS_TagListNewFromData(const uint8_t *data, uint32_t length);
// Second name of TCMS_TagListNew (tcms_proc.h): a tag list read from a block on the
// process-wide database; null while the database is not started or for a block that is no tag
// list.
inline TTagList *TCMS_TagListNewFromBlock(const uint8_t *block, uint32_t length)
{
    return TCMS_TagListNew(block, length);
}
// A process built from inks (black: the index of the black ink, -1 for none); its file name is
// written into file_name (name_length bytes). One reference (TCMS_ProcRelease), or null.
TProc *TCMS_ProcNew(TInk *const *inks, int32_t count, int32_t black, const char *name, char *file_name,
                    int32_t name_length, const char *illuminant);
// A new link between two processes with the twenty arguments of the C interface: the name, the
// processes, the illuminant (null: the database's), the byte ranges of the source and
// destination planes, the rendering intent (a user code), the black mapping, a flag that
// switches the use of the profiles' B2A tables off, the gamut-mapping technique, the mode
// value, the CMYK policy, the three 64-bit values (CMYK threshold as a double, black-generation
// preset, reference link of intent 6; 0 for none), the part-link flag, the refinement text
// (null or empty for none) and black point compensation. One reference, or null.
TProcLink *TCMS_ProcLinkNew(const char *name, TProc *source, TProc *destination, const TIlluminant *illuminant,
                            int32_t in_from, int32_t in_to, int32_t out_from, int32_t out_to, int32_t intent,
                            int32_t black_mapping, int32_t no_b2a, int32_t gamut, int32_t mode, int32_t cmyk_policy,
                            double cmyk_threshold, int64_t gcr_preset, int64_t match_link, int32_t part_link,
                            const char *refinement, int32_t black_point_compensation);
// The stored link of the type and name with the byte ranges; one reference, or null ("No Such
// Process link in database !!").
TProcLink *TCMS_ProcLinkOpen(const char *type, const char *name, int32_t in_from, int32_t in_to, int32_t out_from,
                             int32_t out_to);
// The file names of the source and destination processes of a stored link; 0, or -1 (both
// outputs then null).
int32_t TCMS_ProcLinkGetProcNames(const char *product, const char *name, const char **source, const char **destination);
// One more reference of the link (TCMS_ProcLinkRetain).
TProcLink *TCMS_ProcLinkAddRef(TProcLink *link);
