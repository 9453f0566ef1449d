// The version lists of the image modules: every module's start source offers its list to the
// registry while the program loads, each list holding the versions of the headers it includes
// (the values of the module table, with the source's own compile stamp), its requirements
// (minor -1) and, for the image-database glue, its own record; the last declared record first.
// (The native raster reader is a folder above this one; its list is built the same way.)
#include <acqv3/acqv3_proxy.h>
#include <iobase/iob_version.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#define QX_START(name) extern "C" bool __QX_INITIALIZATION_FUNCTION_##name##__();
QX_START(IOBASE)
QX_START(IOB_NS)
QX_START(FTD)
QX_START(ACQUIRE)
QX_START(ACQBASICFILTERS)
QX_START(ACQFILTERS)
QX_START(ACQ_JPEG_CONSUMER)
QX_START(ACQ_CT_CONSUMER)
QX_START(DIM)
QX_START(DIG)
QX_START(PSD_FILE)
QX_START(PSD_IMODULE)
QX_START(EPS_IMODULE)
QX_START(DCS_IMODULE)
QX_START(TIFF_IMODULE)
QX_START(JFIF_IMODULE)
QX_START(PDF_IMODULE)
QX_START(CTD_IMODULE)

namespace {

// The start sources are linked in through their entries. Kept in the object as they are
// (gnu::used): the optimiser otherwise folds the checks below (a function's address is never
// null), drops the tables, and with them the references that bring the sources in from their
// static libraries; a release build then registered no list of the image-database glue.
[[gnu::used]] bool (*const kStarts[])() = {
    &__QX_INITIALIZATION_FUNCTION_IOBASE__,
    &__QX_INITIALIZATION_FUNCTION_IOB_NS__,
    &__QX_INITIALIZATION_FUNCTION_FTD__,
    &__QX_INITIALIZATION_FUNCTION_ACQUIRE__,
    &__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__,
    &__QX_INITIALIZATION_FUNCTION_ACQFILTERS__,
    &__QX_INITIALIZATION_FUNCTION_ACQ_JPEG_CONSUMER__,
    &__QX_INITIALIZATION_FUNCTION_ACQ_CT_CONSUMER__,
    &__QX_INITIALIZATION_FUNCTION_DIM__,
    &__QX_INITIALIZATION_FUNCTION_DIG__,
    &__QX_INITIALIZATION_FUNCTION_PSD_FILE__,
    &__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__,
    &__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__,
    &__QX_INITIALIZATION_FUNCTION_DCS_IMODULE__,
    &__QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__,
    &__QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__,
    &__QX_INITIALIZATION_FUNCTION_PDF_IMODULE__,
    &__QX_INITIALIZATION_FUNCTION_CTD_IMODULE__,
};
[[gnu::used]] const auto kGlue = &Quor::ACQ_get_row;

using Record = std::tuple<std::string, int, int>;

// The registered lists by module: each list's records in list order.
std::map<std::string, std::vector<const IOB_VersionRecord*>> Registered() {
  std::map<std::string, std::vector<const IOB_VersionRecord*>> lists;
  void* registry =
      dlopen((std::string(IOB_VersionRegistration::OwnFolder()) + "IOB_VER.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!registry) return lists;
  auto count = reinterpret_cast<unsigned (*)()>(dlsym(registry, "IOB_TestRegisteredCount"));
  auto at = reinterpret_cast<IOB_VersionList* (*)(unsigned)>(dlsym(registry, "IOB_TestRegistered"));
  for (unsigned i = 0; count && at && i < count(); ++i) {
    std::vector<const IOB_VersionRecord*>& records = lists[at(i)->module];
    if (!records.empty()) continue;  // a module of several registering sources: its first
    for (const IOB_VersionRecord* r = at(i)->first; r; r = r->next) records.push_back(r);
  }
  dlclose(registry);
  return lists;
}

std::vector<Record> Values(const std::vector<const IOB_VersionRecord*>& records) {
  std::vector<Record> out;
  for (const IOB_VersionRecord* r : records) out.emplace_back(r->module, r->major, r->minor);
  return out;
}

}  // namespace

TEST(VersionLists, EveryModuleStartOffersItsList) {
  ASSERT_EQ(sizeof kStarts / sizeof kStarts[0], 18u);
  for (bool (*start)() : kStarts) ASSERT_NE(reinterpret_cast<volatile void*>(start), nullptr);
  ASSERT_NE(reinterpret_cast<volatile void*>(kGlue), nullptr);
  const auto lists = Registered();
  ASSERT_FALSE(lists.empty()) << "the stand-in registry beside the program was not loaded";
  const Record iobase{"IOBASE", 2, 7034}, acquire{"ACQUIRE", 2, 405}, ftd{"FTD", 2, 307};
  const Record needsIobase{"IOBASE", 2, -1}, needsAcquire{"ACQUIRE", 2, -1}, needsFtd{"FTD", 2, -1};
  // Last declared first: requirements (and an own record), then the headers from the last
  // included to the first.
  const std::map<std::string, std::vector<Record>> expected = {
      {"IOB_NS", {needsIobase, {"IOB_NS", 1, 4}, iobase}},
      {"FTD", {needsIobase, ftd, iobase}},
      {"ACQUIRE", {needsIobase, acquire, iobase}},
      {"ACQBASICFILTERS", {needsIobase, needsAcquire, {"ACQBASICFILTERS", 1, 402}, acquire, iobase}},
      {"ACQFILTERS", {needsIobase, needsAcquire, {"ACQFILTERS", 1, 503}, acquire, iobase}},
      {"ACQ_JPEG_CONSUMER", {needsIobase, needsAcquire, {"ACQ_JPEG_CONSUMER", 1, 4}, acquire, iobase}},
      {"ACQ_CT_CONSUMER", {needsIobase, needsAcquire, {"ACQ_CT_CONSUMER", 1, 407}, acquire, iobase}},
      {"DIM", {needsIobase, needsFtd, {"DIM", 1, 503}, ftd, iobase}},
      {"DIG", {needsIobase, needsAcquire, {"DIG", 1, 6}, acquire, iobase}},
      {"PSD_FILE", {needsIobase, {"PSD_FILE", 1, 406}, iobase}},
      {"PSD_IMODULE",
       {{"PSD_FILE", 1, -1},
        needsIobase,
        needsAcquire,
        {"PSD_IMODULE", 1, 502},
        {"PSD_FILE", 1, 406},
        acquire,
        iobase}},
      {"EPS_IMODULE", {needsIobase, needsFtd, {"EPS_IMODULE", 1, 401}, ftd, iobase}},
      {"DCS_IMODULE", {needsIobase, needsAcquire, {"DCS_IMODULE", 1, 402}, acquire, iobase}},
      {"TIFF_IMODULE", {needsIobase, needsAcquire, {"TIFF_IMODULE", 1, 420}, acquire, iobase}},
      {"JFIF_IMODULE", {needsIobase, needsAcquire, {"JFIF_IMODULE", 1, 207}, acquire, iobase}},
      {"PDF_IMODULE", {needsIobase, needsAcquire, {"PDF_IMODULE", 2, 103}, acquire, iobase}},
      {"CTD_IMODULE", {needsIobase, needsAcquire, {"CTD_IMODULE", 1, 101}, acquire, iobase}},
      {"QUOR_DB", {{"QUOR_DB", 1, 204}, needsIobase, needsAcquire, acquire, ftd, iobase}},
      {"IOB_XMP", {needsIobase, iobase}},
  };
  for (const auto& [module, records] : expected) {
    const auto found = lists.find(module);
    ASSERT_NE(found, lists.end()) << module;
    EXPECT_EQ(Values(found->second), records) << module;
  }
  // Each record names the file that declares it and carries the compile stamp of its source.
  // "Oct 23 2015/09:19:50": the date and time macros joined by "/".
  auto isStamp = [](const std::string& t) {
    return t.size() == 20 && std::isupper(static_cast<unsigned char>(t[0])) && t[3] == ' ' && t[6] == ' ' &&
           t[11] == '/' && t[14] == ':' && t[17] == ':' && std::isdigit(static_cast<unsigned char>(t[10]));
  };
  for (const IOB_VersionRecord* r : lists.at("TIFF_IMODULE")) {
    EXPECT_TRUE(isStamp(r->stamp)) << r->stamp;
    const std::string file = r->file;
    if (r->minor == -1)
      EXPECT_NE(file.find("tiff_acq.cpp"), std::string::npos) << file;
    else
      EXPECT_NE(file.find(std::string(r->major == 2 && std::strcmp(r->module, "IOBASE") == 0 ? "iobase_version.h"
                                      : std::strcmp(r->module, "ACQUIRE") == 0               ? "acquire_version.h"
                                                                                             : "tiff_version.h")),
                std::string::npos)
          << file;
  }
}
