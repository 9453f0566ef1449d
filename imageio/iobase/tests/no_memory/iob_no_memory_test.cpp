// The version-check module's factories and copy when memory runs out: an object that cannot be
// allocated answers null, and the original stays as it was.
#include "../../../tests/refusing_allocator.h"

#include <iobase/iob_exceptions.h>
#include <iobase/iob_module.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(IobNoMemory, CopyOfTheVersionExceptionAnswersNullWhenItCannotBeAllocated) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_IOB_VER__());
  IOB_EVersionDontMatch original(QX_TString("versions differ"));
  original.SetRaisedAt(7, "check.cpp");
  {
    const qxtest::Refused refuse(sizeof(IOB_EVersionDontMatch));
    EXPECT_EQ(original.Clone(), nullptr);
  }
  EXPECT_EQ(std::string(original.GetMessage().ToUTF8()), "versions differ");
  EXPECT_EQ(original.GetRaisedAtLine(), 7u);
  // With memory again, the copy is an exception of the same class with the same message.
  std::unique_ptr<QX_IPackable> copy(original.Clone());
  ASSERT_NE(copy, nullptr);
  auto* copied = dynamic_cast<IOB_EVersionDontMatch*>(copy.get());
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, &original);
  EXPECT_EQ(std::string(copied->GetMessage().ToUTF8()), "versions differ");
  EXPECT_EQ(copied->GetRaisedAtLine(), 7u);
}

TEST(IobNoMemory, FactoriesOfTheVersionClassesAnswerNullWhenTheObjectCannotBeAllocated) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_IOB_VER__());
  {
    const qxtest::Refused refuse(sizeof(IOB_TVersionCheck));
    EXPECT_EQ(IOB_TVersionCheck::Create(), nullptr);
    EXPECT_EQ(QX_TClassInfo::Find("IOB_TVersionCheck")->CreateInstance(), nullptr);
  }
  {
    const qxtest::Refused refuse(sizeof(IOB_EVersionDontMatch));
    EXPECT_EQ(IOB_EVersionDontMatch::Create(), nullptr);
    EXPECT_EQ(QX_TClassInfo::Find("IOB_EVersionDontMatch")->CreateInstance(), nullptr);
  }
  std::unique_ptr<QX_TObject> check(IOB_TVersionCheck::Create());
  ASSERT_NE(check, nullptr);
  EXPECT_STREQ(check->GetClassName(), "IOB_TVersionCheck");
}

// The family's generated copy answers null when no memory is left for it, and the raise step
// then still raises the exception it was given, with the class name as message and the raise
// point as its one stack entry.
TEST(IobNoMemory, FamilyExceptionCopyAnswersNullAndTheRaiseStillRaises) {
  IOB_EBufferEmptyFile original(QX_TString("empty"));
  {
    const qxtest::Refused refuse(sizeof(IOB_EBufferEmptyFile));
    EXPECT_EQ(original.Clone(), nullptr);
  }
  EXPECT_EQ(std::string(original.GetMessage().ToUTF8()), "empty");
  int line = 0;
  bool caught = false;
  try {
    const qxtest::Refused refuse(sizeof(IOB_EBufferEmptyFile), true);
    line = __LINE__ + 1;
    IOB_RAISE_STEP(IOB_EBufferEmptyFile());
  } catch (const IOB_EBuffer& e) {
    caught = true;
    EXPECT_STREQ(e.GetClassName(), "IOB_EBufferEmptyFile");
    EXPECT_EQ(std::string(e.GetMessage().ToUTF8()), "IOB_EBufferEmptyFile");
    EXPECT_EQ(e.GetRaisedAtLine(), static_cast<QX_TUInt32>(line));
    EXPECT_EQ(std::string(e.GetRaisedAtFile().ToUTF8()), "iob_no_memory_test");
    EXPECT_EQ(e.GetStackTrace().GetCount(), 1u);
  }
  EXPECT_TRUE(caught);
}

}  // namespace
