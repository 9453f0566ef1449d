// Typed arrays and dictionaries: derived and explicit specifications, conversions, detached
// objects, access and lock, copies and the stream form, and printing.
#include "vuro/typed_baseclass.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vuro/stream_baseclass.h"

namespace {

struct Owned {
  // Destruction is unconditional, so a test must not destroy the held object itself.
  VURO_Object* o;
  explicit Owned(VURO_Object* object) : o(object) {}
  ~Owned() { VURO_Destruct(o); }
};

TEST(TypedDicts, SpecificationsDerivedSetAndChecked) {
  Owned d(VURO_New(VURO_DictTypedClass()));
  ASSERT_NE(d.o, nullptr);
  // The first put under a key derives its specification from the value, here Integer. The string
  // put that follows is refused, and the read after it finds 5, so a refused put leaves the old
  // value in place.
  EXPECT_EQ(VURO_DiPutIntStringKey(d.o, 5, "n"), 0);
  EXPECT_EQ(VURO_DiPutStringKey(d.o, "text", kVURO_String, "n"), kVURO_WrongKind);
  void* value = nullptr;
  int32_t kind = 0;
  ASSERT_EQ(VURO_DiGetStringKey(d.o, &value, &kind, "n"), 0);
  EXPECT_EQ(*static_cast<int32_t*>(value), 5);

  EXPECT_EQ(VURO_DiPutDoubleStringKey(d.o, 1.5, "d"), 0);
  // The slot keeps its Double specification: the integer 3 is accepted but stored as 3.0.
  EXPECT_EQ(VURO_DiPutIntStringKey(d.o, 3, "d"), 0);  // converted
  VURO_DiGetStringKey(d.o, &value, &kind, "d");
  EXPECT_EQ(kind, kVURO_Double);
  EXPECT_EQ(*static_cast<double*>(value), 3.0);

  // The key has to exist before its type can be set, hence the Null stored first; setting a type
  // for "absent" answers kVURO_NoElement.
  VURO_DiPutStringKey(d.o, nullptr, kVURO_Null, "m");
  EXPECT_EQ(VURO_DtSetStringKeyType(d.o, "Null,Integer", "m"), 0);
  EXPECT_EQ(VURO_DiPutIntStringKey(d.o, 7, "m"), 0);
  EXPECT_EQ(VURO_DiPutStringKey(d.o, nullptr, kVURO_Null, "m"), 0);
  EXPECT_EQ(VURO_DtSetStringKeyType(d.o, "Integer", "absent"), kVURO_NoElement);

  // Object values: the derived specification names the container class.
  VURO_Object* inner = VURO_New(VURO_DictClass());
  // kVURO_ObjectCopy hands the object to the dictionary, so inner is not destroyed here. The
  // refused array below stays with the test, which must destroy it.
  EXPECT_EQ(VURO_DiPutStringKey(d.o, inner, kVURO_ObjectCopy, "sub"), 0);
  VURO_Object* array = VURO_New(VURO_ArrayClass());
  EXPECT_EQ(VURO_DiPutStringKey(d.o, array, kVURO_ObjectCopy, "sub"), kVURO_WrongKind);
  VURO_Destruct(array);
}

TEST(TypedDicts, NullDetachesAnOwnedObjectUntilItIsStoredAgain) {
  Owned d(VURO_New(VURO_DictTypedClass()));
  VURO_Object* a = VURO_New(VURO_ArrayClass());
  VURO_DiPutStringKey(d.o, nullptr, kVURO_Null, "k");
  VURO_DtSetStringKeyType(d.o, "Null,Object-Array", "k");
  ASSERT_EQ(VURO_DiPutStringKey(d.o, a, kVURO_ObjectCopy, "k"), 0);
  ASSERT_EQ(VURO_DiPutStringKey(d.o, nullptr, kVURO_Null, "k"), 0);
  void* value = nullptr;
  int32_t kind = -1;
  ASSERT_EQ(VURO_DiGetStringKey(d.o, &value, &kind, "k"), 0);
  EXPECT_EQ(kind, kVURO_Null);
  // The slot reads as Null but still gives the pointer of the detached object, which lets the next
  // put of the same pointer take it back as owned.
  EXPECT_EQ(value, a);
  ASSERT_EQ(VURO_DiPutStringKey(d.o, a, kVURO_ObjectCopy, "k"), 0);
  VURO_DiGetStringKey(d.o, &value, &kind, "k");
  EXPECT_EQ(kind, kVURO_ObjectCopy);
  EXPECT_EQ(VURO_DiClearKey(d.o, "k", kVURO_String), 0);  // ASan: the object is destroyed
}

TEST(TypedArrays, AccessLockCopiesAndStreamForm) {
  Owned a(VURO_New(VURO_ArrayTypedClass()));
  VURO_Object* dict = VURO_New(VURO_DictClass());
  // Position -2 appends, so the dictionary becomes element 0 and the integer put at position 1
  // adds the next element.
  EXPECT_EQ(VURO_ArPutObjectCopyAt(a.o, dict, -2), 0);
  void* spec = nullptr;
  int32_t kind = 0;
  // The specifications sit in an array of their own, where position 0 holds the text for element
  // 0.
  VURO_ArGetAt(reinterpret_cast<VURO_ArrayTyped*>(a.o)->typed.specs, &spec, &kind, 0);
  EXPECT_STREQ(static_cast<char*>(spec), "Object-Dict");
  EXPECT_EQ(VURO_ArPutIntAt(a.o, 4, 1), 0);
  EXPECT_EQ(VURO_TypedSetAccess(a.o, 1), 0);
  EXPECT_EQ(VURO_ArPutIntAt(a.o, 5, 1), kVURO_Refused);
  // Access 1 alone makes puts fail; the lock also freezes the access and the slot types, so
  // neither can be changed afterwards.
  VURO_TypedSetLock(a.o, 1);
  EXPECT_EQ(VURO_TypedSetAccess(a.o, 0), kVURO_Refused);
  EXPECT_EQ(VURO_AtSetSlotType(a.o, "Double", 1), kVURO_Refused);

  Owned copy(VURO_NewFromInst(a.o, a.o));
  ASSERT_NE(copy.o, nullptr);
  char name[kVURO_TypeBuffer] = {};
  VURO_IsOfType(copy.o, name);
  EXPECT_STREQ(name, "ArrayTyped");
  EXPECT_EQ(VURO_ArPutIntAt(copy.o, 6, 1), 0);  // copies are unlocked and read/write
  // The copy took over the Integer specification of slot 1. A double is refused there, although an
  // integer put into a Double slot is converted.
  EXPECT_EQ(VURO_ArPutDoubleAt(copy.o, 6.5, 1), kVURO_WrongKind);

  char path[] = "/tmp/vuro_typed_XXXXXX";
  close(mkstemp(path));
  Owned s(VURO_New(VURO_StreamCLibClass()));
  VURO_StSetName(s.o, path);
  VURO_StOpenWrite(s.o);
  ASSERT_EQ(VURO_SaveToStream(a.o, s.o, 0), 0);
  // The stream must be closed before the same object can be opened again for reading.
  VURO_StClose(s.o);
  VURO_StOpenRead(s.o);
  Owned back(VURO_New(VURO_ArrayTypedClass()));
  EXPECT_EQ(VURO_LoadFromStream(back.o, s.o, 0), 0);
  VURO_StClose(s.o);
  unlink(path);
  // Unlike a copy, the stream form carries the access and the lock along.
  EXPECT_EQ(VURO_TypedGetAccess(back.o), 1);
  EXPECT_EQ(reinterpret_cast<VURO_ArrayTyped*>(back.o)->typed.lock, 1);
  void* value = nullptr;
  ASSERT_EQ(VURO_ArGetAt(back.o, &value, &kind, 1), 0);
  // The value is still 4 because the put of 5 was refused while the access was 1.
  EXPECT_EQ(*static_cast<int32_t*>(value), 4);
}

TEST(TypedPrinting, DictionaryWithANestedTypedArray) {
  Owned d(VURO_New(VURO_DictTypedClass()));
  VURO_Object* size = VURO_New(VURO_ArrayTypedClass());
  VURO_ArPutDoubleAt(size, 595.0, -2);
  VURO_ArPutDoubleAt(size, 842.0, -2);
  VURO_DiPutStringKey(d.o, size, kVURO_ObjectCopy, "PageSize");
  char* text = nullptr;
  size_t length = 0;
  // The text and length of a memory stream are valid after fclose or fflush, so the stream is
  // closed before the comparison. The buffer then belongs to the test and is freed before text is
  // used for the second stream.
  FILE* out = open_memstream(&text, &length);
  EXPECT_EQ(VURO_PrintDict(d.o, 0, out), 0);
  std::fclose(out);
  EXPECT_EQ(std::string(text),
            " Read/Write NotLocked\n"
            " [-String- (owner) <PageSize>] = ArrayTyped\n"
            "   Read/Write NotLocked\n"
            "   [0] = -Double- <595.000000>\n"
            "   [1] = -Double- <842.000000>\n");
  std::free(text);
  out = open_memstream(&text, &length);
  // Neither a null value of a real kind nor the unknown kind 12 stops the printing; the text
  // compared below is what both calls wrote together.
  EXPECT_EQ(VURO_PrintValue(nullptr, kVURO_Integer, out), kVURO_WrongKind);
  VURO_PrintValue(nullptr, 12, out);
  std::fclose(out);
  EXPECT_EQ(std::string(text), "-Null-***???***");
  std::free(text);
}

}  // namespace
