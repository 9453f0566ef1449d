// Ink names in the 16-byte name fields of ink records: the 8-bit Windows-1252 code page the
// native raster files carry.
#pragma once

#include <QXTypes/qx_tstring.h>

#include <string>

// The UTF-8 text in Windows-1252, or false (out empty) when a character has no mapping there
// or the text is not valid UTF-8.
bool CTC_ToCodePage1252(const std::string& utf8, std::string& out);
// The name rule of an ink record's bytes 20-35: the name in the code page, at most 15 bytes and
// a zero; 16 zero bytes when a character has no mapping.
void CopyNameField(const QX_TString& text, QX_TUInt8* field);
