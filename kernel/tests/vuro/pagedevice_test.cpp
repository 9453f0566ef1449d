// Page devices: the default parameters, checking and merging proposals, vetoes, locks,
// resets, and the pipe that forwards to its consumer.
#include "vuro/pagedevice_baseclass.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Proposes parameter dictionaries to page devices and reads back what the device kept. A proposal
// passes the listeners' check before it is merged, and the outcome is announced afterwards; Listen
// records both steps in gHeard and answers the check with gVeto. Those two are globals shared by
// the tests, so a test has to clear or restore them around its own expectations. Owned destructs
// its object at the end of the scope, in reverse order of declaration.
struct Owned {
  VURO_Object* o;
  explicit Owned(VURO_Object* object) : o(object) {}
  ~Owned() { VURO_Destruct(o); }
};

// Reads an element only once its kind is known to be Double and answers -1 otherwise, so comparing
// with a positive number also proves the element's kind.
double DoubleAt(VURO_Object* a, int32_t i) {
  void* v = nullptr;
  int32_t k = 0;
  VURO_ArGetAt(a, &v, &k, i);
  return k == kVURO_Double ? *static_cast<double*>(v) : -1;
}

TEST(PageDevice, DefaultParameters) {
  Owned p(VURO_New(VURO_PageDeviceClass()));
  ASSERT_NE(p.o, nullptr);
  VURO_Object* d = VURO_PdGetDict(p.o);
  ASSERT_NE(d, nullptr);
  char name[kVURO_TypeBuffer] = {};
  VURO_IsOfType(d, name);
  EXPECT_STREQ(name, "DictTyped");
  void* v = nullptr;
  int32_t k = 0;
  ASSERT_EQ(VURO_DiGetStringKey(d, &v, &k, "PageSize"), 0);
  EXPECT_EQ(DoubleAt(static_cast<VURO_Object*>(v), 1), 842);
  VURO_DiGetStringKey(d, &v, &k, "MaxSeparations");
  EXPECT_EQ(*static_cast<int32_t*>(v), 1);
  VURO_DiGetStringKey(d, &v, &k, "ProcessColorModel");
  EXPECT_STREQ(static_cast<char*>(v), "DeviceCMYK");
  ASSERT_EQ(VURO_DiGetStringKey(d, &v, &k, "ImagingBBox"), 0);
  // The entry counts as Null while its value still points to a full array, whose element 3 holds
  // 842. A reader must therefore go by the kind, not by the pointer.
  EXPECT_EQ(k, kVURO_Null);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(DoubleAt(static_cast<VURO_Object*>(v), 3), 842);
}

int32_t gVeto = 0;
std::vector<int32_t> gHeard;
// For kVURO_MsgPset the data is the result of the proposal, logged right after the message. Only
// the check returns gVeto; other messages get 0.
int32_t Listen(void*, VURO_Object*, int32_t message, void* data) {
  gHeard.push_back(message);
  if (message == kVURO_MsgPset) gHeard.push_back(*static_cast<int32_t*>(data));
  return message == kVURO_MsgPchk ? gVeto : 0;
}

TEST(PageDevice, ProposalsAreCheckedThenMerged) {
  Owned p(VURO_New(VURO_PageDeviceClass()));
  // The address of gHeard identifies this listener, and the same pointer is handed to
  // VURO_RemoveCListener at the end.
  VURO_AddCListener(p.o, &gHeard, Listen);
  Owned proposal(VURO_New(VURO_DictClass()));
  VURO_DiPutIntStringKey(proposal.o, 3, "NumCopies");
  EXPECT_EQ(VURO_PdSetDict(p.o, proposal.o), 0);
  void* v = nullptr;
  int32_t k = 0;
  VURO_DiGetStringKey(VURO_PdGetDict(p.o), &v, &k, "NumCopies");
  EXPECT_EQ(*static_cast<int32_t*>(v), 3);

  Owned text(VURO_New(VURO_DictClass()));
  VURO_DiPutStringKey(text.o, "three", kVURO_String, "NumCopies");
  // NumCopies holds an Integer, so a String under a known key is refused for its kind, whereas an
  // unknown key gives kVURO_NoElement.
  EXPECT_EQ(VURO_PdSetDict(p.o, text.o), kVURO_WrongKind);
  Owned unknown(VURO_New(VURO_DictClass()));
  VURO_DiPutIntStringKey(unknown.o, 1, "NoSuchKey");
  EXPECT_EQ(VURO_PdCheckDict(p.o, unknown.o), kVURO_NoElement);
  EXPECT_EQ(VURO_PdSetDict(p.o, unknown.o), kVURO_NoElement);
  Owned array(VURO_New(VURO_ArrayClass()));
  EXPECT_EQ(VURO_PdSetDict(p.o, array.o), kVURO_WrongKind);

  // An array of Integers fills the kept imaging box and attaches it again.
  Owned box(VURO_New(VURO_DictClass()));
  VURO_Object* values = VURO_New(VURO_ArrayClass());
  // Position -2 appends, so the values land at 0 to 3. After the merge element 2 reads as the
  // Double 30, which shows that the Integers were converted on the way into the kept box.
  for (int32_t i : {10, 20, 30, 40}) VURO_ArPutIntAt(values, i, -2);
  VURO_DiPutStringKey(box.o, values, kVURO_ObjectCopy, "ImagingBBox");
  EXPECT_EQ(VURO_PdSetDict(p.o, box.o), 0);
  ASSERT_EQ(VURO_DiGetStringKey(VURO_PdGetDict(p.o), &v, &k, "ImagingBBox"), 0);
  EXPECT_EQ(k, kVURO_ObjectCopy);
  EXPECT_EQ(DoubleAt(static_cast<VURO_Object*>(v), 2), 30);

  // A veto keeps the dictionary and is still announced.
  gVeto = 1;
  gHeard.clear();
  Owned five(VURO_New(VURO_DictClass()));
  VURO_DiPutIntStringKey(five.o, 5, "NumCopies");
  // The listener's veto value itself comes back as the result, here 1, and NumCopies stays at the
  // 3 merged earlier.
  EXPECT_EQ(VURO_PdSetDict(p.o, five.o), 1);
  EXPECT_EQ(gHeard, (std::vector<int32_t>{kVURO_MsgPchk, kVURO_MsgPset, 1}));
  gVeto = 0;
  VURO_DiGetStringKey(VURO_PdGetDict(p.o), &v, &k, "NumCopies");
  EXPECT_EQ(*static_cast<int32_t*>(v), 3);

  // Lock reaches the nested typed arrays.
  EXPECT_EQ(VURO_PdLock(p.o, 1), 0);
  VURO_DiGetStringKey(VURO_PdGetDict(p.o), &v, &k, "PageSize");
  EXPECT_EQ(reinterpret_cast<VURO_ArrayTyped*>(v)->typed.lock, 1);
  VURO_RemoveCListener(p.o, &gHeard);
}

TEST(PageDevice, ResetInitAndThePipe) {
  Owned p(VURO_New(VURO_PageDeviceClass()));
  EXPECT_EQ(VURO_PdResetDict(p.o), 0);
  EXPECT_EQ(reinterpret_cast<VURO_Array*>(VURO_PdGetDict(p.o))->size, 0);
  // Initialising after a reset does not bring the default parameters back: the dictionary stays
  // empty.
  VURO_PdInitDict(p.o);
  EXPECT_EQ(reinterpret_cast<VURO_Array*>(VURO_PdGetDict(p.o))->size, 0);
  Owned b(VURO_New(VURO_BroadcasterClass()));
  VURO_PdSetController(p.o, b.o);
  // A broadcaster is not accepted as a controller, so the field remains null.
  EXPECT_EQ(reinterpret_cast<VURO_PageDevice*>(p.o)->controller, nullptr);
  EXPECT_EQ(VURO_PdOption(p.o, "X", nullptr, kVURO_Null), kVURO_NotServed);

  Owned consumer(VURO_New(VURO_PageDeviceClass()));
  // Declared after the consumer so that the pipe is destructed first, while the device it forwards
  // to still exists.
  Owned pipe(VURO_New(VURO_PageDevicePipeClass()));
  ASSERT_NE(pipe.o, nullptr);
  EXPECT_EQ(VURO_CompileVersion(pipe.o, nullptr), 0x04070100u);
  Owned empty(VURO_New(VURO_DictClass()));
  // Without a consumer the pipe has nowhere to send the proposal. Once connected, it answers the
  // consumer's own dictionary, the same pointer and not a copy.
  EXPECT_EQ(VURO_PdSetDict(pipe.o, empty.o), kVURO_NotServed);
  EXPECT_EQ(VURO_PdOption(pipe.o, "consumer", consumer.o, kVURO_Object), 0);
  EXPECT_EQ(VURO_PdGetDict(pipe.o), VURO_PdGetDict(consumer.o));
  gHeard.clear();
  VURO_AddCListener(pipe.o, &gHeard, Listen);  // lands on the consumer
  VURO_PdInitDict(pipe.o);
  EXPECT_EQ(gHeard, std::vector<int32_t>{kVURO_MsgPini});
  // Removed from the consumer directly, because that is where the registration through the pipe
  // ended up.
  VURO_RemoveCListener(consumer.o, &gHeard);
}

}  // namespace
