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

struct ACQV3_PROXY {
  IOB_TImageProxy proxy;
  std::int16_t page = 0;
  int current = 0;
  std::uint8_t shared = 0;
  std::uint8_t in_use = 0;
  QX_TURL url;
};

namespace Quor {
// The shared proxy filled for the path (detection runs only when the path changed), or null.
ACQV3_PROXY* FillImageProxy(const char* path);
// 1 when the kernel can acquire the file.
int ACQ_IsReadable(const char* path);
// 1 accept, 0 reject a ticket: final pages whose line-work or contone parts hold screened data
// are rejected with a warning.
int CheckCopydot(const IOB_TImageTicket& ticket);
// The inks of a ticket (names and types of its "Ink.Names" and "Ink.Types").
std::vector<CTM_FOREIGN_INK> Import(const IOB_TImageTicket& ticket);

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
int CTM_ticket_orientation_flags(const IOB_TImageTicket& ticket);
// The CT header of a ticket: 1 when it was built.
int CTM_fill_raster_header(const IOB_TImageTicket& ticket, std::uint8_t* header);

int CTM_foreign_header(const char* path, CTM_FOREIGN_HEADER* record, int level);
int CTM_foreign_info(const char* path, double* vsize, double* hsize, int* rows, int* columns, int* level, int* mask,
                     int* colours);
int CTM_foreign_format_name(const char* path, char* destination, int size);
int CTM_foreign_inks(const char* path, std::vector<CTM_FOREIGN_INK>* inks);

// Reset of the document database: forgets the shared proxy.
void ACQV3_clean_cache();
// A released CT definition whose file is the remembered path forgets the shared proxy too.
void ACQV3_object_released(const char* path);
// Module start: the image I/O it needs and the CT file manager's foreign source.
void ACQV3_init();
// How many detections the shared proxy has run (tests).
int ACQV3_fill_count();
