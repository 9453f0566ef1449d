// Drawing a PDF page into memory: the page's content, as the library's content interpreter
// gives it, rasterised with cairo into 8-bit RGB rows on white. Paths, clips, images, text
// (glyph outlines through FreeType from the font programs the interpreter resolves), forms,
// marked content, tiling patterns, shadings (types 1 to 3 as gradients, 4 to 7 as meshes),
// constant alpha, soft masks and blend modes are drawn; what cannot be drawn is left unpainted
// and reported to the trace. Antialiasing is off, so the raster is reproducible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pdflib/pdfl.h"

// The drawing in the form the PDF image module installs (PDF_SetPageDrawer): DeviceRGB, 8 bits,
// rows of ((width x 24 + 31) / 32) x 4 bytes; the page mapped by matrix (default user space to
// pixels, y down) into destination (left, top, right, bottom in pixels; the raster is right x
// top pixels). Without a buffer it answers the bytes it needs; with one it draws into it (the
// caller fills it with white) and answers the same size. Library errors are raised.
std::size_t PDFDRAW_DrawPage(PDPage page, ASCab cabinet, const double matrix[6], const ASFixedRect& destination,
                             std::uint8_t* buffer, std::size_t size);

// The matrix that maps the page's media box, turned by its /Rotate, onto columns x rows pixels.
void PDFDRAW_MediaBoxMatrix(PDPage page, std::int32_t columns, std::int32_t rows, double matrix[6]);
// The same for another box of the page's default space (a crop or trim box, say).
void PDFDRAW_BoxMatrix(PDPage page, const ASFixedRect& box, std::int32_t columns, std::int32_t rows, double matrix[6]);

// Draws the page's media box (turned by /Rotate) into columns x rows pixels of RGB rows of
// rowBytes bytes, on white. false when a size is not positive or above 16384.
bool PDFDRAW_RenderPage(PDPage page, std::int32_t columns, std::int32_t rows, std::vector<std::uint8_t>& rgb,
                        std::size_t& rowBytes);

// Where the drawer reports what it leaves unpainted (null: nowhere); one line per report.
using PDFDRAW_TraceProc = void (*)(const char* line, void* context);
void PDFDRAW_SetTrace(PDFDRAW_TraceProc proc, void* context);
// How many reports the drawing on this thread has made since the last call (then reset).
std::size_t PDFDRAW_TakeReportCount();
