#include "foundation/GAccessRights.h"

#include "foundation/GException.h"

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int32_t kEFail = int32_t(0x80004005u);

struct stat Stat(const GPathName& path)
{
    path.RequireAbsolute();
    struct stat st;
    if (stat(path.GetFileSystemPath().c_str(), &st) != 0)
        throw PWin32SystemException(errno);
    return st;
}

void Chmod(const GPathName& path, mode_t mode)
{
    if (chmod(path.GetFileSystemPath().c_str(), mode) != 0)
        throw PWin32SystemException(errno);
}
}  // namespace

void GAccessRights::GetAccessRights(const GPathName& path, int32_t trustee, bool* read, bool* write, bool* execute)
{
    GExceptionContextScope scope(path);
    struct stat st = Stat(path);
    bool r, w, x;
    switch (trustee) {
    case kGTrusteeCurrentUser:
        CheckAccess(path, &r, &w, &x);
        break;
    case kGTrusteeOwner:
        r = st.st_mode & S_IRUSR;
        w = st.st_mode & S_IWUSR;
        x = st.st_mode & S_IXUSR;
        break;
    case kGTrusteeEveryone:
        r = st.st_mode & S_IROTH;
        w = st.st_mode & S_IWOTH;
        x = st.st_mode & S_IXOTH;
        break;
    default:
        throw PWin32SystemException(kEFail);
    }
    if (read)
        *read = r;
    if (write)
        *write = w;
    if (execute)
        *execute = x;
}

void GAccessRights::SetRightsFor(const GPathName& path, bool, int32_t trustee, bool read, bool write, bool execute)
{
    GExceptionContextScope scope(path);
    if (trustee == 2 || trustee == 4)
        return;
    struct stat st = Stat(path);
    mode_t m = st.st_mode & 07777;
    auto put = [&m](mode_t bit, bool on) { m = on ? (m | bit) : (m & ~bit); };
    switch (trustee) {
    case kGTrusteeCurrentUser:
        if (st.st_uid != CurrentUserPSID(path, true).GetUserID())
            throw PWin32SystemException(EPERM);  // only the owner changes the bits
        [[fallthrough]];
    case kGTrusteeOwner:
        put(S_IRUSR, read);
        put(S_IWUSR, write);
        put(S_IXUSR, execute);
        break;
    case kGTrusteeEveryone:
        put(S_IRGRP | S_IROTH, read);
        put(S_IWGRP, write);
        put(S_IWOTH, false);
        put(S_IXGRP | S_IXOTH, execute);
        break;
    default:
        throw PWin32SystemException(kEFail);
    }
    Chmod(path, m);
}

void GAccessRights::SetAccessRights(const GPathName& path, int32_t trustees, bool read, bool write, bool execute)
{
    bool folder = path.IsFolder();
    if ((trustees & 7) == 7) {
        SetRightsFor(path, folder, kGTrusteeOwner, read, write, execute);
        try {
            SetRightsFor(path, folder, kGTrusteeCurrentUser, read, write, execute);
        } catch (const PWin32SystemException& e) {
            if (e.GetSystemError() != EPERM && e.GetSystemError() != EACCES)
                throw;
        }
        SetRightsFor(path, folder, kGTrusteeEveryone, read, write, execute);
        return;
    }
    if (trustees & 1)
        SetRightsFor(path, folder, kGTrusteeOwner, read, write, execute);
    if (trustees & 8)
        SetRightsFor(path, folder, kGTrusteeCurrentUser, read, write, execute);
}

void GAccessRights::CopyAccessRights(const GPathName& from, const GPathName& to)
{
    GExceptionContextScope scope(kGErrCopyingPermissions, from, to);
    struct stat st = Stat(from);
    Chmod(to, st.st_mode & 07777 & ~mode_t(S_IWOTH));
}

bool GAccessRights::IsOwnedByCurrentUser(const GPathName& path)
{
    GExceptionContextScope scope(path);
    return OwnerPSID(path).GetUserID() == CurrentUserPSID(path, true).GetUserID();
}

bool GAccessRights::IsWritable(const GPathName& path)
{
    bool w = false;
    GetAccessRights(path, kGTrusteeCurrentUser, nullptr, &w, nullptr);
    return w;
}

void GAccessRights::SetWritable(const GPathName& path, bool writable)
{
    if (IsWritable(path) == writable)
        return;
    bool r = false, x = false;
    GetAccessRights(path, kGTrusteeOwner, &r, nullptr, &x);
    SetRightsFor(path, path.IsFolder(), kGTrusteeCurrentUser, r, writable, x);
}

PSIDHolder::PSIDHolder(uid_t uid, bool everyone) : uid_(uid), everyone_(everyone)
{
    if (!everyone && uid == uid_t(-1))
        throw PWin32SystemException(EINVAL);
}

OwnerPSID::OwnerPSID(const GPathName& path) : PSIDHolder(Stat(path).st_uid, false) {}

WorldPSID::WorldPSID() : PSIDHolder(uid_t(-1), true) {}

CurrentUserPSID::CurrentUserPSID(const GPathName&, bool) : PSIDHolder(geteuid(), false) {}

void GAccessRights::CheckAccess(const GPathName& path, bool* read, bool* write, bool* execute)
{
    path.RequireAbsolute();
    const std::string p = path.GetFileSystemPath();
    auto allowed = [&p](int mode) {
        if (faccessat(AT_FDCWD, p.c_str(), mode, AT_EACCESS) == 0)
            return true;
        if (errno == EACCES || errno == EROFS || errno == ETXTBSY)
            return false;
        throw PWin32SystemException(errno);
    };
    if (read)
        *read = allowed(R_OK);
    if (write)
        *write = allowed(W_OK);
    if (execute)
        *execute = allowed(X_OK);
}

void GAccessRights::GetAccountName(const PSIDHolder& sid, GString& name, GString& domain)
{
    if (sid.IsEveryone()) {
        name = GString("Everyone");
        domain = GString();
        return;
    }
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size_t(hint > 0 && hint < 65536 ? hint : 16384));
    struct passwd pw, *found = nullptr;
    int err;
    while ((err = getpwuid_r(sid.GetUserID(), &pw, buf.data(), buf.size(), &found)) == ERANGE &&
           buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    if (err != 0)
        throw PWin32SystemException(err);
    if (!found)
        throw PWin32SystemException(ENOENT);
    name = GString::FromUTF8(pw.pw_name);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        host[0] = 0;
    domain = GString::FromUTF8(host);
}
