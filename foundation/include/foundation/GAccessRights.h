// Who may read, write and execute a file or folder. On this platform rights are
// the permission bits: the owner (trustee 1) has the user bits, the current
// user (8) is judged by an access check (and changes the user bits when it owns
// the file), and everyone (7) has the group and other bits, except that write
// for everyone is given to the file's group only: a file writable by every user
// of the machine is never made. Trustees 2 and 4 change nothing.
#pragma once

#include "foundation/GAllocator.h"
#include "foundation/GPathName.h"

#include <sys/types.h>

enum : int32_t { kGTrusteeOwner = 1, kGTrusteeEveryone = 7, kGTrusteeCurrentUser = 8 };

// Who rights belong to. On this platform an identity is a user id; "everyone"
// stands for all users of the machine (the group and other permission bits).
// Holders live in the library's small-block pool.
class PSIDHolder : public GFastAllocatable {
public:
    virtual ~PSIDHolder() = default;
    PSIDHolder(const PSIDHolder&) = delete;
    PSIDHolder& operator=(const PSIDHolder&) = delete;
    bool IsEveryone() const { return everyone_; }
    uid_t GetUserID() const { return uid_; }

protected:
    // An invalid user id raises PWin32SystemException (EINVAL).
    PSIDHolder(uid_t uid, bool everyone);

private:
    uid_t uid_;
    bool everyone_;
};

// The owner of a file or folder; a missing entry raises PWin32SystemException.
class OwnerPSID : public PSIDHolder {
public:
    explicit OwnerPSID(const GPathName& path);
};

class WorldPSID : public PSIDHolder {
public:
    WorldPSID();
};

// The user who acts on the path: the process's effective user. Files on
// another machine's folder are reached as that same local user here, so the
// path and the fall-back flag choose nothing on this platform.
class CurrentUserPSID : public PSIDHolder {
public:
    CurrentUserPSID(const GPathName& path, bool fallBack);
};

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
    // The access check as the current (effective) user; null pointers are skipped.
    static void CheckAccess(const GPathName& path, bool* read, bool* write, bool* execute);
    // The account name of an identity and its domain (this machine's name for a
    // local account; empty for everyone, named "Everyone"). An id without an
    // account raises PWin32SystemException (ENOENT).
    static void GetAccountName(const PSIDHolder& sid, GString& name, GString& domain);
};
