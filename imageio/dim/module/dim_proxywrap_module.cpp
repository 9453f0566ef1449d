// The display-image server module "DIM_PROXYWRAP": the display-image manager front end loads it
// when the configuration store is served, and takes from "CreateProxyWrap" a manager that
// forwards every operation to the display-image server whose local socket QX_DIM_SERVER names
// (an absolute path), read at each connection; the server must run as this user or as root. Without that address, or
// when the server cannot be reached, the module gives no manager. The module starts whenever the display-image classes
// do, so that once loaded it stays loaded (the front end keeps it for the life of the process).
#include <dim/dim_proxy.h>
#include <dim/dim_twrap.h>

#include <reuse/lwq_messages.h>

#include <cstdlib>
#include <string>

#define DIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

bool Address(std::string& path) {
  const char* text = std::getenv("QX_DIM_SERVER");
  if (!text || !DIM_IsServerSocketPath(text)) return false;
  path = text;
  return true;
}

}  // namespace

DIM_EXPORT bool __QX_INITIALIZATION_FUNCTION_DIM_PROXYWRAP__() { return __QX_INITIALIZATION_FUNCTION_DIM__(); }

DIM_EXPORT DIM_IWrap* CreateProxyWrap() {
  std::string path;
  if (!Address(path)) {
    LWQ_Log("DIM_PROXYWRAP: QX_DIM_SERVER names no display-image server (the absolute path of its socket)");
    return nullptr;
  }
  try {
    return new DIM_TProxyWrap(path);
  } catch (const QX_EException& e) {
    LWQ_Log((std::string("DIM_PROXYWRAP: cannot reach the display-image server: ") + e.GetMessage().ToUTF8()).c_str());
    return nullptr;
  }
}
