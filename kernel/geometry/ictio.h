// Internal image file input and output: a raster file of the native formats (CT, LP, or an image
// inside a GRO file) loaded whole into an internal image at full resolution, in page
// orientation; an internal image written back to a CT file, a one-bit line-work file, or into
// the GRO file open in the current context.
#pragma once

#include <cstdint>

struct ICT_Image;
struct OBJ;
struct CTM_FILE;

// Options of the writers, all zero by default.
struct ICTIO_OPTIONS {
  double resolution;           // > 0: handed to the CT writer (not kept by separate CT files)
  std::intptr_t colour_table;  // the colour-table setting of indexed images (the ink option)
  const void* extra;           // extra data (kept only by images inside a GRO file)
  std::int32_t extra_size;
};

// The source: a CT definition (its internal image, or its file and image index), else the file
// with the image index (1-based, an image inside the file; a file without one gives its
// separation `index`), else the file open on `handle` (0 or more; read from its start, the
// handle left as it is), else nothing. Flag
// mode 1 clears both marks, 2 sets mark B (copydot) only, 3 mark A (image mask) only, any other
// takes them from the source. Null when the source cannot be read; a header whose sizes or units
// are 0 or less, or whose image leaves 32 bits, raises 4397 inside and gives null too.
ICT_Image* ICTIO_load(const char* path, int handle, OBJ* definition, int index, int flag_mode);
ICT_Image* ICTIO_load_definition(OBJ* definition);
// The image of a definition, made anew (the caller owns it); the display-image cache of
// libgro/ctpreview keeps the one it made.
inline ICT_Image* CTDEF_display_image(OBJ* definition) { return ICTIO_load_definition(definition); }
ICT_Image* ICTIO_load_file(const char* path);
ICT_Image* ICTIO_load_handle(int handle, int flag_mode);
ICT_Image* ICTIO_load_file_index(const char* path, int index);

// 1 when written, 0 not. A marked one-bit image without palette goes to a line-work file; any
// other marked image is not written; an image without marks goes to a CT file.
int ICTIO_save(const ICT_Image* image, const char* path);
// 1 when the CT file was written: ICTIO_save.
inline int ICT_write_to_file(const ICT_Image* image, const char* path) { return ICTIO_save(image, path); }
int ICTIO_save_resolution(const ICT_Image* image, const char* path, double resolution);
int ICTIO_save_options(const ICT_Image* image, const char* path, const ICTIO_OPTIONS* options);
// Into the GRO file open in the current context: the one-bit writer for a one-bit image of
// mode 0, else the CT writer ("Assertion failed (no gro file open)" without an open file). The
// status of the writer's open goes to *status; the image class (3 mark A, 2 mark B, else 1) to
// *image_class when asked for.
int ICTIO_write_container(const ICT_Image* image, int* status, int* image_class);
int ICTIO_write_container_plain(const ICT_Image* image, int* status);
// 1 for a one-bit image with pixels, no palette and mark A or mark B.
int ICTIO_is_line_work(const ICT_Image* image);

// The CT file manager's reader of a source as ICTIO_load opens it (a definition, or a file with
// an image index); *context a GRO context of its own that ICTIO_close_reader frees after the
// reader, *plane the separation read (0 the whole image). Null when there is no such source.
CTM_FILE* ICTIO_open_reader(const char* path, OBJ* definition, int index, int* context, int* plane);
void ICTIO_close_reader(CTM_FILE** reader, int context);

// Other names of these operations.
inline int ICT_save(const ICT_Image* image, const char* path) { return ICTIO_save(image, path); }
inline ICT_Image* ICT_load_file(const char* path, int index) { return ICTIO_load_file_index(path, index); }
inline int ICT_write_to_gro(const ICT_Image* image) {
  int status = 0;
  return ICTIO_write_container_plain(image, &status);
}
// The same, with the number of the image in the file (the writer's open result) in *index; 0
// there when nothing was written.
inline int ICT_write_to_gro(const ICT_Image* image, int* index) {
  int status = 0;
  const int ok = ICTIO_write_container_plain(image, &status);
  if (index) *index = ok && status > 0 ? status : 0;
  return ok;
}
// The image written into the GRO file open in the current context as the file's preview (typed
// 2 for a grey image, 3 for a colour one, as the CT writer types the previews it stores): 1 when
// written and typed, 0 otherwise (no image, no open file).
int ICT_write_preview(const ICT_Image* image);
inline ICT_Image* CTDEF_make_image(OBJ* definition) { return ICTIO_load_definition(definition); }
