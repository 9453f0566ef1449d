// An object whose toolkit object could not be made: the toolkit's constructor of empty
// metadata is wrapped at link time (-Wl,--wrap=xmp_new_empty) so that it can answer nothing, as
// it would when out of memory. The object then reports "Create XAP failed", and every property
// operation answers false with "Illegal XAP" and writes nothing.
#include <jobmeta/xmp_jobmeta.h>

#include <exempi/xmp.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {
// Shared by the wrapped constructor below, which counts it down, and by Refused, which sets it and
// puts it back to zero. At zero the wrapper passes calls through, so a test that makes no Refused
// gets the real toolkit. It is a plain int without locking, so the objects under test have to be
// created on the thread that runs the test.
int g_refusals = 0;  // how many of the next creations answer nothing
}

extern "C" {
// With --wrap the linker sends references to xmp_new_empty to the __wrap_ name and resolves the
// __real_ name to the toolkit's own function. Both need C linkage, since a mangled C++ name would
// not match what the linker looks for.
XmpPtr __real_xmp_new_empty();
XmpPtr __wrap_xmp_new_empty();
XmpPtr __wrap_xmp_new_empty() {
  // Each refusal is used up by one call. With a count of 1 the first call lowers it to 0 and
  // answers null, and the second call reaches the real constructor.
  if (g_refusals > 0) {
    --g_refusals;
    return nullptr;
  }
  return __real_xmp_new_empty();
}
}

namespace {

// Scope guard for the refusals: creations fail from its construction until the count runs out or
// the scope ends. Guards must not be nested, because the destructor sets the count to zero instead
// of restoring an earlier one, so an inner guard would also end the outer one.
struct Refused {
  // The default of 1 << 30 is 1073741824 refusals, far more than a test uses up, so in practice
  // creation fails for the guard's whole lifetime. Pass a small count to let later creations
  // through.
  explicit Refused(int count = 1 << 30) { g_refusals = count; }
  ~Refused() { g_refusals = 0; }
  // A copy would reset the shared count when it was destroyed, ending the refusals while the first
  // guard was still in scope.
  Refused(const Refused&) = delete;
  Refused& operator=(const Refused&) = delete;
};

// The namespace is taken from the class's own lookup, so the packet below and the direct
// SetRealProperty call use the same URI for the prefix. It has to be defined before kPacket,
// because constants in one source file are initialised in the order they are written.
const std::string kGr = XMPJobMeta_NamespaceURI("zrGr");

// A minimal packet with a single property, a page count of 3. The tests that parse it successfully
// expect ReadNrPages to give that 3.
const std::string kPacket =
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description rdf:about='' xmlns:zrGr='" +
    kGr + "'><zrGr:nrpages>3</zrGr:nrpages></rdf:Description></rdf:RDF></x:xmpmeta>";

using Operation = std::function<bool(XMPJobMeta&)>;

// One row of the operation table. The name is printed when an expectation fails, since the loop
// over the rows would otherwise not show which call went wrong. It has to point to text that
// outlives the row, as the string literals used here do.
struct Case {
  const char* name;
  Operation run;
};

// Builds the table of property calls that must fail without a toolkit object. Each entry makes its
// own arguments and returns the call's bool unchanged, so one loop can check them all. A new
// property operation needs a row here to be covered. Where two overloads share a method name, the
// label tells them apart, as with ReadSmartID and ReadSmartID().
std::vector<Case> Operations() {
  return {
      {"SetRealProperty", [](XMPJobMeta& m) { return m.SetRealProperty(kGr, "vsize", 1.5); }},
      {"ReadBasic",
       [](XMPJobMeta& m) {
         XMPBasic b;
         return m.ReadBasic(b);
       }},
      {"ReadJobRef",
       [](XMPJobMeta& m) {
         XMPJobRef j;
         return m.ReadJobRef(j);
       }},
      {"ReadGrainfxVersion",
       [](XMPJobMeta& m) {
         // Left without a value on purpose to the extent that nothing here reads it: only the
         // returned bool counts. The same holds for the other numbers and flags declared in these
         // entries.
         std::int32_t v;
         return m.ReadGrainfxVersion(v);
       }},
      {"GetVersion",
       [](XMPJobMeta& m) {
         std::int32_t v;
         return m.GetVersion(v);
       }},
      {"ReadType",
       [](XMPJobMeta& m) {
         std::string t;
         return m.ReadType(t);
       }},
      {"ReadDrumvexVersion",
       [](XMPJobMeta& m) {
         std::string t;
         return m.ReadDrumvexVersion(t);
       }},
      {"ReadVDPVersion",
       [](XMPJobMeta& m) {
         std::int32_t v;
         return m.ReadVDPVersion(v);
       }},
      {"ReadFormat", [](XMPJobMeta& m) { return m.ReadFormat(); }},
      {"ReadDerivedFrom",
       [](XMPJobMeta& m) {
         XMPExtRef r;
         return m.ReadDerivedFrom(r);
       }},
      {"ReadNrPages",
       [](XMPJobMeta& m) {
         std::int32_t v;
         return m.ReadNrPages(v);
       }},
      {"ReadStartLogPage",
       [](XMPJobMeta& m) {
         std::int32_t v;
         return m.ReadStartLogPage(v);
       }},
      {"ReadTrapped",
       [](XMPJobMeta& m) {
         bool v;
         return m.ReadTrapped(v);
       }},
      {"ReadScreenReg",
       [](XMPJobMeta& m) {
         bool v;
         return m.ReadScreenReg(v);
       }},
      {"ReadSmartID",
       [](XMPJobMeta& m) {
         std::string t;
         return m.ReadSmartID(t);
       }},
      {"ReadNrInksOriginal",
       [](XMPJobMeta& m) {
         std::int32_t v;
         return m.ReadNrInksOriginal(v);
       }},
      {"ReadSizes",
       [](XMPJobMeta& m) {
         XMPSizes s;
         return m.ReadSizes(s);
       }},
      {"ReadPageList",
       [](XMPJobMeta& m) {
         std::vector<XMPPageRange> v;
         return m.ReadPageList(v);
       }},
      {"ReadLayers",
       [](XMPJobMeta& m) {
         std::vector<XMPLayer> v;
         return m.ReadLayers(v);
       }},
      {"ReadColorProfile",
       [](XMPJobMeta& m) {
         XMPColorProfile p;
         return m.ReadColorProfile(p);
       }},
      {"ReadInks",
       [](XMPJobMeta& m) {
         std::vector<XMPInk> v;
         return m.ReadInks(v);
       }},
      {"ReadInkProperties",
       [](XMPJobMeta& m) {
         std::vector<XMPInkProperty> v;
         return m.ReadInkProperties(v);
       }},
      {"ReadExtFilesV1",
       [](XMPJobMeta& m) {
         std::vector<XMPExtRef> v;
         return m.ReadExtFilesV1(v);
       }},
      {"WriteExtFilesV1", [](XMPJobMeta& m) { return m.WriteExtFilesV1({}); }},
      {"WritePDFX", [](XMPJobMeta& m) { return m.WritePDFX({}); }},
      {"WriteDocumentID", [](XMPJobMeta& m) { return m.WriteDocumentID({}); }},
      {"ReadExtFiles",
       [](XMPJobMeta& m) {
         std::vector<XMPExtRef> v;
         return m.ReadExtFiles(v);
       }},
      {"ReadCADFiles",
       [](XMPJobMeta& m) {
         std::vector<XMPExtRef> v;
         return m.ReadCADFiles(v);
       }},
      {"ReadUsedFiles",
       [](XMPJobMeta& m) {
         std::vector<XMPUsedFile> v;
         return m.ReadUsedFiles(v);
       }},
      {"ReadFonts",
       [](XMPJobMeta& m) {
         std::vector<XMPFont> v;
         return m.ReadFonts(v);
       }},
      {"ReadRepeats",
       [](XMPJobMeta& m) {
         std::vector<XMPRepeat> v;
         return m.ReadRepeats(v);
       }},
      {"ReadScreenList",
       [](XMPJobMeta& m) {
         std::vector<XMPScreen> v;
         return m.ReadScreenList(v);
       }},
      {"ReadTarnodes",
       [](XMPJobMeta& m) {
         std::vector<XMPTarnode> v;
         return m.ReadTarnodes(v);
       }},
      {"WriteColorProfile", [](XMPJobMeta& m) { return m.WriteColorProfile({}); }},
      {"WriteInks", [](XMPJobMeta& m) { return m.WriteInks({XMPInk{}}, true); }},
      {"WriteInkProperties", [](XMPJobMeta& m) { return m.WriteInkProperties({}); }},
      {"WriteExtFiles", [](XMPJobMeta& m) { return m.WriteExtFiles({}); }},
      {"WriteFonts", [](XMPJobMeta& m) { return m.WriteFonts({}); }},
      {"WriteCADFiles", [](XMPJobMeta& m) { return m.WriteCADFiles({}); }},
      {"ReadCADRegistration",
       [](XMPJobMeta& m) {
         XMPCADRegistration r;
         return m.ReadCADRegistration(r);
       }},
      {"WriteCADRegistration", [](XMPJobMeta& m) { return m.WriteCADRegistration({}); }},
      {"WriteTarnodes", [](XMPJobMeta& m) { return m.WriteTarnodes({}); }},
      {"ReadSmartID()", [](XMPJobMeta& m) { return m.ReadSmartID(); }},
      {"WriteSmartID", [](XMPJobMeta& m) { return m.WriteSmartID("id"); }},
      {"ReadSides",
       [](XMPJobMeta& m) {
         std::string t;
         return m.ReadSides(t);
       }},
      {"WriteSides", [](XMPJobMeta& m) { return m.WriteSides("duplex"); }},
      {"WriteLayers", [](XMPJobMeta& m) { return m.WriteLayers({}); }},
      {"WritePageList", [](XMPJobMeta& m) { return m.WritePageList({}); }},
      {"ReadPageSizeList",
       [](XMPJobMeta& m) {
         std::vector<XMPPageSizeRange> v;
         return m.ReadPageSizeList(v);
       }},
      {"WritePageSizeList", [](XMPJobMeta& m) { return m.WritePageSizeList({}); }},
      {"WriteVersion", [](XMPJobMeta& m) { return m.WriteVersion(2); }},
      {"WriteType", [](XMPJobMeta& m) { return m.WriteType("t"); }},
      {"WriteDrumvexVersion", [](XMPJobMeta& m) { return m.WriteDrumvexVersion("v"); }},
      {"WriteDerivedFrom", [](XMPJobMeta& m) { return m.WriteDerivedFrom({}); }},
      {"ReadProduct",
       [](XMPJobMeta& m) {
         XMPProduct p;
         return m.ReadProduct(p);
       }},
      {"ReadComments",
       [](XMPJobMeta& m) {
         XMPComments c;
         return m.ReadComments(c);
       }},
      {"WriteJobRef", [](XMPJobMeta& m) { return m.WriteJobRef({}); }},
      {"WriteProduct", [](XMPJobMeta& m) { return m.WriteProduct({}); }},
      {"WriteBasic", [](XMPJobMeta& m) { return m.WriteBasic({}); }},
      {"WriteComments", [](XMPJobMeta& m) { return m.WriteComments({}); }},
      {"WriteNrPages", [](XMPJobMeta& m) { return m.WriteNrPages(1); }},
      {"WriteStartLogPage", [](XMPJobMeta& m) { return m.WriteStartLogPage(1); }},
      {"WriteTrapped", [](XMPJobMeta& m) { return m.WriteTrapped(true); }},
      {"WriteScreenReg", [](XMPJobMeta& m) { return m.WriteScreenReg(true); }},
      {"WriteSizes", [](XMPJobMeta& m) { return m.WriteSizes({}); }},
      {"ReadDigJobVersion",
       [](XMPJobMeta& m) {
         std::int32_t v;
         return m.ReadDigJobVersion(v);
       }},
      {"WriteDigJobVersion", [](XMPJobMeta& m) { return m.WriteDigJobVersion(1); }},
      {"ReadSmartNames",
       [](XMPJobMeta& m) {
         std::vector<XMPSmartName> v;
         return m.ReadSmartNames(v);
       }},
      {"WriteSmartNames", [](XMPJobMeta& m) { return m.WriteSmartNames({}); }},
      {"WriteRepeats", [](XMPJobMeta& m) { return m.WriteRepeats({}); }},
      {"ReadSurfaces",
       [](XMPJobMeta& m) {
         std::vector<XMPSurface> v;
         return m.ReadSurfaces(v);
       }},
      {"WriteSurfaces", [](XMPJobMeta& m) { return m.WriteSurfaces({}); }},
      {"ReadDataSources",
       [](XMPJobMeta& m) {
         XMPDynamicContent c;
         return m.ReadDataSources(c);
       }},
      {"WriteDataSources", [](XMPJobMeta& m) { return m.WriteDataSources({}); }},
      {"ReadVDPVersion(info)",
       [](XMPJobMeta& m) {
         // The argument's type picks the overload: this record selects the info reader, while the
         // 32-bit integer in the earlier ReadVDPVersion entry selects the plain number reader.
         XMPVDPInfo i;
         return m.ReadVDPVersion(i);
       }},
      {"WriteVDPVersion", [](XMPJobMeta& m) { return m.WriteVDPVersion(1); }},
      {"WriteGrainfxVersion", [](XMPJobMeta& m) { return m.WriteGrainfxVersion(1); }},
      {"ReadGrainfxStructure",
       [](XMPJobMeta& m) {
         XMPGrainfxStructure s;
         return m.ReadGrainfxStructure(s);
       }},
      {"WriteGrainfxStructure", [](XMPJobMeta& m) { return m.WriteGrainfxStructure({}); }},
      {"WriteGrainfxDimensions", [](XMPJobMeta& m) { return m.WriteGrainfxDimensions({}); }},
      {"WriteGrainfxInks", [](XMPJobMeta& m) { return m.WriteGrainfxInks({}, true); }},
      {"ReadScreens",
       [](XMPJobMeta& m) {
         // One inner list of screens per outer element, unlike ReadScreensAt below, which fills a
         // single flat list for the index it is given.
         std::vector<std::vector<XMPScreen>> v;
         return m.ReadScreens(v);
       }},
      {"ReadScreensAt",
       [](XMPJobMeta& m) {
         std::vector<XMPScreen> v;
         return m.ReadScreensAt(1, v);
       }},
      {"WriteScreens", [](XMPJobMeta& m) { return m.WriteScreens({}); }},
      {"WriteScreenList", [](XMPJobMeta& m) { return m.WriteScreenList({}); }},
      {"ReadDGCs",
       [](XMPJobMeta& m) {
         std::vector<XMPDGC> v;
         return m.ReadDGCs(v);
       }},
      {"WriteDGCs", [](XMPJobMeta& m) { return m.WriteDGCs({}); }},
      {"WriteUsedFiles", [](XMPJobMeta& m) { return m.WriteUsedFiles({}); }},
      {"WriteNrInksOriginal", [](XMPJobMeta& m) { return m.WriteNrInksOriginal(1); }},
      {"ReadGrainfxRefs",
       [](XMPJobMeta& m) {
         std::vector<XMPGrainfxRef> v;
         return m.ReadGrainfxRefs(v);
       }},
      {"WriteGrainfxRefs", [](XMPJobMeta& m) { return m.WriteGrainfxRefs({}); }},
      {"WriteGrainfxMetadataList", [](XMPJobMeta& m) { return m.WriteGrainfxMetadataList({}); }},
      {"MergeInks", [](XMPJobMeta& m) { return m.MergeInks({XMPInk{}}, true); }},
      {"MergeExtFiles", [](XMPJobMeta& m) { return m.MergeExtFiles({XMPExtRef{}}); }},
      {"MergeFonts", [](XMPJobMeta& m) { return m.MergeFonts({XMPFont{}}); }},
      {"MergeCADFiles", [](XMPJobMeta& m) { return m.MergeCADFiles({XMPExtRef{}}); }},
      {"MergeTarnodes", [](XMPJobMeta& m) { return m.MergeTarnodes({XMPTarnode{}}); }},
      {"MergeLayers", [](XMPJobMeta& m) { return m.MergeLayers({XMPLayer{}}); }},
      {"ReadGrainfxInks",
       [](XMPJobMeta& m) {
         std::vector<XMPGrainfxInk> v;
         return m.ReadGrainfxInks(v);
       }},
      {"ReadGrainfxDimensions",
       [](XMPJobMeta& m) {
         XMPGrainfxDimensions d;
         return m.ReadGrainfxDimensions(d);
       }},
  };
}

TEST(XMPJobMetaNoToolkitObject, CreationFailsAndEveryPropertyOperationAnswersIllegalXAP) {
  {
    // Has to come before the object, whose constructor already asks for a toolkit object. Being
    // declared first it is also destroyed last, so the refusals last until both objects in this
    // block are gone.
    const Refused refused;
    XMPJobMeta meta;
    EXPECT_EQ(meta.GetErrorText(), "Create XAP failed");
    // -1 stands for holding no slot; the object made after this block is expected to get slot 0.
    EXPECT_EQ(meta.Slot(), -1);
    EXPECT_FALSE(meta.HasMetadata());
    // A parse cannot take a toolkit object either: false, nothing parsed.
    EXPECT_FALSE(meta.ParseFromBuffer(kPacket));
    // The text is the creation error and not "Illegal XAP", which shows that the parse failed
    // while taking a new toolkit object.
    EXPECT_EQ(meta.GetErrorText(), "Create XAP failed");
    EXPECT_EQ(meta.SerializeToString(), "");
    // Serializing clears the earlier error text even though there was nothing to serialize, so an
    // empty result here comes without an error.
    EXPECT_EQ(meta.GetErrorText(), "");
    EXPECT_EQ(meta.SerializeNoWrapper(), "");
    XMPJobMeta copy(meta);  // a copy has no toolkit object either
    EXPECT_EQ(copy.Slot(), -1);
    for (const Case& c : Operations()) {
      // Goes through pointers so that the two objects themselves are used; listing the objects by
      // value would copy them. The error text is checked straight after each call because it
      // belongs to the latest operation on that object.
      for (XMPJobMeta* m : {&meta, &copy}) {
        EXPECT_FALSE(c.run(*m)) << c.name;
        EXPECT_EQ(m->GetErrorText(), "Illegal XAP") << c.name;
      }
    }
    // The merge of a packet cannot make its temporary object either.
    EXPECT_FALSE(meta.MergeFromPacket(kPacket, true));
    // The creation error shows that the merge fails on its temporary object before it looks at the
    // target. When the temporary can be made, the same call reports "Illegal XAP" instead, as the
    // next test checks.
    EXPECT_EQ(meta.GetErrorText(), "Create XAP failed");
    EXPECT_EQ(meta.SerializeNoWrapper(), "");
    // The callback fails the test if it is called at all, so the dump must produce no line.
    meta.Dump([](const char*) { ADD_FAILURE() << "a line of an object without metadata"; });
    // The screened-output merge has no result of its own (always true) and leaves nothing.
    EXPECT_TRUE(meta.MergeGrainfxPackets({kPacket}, 0, true));
    EXPECT_EQ(meta.SerializeNoWrapper(), "");
  }
  // The toolkit answering again, the next object takes the slot the failures left free and
  // reads the packet.
  XMPJobMeta meta;
  EXPECT_EQ(meta.GetErrorText(), "");
  // Slot 0 is expected because both objects of the block above are destroyed by now and never held
  // a slot. An object still alive elsewhere in the process could change this number.
  EXPECT_EQ(meta.Slot(), 0);
  ASSERT_TRUE(meta.ParseFromBuffer(kPacket));
  // Starts at 0 so that the 3 expected below can only have come from the packet.
  std::int32_t pages = 0;
  ASSERT_TRUE(meta.ReadNrPages(pages));
  EXPECT_EQ(pages, 3);
}

TEST(XMPJobMetaNoToolkitObject, MergeOfAPacketIntoAnObjectWithoutToolkitObject) {
  // Held by pointer so that the object can be constructed inside the guard's scope and still be
  // used after it.
  std::unique_ptr<XMPJobMeta> meta;
  {
    // One refusal is enough: the constructor on the next line uses it up, and the merge after the
    // block reaches the real toolkit.
    const Refused once(1);
    meta = std::make_unique<XMPJobMeta>();
  }
  // Makes sure the refusal hit this object's constructor; otherwise the merge below would be
  // tested against a working object.
  ASSERT_EQ(meta->GetErrorText(), "Create XAP failed");
  // The packet is read (its temporary object is made), but there is nothing to merge it into.
  EXPECT_FALSE(meta->MergeFromPacket(kPacket, true));
  EXPECT_EQ(meta->GetErrorText(), "Illegal XAP");
}

TEST(XMPJobMetaNoToolkitObject, ParseFailsWhenTheNewToolkitObjectCannotBeMade) {
  // Created without a guard, so this object starts with a real toolkit object, and the successful
  // write of 5 proves it.
  XMPJobMeta meta;
  ASSERT_TRUE(meta.WriteNrPages(5));
  {
    // Starts only after the write, so the first creation to be refused is the one the parse asks
    // for.
    const Refused refused;
    // The parse drops what the object held before it tries to take a new toolkit object.
    EXPECT_FALSE(meta.ParseFromBuffer(kPacket));
    EXPECT_EQ(meta.GetErrorText(), "Create XAP failed");
  }
  std::int32_t pages = 0;
  // The guard is gone, yet the read still fails: the earlier 5 was dropped by the failed parse,
  // and a read does not take a new toolkit object by itself.
  EXPECT_FALSE(meta.ReadNrPages(pages));
  EXPECT_EQ(meta.GetErrorText(), "Illegal XAP");
  // A write does not take one either, so the object stays unusable until a parse succeeds.
  EXPECT_FALSE(meta.WriteNrPages(1));
  // A later parse takes a toolkit object again.
  ASSERT_TRUE(meta.ParseFromBuffer(kPacket));
  ASSERT_TRUE(meta.ReadNrPages(pages));
  // The value is the packet's 3 and not the 5 written at the start, nor the 1 that was refused.
  EXPECT_EQ(pages, 3);
}

// Without a toolkit object the record readers answer false and leave the caller's record as it
// was; the smart-id reader has emptied its text before its check.
TEST(XMPJobMetaNoToolkitObject, RecordReadersLeaveTheRecordUntouched) {
  // Stays in force to the end of the test, so the one object below never gets a toolkit object.
  const Refused refused;
  XMPJobMeta meta;
  ASSERT_EQ(meta.GetErrorText(), "Create XAP failed");
  // Every field gets its own non-empty text, so a field that was cleared or overwritten would show
  // in the checks below. The values follow the order of the record's members.
  XMPBasic basic{"file:/old/", "2001", "2002", "2003", "Old Tool", "old"};
  EXPECT_FALSE(meta.ReadBasic(basic));
  EXPECT_EQ(meta.GetErrorText(), "Illegal XAP");
  EXPECT_EQ(basic.baseURL, "file:/old/");
  EXPECT_EQ(basic.createDate, "2001");
  EXPECT_EQ(basic.modifyDate, "2002");
  EXPECT_EQ(basic.metadataDate, "2003");
  EXPECT_EQ(basic.creatorTool, "Old Tool");
  EXPECT_EQ(basic.description, "old");
  // Filled in the same way, but name the fields by position with care: two of them, the URL and
  // the description, hold similar text, and the checks below compare each one separately.
  XMPJobRef job{"old job", "J-0", "file:/old", "old", "O-1", "S-1"};
  EXPECT_FALSE(meta.ReadJobRef(job));
  EXPECT_EQ(meta.GetErrorText(), "Illegal XAP");
  EXPECT_EQ(job.name, "old job");
  EXPECT_EQ(job.id, "J-0");
  EXPECT_EQ(job.url, "file:/old");
  EXPECT_EQ(job.description, "old");
  EXPECT_EQ(job.orderId, "O-1");
  EXPECT_EQ(job.subOrderId, "S-1");
  // Covers a text and two numbers, all non-zero, so that a reader resetting the record before its
  // check would be noticed.
  XMPSizes sizes;
  sizes.units = "pt";
  sizes.vsize = 5;
  sizes.hshrink = 3;
  EXPECT_FALSE(meta.ReadSizes(sizes));
  EXPECT_EQ(meta.GetErrorText(), "Illegal XAP");
  EXPECT_EQ(sizes.units, "pt");
  EXPECT_DOUBLE_EQ(sizes.vsize, 5);
  EXPECT_DOUBLE_EQ(sizes.hshrink, 3);
  // Only the first three members are compared below; the last two are filled but not checked.
  XMPExtRef ref{"file:old.grs", "application/old", 7, "old", 3};
  EXPECT_FALSE(meta.ReadDerivedFrom(ref));
  EXPECT_EQ(ref.instanceID, "file:old.grs");
  EXPECT_EQ(ref.renditionClass, "application/old");
  EXPECT_EQ(ref.pageNr, 7);
  std::string id = "old-id";
  EXPECT_FALSE(meta.ReadSmartID(id));
  EXPECT_EQ(id, "old-id");  // an absent smart id keeps the caller's text
  XMPGrainfxDimensions dims;
  dims.units = "in";
  // Set to true so that a reset to false would be seen.
  dims.reverse = true;
  EXPECT_FALSE(meta.ReadGrainfxDimensions(dims));
  EXPECT_EQ(meta.GetErrorText(), "Illegal XAP");
  EXPECT_EQ(dims.units, "in");
  EXPECT_TRUE(dims.reverse);
}

}  // namespace
