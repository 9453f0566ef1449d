// Walks the glue tables of the image I/O base, the pipe, detection and the Photoshop module:
// every class's parent and own interfaces, and the casts of an object its factory makes.
#include "../glue/tests/iog_glue_walk.h"

#include <acquire/acq_filter.h>
#include <acquire/acq_transfer.h>
#include <ftd/ftd_plugin.h>
#include <psd/psd_acq.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(GlueTables, EveryClassHasItsParentItsOwnInterfacesAndItsCasts) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  std::set<std::string> walked, cast;
  for (const auto* table : {&IOG_GlueTable(), &FTD_GlueTable(), &ACQ_GlueTable(), &PSD_GlueTable()}) {
    ASSERT_TRUE(IOG_RegisterTable(*table));
    for (const IOG_TGlueEntry& e : *table) {
      iogtest::CheckDescriptor(e);
      walked.insert(e.name);
      if (iogtest::CheckClassCasts(e)) cast.insert(e.name);
    }
  }
  // The classes and interfaces of the pipe, the plug-in contract and the base, by name.
  for (const char* name : {"ACQ_TDataTransfer",
                           "ACQ_TProducerTransfer",
                           "ACQ_TPixelDataTransfer",
                           "ACQ_TPixelMaskTransfer",
                           "ACQ_TLWMaskTransfer",
                           "ACQ_TFilterWrapper",
                           "ACQ_TFilter",
                           "ACQ_TDataSplitter",
                           "ACQ_TFactory",
                           "ACQ_TPipeFactory",
                           "ACQ_TRRectangle",
                           "FTD_TPlugin",
                           "FTD_IPlugin",
                           "FTD_TPluginCache",
                           "IOB_TBuffer",
                           "IOB_TDynamicLoader",
                           "IOB_TInk",
                           "IOB_TKnot",
                           "IOB_TMetadata",
                           "IOB_TReference",
                           "IOB_TTag",
                           "IOB_IBuffer",
                           "IOB_ICfs",
                           "IOB_IMetadata",
                           "PSD_TFTD",
                           "PSD_TFactory",
                           "PSD_TPixelDataTransfer"})
    EXPECT_EQ(walked.count(name), 1u) << name;
  // A filter and the splitter cannot be made without their previous stage; every other class can.
  for (const char* name : {"ACQ_TFilter", "ACQ_TDataSplitter"}) {
    EXPECT_EQ(cast.count(name), 0u) << name;
    EXPECT_THROW(std::unique_ptr<QX_TObject>(QX_TClassInfo::Find(name)->CreateInstance()), ACQ_EFilterNoPrevious);
  }
  for (const char* name : {"ACQ_TProducerTransfer", "ACQ_TLWMaskTransfer", "ACQ_TRRectangle", "FTD_TPlugin",
                           "FTD_TPluginCache", "PSD_TFTD", "IOB_TKnot"})
    EXPECT_EQ(cast.count(name), 1u) << name;
}

TEST(GlueTables, AClassDeclaringItsParentsInterfaceAgainListsIt) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  const struct {
    const char* name;
    const char* interface;
  } cases[] = {{"ACQ_TProducerTransfer", "QX_IPrintable"},
               {"ACQ_TLWMaskTransfer", "QX_IPrintable"},
               {"PSD_TFTD", "FTD_IPlugin"}};
  for (const auto& c : cases) {
    const QX_TClassInfo* d = QX_TClassInfo::Find(c.name);
    ASSERT_NE(d, nullptr) << c.name;
    ASSERT_EQ(d->GetInterfaceCount(), 1u) << c.name;
    EXPECT_STREQ(d->GetInterface(0)->GetName(), c.interface);
  }
  // Declaring none: the interfaces are still answered through the parent.
  for (const char* name : {"ACQ_TPixelDataTransfer", "ACQ_TFilterWrapper", "PSD_TFactory"})
    EXPECT_EQ(QX_TClassInfo::Find(name)->GetInterfaceCount(), 0u) << name;
}
