#include "foundation/GAccessRights.h"
#include "foundation/GException.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
mode_t ModeOf(const std::string& p)
{
    struct stat st;
    stat(p.c_str(), &st);
    return st.st_mode & 0777;
}
}  // namespace

TEST(AccessRights, PermissionBits)
{
    std::string dir = MakeScratchFolder();
    std::string f = dir + "/file";
    close(open(f.c_str(), O_CREAT | O_WRONLY, 0600));
    GPathName p = PathOf(f);
    EXPECT_TRUE(GAccessRights::IsOwnedByCurrentUser(p));
    bool r = false, w = false, x = true;
    GAccessRights::GetAccessRights(p, kGTrusteeOwner, &r, &w, &x);
    EXPECT_TRUE(r);
    EXPECT_TRUE(w);
    EXPECT_FALSE(x);
    GAccessRights::SetAccessRights(p, 1 | 2 | 4, true, true, false);
    EXPECT_EQ(ModeOf(f), 0664u);  // never writable by every user
    GAccessRights::SetRightsFor(p, false, kGTrusteeEveryone, false, false, false);
    EXPECT_EQ(ModeOf(f), 0600u);
    GAccessRights::SetWritable(p, false);
    if (geteuid() != 0) {
        EXPECT_FALSE(GAccessRights::IsWritable(p));
    }
    GAccessRights::SetWritable(p, true);
    EXPECT_TRUE(GAccessRights::IsWritable(p));
    try {
        GAccessRights::GetAccessRights(p, 3, &r, nullptr, nullptr);
        FAIL();
    } catch (const PWin32SystemException& e) {
        EXPECT_EQ(uint32_t(e.GetSystemError()), 0x80004005u);
    }
    std::string g = dir + "/other";
    close(open(g.c_str(), O_CREAT | O_WRONLY, 0644));
    chmod(f.c_str(), 0640);
    GAccessRights::CopyAccessRights(p, PathOf(g));
    EXPECT_EQ(ModeOf(g), 0640u);
    EXPECT_THROW(GAccessRights::GetAccessRights(PathOf(dir + "/missing"), 1, &r, nullptr, nullptr),
                 PWin32SystemException);
}

TEST(AccessRights, IdentitiesAndAccessCheck)
{
    std::string dir = MakeScratchFolder();
    std::string f = dir + "/file";
    close(open(f.c_str(), O_CREAT | O_WRONLY, 0640));
    GPathName p = PathOf(f);
    OwnerPSID owner(p);
    CurrentUserPSID me(p, true);
    WorldPSID world;
    EXPECT_EQ(owner.GetUserID(), geteuid());
    EXPECT_EQ(me.GetUserID(), geteuid());
    EXPECT_TRUE(world.IsEveryone());
    EXPECT_FALSE(owner.IsEveryone());
    EXPECT_THROW(OwnerPSID(PathOf(dir + "/missing")), PWin32SystemException);

    GString name, domain;
    GAccessRights::GetAccountName(me, name, domain);
    EXPECT_FALSE(name.IsEmpty());
    GAccessRights::GetAccountName(world, name, domain);
    EXPECT_EQ(name.ToUTF8(), "Everyone");
    EXPECT_TRUE(domain.IsEmpty());

    bool r = false, w = false, x = true;
    GAccessRights::CheckAccess(p, &r, &w, &x);
    EXPECT_TRUE(r);
    EXPECT_TRUE(w);
    EXPECT_FALSE(x);
    GAccessRights::CheckAccess(p, nullptr, nullptr, nullptr);
    EXPECT_THROW(GAccessRights::CheckAccess(PathOf(dir + "/missing"), &r, nullptr, nullptr), PWin32SystemException);
    // Folders: read and write without execute for the owner, as granted.
    GAccessRights::SetRightsFor(PathOf(dir), true, kGTrusteeOwner, true, true, false);
    EXPECT_EQ(ModeOf(dir) & 0700u, 0600u);
    chmod(dir.c_str(), 0700);
}
