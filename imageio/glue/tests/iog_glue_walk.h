// The walk of a glue table, shared by the tests of every library that has one: each entry's
// descriptor (kind, parent, the interfaces it declares itself, in order) and, for classes whose
// factory makes an object, the casts of that object to itself, its ancestors and its interfaces.
#pragma once

#include <ioglue/iog_classes.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace iogtest {

inline std::vector<std::string> Words(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text ? text : "");
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The ancestors of a class below QX_TObject, nearest first.
inline std::vector<std::string> Ancestors(const QX_TClassInfo* d) {
  std::vector<std::string> chain;
  for (const QX_TClassInfo* p = d->GetParent(); p && std::strcmp(p->GetName(), "QX_TObject") != 0; p = p->GetParent())
    chain.emplace_back(p->GetName());
  return chain;
}

inline void CheckDescriptor(const IOG_TGlueEntry& e) {
  SCOPED_TRACE(e.name);
  const QX_TClassInfo* d = QX_TClassInfo::Find(e.name);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d, e.describe());
  EXPECT_TRUE(d->m_initialisedFlag);
  if (e.kind == IOG_TGlueEntry::kInterface) {
    EXPECT_EQ(d->GetKind(), QX_TClassInfo::kInterface);
    EXPECT_EQ(d->GetParent(), nullptr);
    EXPECT_EQ(d->GetInstanceSize(), 0);
  } else {
    EXPECT_EQ(d->GetKind(), QX_TClassInfo::kClass);
    ASSERT_NE(d->GetParent(), nullptr);
    EXPECT_STREQ(d->GetParent()->GetName(), e.parent);
    EXPECT_GT(d->GetInstanceSize(), 0);
  }
  const std::vector<std::string> declared = Words(e.interfaces);
  ASSERT_EQ(d->GetInterfaceCount(), declared.size());
  for (QX_TUInt32 i = 0; i < d->GetInterfaceCount(); ++i) EXPECT_EQ(declared[i], d->GetInterface(i)->GetName());
}

// Casts of an object the class's factory makes. Answers false when the factory refuses to make
// one (a filter without its previous stage), so the caller can tell which classes were cast.
inline bool CheckClassCasts(const IOG_TGlueEntry& e) {
  SCOPED_TRACE(e.name);
  if (e.kind != IOG_TGlueEntry::kClass) return false;
  const QX_TClassInfo* d = e.describe();
  std::unique_ptr<QX_TObject> object;
  try {
    object.reset(d->CreateInstance());
  } catch (const QX_EException&) {
    return false;
  }
  if (!object) return false;
  EXPECT_STREQ(object->GetClassName(), e.name);
  EXPECT_NE(object->CastByName(e.name), nullptr);
  for (const std::string& a : Ancestors(d)) EXPECT_NE(object->CastByName(a.c_str()), nullptr) << a;
  EXPECT_EQ(object->CastByName("QX_TObject"), object.get());
  EXPECT_NE(object->CastByName("QX_IInterface"), nullptr);
  // Declared interfaces and every interface an ancestor declares.
  for (const QX_TClassInfo* c = d; c; c = c->GetParent())
    for (QX_TUInt32 i = 0; i < c->GetInterfaceCount(); ++i)
      EXPECT_NE(object->CastByName(c->GetInterface(i)->GetName()), nullptr) << c->GetInterface(i)->GetName();
  EXPECT_EQ(object->CastByName("NoSuchClass"), nullptr);
  EXPECT_EQ(object->CastByName(nullptr), d);
  return true;
}

}  // namespace iogtest
