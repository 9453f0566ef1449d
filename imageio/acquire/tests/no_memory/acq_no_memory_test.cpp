// The class factories when memory runs out: a factory whose object cannot be allocated answers
// null, through its own name and through the descriptor that records it.
#include "../../../tests/refusing_allocator.h"

#include <acquire/acq_types.h>
#include <ioglue/iog_exceptions.h>

#include <gtest/gtest.h>

#include <memory>
#include <new>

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

// A rectangle that cannot be copied raises the allocator's exception instead of answering null:
// its copies go into variants (request dictionaries), which would otherwise hold no value and
// lose the rectangle unseen. A variant assigned such a rectangle keeps the value it had.
TEST(AcqNoMemory, ARectangleThatCannotBeCopiedRaisesAndTheVariantKeepsItsValue) {
  const ACQ_TRRectangle wanted(1.0, 2.0, 3.0, 4.0, 2);
  QX_TAny held(ACQ_TRRectangle(5.0, 6.0, 7.0, 8.0, 3));
  {
    const qxtest::Refused refuse(sizeof(ACQ_TRRectangle), true);
    EXPECT_THROW(std::unique_ptr<QX_IPackable>(wanted.Clone()), std::bad_alloc);
  }
  {
    const qxtest::Refused refuse(sizeof(ACQ_TRRectangle), true);
    EXPECT_THROW(held.Assign(static_cast<const QX_IPackable&>(wanted)), std::bad_alloc);
  }
  const auto* kept = static_cast<const ACQ_TRRectangle*>(held.CastToConst("ACQ_TRRectangle", __FILE__, __LINE__));
  EXPECT_EQ(kept->top, 5.0);
  EXPECT_EQ(kept->units, 3);
  std::unique_ptr<QX_IPackable> copy(wanted.Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->IsEqual(wanted));
}

}  // namespace
