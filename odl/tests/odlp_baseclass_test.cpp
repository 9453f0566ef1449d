// The producer base: runs, options, environments.
#include <gtest/gtest.h>

#include "odl/odl_nullclass.h"
#include "odl/odlp_baseclass.h"
#include "odl_test_support.h"
#include "vuro/array_baseclass.h"
#include "vuro/pagedevice_baseclass.h"

namespace {
// Drives the producer base through a small producer that moves the origin and ends. A run is
// opened by BeginRun and closed by EndRun, and afterwards the graphics state, the matrix and the
// reference counts must be back where they were, with consumer and page device detached. One test
// checks this with a null consumer, also when EndRun gets the wrong one; the other sets options
// and takes the Controller out of the environment.
class QuietProducer : public ODLP_TBase {
 public:
  using ODLP_TBase::ODLP_TBase;
  const char* ClassName() const override { return "QuietProducer"; }
  const char* Version() const override { return "1"; }
  void Run(ODL_TBase* component) override {
    if (BeginRun(component)) return;
    Consumer()->Translate(3, 4);
    // EndRun is handed a reference of its own besides the one Run received. The first test expects
    // a count of 1 afterwards, so a finished run has given up both.
    EndRun(ODL_ConsumerAddRef(Consumer()));
  }
};
}  // namespace

TEST(OdlProducer, RunBracketsTheGraphicsState) {
  ODL_TNull* consumer = ODL_NullCreate(nullptr);
  auto* producer = new QuietProducer(ODL_ContextAddRef(consumer->Environment()));
  ODL_ObjectAddRef(producer);
  // Taken before the run because Run translates by (3, 4): unless the state saved around the run
  // is restored, entry 4 of the matrix would not be back at 0.
  const int32_t depth = consumer->GstateDepth();
  producer->Run(consumer->RefCopy(nullptr));
  EXPECT_EQ(consumer->GstateDepth(), depth);
  EXPECT_EQ(consumer->GetMatrix()[4], 0);
  EXPECT_EQ(producer->Consumer(), nullptr);
  EXPECT_EQ(producer->PageDevice(), nullptr);
  EXPECT_EQ(consumer->refCount, 1);

  // Page size through the attached page device while a run is open.
  EXPECT_FALSE(producer->BeginRun(consumer->RefCopy(nullptr)));
  EXPECT_EQ(producer->PageDevice(), consumer->GetPageDevice());
  EXPECT_FALSE(producer->RequestPageSize(200, 300));
  void* value = nullptr;
  int32_t kind = 0;
  ASSERT_EQ(VURO_DiGetStringKey(VURO_PdGetDict(consumer->GetPageDevice()), &value, &kind, ODL_PD_PAGESIZE), 0);
  double size[6];
  ODL_MatrixFromArray(size, static_cast<VURO_Object*>(value));
  EXPECT_EQ(size[0], 200);
  EXPECT_EQ(size[1], 300);
  const double box[4] = {0, 0, 10, 10};
  EXPECT_FALSE(producer->WriteBox("TrimBox", box));
  // Ending on another consumer is reported and ends the run on the attached one.
  ODL_TNull* other = ODL_NullCreate(consumer->Environment());
  MessageLog log(consumer->Environment());
  producer->EndRun(other->RefCopy(nullptr));
  EXPECT_TRUE(log.Has("EndRun with a consumer other than the attached one"));
  EXPECT_EQ(log.Count(3), 1);
  EXPECT_EQ(consumer->GstateDepth(), depth);
  EXPECT_EQ(producer->Consumer(), nullptr);
  EXPECT_EQ(other->refCount, 1);
  EXPECT_EQ(consumer->refCount, 1);
  EXPECT_TRUE(ODL_SetPageSize(producer, 1, 1));  // no page device outside a run
  ODL_ConsumerRelease(other);
  ODL_ObjectRelease(producer);
  ODL_ConsumerRelease(consumer);
}

TEST(OdlProducer, OptionsAndReset) {
  auto* producer = new QuietProducer(nullptr);
  ODL_ObjectAddRef(producer);
  ODL_TEnvironment* env = producer->Environment();
  ASSERT_NE(env, nullptr);
  const int32_t two = 2;
  EXPECT_EQ(producer->SetOption("REGENERATE", &two, ODL_TYPE_INT), 0);
  EXPECT_TRUE(producer->Regenerate());
  {
    MessageLog log(env);
    const double real = 1;
    producer->Option("REGENERATE", &real, ODL_TYPE_REAL);
    EXPECT_TRUE(log.Has("Option <REGENERATE> has wrong type in QuietProducer"));
    EXPECT_TRUE(producer->Regenerate());
  }
  // The array is given away with the option: no pointer to it is kept here that could free it
  // later.
  producer->Option("SOMETHING", VURO_New(VURO_ArrayClass()), ODL_TYPE_OBJECT_GIVEN);
  // The environment loses its Controller: the producer hears it and prepares the environment
  // again at once; a Reset prepares it anew too.
  void* old = env->Get(ODL_ENTRY_CONTROLLER);
  env->Set(ODL_ENTRY_CONTROLLER, nullptr, ODL_TYPE_OBJECT);
  void* fresh = env->Get(ODL_ENTRY_CONTROLLER);
  EXPECT_NE(fresh, nullptr);
  EXPECT_NE(fresh, old);
  producer->Reset();
  // Reset leaves a Controller that is already there in place, so the pointer is still the one made
  // after the removal.
  EXPECT_EQ(env->Get(ODL_ENTRY_CONTROLLER), fresh);
  EXPECT_EQ(producer->Environment(), env);
  EXPECT_TRUE(producer->Regenerate());
  ODL_ObjectRelease(producer);
}
