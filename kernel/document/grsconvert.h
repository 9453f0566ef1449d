// Conversion of a document tree between native format versions. The kernel's model is that of
// version 500; a document read from an older file is converted up after reading, and one to
// be written in an older version is converted down before writing. Each step of the
// conversion applies to a range of source and target versions, kept in one table.
#pragma once

struct OBJ;

// Converts the tree of root in place from the source version to the target version. A
// resolution above 0 is the resolution of the images a conversion makes. The number of steps
// that ran.
int GRS_convert_document(OBJ* root, int target, int source, int resolution);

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
