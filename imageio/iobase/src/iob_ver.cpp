// The version-check module: the exception class reachable by name, the module's own version
// record and the module initialiser (the object class is in iob_ver_check.cpp).
#include <iobase/iob_module.h>
#include <iobase/iob_version.h>

#include <QXTypes/qx_module.h>

#include <new>

IOB_VERSION_LIST("IOB_VER")
#include <iobase/iobase_version.h>
IOB_VERSION_RECORD("IOB__VER", 1, 2)

QX_IMPLEMENT_CLASS(IOB_EVersionDontMatch, QX_EException, nullptr)
void IOB_EVersionDontMatch::Throw() const { throw IOB_EVersionDontMatch(*this); }
QX_IPacking& IOB_EVersionDontMatch::Pack(QX_IPacking& stream) const {
  stream.BeginBase(QX_EException::StaticClassName());
  QX_EException::Pack(stream);
  return stream.EndBase(QX_EException::StaticClassName());
}
QX_IUnpacking& IOB_EVersionDontMatch::Unpack(QX_IUnpacking& stream) {
  stream.BeginBase(QX_EException::StaticClassName());
  QX_EException::Unpack(stream);
  return stream.EndBase(QX_EException::StaticClassName());
}
// A copy that cannot be made, for want of memory for the object or for the texts and stack entries
// it copies, answers null: the copy operation reports no failure of its own.
QX_IPackable* IOB_EVersionDontMatch::Clone() const {
  try {
    return new (std::nothrow) IOB_EVersionDontMatch(*this);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace {
bool g_versionCheckReady = false;
}

extern "C" __attribute__((visibility("default"))) bool __QX_INITIALIZATION_FUNCTION_IOB_VER__() {
  if (g_versionCheckReady) return true;
  if (!__QX_INITIALIZATION_FUNCTION_qxtypes__()) return false;
  if (!IOB_EVersionDontMatch::ClassDescriptor()->Initialise()) return false;
  if (!IOB_TVersionCheck::ClassDescriptor()->Initialise()) return false;
  g_versionCheckReady = true;
  return true;
}
