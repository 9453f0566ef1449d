// The environment, the proc registry and how components join and leave environments.
#include <gtest/gtest.h>

#include "odl/odl_baseclass.h"
#include "odl/odl_nullclass.h"
#include "odl/odlp_baseclass.h"
#include "odl_test_support.h"
#include "vuro/array_baseclass.h"
#include "vuro/broadcaster.h"

namespace {

// A producer that replays nothing: the registry only files it.
class EmptyProducer : public ODLP_TBase {
 public:
  using ODLP_TBase::ODLP_TBase;
  const char* ClassName() const override { return "EmptyProducer"; }
  const char* Version() const override { return "1"; }
  void Run(ODL_TBase* component) override { ODL_ConsumerRelease(component); }
};

int gFactoryCalls = 0;
ODL_TBase* NullStoreFactory(ODL_TBase* requester, VURO_Object*, uint32_t) {
  ++gFactoryCalls;
  ODL_TBase* store = ODL_NullCreate(requester->Environment());
  ODL_ConsumerRelease(requester);
  return store;
}
ODL_TBase* FailingFactory(ODL_TBase* requester, VURO_Object*, uint32_t) {
  ODL_ConsumerRelease(requester);
  return nullptr;
}

}  // namespace

TEST(OdlEnvironment, ComponentWithoutEnvironmentGetsAFreshPreparedOne) {
  ODL_TNull* consumer = ODL_NullCreate(nullptr);
  ODL_TEnvironment* env = consumer->Environment();
  ASSERT_NE(env, nullptr);
  EXPECT_NE(env->Get(ODL_ENTRY_CONTROLLER), nullptr);
  EXPECT_NE(env->Get(ODL_ENTRY_IDREGISTRY), nullptr);
  ODL_TDuoRegistry* registry = env->GetDuoRegistry();
  EXPECT_NE(registry, nullptr);
  ODL_RegistryRelease(registry);
  EXPECT_EQ(env->refCount, 1);
  ODL_ConsumerRelease(consumer);
}

TEST(OdlEnvironment, JoiningTheSameEnvironmentChangesNothing) {
  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  ODL_TNull* consumer = ODL_NullCreate(env);
  EXPECT_EQ(env->refCount, 2);
  EXPECT_FALSE(consumer->SetEnvironment(ODL_ContextAddRef(env)));
  EXPECT_EQ(env->refCount, 2);
  EXPECT_EQ(consumer->Environment(), env);
  // Leaving: the component no longer holds it.
  EXPECT_FALSE(consumer->SetEnvironment(nullptr));
  EXPECT_EQ(env->refCount, 1);
  EXPECT_FALSE(consumer->SetEnvironment(ODL_ContextAddRef(env)));
  EXPECT_EQ(env->refCount, 2);
  ODL_ConsumerRelease(consumer);
  EXPECT_EQ(env->refCount, 1);
  ODL_ContextRelease(env);
}

TEST(OdlEnvironment, ReplacedControllerIsHeardByEveryComponent) {
  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  ODL_TNull* a = ODL_NullCreate(env);
  ODL_TNull* b = ODL_NullCreate(env);
  VURO_Object* fresh = VURO_New(VURO_ControlClass());
  EXPECT_EQ(env->Set(ODL_ENTRY_CONTROLLER, fresh, ODL_TYPE_OBJECT_GIVEN), 0);
  VURO_Talk(fresh, kVURO_MsgStop, nullptr);
  EXPECT_EQ(a->StopState(), 1);
  EXPECT_EQ(b->StopState(), 1);
  VURO_Talk(fresh, kVURO_MsgQuit, nullptr);
  EXPECT_EQ(a->StopState(), 2);
  // "BEGINJOB" takes back a stop, never a quit.
  a->JobStructure(ODL_BEGINJOB, nullptr, 0);
  EXPECT_EQ(a->StopState(), 2);
  ODL_ConsumerRelease(a);
  ODL_ConsumerRelease(b);
  ODL_ContextRelease(env);
}

namespace {
bool Listens(VURO_Object* controller, const void* user) {
  for (auto* node = reinterpret_cast<VURO_Broadcaster*>(controller)->listeners; node; node = node->next)
    if (node->context == user) return true;
  return false;
}
}  // namespace

// A component leaves the controller it was listening to when the environment's controller is
// replaced, and on its release; a controller that outlives both hears of neither.
TEST(OdlEnvironment, ComponentsLeaveAReplacedController) {
  VURO_Object* outer = VURO_New(VURO_ControlClass());
  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  ASSERT_EQ(env->Set(ODL_ENTRY_CONTROLLER, outer, ODL_TYPE_OBJECT), 0);
  ODL_TNull* consumer = ODL_NullCreate(env);
  auto* producer = new EmptyProducer(ODL_ContextAddRef(env));
  ODL_ObjectAddRef(producer);
  ASSERT_TRUE(Listens(outer, consumer));
  ASSERT_TRUE(Listens(outer, producer));
  VURO_Object* fresh = VURO_New(VURO_ControlClass());
  ASSERT_EQ(env->Set(ODL_ENTRY_CONTROLLER, fresh, ODL_TYPE_OBJECT_GIVEN), 0);
  EXPECT_TRUE(Listens(fresh, consumer));
  EXPECT_TRUE(Listens(fresh, producer));
  EXPECT_FALSE(Listens(outer, consumer));
  EXPECT_FALSE(Listens(outer, producer));
  // Back to the first one, then released: neither controller keeps them.
  ASSERT_EQ(env->Set(ODL_ENTRY_CONTROLLER, outer, ODL_TYPE_OBJECT), 0);
  EXPECT_TRUE(Listens(outer, consumer));
  EXPECT_FALSE(Listens(fresh, consumer));
  ODL_ConsumerRelease(consumer);
  ODL_ObjectRelease(producer);
  EXPECT_FALSE(Listens(outer, consumer));
  EXPECT_FALSE(Listens(outer, producer));
  EXPECT_FALSE(Listens(fresh, consumer));
  EXPECT_FALSE(Listens(fresh, producer));
  ODL_ContextRelease(env);
  VURO_Talk(outer, kVURO_MsgStop, nullptr);  // nobody left to hear it
  VURO_Destruct(outer);
}

TEST(OdlEnvironment, OwnedEntriesAreReleasedOnceAndVetoesAreReturned) {
  auto* env = ODL_ContextAddRef(new ODL_TEnvironment());
  VURO_Object* first = VURO_New(VURO_ArrayClass());
  VURO_Object* second = VURO_New(VURO_ArrayClass());
  EXPECT_EQ(env->Set("Entry", first, ODL_TYPE_OBJECT_GIVEN), 0);
  EXPECT_EQ(env->Set("Entry", second, ODL_TYPE_OBJECT_GIVEN), 0);
  EXPECT_EQ(env->Set("Again", second, ODL_TYPE_OBJECT_GIVEN), 0);
  EXPECT_EQ(env->Get("Entry"), second);
  EXPECT_EQ(env->Get("Missing"), nullptr);
  // A listener that vetoes: Set answers its veto, the value stays stored.
  static int heard = 0;
  auto veto = [](void*, VURO_Object*, int32_t event, void* data) -> int32_t {
    if (event == static_cast<int32_t>(ODL_EVENT_ESET) && std::string(static_cast<char*>(data)) == "Lent") {
      ++heard;
      return -7;
    }
    return 0;
  };
  int user = 0;
  EXPECT_EQ(env->AddListener(&user, veto), 0);
  EXPECT_EQ(env->AddListener(&user, veto), 0);  // a second registration is ignored
  int lent = 5;
  EXPECT_EQ(env->Set("Lent", &lent, ODL_TYPE_OBJECT), -7);
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(env->Get("Lent"), &lent);
  env->RemoveListener(&user);
  // Both arrays released once with the environment (the sanitizer sees a leak or a double free).
  ODL_ContextRelease(env);
}

TEST(OdlDuoRegistry, IdsCountFromOneWithBit30AndFailuresUseNoNumber) {
  ODL_TNull* consumer = ODL_NullCreate(nullptr);
  ODL_TDuoRegistry* registry = consumer->Environment()->GetDuoRegistry();
  registry->RegisterFactory("store", NullStoreFactory);
  registry->RegisterFactory("store", FailingFactory);  // the first factory stays
  registry->RegisterFactory("broken", FailingFactory);
  uint32_t id = 99;
  gFactoryCalls = 0;
  struct Step {
    const char* kind;
    uint32_t want;
  } steps[] = {{"store", 0x40000001u}, {"broken", 0}, {"unknown", 0}, {"store", 0x40000002u}, {"store", 0x40000003u}};
  for (const Step& s : steps) {
    ODL_TBase* store = registry->Create(s.kind, consumer->RefCopy(nullptr), nullptr, &id);
    EXPECT_EQ(id, s.want) << s.kind;
    EXPECT_EQ(store != nullptr, s.want != 0);
    ODL_ConsumerRelease(store);
  }
  EXPECT_EQ(gFactoryCalls, 3);
  EXPECT_EQ(consumer->refCount, 1);  // every handed reference was dropped

  // Filed ids are reserved until a producer is set.
  EXPECT_TRUE(registry->IsFiled(0x40000001u));
  EXPECT_EQ(registry->Lookup(0x40000001u), nullptr);
  auto* producer = new EmptyProducer(ODL_ContextAddRef(consumer->Environment()));
  ODL_ObjectAddRef(producer);
  registry->SetFetcher(0x40000001u, producer);
  ODLP_TBase* found = registry->Lookup(0x40000001u);
  EXPECT_EQ(found, producer);
  EXPECT_EQ(producer->refCount, 3);
  ODL_ObjectRelease(found);

  // Ids the registry never made: reported at level 3, nothing changes.
  auto* controller = static_cast<VURO_Object*>(consumer->Environment()->Get(ODL_ENTRY_CONTROLLER));
  MessageLog log(consumer->Environment());
  const int32_t before = log.Count(3);
  registry->Remove(0x12345, controller);
  registry->SetFetcher(0x777, producer, controller);
  EXPECT_EQ(log.Count(3), before + 2);
  EXPECT_TRUE(log.Has("unknown proc ID 0x12345"));
  EXPECT_EQ(producer->refCount, 2);
  registry->Remove(0x40000001u, controller);
  EXPECT_EQ(producer->refCount, 1);
  EXPECT_FALSE(registry->IsFiled(0x40000001u));
  ODL_ObjectRelease(producer);
  ODL_RegistryRelease(registry);
  ODL_ConsumerRelease(consumer);
}
