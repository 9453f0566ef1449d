// PDF files through the PDF producer into the null consumer. The first byte chooses options
// (bit 0 EMBEDDED, 1 PHYSICALPAGESELECTION, 2 TRANSLATEBYLLOFTRIMBOX off, 3 MAKECOMPOSITE,
// 4 a page selection "1,3-", 5 USEOUTPUTINTENT with SETDOCUMENTPROFILE 2, 6 a consumer that takes
// every image with its data and mask, 7 SCREEN 1 with EXTRACTJPEG into the scratch folder); the
// rest is the file.
// Every run ends with its outcome reported, never a fault, in bounded time and memory; and a
// file qpdf finds damaged (reading it without recovery: every object, the page contents
// decoded) never imports without a warning.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_util.h"
#include "odl/odl_keys.h"
#include "odl/odl_nullclass.h"
#include "odl/odlp_pdfclass.h"
#include "pdf_peer_check.h"
#include "tcms_base.h"
#include "vuro/control_baseclass.h"

namespace {

bool Prepare() {
  static const bool ready = [] {
    std::error_code ec;
    const std::string root = qxfuzz::ScratchDir() + "/qx_data_cms_tarvel_v010";
    std::filesystem::copy(std::string(QXFUZZ_SOURCE_DIR) + "/testdata/qxcms/cmsdata", root,
                          std::filesystem::copy_options::recursive, ec);
    std::filesystem::create_directories(root + "/w/idb", ec);
    const std::string data = qxfuzz::ScratchDir() + "/data";
    for (const char* sub : {"/pdf/pdflib/Resource/Cmap", "/pdf/pdflib/Resource/Font", "/pdf/pdflib/Resource/Unicode"})
      std::filesystem::create_directories(data + sub, ec);
    setenv("QX_DAT", data.c_str(), 1);
    return !ec && TCMS_InitCMSRootDirSpec(root.c_str()) == 0;
  }();
  return ready;
}

// The null consumer that accepts images and image paths, so that their data is streamed.
class ImageTaker : public ODL_TNull {
 public:
  explicit ImageTaker(ODL_TEnvironment* env) : ODL_TNull(env) {}
  int32_t ObjectImage(uint32_t, const char*, int32_t, const double*, uint32_t, uint32_t, uint32_t,
                      const OfferedDataMode*, RequestedDataMode*, const ImageHints*) override {
    return 0;
  }
  int32_t ObjectImagePath(uint32_t, const char*, int32_t, const double*, uint32_t, uint32_t, uint32_t,
                          const OfferedDataMode*, RequestedDataMode*, const ImageHints*) override {
    return 0;
  }
  void Binary(int64_t length, const void* data) override { bytes += length > 0 && data ? length : 0; }
  int32_t BinaryImagePath(int64_t length, const void* data) override {
    Binary(length, data);
    return 0;
  }
  int64_t bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20) || !Prepare()) return 0;
  std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
  const uint8_t options = data[0];
  const std::string file = qxfuzz::ScratchDir() + "/input.pdf";
  qxfuzz::WriteFile(file, data + 1, size - 1);
  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  ODL_PrepareEnvironment(nullptr, nullptr, env);  // a controller that counts the job's messages
  ODL_TNull* consumer = nullptr;
  if (options & 64) {
    consumer = new ImageTaker(ODL_ContextAddRef(env));
    ODL_ConsumerAddRef(consumer);
  } else {
    consumer = ODL_NullCreate(env);
  }
  ODLP_TPDF* producer = nullptr;
  try {
    producer = ODLP_TPDF_Create(ODL_ContextAddRef(env));
  } catch (...) {
    producer = nullptr;
  }
  if (producer) {
    const int32_t yes = 1, no = 0, two = 2;
    producer->SetOption("SCREEN", &no, ODL_TYPE_INT);
    producer->SetOption("INFILE", file.c_str(), ODL_TYPE_TEXT2);
    if (options & 1) producer->SetOption("EMBEDDED", &yes, ODL_TYPE_BOOLEAN);
    if (options & 2) producer->SetOption("PHYSICALPAGESELECTION", &yes, ODL_TYPE_BOOLEAN);
    if (options & 4) producer->SetOption("TRANSLATEBYLLOFTRIMBOX", &no, ODL_TYPE_BOOLEAN);
    if (options & 8) producer->SetOption("MAKECOMPOSITE", &yes, ODL_TYPE_BOOLEAN);
    if (options & 16) producer->SetOption("PAGELIST", "1,3-", ODL_TYPE_TEXT2);
    if (options & 128) {
      const std::string dir = qxfuzz::ScratchDir() + "/jpeg";
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      producer->SetOption("SCREEN", &yes, ODL_TYPE_INT);
      producer->SetOption("EXTRACTJPEG", &yes, ODL_TYPE_BOOLEAN);
      producer->SetOption("IMGDIR", dir.c_str(), ODL_TYPE_TEXT2);
      producer->SetOption("OUTPUTNAME", "fuzz", ODL_TYPE_TEXT2);
    }
    if (options & 32) {
      producer->SetOption("USEOUTPUTINTENT", &yes, ODL_TYPE_INT);
      producer->SetOption("SETDOCUMENTPROFILE", &two, ODL_TYPE_INT);
    }
    producer->Run(ODL_ConsumerAddRef(consumer));
    ODL_ObjectRelease(producer);
    auto* control = static_cast<VURO_Object*>(env->Get(ODL_ENTRY_CONTROLLER));
    int32_t told = 0;
    for (int32_t level = 2; level <= 5 && control; ++level) told += VURO_CtlGetCount(control, level);
    // Only jobs that read every page can be held to what qpdf finds in the page contents.
    if (control && told == 0 && !(options & 16))
      qxfuzz::Check(!qxfuzz::PeerFindsDamage(data + 1, size - 1), "a file qpdf finds damaged imports without a warning");
  }
  ODL_ConsumerRelease(consumer);
  ODL_ContextRelease(env);
  return 0;
}
