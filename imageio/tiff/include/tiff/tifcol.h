// Colour conversion of the TIFF reader: palettes read as LP become CMYK colour tables, and CT
// planes are converted to CMYK on request. A conversion passes values through, converts RGB to
// CMYK with a built-in black generation ("R2C"), or converts through a process link of the
// colour-management system (started by the conversion and stopped by its release). When the
// system cannot be started, the conversion reports "QXCMS not active" and converts nothing;
// when no link can be made, "QXCMS not active: cannot create the process link".
#pragma once

#include <cstdint>

struct TIFCOL;

using TIFCOL_error_fn = void (*)(void* context, const char* text, int line);

// Null when the input channels are neither 3 nor 4 or memory is short (reported).
TIFCOL* TIFCOL_new(const char* process_name, const char* source_name, const char* second_name, const char* third_name,
                   const std::uint8_t* profile, std::uint32_t profile_length, std::int32_t p1, std::int32_t p2,
                   std::int32_t p3, std::int32_t pixel_count, std::int32_t input_channels,
                   std::int32_t* output_channels, std::int32_t out_0, std::int32_t out_100, void* context,
                   TIFCOL_error_fn error);
// Converts pixel-count pixels from the input planes (input_step bytes apart) into the four output
// planes (output_step bytes apart). Pass-through and a conversion without a link leave the
// output planes as they are. 0, or -1 for a null conversion or a failed link conversion.
int TIFCOL_convert(TIFCOL* c, std::uint8_t* const* input, int input_step, std::uint8_t* const* output, int output_step);
// 1 when the conversion writes its output planes (built-in or through a link), 0 when it
// passes values through or has no link.
int TIFCOL_converts(const TIFCOL* c);
// Releases the conversion with its link and processes; -1 for null.
int TIFCOL_free(TIFCOL* c);
// The black table of the built-in conversion (256 entries).
const std::uint8_t* TIFCOL_black_table(const TIFCOL* c);

// The process-wide HC colour tables: a colour table, a transparency table and a look-up table of
// 65536 32-bit entries each. 0, or the code of the first table memory was short for (reported
// through the kernel's error report; TIFCOLHC_error_text gives the text).
enum { TIFCOLHC_NO_COLOR_TABLE = -1, TIFCOLHC_NO_TRANSPARENCY_TABLE = -2, TIFCOLHC_NO_LOOKUP_TABLE = -3 };
int TIFCOLHC_init(int transparency_indicator);
const char* TIFCOLHC_error_text(int code);
void TIFCOLHC_get(std::int32_t* count, const std::uint8_t** colours, const std::uint8_t** transparencies,
                  const std::uint32_t** lookup);
