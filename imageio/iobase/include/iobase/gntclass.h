// Name translation ("GNT"): rewriting a file name by the rules of a named section of the rule
// file "gnt.rsrc" (in the data folder QX_DAT), so that a referenced name can be tried in the
// spellings other systems give it. C functions over one translation object; 8-bit texts.
//
// Problems of the rule file go to the process's message controller (module "GNT", severity 3),
// obtained once: the installed global "DOVUDI_GBL_CONTROLLER", else a new plain "Control";
// when neither can be had the process ends (fatal error 0x3400). Chains of sections (option n)
// stop at a fixed depth, so a section that names itself, directly or through others, cannot
// loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GNT_TEntry {
  char source[10] = {};  // up to 9 bytes, zero-terminated
  char target[10] = {};
  int sourceLength = 0;
  int targetLength = 0;
  int32_t b = 0, e = 0, f = 0, l = 0;
  unsigned char shift = 0;
  uint32_t flags = 0;
};

enum : uint32_t {
  GNT_kReplaceByText = 1,     // c
  GNT_kUpperHex = 2,          // hu
  GNT_kHex = 4,               // h
  GNT_kOctal = 8,             // o
  GNT_kStripHigh = 16,        // 8
  GNT_kReplaceText = 32,      // r
  GNT_kSplit = 64,            // t
  GNT_kDollar = 128,          // v
  GNT_kServicesForMac = 256,  // w
  GNT_kLatin1 = 512,          // x
  GNT_kUnchecked = 1024,      // y
};

struct GNT_TTranslation {
  std::vector<GNT_TEntry> entries;
  GNT_TTranslation* chain = nullptr;
  char name[64] = {};
};

// The deepest chain of sections a load follows.
constexpr int GNT_kMaxChainDepth = 16;

extern "C" {
GNT_TTranslation* GNT_New(void);
void GNT_Free(GNT_TTranslation* object);
int GNT_SelectByNumber(GNT_TTranslation* object, int section);
int GNT_LoadByName(GNT_TTranslation* object, const char* name);
int GNT_Translate(GNT_TTranslation* object, const char* source, char* out, int capacity);
int GNT_ServicesForMacToNT(const char* source, char* out, int capacity);
int GNT_PcMacLanToNT(const char* source, char* out, int capacity);
int GNT_Latin1ToUTF8(const char* source, char* out, int capacity);
void GNT_DecodeDollarEscapes(const char* source, char* out, int capacity);
// Obtains the message controller once per process (prompt "GNT"); answers 1.
int GNT_EnsureController(void);
const char* VURO_TimeStamp(void);
}

struct FDB_FILE;
// Parses the definition lines after a header line of an open rule file (0 or -1).
int GNT_ParseSection(GNT_TTranslation* object, FDB_FILE* file);
// Parses a section from the lines of a text held in memory (fuzzing and tests): 0 or -1.
int GNT_ParseSectionText(GNT_TTranslation* object, const std::string& lines);
