// The image acquisition bridge and the kernel image pipe: the kernel knows image files by
// path, the image I/O by proxies filled by file-type detection and read through acquisition
// pipes. The bridge turns a path into a filled proxy (one shared proxy, refilled only when the
// path changes), answers whether the kernel can read a file, turns a ticket into the kernel's
// CT header and imports the file's inks; the pipe delivers rows in the two layouts the kernel
// reads (8-bit planes in the new value coding, or packed 1-bit planes).
//
// ACQV3_init installs these operations in the kernel's CT file manager (CTM_set_foreign_source),
// which is how the kernel reaches them without linking the image I/O. Single-threaded.
#pragma once

#include <acquire/acq_pipe.h>

#include <QXTypes/qx_turl.h>

#include <cstdint>
#include <vector>

#include "libgro/ctmgr.h"

struct INK;

// The kernel's acquisition proxy record: the image proxy, the position of the ticket selected
// after filling it, whether it is the one record the bridge keeps as its cache of the last file
// (shared), whether a caller holds it, and the file as the caller named it.
struct ACQV3_PROXY {
  IOB_TImageProxy proxy;
  std::int16_t page = 0;
  int current = 0;
  std::uint8_t shared = 0;
  std::uint8_t in_use = 0;
  QX_TURL url;

  ACQV3_PROXY() = default;
  // A private copy: the proxy (tickets copied, the current ticket found again by position), the
  // selected position and the URL; shared as given, not in use.
  ACQV3_PROXY(const ACQV3_PROXY& other, bool shared_copy);
  ACQV3_PROXY& operator=(const ACQV3_PROXY&) = delete;
};

namespace Quor {
using AcqProxy = ACQV3_PROXY;

// The kernel's 512-byte CT header of a ticket (little-endian, as the kernel's CT library reads
// it): IDENT "I1", VERSION 6, GENIDENT 5, LEVEL the colour level of the encoding (plus 0x10 with
// an alpha plane), FLAGS the rotation code, 0x8000 with both reference keys, 0x200 premultiplied
// and 0x400 "alpha one"; COLORS and the word at byte 10 the ink count; GUPI = TUPI the units per
// inch that measure the larger side in at most 2^26 units, a multiple of 254 (254000 without
// sizes); VSIZE and HSIZE (exchanged for the quarter-turn rotations), NROWS, NCOLS (from the
// resolutions when the ticket gives none), VREF and HREF. 1 when filled; 0 (the header partly
// filled) for an encoding without colour level, rows or columns that cannot be found, sizes or
// units that leave the 32-bit range, or a failure of the ticket's classes.
int FillRasterHeader(const IOB_TImageTicket& ticket, std::uint8_t* header);
// The ink table of the record's current ticket as kernel inks: an array from the C heap (free)
// of one new ink per entry, owned by the caller with the inks, and its count. Bitmap and
// intensity images have none (0); named and coloured images their n inks; grey images one "K";
// CMYK images "C", "M", "Y", "K", each with the screening the ticket gives its position. 0 with
// no table for other encodings and on failure.
int Import(AcqProxy* record, INK*** table);
// The shared proxy filled for the path (detection runs only when the path changed), or null.
ACQV3_PROXY* FillImageProxy(const char* path);
// 1 when the kernel can acquire the file.
int ACQ_IsReadable(const char* path);
// 1 accept, 0 reject a ticket: final pages whose line-work or contone parts hold screened data
// are rejected with a warning.
int CheckCopydot(const IOB_TImageTicket& ticket);
// The ink records of a ticket (names and types of its "Ink.Names" and "Ink.Types"; the process
// inks of a CMYK and the display inks of an RGB image without names).
std::vector<CTM_FOREIGN_INK> InkRecords(const IOB_TImageTicket& ticket);
inline std::vector<CTM_FOREIGN_INK> Import(const IOB_TImageTicket& ticket) { return InkRecords(ticket); }

int ACQ_get_pipe(ACQ_PIPE* pipe, ACQV3_PROXY* proxy, int rows, int columns, int* onebit);
// 0 success, 1 error: the planes of row end - 1 (rows before it are pulled and dropped).
int ACQ_get_row(ACQ_PIPE* pipe, std::uint8_t* destination, int first, int end);
int ACQ_get_bit_row(ACQ_PIPE* pipe, std::uint8_t* destination, int first, int end);
void ACQ_close_pipe(ACQ_PIPE* pipe);
}  // namespace Quor

// A shared record is only marked not in use; others are destroyed.
void ACQV3_proxy_free(ACQV3_PROXY* record);
// The URL of a proxy record.
void ACQV3_get_url(const ACQV3_PROXY* record, QX_TURL& out);
int ACQ_open_pipe(ACQ_PIPE* pipe, const char* path, int rows, int columns, int* onebit);

// Ticket vocabulary in kernel terms.
void CTM_ticket_mask_flags(const IOB_TImageTicket& ticket, bool* bitmap, bool* copydot, bool* imagemask);
// Colour model 0, 1, 3 or 4; another encoding throws the integer 7.
int CTM_ticket_colour_model(const IOB_TImageTicket& ticket);
// Copies the screening the ticket gives ink position `index` ("Ink.AnglesD",
// "Ink.LineaturesD", "Ink.DotShape") into the ink; values the ticket lacks stay as they were.
void CTM_screening_from_ticket(INK* ink, const IOB_TImageTicket& ticket, int index);
int CTM_ticket_orientation_flags(const IOB_TImageTicket& ticket);
// The placement box of a DCS or EPS ticket (format name compared without case): its four
// bounding-box values, the margins top, left, bottom and right, in inches times the units per
// inch, truncated; zeros for any other format and for a value that is not finite within 32 bits.
// Margins in pixels are taken over the resolution (pixels per inch).
void CTM_ticket_placement(const IOB_TImageTicket& ticket, std::int32_t units_per_inch, std::int32_t box[4]);
// The ticket's "BitsPerPlane" (0 when absent).
int CTM_ticket_bits_per_plane(const IOB_TImageTicket& ticket);
// The file-type code a definition keeps of a ticket: 4 for a final page (its components are
// files of their own), else the ticket's code.
int CTM_ticket_file_type(const IOB_TImageTicket& ticket);
namespace Quor {
// The CT header's colour level of a ticket (as CTM_ticket_colour_model; another encoding throws).
inline int ColourLevel(const IOB_TImageTicket& ticket) { return CTM_ticket_colour_model(ticket); }
// The kernel's names of the two above: the CT header's rotation flags (Rotation x 0x1000 for a
// rotation of 1 to 7, else 0) and the ink's screening from the ticket.
inline int RotationFlags(const IOB_TImageTicket& ticket) { return CTM_ticket_orientation_flags(ticket); }
inline void SetInkScreening(INK* ink, const IOB_TImageTicket& ticket, int index) {
  CTM_screening_from_ticket(ink, ticket, index);
}
}  // namespace Quor
// The CT header of a ticket: 1 when it was built.
inline int CTM_fill_raster_header(const IOB_TImageTicket& ticket, std::uint8_t* header) {
  return Quor::FillRasterHeader(ticket, header);
}

int CTM_foreign_header(const char* path, CTM_FOREIGN_HEADER* record, int level);
int CTM_foreign_info(const char* path, double* vsize, double* hsize, int* rows, int* columns, int* level, int* mask,
                     int* colours);
int CTM_foreign_format_name(const char* path, char* destination, int size);
// The format name of an image file from its ticket (for example "TIFF"); 0 when it is no image.
inline int IMG_format_name(const char* path, char* destination, int size) {
  return CTM_foreign_format_name(path, destination, size);
}
int CTM_foreign_inks(const char* path, std::vector<CTM_FOREIGN_INK>* inks);

// Reset of the document database: forgets the shared proxy.
void ACQV3_clean_cache();
// A released CT definition whose file is the remembered path forgets the shared proxy too.
void ACQV3_object_released(const char* path);
// Module start: the image I/O it needs, the CT file manager's foreign source, then the preview
// support through its start hook.
void ACQV3_init();
// The preview support builds on this bridge, so the bridge reaches its start through a hook the
// support registers (null: none). ACQV3_init runs it at every start; the support's start
// answers at once once it has succeeded.
typedef void (*ACQV3_START_HOOK)();
void ACQV3_set_start_hook(ACQV3_START_HOOK hook);
// How many detections the shared proxy has run (tests).
int ACQV3_fill_count();
