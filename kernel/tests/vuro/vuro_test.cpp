// The object framework: class answers and versions, option tables, broadcasters, the base
// controller, streams over files, arrays and dictionaries with their stream form.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel_test_util.h"
#include "vuro/array_baseclass.h"
#include "vuro/control_baseclass.h"
#include "vuro/stream_baseclass.h"

namespace {

struct ObjectDeleter {
  // unique_ptr skips its deleter for null, so an Owned may also hold the result of a refused
  // creation.
  void operator()(VURO_Object* o) const { VURO_Destruct(o); }
};
using Owned = std::unique_ptr<VURO_Object, ObjectDeleter>;

std::string TypeName(VURO_Object* o) {
  // The zeroed buffer gives an empty string if the call writes nothing.
  char buffer[kVURO_TypeBuffer] = {};
  VURO_IsOfType(o, buffer);
  return buffer;
}

TEST(VuroClasses, VersionsAndTypesAnswerForEachClassOfTheChain) {
  Owned control(VURO_New(VURO_ControlClass()));
  ASSERT_TRUE(control);
  // A null name asks for the object's own class, a name for that class in its chain; a class
  // outside the chain answers 0, as "Stream" does for a controller.
  EXPECT_EQ(VURO_CompileVersion(control.get(), nullptr), 0x03050201u);
  EXPECT_EQ(VURO_CompileVersion(control.get(), "Control"), 0x03050201u);
  EXPECT_EQ(VURO_CompileVersion(control.get(), "Broadcaster"), 0x02030102u);
  EXPECT_EQ(VURO_CompileVersion(control.get(), "DOVUDI"), 0x00000203u);
  EXPECT_EQ(VURO_CompileVersion(control.get(), "Stream"), 0u);
  EXPECT_EQ(TypeName(control.get()), "Control");
  EXPECT_TRUE(VURO_IsA(control.get(), "Broadcaster"));

  Owned dict(VURO_New(VURO_DictClass()));
  EXPECT_EQ(TypeName(dict.get()), "Dict");
  // A dictionary is an array too, which is why the array calls are used on dictionaries further
  // down.
  EXPECT_TRUE(VURO_IsA(dict.get(), "Array"));
  EXPECT_FALSE(VURO_IsA(dict.get(), "Stream"));
  EXPECT_EQ(VURO_CompileVersion(dict.get(), nullptr), 0x03030100u);

  EXPECT_EQ(VURO_FindClass("Dict"), VURO_DictClass());
  EXPECT_EQ(VURO_FindClass("Control"), VURO_ControlClass());
  EXPECT_EQ(VURO_FindClass("dict"), nullptr);  // case counts
  // The abstract stream cannot be made; its concrete class can.
  EXPECT_EQ(VURO_New(VURO_StreamClass()), nullptr);
  // This also shows that a class derived from the abstract stream still answers to the name
  // "Stream".
  Owned file(VURO_New(VURO_StreamCLibClass()));
  EXPECT_EQ(TypeName(file.get()), "StreamCLib");
  EXPECT_TRUE(VURO_IsA(file.get(), "Stream"));
}

TEST(VuroClasses, HasMethodFindsPublicNamesWithoutRegardToCase) {
  Owned b(VURO_New(VURO_BroadcasterClass()));
  // The answer is the function in the object's own slot table, so it can be compared with the slot
  // directly.
  EXPECT_EQ(VURO_HasMethod(b.get(), "talk"), b->ops[kVURO_Talk]);
  EXPECT_EQ(VURO_HasMethod(b.get(), "+Talk"), b->ops[kVURO_Talk]);  // one leading sign skipped
  EXPECT_EQ(VURO_HasMethod(b.get(), "AddCListener"), nullptr);      // not public
  EXPECT_EQ(VURO_HasMethod(b.get(), "destruct"), b->ops[kVURO_Destruct]);
  // Method names must match in full; unlike option names they have no abbreviations.
  EXPECT_EQ(VURO_HasMethod(b.get(), "Tal"), nullptr);
  Owned s(VURO_New(VURO_StreamCLibClass()));
  EXPECT_EQ(VURO_HasMethod(s.get(), "READLONG"), s->ops[kVURO_StReadLong]);
  EXPECT_EQ(VURO_HasMethod(s.get(), "GetBuffer"), nullptr);
}

// Target record for the option table below, which reaches the fields through offsetof. Nothing
// here frees held, so a test that fills it must set it back to Null before the record goes.
struct Fields {
  int32_t count;
  double ratio;
  // Room for 20 characters and the closing NUL, matching the length 21 and the limit 20 in the
  // NAME entry.
  char name[21];
  VURO_Object* held;
  int32_t flag;
  unsigned char bytes[4];
};

// Each entry gives the name, the kind, the field's offset and its length; the last number is the
// upper bound. COUNT and FREE write the same field but differ in that bound: 256 refuses 300,
// while 0 leaves the value unchecked. The "*" marks the shortest abbreviation, and the entry with
// a null name ends the table.
const VURO_Option kOptions[] = {
    {"COUNT", kVURO_Integer, 0, offsetof(Fields, count), 4, 0, 0, 256},
    {"FREE", kVURO_Integer, 0, offsetof(Fields, count), 4, 0, 0, 0},
    {"RATIO", kVURO_Double, 0, offsetof(Fields, ratio), 8, 0, 0, 1},
    {"NAME", kVURO_StringCopy, 0, offsetof(Fields, name), 21, 0, 0, 20},
    {"HELD", kVURO_ObjectCopy, 0, offsetof(Fields, held), 8, 0, 0, 0},
    {"CAN*ONICAL", kVURO_Boolean, 0, offsetof(Fields, flag), 4, 0, 0, 0},
    {"BYTES", kVURO_PtrCopy, 0, offsetof(Fields, bytes), 4, 0, 0, 0},
    {nullptr, 0, 0, 0, 0, 0, 0, 0},
};

TEST(VuroOptions, SetTypedFieldChecksKindsBoundsAndLengths) {
  Fields f{};
  const int32_t big = 300;
  // The results checked here are 0 for a stored value, 1 for an unknown name, 2 for a truncated
  // text, 3 for a value out of bounds and 4 for a kind that does not fit. A value out of bounds
  // leaves the field as it was.
  EXPECT_EQ(VURO_SetTypedField("t", kOptions, &f, "COUNT", &big, kVURO_Integer), 3);
  EXPECT_EQ(f.count, 0);
  EXPECT_EQ(VURO_SetTypedField("t", kOptions, &f, "free", &big, kVURO_Integer), 0);
  EXPECT_EQ(f.count, 300);
  EXPECT_EQ(VURO_SetTypedField("t", kOptions, &f, "COUNT", nullptr, kVURO_Null), 4);
  EXPECT_EQ(VURO_SetTypedField("t", kOptions, &f, "NOPE", &big, kVURO_Integer), 1);
  const int32_t one = 1;
  // The integer is converted to a double, and 1 is accepted although it equals the upper bound.
  EXPECT_EQ(VURO_SetTypedField("t", kOptions, &f, "RATIO", &one, kVURO_Integer), 0);
  EXPECT_EQ(f.ratio, 1.0);
  EXPECT_EQ(VURO_SetTypedField("t", kOptions, &f, "RATIO", "x", kVURO_String), 4);

  // Truncation still stores: of 25 letters the first 20 are kept, and the result 2 reports the
  // loss.
  EXPECT_EQ(VURO_SetTypedField("t", kOptions, &f, "NAME", "abcdefghijklmnopqrstuvwxy", kVURO_StringCopy), 2);
  EXPECT_STREQ(f.name, "abcdefghijklmnopqrst");

  // Abbreviations stop no shorter than the "*".
  for (const char* name : {"CAN", "cano", "CANONICAL"})
    EXPECT_EQ(VURO_SetTypedField("t", kOptions, &f, name, &big, kVURO_Integer), 0) << name;
  // A Boolean option stores 1 for any of these nonzero values, not the 300 it was given.
  EXPECT_EQ(f.flag, 1);
  EXPECT_EQ(VURO_SetTypedField("t", kOptions, &f, "CA", &big, kVURO_Integer), 1);
  EXPECT_EQ(VURO_SetTypedField("t", kOptions, &f, "CANONICALX", &big, kVURO_Integer), 1);

  // An Object given to an ObjectCopy option is copied; Null destroys the held copy.
  Owned array(VURO_New(VURO_ArrayClass()));
  // One element gives the comparison of copy and original something to compare.
  VURO_ArPutIntAt(array.get(), 5, -2);
  // The caller keeps its own array; the field receives a separate object with equal content.
  EXPECT_EQ(VURO_SetTypedField("t", kOptions, &f, "HELD", array.get(), kVURO_Object), 0);
  ASSERT_NE(f.held, nullptr);
  EXPECT_NE(f.held, array.get());
  EXPECT_TRUE(VURO_IsEqual(f.held, array.get()));
  EXPECT_EQ(VURO_SetTypedField("t", kOptions, &f, "HELD", nullptr, kVURO_Null), 0);
  EXPECT_EQ(f.held, nullptr);  // ASan reports the copy if it was not destroyed

  // A PtrCopy option copies its field length from the value; Null has nothing to copy from and
  // is refused, leaving the field.
  const unsigned char four[4] = {1, 2, 3, 4};
  EXPECT_EQ(VURO_SetTypedField("t", kOptions, &f, "BYTES", four, kVURO_PtrCopy), 0);
  EXPECT_EQ(f.bytes[3], 4);
  EXPECT_EQ(VURO_SetTypedField("t", kOptions, &f, "BYTES", nullptr, kVURO_Null), 4);
  EXPECT_EQ(f.bytes[0], 1);
}

// The keyword matcher under its names: case, one skipped leading character, a word ending at
// the first other character, abbreviations no shorter than the "*", null for no match.
TEST(VuroOptions, KeywordMatchFindsTheEntryByNameOrAbbreviation) {
  using Lookup = const void* (*)(const char*, const void*, size_t);
  // All three functions must give the same answers. They take the table as an untyped pointer, so
  // the size of an entry is passed as the step from one entry to the next.
  for (Lookup lookup : {keyword_match, opt_lookup, VURO_OptLookup}) {
    // Looks the expected entry up by its full text, so the test does not depend on its place in
    // the table.
    const auto* canonical = &kOptions[0];
    while (std::strcmp(canonical->name, "CAN*ONICAL") != 0) ++canonical;
    // In "Canonical=1" the word ends at the "=", and in "cano nical" at the blank, which leaves
    // "cano", long enough for "CAN*ONICAL".
    for (const char* name : {"CAN", "canon", "/CANONICAL", "Canonical=1", "cano nical"})
      EXPECT_EQ(lookup(name, kOptions, sizeof kOptions[0]), canonical) << name;
    // One leading character is skipped and no more: in "//CAN" the second slash ends the word
    // before it has begun.
    for (const char* name : {"CA", "CANONICALX", "//CAN", "", "NOPE"})
      EXPECT_EQ(lookup(name, kOptions, sizeof kOptions[0]), nullptr) << name;
    EXPECT_EQ(lookup(nullptr, kOptions, sizeof kOptions[0]), nullptr);
    EXPECT_EQ(lookup("CAN", nullptr, sizeof kOptions[0]), nullptr);
  }
}

TEST(VuroCreateByName, LoadsNothingUnlessGivenAFullPathInTheOwnFolder) {
  // The first argument names an environment variable that holds the path of the module; unset,
  // there is nothing to load.
  unsetenv("QX_TEST_CLASS_VAR");
  EXPECT_EQ(VURO_CreateByName("QX_TEST_CLASS_VAR", "Control", 0x030502, 1), nullptr);
  // A bare module name would be searched along the loader's path: refused.
  setenv("QX_TEST_CLASS_VAR", "libc.so.6", 1);
  EXPECT_EQ(VURO_CreateByName("QX_TEST_CLASS_VAR", "Control", 0x030502, 1), nullptr);
  // A full path outside the folder of the program is refused too.
  setenv("QX_TEST_CLASS_VAR", "/lib/x86_64-linux-gnu/libc.so.6", 1);
  EXPECT_EQ(VURO_CreateByName("QX_TEST_CLASS_VAR", "Control", 0x030502, 1), nullptr);
  unsetenv("QX_TEST_CLASS_VAR");
  // Names beyond 127 characters with their suffix are refused.
  EXPECT_EQ(VURO_CreateByName(std::string(125, 'A').c_str(), "Control", 0x030502, 1), nullptr);
  // Without a configured module the global controller is a plain "Control".
  unsetenv("DOVUDI_GBL_CONTROLLER");
  // The test does not destroy this object: later calls answer the same pointer, and other tests
  // use it as well.
  VURO_Object* global = VURO_GlobalControl();
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(TypeName(global), "Control");
  EXPECT_EQ(VURO_GlobalControl(), global);
}

TEST(VuroCreateByName, LoadsAControllerModuleFromTheProgramsFolder) {
  // The test needs this module built next to the test program, because other folders are refused.
  const std::string module = ProgramFolder() + "/test_controllerclass.so";
  setenv("QX_TEST_CLASS_VAR", module.c_str(), 1);
  // The version and level asked for line up with 0x03050201, the number a Control answers:
  // 0x030502 is its upper three bytes and 1 its low byte. Asking for level 2 below therefore
  // fails.
  VURO_Object* c = VURO_CreateByName("QX_TEST_CLASS_VAR", "Control", 0x030502, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(TypeName(c), "Control");
  VURO_Destruct(c);
  // A higher level than the module's class answers is refused.
  EXPECT_EQ(VURO_CreateByName("QX_TEST_CLASS_VAR", "Control", 0x030502, 2), nullptr);
  // The same module copied to another folder is not loaded.
  const std::string copy = "/tmp/test_controllerclass_copy.so";
  // The copy has to exist, so that the refusal below comes from its folder and not from a missing
  // file.
  ASSERT_EQ(std::system(("cp " + module + " " + copy).c_str()), 0);
  setenv("QX_TEST_CLASS_VAR", copy.c_str(), 1);
  EXPECT_EQ(VURO_CreateByName("QX_TEST_CLASS_VAR", "Control", 0x030502, 1), nullptr);
  unlink(copy.c_str());
  unsetenv("QX_TEST_CLASS_VAR");
}

TEST(VuroGlobalObject, InstalledObjectsAnswerOnlyForTheirClassAndVersion) {
  // With nothing installed and no module configured the lookup answers null, which is the starting
  // point for the checks below.
  unsetenv("QX_TEST_GLOBAL");
  EXPECT_EQ(VURO_GetGlobalObject("QX_TEST_GLOBAL", "Control", 0x030502, 1), nullptr);
  VURO_Object* c = VURO_New(VURO_ControlClass());
  ASSERT_NE(c, nullptr);
  // Installing answers the object that was there before, here none.
  EXPECT_EQ(VURO_SetGlobalObject("QX_TEST_GLOBAL", c), nullptr);
  EXPECT_EQ(VURO_GetGlobalObject("QX_TEST_GLOBAL", "Control", 0x030502, 1), c);
  // The installed object stays in place when the class or version does not fit; the lookup answers
  // null instead of handing out a wrong one. A Control of 3.5.2 does not satisfy a request for
  // 4.0.0.
  EXPECT_EQ(VURO_GetGlobalObject("QX_TEST_GLOBAL", "Stream", 0x030502, 1), nullptr);
  EXPECT_EQ(VURO_GetGlobalObject("QX_TEST_GLOBAL", "Control", 0x040000, 1), nullptr);
  EXPECT_EQ(VURO_GetGlobalObject(nullptr, "Control", 0x030502, 1), nullptr);
  // Removing answers the object removed; the caller still owns it.
  EXPECT_EQ(VURO_SetGlobalObject("QX_TEST_GLOBAL", nullptr), c);
  EXPECT_EQ(VURO_GetGlobalObject("QX_TEST_GLOBAL", "Control", 0x030502, 1), nullptr);
  // Destroyed after its removal, so that the global entry never points to a dead object.
  VURO_Destruct(c);
  // The controller the kernel hands out is the installed global one.
  unsetenv("DOVUDI_GBL_CONTROLLER");
  EXPECT_EQ(VURO_GetGlobalObject("DOVUDI_GBL_CONTROLLER", "Control", 0x030502, 1), VURO_GlobalControl());
}

TEST(VuroGlobalObject, WithNoneInstalledTheConfiguredModuleIsMadeOnce) {
  const std::string module = ProgramFolder() + "/test_controllerclass.so";
  setenv("QX_TEST_GLOBAL_MODULE", module.c_str(), 1);
  VURO_Object* made = VURO_GetGlobalObject("QX_TEST_GLOBAL_MODULE", "Control", 0x030502, 1);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(TypeName(made), "Control");
  // The second lookup answers the same pointer: the object made by the first one was installed
  // under the name and not made again.
  EXPECT_EQ(VURO_GetGlobalObject("QX_TEST_GLOBAL_MODULE", "Control", 0x030502, 1), made);
  unsetenv("QX_TEST_GLOBAL_MODULE");
  // The entry outlives the environment variable. Taking it out answers the made object, which the
  // test must then destroy.
  EXPECT_EQ(VURO_SetGlobalObject("QX_TEST_GLOBAL_MODULE", nullptr), made);
  VURO_Destruct(made);
}

// Context of the Listen callback: it collects the messages heard, in order, and holds the answer
// the listener is to give.
struct Heard {
  std::vector<std::string> order;
  int32_t answer = 0;
};
int32_t Listen(void* context, VURO_Object*, int32_t message, void*) {
  auto* heard = static_cast<Heard*>(context);
  // A message is four characters packed into one integer, the first in the highest byte:
  // 0x53544F50 becomes "STOP". The closing 0 makes it a C string.
  char text[5] = {static_cast<char>(message >> 24), static_cast<char>(message >> 16), static_cast<char>(message >> 8),
                  static_cast<char>(message), 0};
  heard->order.push_back(text);
  return heard->answer;
}
// Its answer 99 would show up in the result of Talk if this function had replaced the one
// registered first for the same context.
int32_t ListenOther(void*, VURO_Object*, int32_t, void*) { return 99; }

TEST(VuroBroadcaster, NewestListenerHearsFirstAndTheFirstReportWins) {
  Owned b(VURO_New(VURO_BroadcasterClass()));
  // The address of each record identifies its listener, for adding as for removing, so both must
  // stay in place while they are registered.
  Heard a, c;
  a.answer = 5;
  ASSERT_EQ(VURO_AddCListener(b.get(), &a, Listen), 0);
  ASSERT_EQ(VURO_AddCListener(b.get(), &c, Listen), 0);
  EXPECT_EQ(VURO_AddCListener(b.get(), &c, ListenOther), 0);  // same context: first kept
  // The newer listener c is called first but answers 0, which is no report, so the 5 of a becomes
  // the result.
  EXPECT_EQ(VURO_Talk(b.get(), kVURO_MsgStop, nullptr), 5);
  c.answer = 7;
  // Now c reports 7 before a reports 5. The first report is the result, yet a is called all the
  // same.
  EXPECT_EQ(VURO_Talk(b.get(), kVURO_MsgQuit, nullptr), 7);
  EXPECT_EQ(a.order, (std::vector<std::string>{"STOP", "QUIT"}));  // still called
  EXPECT_EQ(c.order.size(), 2u);
  VURO_RemoveCListener(b.get(), &c);
  // After the removal of c its record no longer grows, and the result is again the 5 of a.
  EXPECT_EQ(VURO_Talk(b.get(), kVURO_MsgKill, nullptr), 5);
  EXPECT_EQ(c.order.size(), 2u);

  // Object listeners need "Listen": a plain array has none; an object of the wrong root
  // version is refused.
  Owned array(VURO_New(VURO_ArrayClass()));
  EXPECT_EQ(VURO_AddListener(b.get(), array.get()), kVURO_NoListen);
  // A class made directly from the root, with the root's own object size and slot count. Its one
  // change is the version answer, 0x00000102 where the shipped classes answer 0x00000203 for the
  // root.
  VURO_Class* foreign = VURO_NewClass(VURO_RootClass(), sizeof(VURO_Object), kVURO_RootSlots * sizeof(VURO_Op));
  VURO_SetSlot(
      foreign, kVURO_CompileVersion, +[](VURO_Object*, const char*) -> uint32_t { return 0x00000102; });
  Owned stranger(VURO_New(foreign));
  EXPECT_EQ(VURO_AddListener(b.get(), stranger.get()), kVURO_BadVersion);
}

// Runs fn with the standard output captured.
std::string Captured(const std::function<void()>& fn) {
  // GoogleTest allows one capture of the standard output at a time, so fn must not call Captured
  // itself.
  testing::internal::CaptureStdout();
  fn();
  // Text still held in the stdio buffer has to be written out before the captured output is read.
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(VuroControl, MessagesAreWrittenCountedAndStopOrQuit) {
  Owned c(VURO_New(VURO_ControlClass()));
  Heard heard;
  VURO_AddCListener(c.get(), &heard, Listen);
  // Starts at 1 so that the 0 expected below must come from the call.
  int32_t result = 1;
  std::string out =
      Captured([&] { result = VURO_CtlErrorHand(c.get(), "m", "f", 1, 3, "CODE", "value %d of %s", 7, "x"); });
  EXPECT_EQ(out, "CONTROL Error -CODE- value 7 of x\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(VURO_CtlGetCount(c.get(), 3), 1);
  // Level 4 sends STOP and gives -1; the listener itself answers 0, so the -1 is not its answer.
  // Level 5 sends STOP and then QUIT.
  Captured([&] { result = VURO_CtlErrorHand(c.get(), "m", "f", 1, 4, "C4", "x"); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(heard.order, (std::vector<std::string>{"STOP"}));
  Captured([&] { result = VURO_CtlErrorHand(c.get(), "m", "f", 1, 5, "C5", "x"); });
  EXPECT_EQ(heard.order, (std::vector<std::string>{"STOP", "STOP", "QUIT"}));

  // An unsupported specifier ends the text and counts as level 5.
  out = Captured([&] { VURO_CtlErrorHand(c.get(), "m", "f", 1, 1, "W", "a %5d b", 3); });
  // The line keeps the name of its own level, Info, and the text before the "%"; " b" is lost.
  EXPECT_EQ(out, "CONTROL Info -W- a *** UNSUPPORTED FORMAT SPECIFIER ***\n");
  // The two are the C5 message and this one. Level 1 gets no count for it.
  EXPECT_EQ(VURO_CtlGetCount(c.get(), 5), 2);
  EXPECT_EQ(VURO_CtlGetCount(c.get(), 1), 0);

  // A level outside 1 to 5: written by number, two warnings from the counters.
  out = Captured([&] { VURO_CtlErrorHand(c.get(), "m", "f", 1, 7, "L7", "x"); });
  EXPECT_EQ(out,
            "CONTROL 7 -L7- x\nCONTROL Warn -ILLLEVEL- Illegal controller level (7)\n"
            "CONTROL Warn -ILLLEVEL- Illegal controller level (7)\n");

  // Levels -1 switch broadcasting off; 9 is taken as 4 and 5.
  const int32_t off = -1, nine = 9;
  VURO_CtlOption(c.get(), "STOPLEVEL", &off, kVURO_Integer);
  VURO_CtlOption(c.get(), "QUITLEVEL", &off, kVURO_Integer);
  // Emptied so that the comparisons below see the new messages alone.
  heard.order.clear();
  Captured([&] { result = VURO_CtlErrorHand(c.get(), "m", "f", 1, 5, "C", "x"); });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(heard.order.empty());
  VURO_CtlOption(c.get(), "STOPLEVEL", &nine, kVURO_Integer);
  VURO_CtlOption(c.get(), "QUITLEVEL", &nine, kVURO_Integer);
  // Level 4 separates the two settings: with the stop level taken as 4 and the quit level as 5, it
  // sends STOP but no QUIT.
  Captured([&] { VURO_CtlErrorHand(c.get(), "m", "f", 1, 4, "C", "x"); });
  EXPECT_EQ(heard.order, (std::vector<std::string>{"STOP"}));

  // Silent: nothing written, still counted.
  const int32_t one = 1;
  VURO_CtlOption(c.get(), "SILENT", &one, kVURO_Integer);
  out = Captured([&] { VURO_CtlErrorHand(c.get(), "m", "f", 1, 2, "S", "x"); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(VURO_CtlGetCount(c.get(), 2), 3);  // with the two ILLLEVEL warnings
}

TEST(VuroControl, PromptOptionKeepsOneTrailingBlankAndReportsTruncation) {
  Owned c(VURO_New(VURO_ControlClass()));
  // The controller's fields are read directly, to compare the stored prompt without printing a
  // message.
  auto* fields = reinterpret_cast<VURO_Control*>(c.get());
  EXPECT_STREQ(fields->prompt, "CONTROL ");
  VURO_CtlOption(c.get(), "PROMPT", "JOB   ", kVURO_StringCopy);
  // Three trailing blanks are cut to one.
  EXPECT_STREQ(fields->prompt, "JOB ");
  VURO_CtlOption(c.get(), "prompt", "low  ", kVURO_StringCopy);
  EXPECT_STREQ(fields->prompt, "low  ");  // the blank rule needs the exact name
  VURO_CtlOption(c.get(), "PROMPT", "   ", kVURO_StringCopy);
  // A prompt of nothing but blanks becomes empty and does not keep a blank.
  EXPECT_STREQ(fields->prompt, "");
  std::string out = Captured([&] { VURO_CtlOption(c.get(), "PROMPT", "abcdefghijklmnopqrstuvwxy", kVURO_StringCopy); });
  EXPECT_STREQ(fields->prompt, "abcdefghijklmnopqrst");
  // The type 4 in the text is the number of kVURO_StringCopy, the kind of the value given. The
  // first 20 of the 25 letters are stored in spite of the report.
  EXPECT_NE(out.find("-BADOPTTRUNC- Option 'PROMPT' (type 4) got its value truncated."), std::string::npos);
  const int32_t bad = 3;
  // The last two reports are for a value out of bounds and for a kind that does not fit. These are
  // the cases VURO_SetTypedField answers with 3 and 4.
  out = Captured([&] { VURO_CtlOption(c.get(), "PROGRESSMODE", &bad, kVURO_Integer); });
  EXPECT_NE(out.find("-BADOPTOOB-"), std::string::npos);
  out = Captured([&] { VURO_CtlOption(c.get(), "SILENT", "x", kVURO_String); });
  EXPECT_NE(out.find("-BADOPTMSM-"), std::string::npos);
}

// Drops the time stamps of progress lines ("HH:MM:SS ").
std::string WithoutStamps(std::string text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // The last line may lack a line end; it then reaches to the end of the text.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // A stamp is recognised by its two colons and takes nine characters with its blank: "12:34:56
    // CONTROL" becomes "CONTROL". Checking the size first keeps the indexes inside short lines.
    if (line.size() > 9 && line[2] == ':' && line[5] == ':') line = line.substr(9);
    // The line end is put back if there was one, so an unfinished last line stays unfinished.
    out += line + (end < text.size() ? "\n" : "");
    at = end + 1;
  }
  return out;
}

TEST(VuroControl, ProgressLinesDotsAndNesting) {
  Owned c(VURO_New(VURO_ControlClass()));
  std::string out = Captured([&] {
    // The first update to 0.3 leaves no line in the expected text, while the one to 0.6 does.
    // Ending the level writes the line for 100 percent before the END line.
    VURO_CtlProgressInit(c.get(), "load");
    VURO_CtlProgressUpdate(c.get(), 1, 0.3);
    VURO_CtlProgressUpdate(c.get(), 1, 0.6);
    VURO_CtlProgressEnd(c.get(), 1);
  });
  EXPECT_EQ(WithoutStamps(out),
            "CONTROL PROGRESS INIT: 1 (load)\nCONTROL PROGRESS: 1    0.60%\n"
            "CONTROL PROGRESS: 1  100.00%\nCONTROL PROGRESS END: 1\n");

  // The outward update of a nested level is refused by the depth rule in the base class.
  auto* fields = reinterpret_cast<VURO_Control*>(c.get());
  Captured([&] {
    VURO_CtlProgressInit(c.get(), nullptr);
    // Gives the work nested below level 1 a share of 50 percent. Carried outward, 40 percent of
    // that share would move level 1 to 20, but its current value stays 0.
    VURO_CtlProgressNextUpdate(c.get(), 1, 50);
    VURO_CtlProgressInit(c.get(), nullptr);
    VURO_CtlProgressUpdate(c.get(), 2, 40);
  });
  EXPECT_EQ(fields->levels[1].current, 0);
  EXPECT_EQ(fields->levels[1].start, 0);
  EXPECT_EQ(fields->levels[1].width, 50);

  Owned dots(VURO_New(VURO_ControlClass()));
  const int32_t one = 1;
  VURO_CtlOption(dots.get(), "PROGRESSMODE", &one, kVURO_Integer);
  out = Captured([&] {
    // In this mode the updates to 7 and 10 together give four dots and the mark "10%". There are
    // no time stamps to drop, so the text is compared as it is.
    VURO_CtlProgressInit(dots.get(), nullptr);
    VURO_CtlProgressUpdate(dots.get(), 1, 7);
    VURO_CtlProgressUpdate(dots.get(), 1, 10);
  });
  EXPECT_EQ(out, "\n------ CONTROL  --- Start ------\n....10%");

  // The 21st level and section are refused.
  const int32_t silent = 1;
  Owned deep(VURO_New(VURO_ControlClass()));
  // Silent, because the two refusals below would otherwise write their messages into the test
  // output.
  VURO_CtlOption(deep.get(), "SILENT", &silent, kVURO_Integer);
  for (int i = 1; i <= 20; ++i) {
    // Working and progress levels share one limit of 20: twenty working levels leave no room for a
    // progress level. Sections are counted separately, so both calls answer i.
    EXPECT_EQ(VURO_CtlWorkingInit(deep.get(), nullptr), i);
    EXPECT_EQ(VURO_CtlSectionBegin(deep.get(), nullptr), i);
  }
  EXPECT_EQ(VURO_CtlProgressInit(deep.get(), nullptr), 0);
  EXPECT_EQ(VURO_CtlSectionBegin(deep.get(), nullptr), 0);
  // Each of the two refusals counts as one message of level 3, even though the controller is
  // silent.
  EXPECT_EQ(VURO_CtlGetCount(deep.get(), 3), 2);
}

// A temporary file removed at the end of the test.
struct TempFile {
  std::string path;
  TempFile() {
    char name[] = "/tmp/vuro_stream_XXXXXX";
    // mkstemp creates the file and replaces the X characters in name with its final name. The
    // descriptor is closed at once because the streams open the file by its path.
    const int fd = mkstemp(name);
    close(fd);
    path = name;
  }
  // A file already gone does no harm here, as the result is ignored.
  ~TempFile() { unlink(path.c_str()); }
};

TEST(VuroStreams, FileStreamWordsEndOfDataAndTell) {
  TempFile file;
  Owned s(VURO_New(VURO_StreamCLibClass()));
  ASSERT_EQ(VURO_StSetName(s.get(), file.path.c_str()), 0);
  ASSERT_EQ(VURO_StOpenWrite(s.get()), 0);
  // The name cannot be changed while the stream is open.
  EXPECT_EQ(VURO_StSetName(s.get(), "/tmp/other"), kVURO_StInvalid);
  // A word goes out with its high byte first, as 12 34; with byte swapping on, the next one goes
  // out as 34 12. With the twelve bytes that follow, the file holds 2 + 2 + 12 = 16 bytes.
  VURO_StWriteWord(s.get(), 0x1234);
  VURO_StSetByteSwapping(s.get(), 1);
  VURO_StWriteWord(s.get(), 0x1234);
  VURO_StSetByteSwapping(s.get(), 0);
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  VURO_StWrite(s.get(), bytes, 12);
  ASSERT_EQ(VURO_StClose(s.get()), 0);

  ASSERT_EQ(VURO_StOpenRead(s.get()), 0);
  EXPECT_EQ(VURO_StBytesAvailable(s.get()), 16);
  EXPECT_EQ(VURO_StReadByte(s.get()), 0x12);
  EXPECT_EQ(VURO_StReadByte(s.get()), 0x34);
  EXPECT_EQ(VURO_StReadByte(s.get()), 0x34);
  EXPECT_EQ(VURO_StReadByte(s.get()), 0x12);
  EXPECT_EQ(VURO_StReadLong(s.get()), 0x01020304);
  VURO_StSetByteSwapping(s.get(), 1);
  // Swapping works on reading too: the bytes 5, 6, 7, 8 are taken with the lowest first.
  EXPECT_EQ(VURO_StReadLong(s.get()), 0x08070605);
  // Two words and two longs have been read, 2 + 2 + 4 + 4 = 12, so four bytes are left for the
  // read of ten.
  EXPECT_EQ(VURO_StTell(s.get()), 12);
  uint8_t rest[10] = {};
  // A read that gets some of its bytes answers their number; the end is reported by the next read,
  // which gets none.
  EXPECT_EQ(VURO_StRead(s.get(), rest, 10), 4);
  EXPECT_EQ(VURO_StRead(s.get(), rest, 10), kVURO_StEnd);
  EXPECT_EQ(VURO_StState(s.get()), kVURO_StEnd);
  // Seeking back makes the stream readable again after it has reported the end.
  EXPECT_EQ(VURO_StSeek(s.get(), 0, 0), 0);
  EXPECT_EQ(VURO_StReadByte(s.get()), 0x12);
  EXPECT_EQ(VURO_StSeek(s.get(), 0, 7), kVURO_StBadSeek);
  VURO_StClose(s.get());

  // Update mode on a missing file creates it.
  TempFile other;
  // TempFile creates its file, so it is removed here to make it missing; its destructor still
  // cleans up what the stream creates.
  unlink(other.path.c_str());
  Owned u(VURO_New(VURO_StreamCLibClass()));
  VURO_StSetName(u.get(), other.path.c_str());
  EXPECT_EQ(VURO_StOpenUpdate(u.get()), 0);
  EXPECT_EQ(VURO_StWriteLong(u.get(), 42), 0);
  EXPECT_EQ(VURO_StClose(u.get()), 0);
  EXPECT_EQ(access(other.path.c_str(), F_OK), 0);

  // An attached FILE stays open.
  FILE* f = std::fopen(other.path.c_str(), "rb");
  Owned a(VURO_New(VURO_StreamCLibClass()));
  ASSERT_EQ(VURO_StAttach(a.get(), f, 1), 0);
  EXPECT_EQ(VURO_StReadLong(a.get()), 42);
  // Closing gives this special result for an attached FILE. The fseek that follows shows that the
  // FILE is still open, so the test closes it itself.
  EXPECT_EQ(VURO_StClose(a.get()), kVURO_StAttached);
  EXPECT_EQ(std::fseek(f, 0, SEEK_SET), 0);
  std::fclose(f);
}

// Saves an object to a temporary file and gives the bytes.
std::vector<uint8_t> Saved(VURO_Object* object) {
  TempFile file;
  Owned s(VURO_New(VURO_StreamCLibClass()));
  VURO_StSetName(s.get(), file.path.c_str());
  VURO_StOpenWrite(s.get());
  EXPECT_EQ(VURO_SaveToStream(object, s.get(), 0), 0);
  // The file is read after the close, when the buffered bytes have reached it.
  VURO_StClose(s.get());
  // Holds at most 4096 bytes; a longer stream form would be cut without notice.
  std::vector<uint8_t> bytes(4096);
  FILE* f = std::fopen(file.path.c_str(), "rb");
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  return bytes;
}

// Loads an object of the class from the bytes; the result of LoadFromStream.
int32_t Load(VURO_Object* into, const std::vector<uint8_t>& bytes) {
  // The const_cast is needed because fmemopen takes a plain pointer; opened with "rb", the FILE
  // does not write to the bytes.
  FILE* f = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
  Owned s(VURO_New(VURO_StreamCLibClass()));
  VURO_StAttach(s.get(), f, 1);
  const int32_t r = VURO_LoadFromStream(into, s.get(), 0);
  // The stream uses f, so it has to go before f is closed.
  s.reset();
  std::fclose(f);
  return r;
}

TEST(VuroArrays, PositionsGrowthAndOwnership) {
  Owned a(VURO_New(VURO_ArrayClass()));
  // A start value that is no kind, so the Null read below must come from the call.
  int32_t kind = -1;
  void* value = nullptr;
  // A new array reads as one Null element, yet the first append takes that place: two appends to b
  // give a size of 2, not 3.
  EXPECT_EQ(VURO_ArGetAt(a.get(), &value, &kind, 0), 0);
  EXPECT_EQ(kind, kVURO_Null);
  EXPECT_EQ(VURO_ArGetSizes(a.get(), nullptr, nullptr), 1);
  Owned b(VURO_New(VURO_ArrayClass()));
  EXPECT_EQ(VURO_ArPutIntAt(b.get(), 5, -2), 0);
  EXPECT_EQ(VURO_ArPutIntAt(b.get(), 6, -2), 0);
  EXPECT_EQ(VURO_ArGetSizes(b.get(), nullptr, nullptr), 2);
  EXPECT_EQ(reinterpret_cast<VURO_Array*>(b.get())->allocated, 32);
  // Position -1 is the last element. Counting back to -3 finds nothing in an array of two.
  EXPECT_EQ(VURO_ArGetAt(b.get(), &value, &kind, -1), 0);
  EXPECT_EQ(*static_cast<int32_t*>(value), 6);
  EXPECT_EQ(VURO_ArGetAt(b.get(), &value, &kind, -3), kVURO_NoElement);
  EXPECT_EQ(VURO_ArGetAt(b.get(), &value, &kind, 5), kVURO_NoElement);

  Owned limited(VURO_New(VURO_ArrayClass()));
  // With both sizes at 2 the array cannot grow: position 2 is refused and the size stays 2, while
  // position 1, never filled, reads as Null.
  VURO_ArSetSizes(limited.get(), 2, 2);
  EXPECT_EQ(VURO_ArPutIntAt(limited.get(), 1, 2), kVURO_NoElement);
  EXPECT_EQ(VURO_ArGetAt(limited.get(), &value, &kind, 1), 0);
  EXPECT_EQ(kind, kVURO_Null);
  EXPECT_EQ(VURO_ArGetSizes(limited.get(), nullptr, nullptr), 2);

  // Handing an owned object back as a reference keeps it alive.
  VURO_Object* inner = VURO_New(VURO_ArrayClass());
  EXPECT_EQ(VURO_ArPutObjectCopyAt(b.get(), inner, 0), 0);
  // The same pointer is stored again, this time as a reference. The array gives up its ownership
  // instead of destroying the object, so inner survives b and the test destroys it.
  EXPECT_EQ(VURO_ArPutObjectAt(b.get(), inner, 0), 0);
  b.reset();
  EXPECT_EQ(TypeName(inner), "Array");
  VURO_Destruct(inner);

  // Integers and doubles compare within 1e-6; a dictionary is never equal to an array.
  Owned x(VURO_New(VURO_ArrayClass())), y(VURO_New(VURO_ArrayClass()));
  Owned d(VURO_New(VURO_DictClass()));
  VURO_ArPutIntAt(x.get(), 1, -2);
  VURO_ArPutDoubleAt(y.get(), 1.0000000001, -2);
  // The dictionary holds the same integer as x, so the inequality comes from its class and not
  // from its content.
  VURO_ArPutIntAt(d.get(), 1, -2);
  EXPECT_TRUE(VURO_IsEqual(x.get(), y.get()));
  EXPECT_FALSE(VURO_IsEqual(x.get(), d.get()));
}

TEST(VuroArrays, StreamFormHasGoldenBytesAndLoadsBack) {
  Owned a(VURO_New(VURO_ArrayClass()));
  VURO_ArPutIntAt(a.get(), 7, -2);
  VURO_ArPutDoubleAt(a.get(), 0.5, -2);
  VURO_ArPutStringCopyAt(a.get(), "ab", -2);
  VURO_ArPutBooleanAt(a.get(), 1, -2);
  const std::vector<uint8_t> bytes = Saved(a.get());
  // The count 4 comes first, then each element as a four-byte kind and its data, with integers
  // highest byte first: kind 1 with 7, then kind 2 for the double.
  std::vector<uint8_t> expected = {0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 2};
  const double half = 0.5;
  const auto* h = reinterpret_cast<const uint8_t*>(&half);
  // The eight bytes of the double are expected in the machine's own order, so they are taken from
  // a double in memory.
  expected.insert(expected.end(), h, h + 8);
  // Kind 4 carries the length 2 without the closing NUL, then "ab" and the NUL; kind 9 carries its
  // Boolean in a single byte.
  for (uint8_t v : std::vector<uint8_t>{0, 0, 0, 4, 0, 0, 0, 2, 'a', 'b', 0, 0, 0, 0, 9, 1}) expected.push_back(v);
  EXPECT_EQ(bytes, expected);
  Owned back(VURO_New(VURO_ArrayClass()));
  ASSERT_EQ(Load(back.get(), bytes), 0);
  EXPECT_TRUE(VURO_IsEqual(a.get(), back.get()));

  // Nested objects travel by class name.
  Owned outer(VURO_New(VURO_DictClass()));
  // Stored as a reference, so a keeps its owner. Loading has to make the inner object anew, which
  // is why the loaded dictionary reports it as kVURO_ObjectCopy.
  VURO_DiPutStringKey(outer.get(), a.get(), kVURO_Object, "inner");
  VURO_DiPutIntStringKey(outer.get(), 3, "n");
  Owned outerBack(VURO_New(VURO_DictClass()));
  ASSERT_EQ(Load(outerBack.get(), Saved(outer.get())), 0);
  void* value = nullptr;
  int32_t kind = 0;
  ASSERT_EQ(VURO_DiGetStringKey(outerBack.get(), &value, &kind, "inner"), 0);
  EXPECT_EQ(kind, kVURO_ObjectCopy);
  EXPECT_TRUE(VURO_IsEqual(static_cast<VURO_Object*>(value), a.get()));
}

// A stream form of nested one-element arrays, depth levels deep.
std::vector<uint8_t> NestedArrays(int depth) {
  // Each level takes 15 bytes: a count of 1, kind 6, the length 5, "Array" and a NUL. The
  // innermost array is a count of 0, so a depth of 2 gives 2 * 15 + 4 = 34 bytes.
  std::vector<uint8_t> out;
  for (int i = 0; i < depth; ++i)
    for (uint8_t v : std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 6, 5, 'A', 'r', 'r', 'a', 'y', 0}) out.push_back(v);
  for (uint8_t v : std::vector<uint8_t>{0, 0, 0, 0}) out.push_back(v);
  return out;
}

TEST(VuroArrays, LoadingBoundsTextLengthsNestingAndClasses) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t result;
  };
  // Most entries start with a count of 1 so that the fault lies in the first element. A text
  // length of 0xFFFFFFFF would become 0 in 32 bits once the NUL is added. The oversized count runs
  // out of data after one good element and so gives the end of data instead of -2.
  const std::vector<Case> cases = {
      {"text length wraps", {0, 0, 0, 1, 0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}, -2},
      {"text length beyond data", {0, 0, 0, 1, 0, 0, 0, 4, 0x7F, 0xFF, 0xFF, 0xF0, 'a', 0}, -2},
      {"text without NUL", {0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 1, 'a', 'b'}, -2},
      {"negative count", {0xFF, 0xFF, 0xFF, 0xFF}, -2},
      {"count beyond data", {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 0, 0, 1}, kVURO_StEnd},
      {"unknown kind", {0, 0, 0, 1, 0, 0, 0, 12}, kVURO_WrongKind},
      {"pointer kind", {0, 0, 0, 1, 0, 0, 0, 7}, kVURO_WrongKind},
      {"class without stream form", {0, 0, 0, 1, 0, 0, 0, 6, 7, 'C', 'o', 'n', 't', 'r', 'o', 'l', 0}, -2},
      {"unknown class", {0, 0, 0, 1, 0, 0, 0, 6, 3, 'Z', 'z', 'z', 0}, -2},
      {"class name over 127", {0, 0, 0, 1, 0, 0, 0, 6, 200, 'A', 0}, -2},
      {"nesting too deep", NestedArrays(kVURO_LoadDepthMax + 2), -2},
      {"nesting allowed", NestedArrays(kVURO_LoadDepthMax), 0},
  };
  // The result is not used: the call makes sure the class function has run before a stream form
  // names "Control".
  VURO_ControlClass();
  for (const Case& c : cases) {
    // A new array for each case, so that what a failed load leaves behind cannot affect the next.
    Owned a(VURO_New(VURO_ArrayClass()));
    EXPECT_EQ(Load(a.get(), c.bytes), c.result) << c.what;
  }
}

TEST(VuroDicts, KeysRemovedSlotsReuseAndIteration) {
  Owned d(VURO_New(VURO_DictClass()));
  VURO_DiPutIntStringKey(d.get(), 1, "a");
  VURO_DiPutIntStringKey(d.get(), 2, "b");
  EXPECT_EQ(VURO_DiClearKey(d.get(), "a", kVURO_String), 0);
  auto values = [&] {
    std::vector<int32_t> out;
    void* value = nullptr;
    int32_t kind = 0;
    // Iteration keeps its position in the dictionary, so it is set back to the start before each
    // pass.
    VURO_ArSetIndex(d.get(), 0);
    // Goes on until ArNext answers something other than 0; slots without an integer are passed
    // over.
    while (VURO_ArNext(d.get(), &value, &kind) == 0)
      if (kind == kVURO_Integer) out.push_back(*static_cast<int32_t*>(value));
    return out;
  };
  EXPECT_EQ(values(), std::vector<int32_t>{2});
  VURO_DiPutIntStringKey(d.get(), 3, "c");
  // The new key takes slot 0, which "a" left free. Iteration follows the slots and not the order
  // of insertion, so 3 now comes before 2.
  EXPECT_EQ(VURO_DiStringSymbolIndex(d.get(), "c"), 0);
  EXPECT_EQ(values(), (std::vector<int32_t>{3, 2}));
  EXPECT_STREQ(VURO_DiGetStringSymbol(d.get(), 1), "b");

  // Starts as some non-null pointer, so that the null expected after the failed lookup proves that
  // the call wrote it.
  void* value = &value;
  int32_t kind = -1;
  EXPECT_EQ(VURO_DiGetStringKey(d.get(), &value, &kind, "zz"), kVURO_NoElement);
  EXPECT_EQ(kind, kVURO_Null);
  EXPECT_EQ(value, nullptr);

  const int32_t seven = 7;
  const double sevenD = 7.0;
  // Here the numbers are the keys and the texts the values. The integer 7 and the double 7.0 find
  // different slots, although as array elements such a pair compares equal.
  VURO_DiPutKey(d.get(), "int", kVURO_String, &seven, kVURO_Integer);
  VURO_DiPutKey(d.get(), "double", kVURO_String, &sevenD, kVURO_Double);
  EXPECT_NE(VURO_DiSymbolIndex(d.get(), &seven, kVURO_Integer), VURO_DiSymbolIndex(d.get(), &sevenD, kVURO_Double));

  // The copy is made from the object's own class, so it is a dictionary again and finds its values
  // by key.
  Owned copy(VURO_NewFromInst(d.get(), d.get()));
  ASSERT_TRUE(copy);
  EXPECT_EQ(TypeName(copy.get()), "Dict");
  ASSERT_EQ(VURO_DiGetStringKey(copy.get(), &value, &kind, "b"), 0);
  EXPECT_EQ(*static_cast<int32_t*>(value), 2);
}

}  // namespace
