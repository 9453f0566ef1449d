// The preferences text form, as far as the string dump needs it: named sections
// ("#BEGINPREFS" ... "#ENDPREFS"), each a "#BEGINDICT" ... "#ENDDICT" block of
// quoted key and value pairs. The preference modules themselves are built on the
// same form elsewhere; this is the library-internal reader and writer.
#pragma once

#include "foundation/GString.h"

#include <string>
#include <vector>

struct GPrefSection {
    GBuffer name;  // ASCII bytes
    std::vector<std::pair<GBuffer, GString>> entries;
    const GString* Find(const char* key) const;
    void Set(const char* key, const GString& value);
};

struct GPrefText {
    std::vector<GPrefSection> sections;
    GPrefSection* Find(const char* name);
    GPrefSection& Get(const char* name);
};

// Reads the text form from bytes. With the Unicode encoding the text is UTF-16
// (FF FE skipped, FE FF swapped, else little-endian); with a one-byte encoding the
// bytes are read in it; with none a mark selects UTF-16, else the platform code page.
// Returns false when the begin marker is missing; a damaged block drops its section
// and ends the reading.
bool GReadPrefText(const GBuffer& bytes, GEncoding* encoding, GPrefText& out);
// Writes the text form in the encoding (a byte-order mark first for UTF-16).
GBuffer GWritePrefText(const GPrefText& prefs, GEncoding* encoding);
