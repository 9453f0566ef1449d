// CT_DEF and CT_OBJECT sections (their readers and writers are declared in grssections.h):
// the definition's header values, file name or internal image (a CT image of the file) and
// name, warp grid and ink map; the object's definition, placement, attributes and channel
// paints. Old CMY and MSK separation files are converted into CT files by the outside programs
// "cmy6to7" or "msk6to7" and "cvw_to_ct" of the logical folder "QX_BIN:". The programs are
// started directly with their argument lists (no shell), so file names with blanks or shell
// characters reach them unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Converts path (".cmy" or ".msk") into a CT file beside it, or takes a CT file of the same
// name that is already there; out receives the CT file's name. Nonzero on success.
int GRS_convert_cmy_file(const std::string& path, std::string* out);
// Runs a program with its arguments and waits for it: 1 when it ran and returned 0, else 0.
// The arguments go to the program as they are, one by one (no shell joins and splits them
// again), so an argument with blanks or shell characters stays one argument.
int run_command(const std::string& program, const std::vector<std::string>& arguments);
// The image file of a CT definition (CT_DEF's FILENAME, and a linked image's): searched through
// the path layer; found as named it is the definition's file; found elsewhere it is confirmed
// (the shared cancel and accept answers of the load) and reported; found nowhere, with the
// definition's CT information (has_record) and files taken, the definition becomes an offline
// placeholder (flag 0x100) with "WARNING-USING PLACEHOLDER FOR %s". The field's result; dropped
// when the definition is to be dropped (a refusal: the read ends).
struct OBJ;
int GRS_search_image_file(OBJ* def, const char* name, bool has_record, bool* dropped);

// The kind of an image file as a CT definition's source: CTM_CT_OLD or CTM_CT for a native CT
// file (by its version), CTM_LP_BITMAP for a one-plane LP file, CTM_FOREIGN for a file the
// acquisition bridge reads, -1 otherwise. The 16 most recent answers are kept by path and given
// again without reading the file; GRS_forget_image_file_kinds empties that table.
int GRS_image_file_kind(const char* path);
void GRS_forget_image_file_kinds();

// The inks of an image file: copies (the caller releases each with INK_release and frees the
// array with KRN_free) of what its header gives, one a channel: the process inks of a CMYK
// file, black for one plane, the inks the acquisition bridge reports for a foreign file; a
// line-art file only as a four-colour file. The count, 0 (and no array) when unknown.
struct INK;
int GRS_ct_file_inks(const char* path, INK*** inks);
inline int CTFILE_read_inks(const char* path, INK*** inks) { return GRS_ct_file_inks(path, inks); }
// The inks of a native CT file by the colour model in the low four bits of its LEVEL (the file
// opened in a GRO context of its own): copies as GRS_ct_file_inks gives them; 0 when unreadable.
int GROCT_load_inks(const char* path, INK*** inks);
// The 512 header bytes of a native raster file in the CT layout (an LP header converted), or of
// a foreign file the acquisition bridge reads; 1, or 0 when there is none.
int GROCT_header_info(const char* path, std::uint8_t* header);
// The same read under the name the exporter's native raster calls use; the third argument (1 at
// every such call) is accepted and not used.
inline int ACQ_read_header_info(const char* path, std::uint8_t* header, int) { return GROCT_header_info(path, header); }
