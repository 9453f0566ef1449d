// Foreign image description: one image ticket of the file-type detection as a flat record the
// kernel side reads: the kind of raster, its size in millimetres and pixels after the
// orientation exchange, its orientation, its channel layout and its inks.
#pragma once

#include <cstdint>

class IOB_TImageTicket;
struct INK;
struct INKBOOK;

// An ink of a described image: its name (owned), its ink book (none for an ink the books do not
// hold), whether it is a process ink, and the colour the image gives it (display RGB in 0..1,
// or CMYK in 0..1) when the books do not.
struct QUORFTD_INK {
  char* name;
  INKBOOK* book;
  std::uint8_t process;
  std::uint8_t colour_known;
  double rgb[3];
  std::uint8_t cmyk_known;
  double cmyk[4];
};

struct QUORFTD_INFO {
  std::uint8_t valid;
  double height, width;        // millimetres
  std::int32_t rows, columns;  // pixels
  std::uint8_t full_image;     // 0 preview or icon, 1 the image
  std::int32_t channel_encoding;
  std::int32_t alpha;
  std::int32_t rotation;   // 1 to 7, else 0
  std::uint8_t exchanged;  // rotations 1, 3, 5, 7
  std::uint8_t intensity, line_art, copydot, rgb, cmyk, unsupported;
  std::int32_t ink_count;
  QUORFTD_INK* inks;
  std::uint8_t embedded;
  char file_name[1536];
  char format[16];
  char format_version[8];
};

// Clears the record and describes the ticket; detail 2 or more reads the ticket's inks (1
// leaves the array empty). Missing or malformed "Ink.Names" / "Ink.Types" arrays and producer
// failures raise the image I/O exceptions to the caller. A file name that does not fit its
// field is left empty, never cut.
QUORFTD_INFO* QUORFTD_describe(QUORFTD_INFO* info, const IOB_TImageTicket& ticket, int detail);
// The four steps of a description, each filling its fields: the kind (image type, line art,
// copydot, encoding, alpha; 0 and nothing set for a type or subtype it does not know), the
// origin (embedded or the local file, the format), the sizes and the channels (the ticket's inks
// from detail 2).
int QUORFTD_kind(QUORFTD_INFO* info, const IOB_TImageTicket& ticket);
void QUORFTD_origin(QUORFTD_INFO* info, const IOB_TImageTicket& ticket);
void QUORFTD_sizes(QUORFTD_INFO* info, const IOB_TImageTicket& ticket);
void QUORFTD_channels(QUORFTD_INFO* info, const IOB_TImageTicket& ticket, int detail);
void QUORFTD_free(QUORFTD_INFO* info);
// Frees `count` ink records (their names) and the array.
void QUORFTD_free_inks(QUORFTD_INK* inks, int count);
// Pixels per inch: the larger of rows / (height / 25.4) and columns / (width / 25.4); 0 for an
// empty size.
double QUORFTD_resolution(const QUORFTD_INFO* info);
// New kernel inks for the ink records (owned by the caller, the array too); 0 for line-art
// intensity and RGB descriptions, or without records.
int QUORFTD_kernel_inks(const QUORFTD_INFO* info, INK*** inks);
INK* QUORFTD_ink_to_kernel(const QUORFTD_INK* ink);
// The ticket's NrInks ink records (null for none).
QUORFTD_INK* QUORFTD_ticket_inks(const IOB_TImageTicket& ticket);

// The names of the ink-record operations as the document builder calls them.
inline QUORFTD_INK* TICKET_ink_records(const IOB_TImageTicket& ticket) { return QUORFTD_ticket_inks(ticket); }
inline INK* INK_from_record(const QUORFTD_INK* record) { return QUORFTD_ink_to_kernel(record); }
// Frees the ticket's NrInks ink records.
void TICKET_free_ink_records(const IOB_TImageTicket& ticket, QUORFTD_INK* records);
// The same three under the names the foreign image description gives them.
inline QUORFTD_INK* QuorFTD_GetInkRecords(const IOB_TImageTicket& ticket) { return TICKET_ink_records(ticket); }
inline INK* QuorFTD_InkFromRecord(const QUORFTD_INK* record) { return INK_from_record(record); }
inline void QuorFTD_FreeInkRecords(const IOB_TImageTicket& ticket, QUORFTD_INK* records) {
  TICKET_free_ink_records(ticket, records);
}
