// The version-check module's object class, reachable by name. This source of the module offers
// the optional version registry a list of its own, which holds no records.
#include <iobase/iob_module.h>
#include <iobase/iob_version.h>

IOB_VERSION_LIST("IOB_VER")

QX_IMPLEMENT_CLASS(IOB_TVersionCheck, QX_TObject, nullptr)
