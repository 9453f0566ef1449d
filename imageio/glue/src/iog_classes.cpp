// The one glue table of the image I/O classes and its registration walk.
#include <ioglue/iog_classes.h>

#include <iobase/iob_buffer.h>
#include <iobase/iob_cfswrap.h>
#include <iobase/iob_dynamic_loader.h>
#include <iobase/iob_metadata.h>
#include <iobase/iob_typedefs.h>

// Plain classes and interfaces of the base, X(class, parent, "declared interfaces").
#define IOG_BASE_CLASSES(X)                                                   \
  X(IOB_TBuffer, QX_TObject, "QX_IPackable IOB_IBuffer")                      \
  X(IOB_TDynamicLoader, QX_TObject, "")                                       \
  X(IOB_TInk, QX_TObject, "QX_IPackable QX_IHumanReadable QX_IPrintable")     \
  X(IOB_TKnot, QX_TObject, "QX_IPackable QX_IHumanReadable QX_IPrintable")    \
  X(IOB_TMetadata, QX_TObject, "IOB_IMetadata")                               \
  X(IOB_TReference, QX_TObject, "QX_IPackable QX_IHumanReadable QX_IPrintable") \
  X(IOB_TTag, QX_TObject, "QX_IPackable QX_IHumanReadable QX_IPrintable")
#define IOG_BASE_INTERFACES(X) X(IOB_IBuffer) X(IOB_ICfs) X(IOB_IMetadata)

const std::vector<IOG_TGlueEntry>& IOG_GlueTable() {
  static const std::vector<IOG_TGlueEntry> table = [] {
    std::vector<IOG_TGlueEntry> t;
#define IOG_INTERFACE_ENTRY(I) t.push_back({IOG_TGlueEntry::kInterface, #I, nullptr, "QX_IInterface", &I::ClassDescriptor});
#define IOG_CLASS_ENTRY(C, P, IL) t.push_back({IOG_TGlueEntry::kClass, #C, #P, IL, &C::ClassDescriptor});
#define IOG_EXCEPTION_ENTRY(C, P) t.push_back({IOG_TGlueEntry::kException, #C, #P, "", &C::ClassDescriptor});
    IOG_BASE_INTERFACES(IOG_INTERFACE_ENTRY)
    IOG_BASE_CLASSES(IOG_CLASS_ENTRY)
    IOB_EXCEPTION_FAMILY(IOG_EXCEPTION_ENTRY)
    IOG_EXCEPTION_FAMILY(IOG_EXCEPTION_ENTRY)
#undef IOG_INTERFACE_ENTRY
#undef IOG_CLASS_ENTRY
#undef IOG_EXCEPTION_ENTRY
    return t;
  }();
  return table;
}

bool IOG_RegisterTable(const std::vector<IOG_TGlueEntry>& table) {
  for (const IOG_TGlueEntry& entry : table) {
    QX_TClassInfo* descriptor = entry.describe();
    if (!descriptor || !descriptor->Initialise()) return false;
  }
  return true;
}

bool IOG_RegisterClasses() { return IOG_RegisterTable(IOG_GlueTable()); }
