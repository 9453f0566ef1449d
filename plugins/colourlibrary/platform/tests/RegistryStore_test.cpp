// The registry store over this platform's registry file, through the registry's own names of
// the group operations: kinds, groups opened and removed with everything below, Unicode and
// obscured texts, the application key and the machine-wide hive.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Preferences.h"
#include "SpecialFolders.h"
#include "platform/os/os.h"
#include "kelbar_fixture.h"

namespace {

class RegistryStore : public kelbartest::TempFolder {};

TEST_F(RegistryStore, TheRegistryNamesReachTheSameValues) {
  ::setenv("QX_REGISTRY_FILE", P("registry").c_str(), 1);
  Kelbar::PreferencesWinRegistry store;
  ASSERT_TRUE(store.SetApplicationKey("KelbarTest"));
  Kelbar::GroupRef root = Kelbar::GroupRef::Adopt(store.GetRootGroup());
  ASSERT_TRUE(root);
  {
    // The root group is made once; the settings no longer count then.
    EXPECT_TRUE(store.SetApplicationKey("Elsewhere"));
    EXPECT_TRUE(store.SetMachineWide(1));
    Kelbar::GroupRef again = Kelbar::GroupRef::Adopt(store.GetRootGroup());
    EXPECT_EQ(again.get(), root.get());
  }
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

// Values written by another program (no kind value beside them) and the exact names the store
// reads by, although the registry's own names ignore case.
TEST_F(RegistryStore, ValuesWithoutAKindAndExactNames) {
  ::setenv("QX_REGISTRY_FILE", P("registry").c_str(), 1);
  Kelbar::PreferencesWinRegistry store;
  ASSERT_TRUE(store.SetApplicationKey("KelbarKinds"));
  Kelbar::GroupRef root = Kelbar::GroupRef::Adopt(store.GetRootGroup());
  ASSERT_TRUE(root);
  ASSERT_TRUE(root->SetInteger("Probe", 1));  // makes the key
  const std::string key = "HKEY_CURRENT_USER\\software\\VornBrennick\\KelbarKinds";
  auto dword = [](std::uint32_t v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
  };
  ASSERT_TRUE(Kelbar::WriteValue(key, "Count", qxos::kRegDword, dword(7)));
  ASSERT_TRUE(Kelbar::WriteValue(key, "Flag", qxos::kRegDword, dword(1)));
  ASSERT_TRUE(Kelbar::WriteValue(key, "Text", qxos::kRegString, "plain"));
  ASSERT_TRUE(Kelbar::WriteValue(key, "Yes", qxos::kRegString, "True"));
  ASSERT_TRUE(Kelbar::WriteValue(key, "NotYes", qxos::kRegString, "true"));
  ASSERT_TRUE(Kelbar::WriteValue(key, "Wide", qxos::kRegDword, std::string(8, '\1')));
  EXPECT_EQ(root->GetKind("Count"), 0);
  EXPECT_EQ(root->GetInteger("Count"), 7);
  EXPECT_TRUE(root->GetBoolean("Flag"));
  EXPECT_EQ(root->GetString("Text"), "") << "a narrow text needs its kind";
  EXPECT_EQ(root->GetUnicodeString("Text"), u"plain");
  EXPECT_TRUE(root->GetBoolean("Yes"));
  EXPECT_FALSE(root->GetBoolean("NotYes"));
  EXPECT_EQ(root->GetInteger("Wide"), 0) << "more than 32 bits";
  // A kind that differs from the getter's gives the empty answer.
  ASSERT_TRUE(root->SetString("Named", "12"));
  EXPECT_EQ(root->GetInteger("Named"), 0);
  // Reals keep six decimals.
  ASSERT_TRUE(root->SetReal("Pi", 3.14159265));
  std::string text;
  ASSERT_TRUE(Kelbar::ReadValue(key, "Pi", qxos::kRegString, text));
  EXPECT_EQ(text, "3.141593");
  EXPECT_DOUBLE_EQ(root->GetReal("Pi"), 3.141593);
  // The registry holds Width under its own spelling; the store finds no value named width.
  ASSERT_TRUE(root->SetInteger("Width", 640));
  EXPECT_EQ(root->GetInteger("Width"), 640);
  EXPECT_EQ(root->GetInteger("width"), 0);
  EXPECT_FALSE(Kelbar::ReadValue(key, "width", qxos::kRegDword, text));
  EXPECT_FALSE(Kelbar::ReadValue(key, "Width", qxos::kRegString, text)) << "another registry type";
  // A key with everything below it; a missing key is no error of the caller's.
  Kelbar::GroupRef inner = Kelbar::GroupRef::Adopt(root->CreateGroup("Tree"));
  ASSERT_TRUE(inner);
  Kelbar::GroupRef leaf = Kelbar::GroupRef::Adopt(inner->CreateGroup("Leaf"));
  ASSERT_TRUE(leaf && leaf->SetInteger("n", 1));
  EXPECT_TRUE(Kelbar::DeleteKeyTree(key + "\\Tree"));
  EXPECT_EQ(root->GetKind("Tree"), 0);
  EXPECT_FALSE(Kelbar::DeleteKeyTree(key + "\\Tree"));
  EXPECT_EQ(root->GetInteger("Width"), 640);
  ::unsetenv("QX_REGISTRY_FILE");
}

// Without an application key of its own the store's key is the application's narrow name.
TEST_F(RegistryStore, TheDefaultApplicationKeyIsTheApplicationName) {
  ::setenv("QX_REGISTRY_FILE", P("registry").c_str(), 1);
  const Kelbar::ustring before = Kelbar::GetApplicationName();
  Kelbar::SetApplicationName(u"Ink Desk\\Tools");
  {
    Kelbar::PreferencesWinRegistry store;
    Kelbar::GroupRef root = Kelbar::GroupRef::Adopt(store.GetRootGroup());
    ASSERT_TRUE(root && root->SetInteger("Runs", 2));
  }
  std::string data;
  EXPECT_TRUE(
      Kelbar::ReadValue("HKEY_CURRENT_USER\\software\\VornBrennick\\Ink Desk_Tools", "Runs", qxos::kRegDword, data));
  EXPECT_FALSE(Kelbar::ReadValue("HKEY_CURRENT_USER\\software\\VornBrennick\\Kelbar", "Runs", qxos::kRegDword, data));
  Kelbar::SetApplicationName(before);
  ::unsetenv("QX_REGISTRY_FILE");
}

}  // namespace

namespace {
// Keys are found as the registry finds them, without regard to case: a group opened or
// removed under another case is the same group. Value names may be longer than key names.
TEST_F(RegistryStore, KeyNamesIgnoreCaseAndValueNamesMayBeLong) {
  ::setenv("QX_REGISTRY_FILE", P("registry").c_str(), 1);
  Kelbar::PreferencesWinRegistry store;
  ASSERT_TRUE(store.SetApplicationKey("KelbarCase"));
  Kelbar::GroupRef root = Kelbar::GroupRef::Adopt(store.GetRootGroup());
  ASSERT_TRUE(root);
  {
    Kelbar::GroupRef g = Kelbar::GroupRef::Adopt(root->CreateGroup("Dialog"));
    ASSERT_TRUE(g && g->SetInteger("n", 7));
  }
  {
    Kelbar::GroupRef g = Kelbar::GroupRef::Adopt(root->OpenGroup("DIALOG"));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->GetInteger("n"), 7) << "the same key under another case";
    Kelbar::GroupRef c = Kelbar::GroupRef::Adopt(root->CreateGroup("dialog"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->GetInteger("n"), 7);
  }
  root->Remove("DIALOG");
  EXPECT_EQ(root->GetKind("Dialog"), 0);
  const std::string longName(600, 'v');
  EXPECT_TRUE(root->SetInteger(longName, 5));
  EXPECT_EQ(root->GetInteger(longName), 5);
  ::unsetenv("QX_REGISTRY_FILE");
}
}  // namespace

namespace {
// A registry whose keys cannot be made (its file would lie below a plain file, which no user,
// root included, can create) gives a machine-wide store no root group; nothing is cached, so
// the store finds its keys once the registry can be written.
TEST_F(RegistryStore, NoRootGroupWhenTheKeysCannotBeMade) {
  Write("plain", "not a folder");
  ::setenv("QX_REGISTRY_FILE", (P("plain") + "/registry").c_str(), 1);
  Kelbar::PreferencesWinRegistry store;
  ASSERT_TRUE(store.SetMachineWide(1));
  ASSERT_TRUE(store.SetApplicationKey("KelbarLocked"));
  EXPECT_EQ(store.GetRootGroup(), nullptr);
  EXPECT_EQ(store.GetRootGroup(), nullptr) << "asked again, still none";
  ::setenv("QX_REGISTRY_FILE", P("registry").c_str(), 1);
  Kelbar::GroupRef root = Kelbar::GroupRef::Adopt(store.GetRootGroup());
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->SetInteger("n", 3));
  EXPECT_EQ(qxos::RegistrySubKeys("HKEY_LOCAL_MACHINE\\software\\VornBrennick"),
            std::vector<std::string>{"KelbarLocked"});
  ::unsetenv("QX_REGISTRY_FILE");
}
}  // namespace
