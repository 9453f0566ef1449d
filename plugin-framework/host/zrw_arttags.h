// Art tags and dictionary strings in the scrambled form the plug-ins store in documents.
//
// The scrambled form of a text of n bytes is 'X', the text's bytes in reverse order each mapped
// through a fixed table that is its own inverse, and a zero byte. Keys are always scrambled;
// values too, except those of keys containing "InkName", which are stored as given. The form
// and the table are part of every document that holds such data: they never change.
//
// Bounds: keys and scrambled values hold at most kZRW_MaxScrambledText bytes of text (a plain
// "InkName" value kZRW_MaxScrambledText + 1); a longer one is refused with 'SMAL' and nothing is
// written. A stored value, however long or damaged, is read into 1024-byte buffers only: it is
// cut to 1023 bytes (then to the destination's capacity - 1).
#pragma once

#include <cstddef>

#include "qxhost/ai_types.h"

constexpr int kZRW_ScrambleBufferBytes = 1024;
constexpr int kZRW_MaxScrambledText = kZRW_ScrambleBufferBytes - 2;

// Scrambled form of text into out (which holds at least strlen(text) + 2 bytes); its length
// (n + 1), or -1 when an argument is null.
int ZRW_ScrambleString(const char* text, char* out);
// Plain text of a scrambled form into out (at least strlen(scrambled) bytes); n, or -1 when an
// argument is null or the text does not begin with 'X'.
int ZRW_UnscrambleString(const char* scrambled, char* out);
// text reversed and mapped, without marker, into out (at least strlen(text) + 1 bytes); n.
int ZRW_ReverseMapString(const char* text, char* out);

ASErr ZRW_SetArtTag(AIArtHandle art, const char* key, const char* type, const char* value);
// 0 with *value pointing into a shared 1024-byte buffer (valid until the next call); 1 when no
// value was stored or it is not in scrambled form; else the host's error (value untouched).
ASErr ZRW_GetArtTag(AIArtHandle art, const char* key, const char* type, const char** value);
ASErr ZRW_RemoveArtTag(AIArtHandle art, const char* key);

ASErr ZRW_SetDictString(AIDictionaryRef dictionary, const char* key, const char* value);
// 0 with the value in destination (cut to capacity - 1 bytes and zero-ended); 1 when no value
// or not in scrambled form (destination unchanged); else the host's error.
ASErr ZRW_GetDictString(AIDictionaryRef dictionary, const char* key, char* destination, ASInt32 capacity);
void ZRW_RemoveDictEntry(AIDictionaryRef dictionary, const char* key);
