// Whether the current document can be written in a native format version below 400, and the
// fix-up of the spot-ink alpha masks of documents written by older versions of the maker's
// software when they are loaded.
#pragma once

struct OBJ;

// 1 when the current document can be written below version 400: no internal CT definition, no
// LP definition on a file other than ".lp", no pattern of given contour or CT contents, and no
// object whose group reference, paint modes, vignettes, stroke transform or zero-tint overprint
// the old format cannot hold. A text fails by the paints and paint modes of its runs.
int GRS_old_format_compatible();
// The name the save protocol uses for the same test.
inline int DOC_is_grs_compatible() { return GRS_old_format_compatible(); }

// The native file header of a loaded document as the document layer read it.
struct DOC_FILE_HEADER {
  int valid;      // 1 when the header was readable and marked valid
  int version;    // the producer's format version
  int extension;  // the header's extension flag
};
void DOC_set_file_header(OBJ* document, const DOC_FILE_HEADER* header);
// The creator text of the document information (null or empty: none).
void DOC_set_creator(OBJ* document, const char* creator);

// The flattening of the spot alpha masks of a document (its pages and its second object list)
// or of an object tree, with the colour model of the conversion (2 for documents below version
// 10, else 1): every group reference and attribute paint reference whose alpha vignette has
// library contents with spot inks (ALFVIG_library_has_spot_inks) gets the contents converted
// through the built-ins module (ALFVIG_flatten_library), applied through the prepared attribute
// edit (the group edit for a group reference, the attribute itself otherwise). 1 when anything
// was converted; without the built-ins module nothing is (0).
int DOC_flatten_spot_alpha_masks(OBJ* object, int model);
// A flattening the fix-up on load calls instead of DOC_flatten_spot_alpha_masks (null: none),
// for a host that converts by other means.
typedef int (*DOC_FLATTEN_FN)(OBJ* document, int mode);
void DOC_set_spot_mask_flattener(DOC_FLATTEN_FN flatten);

// 1 when the configuration ("USER SETUP" "cartovelmode" 1) or an ink of the current document
// (named P0097, P0083, P0053 or P0014, or of a book whose name begins with "carto_vel", any
// case) puts the kernel in the packaging-customer mode.
int DOC_is_customer_mode();
// 1 when an alpha vignette of library contents in the document uses a spot ink of a book.
int DOC_uses_library_spot_content(OBJ* document);
// The fix-up after a load: 1 when masks were converted.
int DOC_fix_spot_masks_on_load(OBJ* document);
inline int DOC_convert_spot_softmasks(OBJ* document) { return DOC_fix_spot_masks_on_load(document); }
