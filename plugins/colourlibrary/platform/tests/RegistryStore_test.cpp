// The registry store over this platform's registry file, through the registry's own names of
// the group operations: kinds, groups opened and removed with everything below, Unicode and
// obscured texts, the application key and the machine-wide hive.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "Preferences.h"
#include "kelbar_fixture.h"

namespace {

class RegistryStore : public kelbartest::TempFolder {};

TEST_F(RegistryStore, TheRegistryNamesReachTheSameValues) {
  ::setenv("QX_REGISTRY_FILE", P("registry").c_str(), 1);
  Kelbar::PreferencesWinRegistry store;
  ASSERT_TRUE(store.SetApplicationKey("KelbarTest"));
  Kelbar::GroupRef root = Kelbar::GroupRef::Adopt(store.GetRootGroup());
  ASSERT_TRUE(root);
  Kelbar::GroupRef group = Kelbar::GroupRef::Adopt(root->CreateGroup("Dialog"));
  ASSERT_TRUE(group);
  const Kelbar::ustring text = {u'\u00e9', u'\u4e2d', 'x'};
  EXPECT_TRUE(group->SetUnicodeString("Name", text));
  EXPECT_EQ(group->GetUnicodeString("Name"), text);
  EXPECT_EQ(group->GetWString("Name"), text);
  EXPECT_TRUE(group->SetObscuredString("Secret", text));
  EXPECT_EQ(group->GetObscuredString("Secret"), text);
  EXPECT_NE(group->GetString("Secret"), "x") << "not kept in clear";
  EXPECT_EQ(root->GetKind("Dialog"), 1);
  EXPECT_EQ(root->GetKind("Missing"), 0);
  EXPECT_NE(group->GetKind("Name"), 0);
  {
    Kelbar::GroupRef opened = Kelbar::GroupRef::Adopt(root->OpenGroup("Dialog"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->GetUnicodeString("Name"), text);
  }
  // Removed with everything below it; a name that is only a value changes nothing.
  Kelbar::GroupRef inner = Kelbar::GroupRef::Adopt(group->CreateGroup("Inner"));
  ASSERT_TRUE(inner && inner->SetInteger("n", 3));
  group->Remove("Name");
  EXPECT_EQ(group->GetUnicodeString("Name"), text);
  root->Remove("Dialog");
  EXPECT_EQ(root->GetKind("Dialog"), 0);
  // Another application key and the machine-wide hive see none of it.
  Kelbar::PreferencesWinRegistry other;
  ASSERT_TRUE(other.SetApplicationKey("KelbarOther"));
  ASSERT_TRUE(other.SetMachineWide(1));
  Kelbar::GroupRef otherRoot = Kelbar::GroupRef::Adopt(other.GetRootGroup());
  ASSERT_TRUE(otherRoot);
  EXPECT_TRUE(otherRoot->SetString("k", "v"));
  EXPECT_EQ(root->GetKind("k"), 0);
  ::unsetenv("QX_REGISTRY_FILE");
}

}  // namespace
