// Who may read, write and execute a file or folder. On this platform rights are
// the permission bits: the owner (trustee 1) has the user bits, the current
// user (8) is judged by an access check (and changes the user bits when it owns
// the file), and everyone (7) has the group and other bits, except that write
// for everyone is given to the file's group only: a file writable by every user
// of the machine is never made. Trustees 2 and 4 change nothing.
#pragma once

#include "foundation/GPathName.h"

enum : int32_t { kGTrusteeOwner = 1, kGTrusteeEveryone = 7, kGTrusteeCurrentUser = 8 };

class GAccessRights {
public:
    // Null pointers are skipped. An unknown trustee raises PWin32SystemException (E_FAIL).
    static void GetAccessRights(const GPathName& path, int32_t trustee, bool* read, bool* write, bool* execute);
    // trustees: the flags 1, 8, or 1 | 2 | 4 for owner, current user and everyone.
    static void SetAccessRights(const GPathName& path, int32_t trustees, bool read, bool write, bool execute);
    static void SetRightsFor(const GPathName& path, bool folder, int32_t trustee, bool read, bool write, bool execute);
    // The permission bits of one file become those of the other.
    static void CopyAccessRights(const GPathName& from, const GPathName& to);
    static bool IsOwnedByCurrentUser(const GPathName& path);
    static bool IsWritable(const GPathName& path);
    static void SetWritable(const GPathName& path, bool writable);
};
