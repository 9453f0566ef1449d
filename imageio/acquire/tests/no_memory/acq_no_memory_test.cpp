// The class factories when memory runs out: a factory whose object cannot be allocated answers
// null, through its own name and through the descriptor that records it.
#include "../../../tests/refusing_allocator.h"

#include <acquire/acq_types.h>
#include <ioglue/iog_exceptions.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(AcqNoMemory, FactoriesAnswerNullWhenTheObjectCannotBeAllocated) {
  {
    const qxtest::Refused refuse(sizeof(ACQ_TRRectangle));
    EXPECT_EQ(ACQ_TRRectangle::NewInstance(), nullptr);
    EXPECT_EQ(ACQ_TRRectangle::ClassDescriptor()->CreateInstance(), nullptr);
  }
  {
    const qxtest::Refused refuse(sizeof(ACQ_EFilterNoPrevious));
    EXPECT_EQ(ACQ_EFilterNoPrevious::NewInstance(), nullptr);
  }
  // With memory again, the same factories make their objects.
  std::unique_ptr<QX_TObject> rectangle(ACQ_TRRectangle::NewInstance());
  ASSERT_NE(rectangle, nullptr);
  EXPECT_STREQ(rectangle->GetClassName(), "ACQ_TRRectangle");
  std::unique_ptr<QX_TObject> exception(ACQ_EFilterNoPrevious::NewInstance());
  ASSERT_NE(exception, nullptr);
  EXPECT_STREQ(exception->GetClassName(), "ACQ_EFilterNoPrevious");
}

}  // namespace
