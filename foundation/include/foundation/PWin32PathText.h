// The path-text rules of the portable path form ("/" separators; drive paths
// "C:/dir", network paths "//server/share/dir", volume paths "Data:") and of
// the Windows native form, kept exactly as stored paths and peers expect them.
// Texts are UTF-16 (char16_t).
#pragma once

#include "foundation/GPathName.h"

#include <string>

class PWin32PathText {
public:
    using U16 = std::u16string;
    static int32_t GetRootLength(const U16& t);
    static bool RootHasSeparator(const U16& t);
    static int32_t GetRootLengthWithSeparator(const U16& t) { return GetRootLength(t) + (RootHasSeparator(t) ? 1 : 0); }
    static bool IsAbsolute(const U16& t);
    static int32_t GetNameStart(const U16& t);
    // Equal after lower-casing.
    static bool IsSamePath(const U16& a, const U16& b);
    static uint32_t GetHash(const U16& t);
    // The root and its separator replaced by root (a separator between unless it
    // ends with ":" or "/"); an empty path becomes root.
    static U16 ReplaceRoot(const U16& t, const U16& root);
    static U16 ReplaceRootText(const U16& t, const U16& root);
    // Native text with "\\?\" (or "\\?\UNC") in front from 247 characters on.
    static U16 ToNativeLong(const U16& t);
    // Native text to portable; "//THISPC/C$/dir" becomes "C:/dir" on the computer THISPC.
    static U16 FromNative(const U16& native, const U16& computerName);
    static U16 ToURLPath(const U16& t);
    static U16 FromURLPath(const U16& t);
    // Server and share of a network path (false without a share), else the root.
    static bool GetVolumeRoot(const U16& t, U16& out);
    // The native UNC text: network paths as they are, drive paths through the
    // administrative share of this computer ("//PC/C$/dir").
    static U16 ToUNC(const U16& t, const U16& computerName);
    // This computer's name (the host name), false when the system cannot give it.
    static bool GetComputerName(U16& out);
};
