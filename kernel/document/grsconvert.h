// Conversion of a document tree between native format versions. The kernel's model is that of
// version 500; a document read from an older file is converted up after reading, and one to
// be written in an older version is converted down before writing. Each step of the
// conversion applies to a range of source and target versions, kept in one table.
#pragma once

struct ALFVIG;
struct OBJ;
struct PAINT;

// Converts the tree of root in place from the source version to the target version. A
// resolution above 0 is the resolution of the images a conversion makes. The number of steps
// that ran. In this order: every version pair (but equal ones) gives VIGNET attributes their
// paint's geometry; from 210 or below to 210 or above the modifiers' geometry moves into the
// attributes; from 300 or above to below 300 patterns that version cannot express are expanded
// into objects, alpha vignettes it cannot express are re-made image-based, and the attributes of
// VIGNET paints it cannot express are rendered into CT images (group of the CT object and the
// object masked by the attribute), the CT files named in the output folder (IO_make_image_file_name,
// "CT_WRITE %s" traced, mask 0x400) and loaded into the document's CT list; a rendering that fails
// reports a debug break and keeps the old alpha vignette or the object with the attribute as it
// was (a lone mask would clip the siblings painted before it); from 320 or
// below the "prerip" tags are cleared.
int GRS_convert_document(OBJ* root, int target, int source, int resolution);

// Every attribute below root painted by a VIGNET paint without geometric vignette of its own,
// other than those a vignette modifier drives (ATTR_find_vigobj), gets a copy of the paint's
// geometry (ATTR_fix_vignette). The number of attributes given one.
int GRS_give_vignette_geometry(OBJ* root);

// What version 300 can express, for writing below it. A pattern definition: its transform,
// decomposed into translation, scales, rotation and skew, has a skew and a difference of the
// scales within the kernel's geometric tolerance, and, beyond the hatches (kinds 1 to 5), pattern
// flag 4 and a rotation within the tolerance. An alpha vignette (none counts as expressible):
// its geometric vignette's type is neither 4 nor above 9 and its opacity ramp is plain
// (VIGPRO_is_plain). The stops of a VIGNET paint: a profile that is not sampled (kind 1) and, for
// kind 2, gap shapes that are plain or midpoints only (no kind bit but bit 1).
int GRS_pattern_expressible(OBJ* pattern);
int GRS_alpha_vignette_expressible(const ALFVIG* alpha);
int GRS_vignette_stops_expressible(PAINT* paint);

// The number of "prerip" tags of kind 3 and value 1 below root that were set to 0.
int GRS_clear_prerip_tags(OBJ* root);

// Moves the geometry of the vignette modifiers (VIGOBJ) of a tree of version 210 or below into
// the attributes they lay out (nothing when root is itself a modifier). With the override stack
// marked and the kernel's conversion mode on, the tree is walked as it is drawn: a modifier
// overrides the VIGNET paints equal to its fill's paint, or, without fill and with a parameter
// block, becomes the current stroke modifier, for the siblings painted after it until its
// group ends; each attribute without geometric vignette whose VIGNET paint is overridden is
// replaced by a copy with the paint's geometry under the modifier, each stroke without alpha
// vignette under a stroke modifier gets the modifier's alpha vignette (in the same copy). Then
// the modifiers whose fill is a VIGNET paint, or that have no fill, are reported as edited
// (SEL_report_edited_list) before and after the renderer forgets them (VIGSTACK_reset_modifier),
// unless the kernel is in batch drawing mode, and each leaves the tree (OBJ_apply_vigobj). The
// number of modifiers taken out.
int GRS_move_vignette_geometry(OBJ* root);
