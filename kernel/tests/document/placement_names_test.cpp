// Placement geometry of loads and the names of linked and written files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "document/ionames.h"
#include "document/iooptions.h"
#include "libgro/placement.h"
#include "document/settings.h"
#include "containers/sgenlist.h"
#include "model/cntobj.h"
#include "model/object.h"
#include "tools/filecache.h"
#include "tools/objtools.h"

namespace {

TEST(Placement, ResolutionAndAlignmentMatrix) {
  UNITS_set_mm_resolution();
  EXPECT_EQ(UNITS_get_resolution(), 254000);
  UNITS_set_inch_resolution();
  EXPECT_EQ(UNITS_get_resolution(), 1000000);
  const float box[] = {0, 100, 0, 50};
  LWQ_TMatrix m;
  ALIGN_compute_matrix(&m, box);
  EXPECT_EQ(m.tx, 0.0);
  EXPECT_EQ(m.a, 1.0);
  // The alignment object list's own objects: their common box, from (10, 20) to (310, 220).
  SGL* objects = SEL_reset_list();
  ALIGN_compute_matrix(&m, box);
  EXPECT_EQ(m.tx, 0.0);  // an empty list: the identity
  OBJ* a = CNTOBJ_new_rectangle(10, 20, 100, 50);
  OBJ* b = CNTOBJ_new_rectangle(200, 150, 110, 70);
  SGL_add_ptr(objects, a);
  SGL_add_ptr(objects, b);
  float common[4] = {};
  ASSERT_EQ(SGL_get_bbox(objects, common), 1);
  EXPECT_FLOAT_EQ(common[0], 10);
  EXPECT_FLOAT_EQ(common[1], 310);
  EXPECT_FLOAT_EQ(common[2], 20);
  EXPECT_FLOAT_EQ(common[3], 220);
  ALIGN_compute_matrix(&m, box);
  EXPECT_DOUBLE_EQ(m.tx, 110.0);
  EXPECT_DOUBLE_EQ(m.ty, 95.0);
  SEL_reset_list();
  OBJ_delete(&a);
  OBJ_delete(&b);
  float none[4] = {};
  EXPECT_EQ(SGL_get_bbox(ALIGN_object_list(), none), 0);
  EXPECT_EQ(SEL_get_layer_target(), nullptr);
}

TEST(FileNames, TypesSafeNamesCompressionAndUniqueImages) {
  char name[kIO_NameRecord];
  std::strcpy(name, "a.grc");
  EXPECT_EQ(IO_linked_grs_name(name), 1);
  EXPECT_STREQ(name, "a.grs");
  std::strcpy(name, "dir/a.gro");
  EXPECT_EQ(IO_linked_grs_name(name), 1);
  EXPECT_STREQ(name, "dir/a_gro.grs");
  std::strcpy(name, "a.GRS");
  EXPECT_EQ(IO_linked_grs_name(name), 0);
  std::strcpy(name, "a.tif");
  EXPECT_EQ(IO_linked_grs_name(name), 0);

  char safe[64];
  IO_safe_name("Photo 1+.TIF", safe, sizeof safe);
  EXPECT_STREQ(safe, "photo_12B.TIF");

  std::strcpy(name, "summer_job-2015-final");
  EXPECT_EQ(IO_compress_name(name, 10), 1);
  EXPECT_STREQ(name, "summe_inal");
  EXPECT_EQ(IO_compress_name(name, 10), 0);

  char folder[] = "/tmp/io_names_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  IO_begin_save_names(folder, "job.gro");
  char image[kIO_NameRecord];
  IO_make_image_file_name(image, sizeof image, "scan.tif");
  EXPECT_EQ(std::string(image), std::string(folder) + "/scan_001.tif");
  FILE* f = std::fopen((std::string(folder) + "/scan_002.tif").c_str(), "w");
  std::fclose(f);
  IO_make_image_file_name(image, sizeof image, "scan.tif");
  EXPECT_EQ(std::string(image), std::string(folder) + "/scan_003.tif");  // 002 exists
  IO_make_image_file_name(image, sizeof image, ".ct");
  EXPECT_EQ(std::string(image), std::string(folder) + "/job_004.ct");
  IO_begin_save_names(nullptr, nullptr);
  std::system((std::string("rm -rf ") + folder).c_str());

  // The longest file name of the open save, less the reserve.
  IO_init_save_options();
  int limit = 12;
  IO_set_save_option("QUOR_MAX_FILENAME", kIO_Integer, &limit);
  std::strcpy(name, "averyveryverylongname");
  EXPECT_EQ(IO_shorten_name(name, 2), 1);
  EXPECT_EQ(std::strlen(name), 10u);
  IO_set_save_path("/jobs/brochure.gro");
  char lis[64];
  IO_get_lis_file_name(lis, sizeof lis);
  EXPECT_STREQ(lis, "/jobs/brochure.lis");
  IO_pop_save_options();

  IO_add_link_entry("/Volumes/Images/", "/srv/img");
  char mapped[128];
  EXPECT_EQ(IO_map_link_name(mapped, sizeof mapped, "/volumes/images/cat/a.tif"), 1);
  EXPECT_STREQ(mapped, "/srv/img/cat/a.tif");
  EXPECT_EQ(IO_map_link_name(mapped, sizeof mapped, "/other/a.tif"), 0);
  IO_free_link_table();
  EXPECT_EQ(IO_call_name_hook("x", mapped), nullptr);
}

// The name hook is the save block's: set with the save options, none in a new block, the outer
// save's again after the pop, with the user value it was set with.
const char* UpperHook(const char* name, char* buffer, void* user) {
  std::snprintf(buffer, 64, "%s:%s", static_cast<const char*>(user), name);
  return buffer;
}
TEST(FileNames, TheNameHookBelongsToItsSaveBlock) {
  char mapped[64];
  IO_init_save_options();
  IO_set_name_hook(reinterpret_cast<void*>(&UpperHook));
  IO_set_name_hook_user(const_cast<char*>("outer"));
  ASSERT_NE(IO_call_name_hook("a.tif", mapped), nullptr);
  EXPECT_STREQ(mapped, "outer:a.tif");
  IO_init_save_options();
  EXPECT_EQ(IO_call_name_hook("a.tif", mapped), nullptr);
  IO_install_name_hook(&UpperHook, const_cast<char*>("inner"));
  ASSERT_NE(IO_call_name_hook("b.tif", mapped), nullptr);
  EXPECT_STREQ(mapped, "inner:b.tif");
  IO_pop_save_options();
  ASSERT_NE(IO_call_name_hook("c.tif", mapped), nullptr);
  EXPECT_STREQ(mapped, "outer:c.tif");
  IO_pop_save_options();
}

// The name of a linked file in the saved document, in each naming mode.
// The link table belongs to its save block: a new block starts without one, and the pop of the
// block frees its table and gives the outer block its own back.
TEST(FileNames, TheLinkTableBelongsToItsSaveBlock) {
  char mapped[128];
  ASSERT_EQ(IO_add_link_entry("/outer/", "/srv/outer"), 1);
  IO_init_save_options();
  EXPECT_EQ(IO_map_link_name(mapped, sizeof mapped, "/outer/a.tif"), 0);
  ASSERT_EQ(IO_add_link_entry("/inner/", "/srv/inner"), 1);
  EXPECT_EQ(IO_map_link_name(mapped, sizeof mapped, "/inner/a.tif"), 1);
  EXPECT_STREQ(mapped, "/srv/inner/a.tif");
  IO_pop_save_options();
  EXPECT_EQ(IO_map_link_name(mapped, sizeof mapped, "/inner/a.tif"), 0);
  EXPECT_EQ(IO_map_link_name(mapped, sizeof mapped, "/outer/a.tif"), 1);
  EXPECT_STREQ(mapped, "/srv/outer/a.tif");
  IO_free_link_table();
  EXPECT_EQ(IO_map_link_name(mapped, sizeof mapped, "/outer/a.tif"), 0);
}

TEST(FileNames, LinkedFileNamesByNamingMode) {
  unsetenv("QX_V9_SERVER");
  IO_init_save_options();
  IO_set_save_path("/jobs/spring/brochure.gro");
  char out[kIO_NameRecord];
  struct Case {
    int mode;
    const char* linked;
    const char* imageFolder;
    int result;
    const char* name;
  };
  const Case cases[] = {
      // Below the save folder: relative path-layer names; elsewhere the canonical name.
      {0, "/jobs/spring/img/a.tif", "", 1, "file:./img/a.tif"},
      {0, "/jobs/other/b.tif", "", 1, "file:../other/b.tif"},
      {0, "/srv/c.tif", "", 1, "file:/srv/c.tif"},
      // Not on a server: the safe name, in the image folder when one is set.
      {1, "/srv/My Photo.TIF", "", -1, "my_photo.TIF"},
      {1, "/srv/My Photo.TIF", "/jobs/spring/links", -1, "file:./links/my_photo.TIF"},
      // Mode 2 without a link table entry: the bare name with its drawing type changed.
      {2, "/srv/art/logo.gro", "", -1, "logo_gro.grs"},
      {3, "/srv/c.tif", "", 0, nullptr},
  };
  for (const Case& c : cases) {
    IO_set_save_option("QUOR_PFS_MODE", kIO_Integer, &c.mode);
    IO_set_save_option("QUOR_IMGDIR", kIO_Text, c.imageFolder);
    std::strcpy(out, "untouched");
    EXPECT_EQ(IO_link_file_name(out, sizeof out, c.linked), c.result) << c.mode << " " << c.linked;
    if (c.name) {
      EXPECT_STREQ(out, c.name) << c.mode << " " << c.linked;
    }
  }
  // Mode 2 with a link table entry: the replacement folder, recorded as a file to copy.
  IO_clear_linked_copies();
  const int two = 2;
  IO_set_save_option("QUOR_PFS_MODE", kIO_Integer, &two);
  IO_add_link_entry("/Volumes/Art/", "/jobs/spring/art");
  EXPECT_EQ(IO_link_file_name(out, sizeof out, "/volumes/art/x/logo.gro"), -1);
  EXPECT_STREQ(out, "file:./art/x/logo_gro.grs");
  ASSERT_EQ(IO_linked_copies().size(), 1u);
  EXPECT_EQ(IO_linked_copies().back().second, "/volumes/art/x/logo.gro");
  IO_free_link_table();
  IO_clear_linked_copies();

  // Mode 1: a file on the save folder's server, or on the workflow server, keeps a path name.
  const int one = 1;
  IO_set_save_option("QUOR_PFS_MODE", kIO_Integer, &one);
  IO_set_save_path("//Fileserver/jobs/brochure.gro");
  EXPECT_EQ(IO_link_file_name(out, sizeof out, "//fileserver/jobs/img/a.tif"), 1);
  setenv("QX_V9_SERVER", "flow", 1);
  IO_set_save_path("/jobs/brochure.gro");
  EXPECT_EQ(IO_link_file_name(out, sizeof out, "//FLOW/in/Big Scan.tif"), 1);
  EXPECT_NE(std::strstr(out, "big_scan.tif"), nullptr) << out;
  unsetenv("QX_V9_SERVER");
  IO_pop_save_options();
}

std::string ReadText(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) out += static_cast<char>(c);
    std::fclose(f);
  }
  return out;
}

// Naming mode 2 records every mapped file as a copy in the save's list file, once per linked
// file; nothing is written while no list is open, and opening a list removes the last one.
TEST(FileNames, ModeTwoWritesCopiesToTheListFile) {
  char folder[] = "/tmp/lis_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  IO_init_save_options();
  IO_set_save_path((dir + "/brochure.gro").c_str());
  const int two = 2;
  IO_set_save_option("QUOR_PFS_MODE", kIO_Integer, &two);
  IO_add_link_entry("/Volumes/Art/", (dir + "/art").c_str());
  char out[kIO_NameRecord];
  const std::string lis = dir + "/brochure.lis";
  EXPECT_EQ(IO_link_file_name(out, sizeof out, "/volumes/art/x/logo.gro"), -1);
  EXPECT_EQ(ReadText(lis), "");  // no list open

  FILE* old = std::fopen(lis.c_str(), "w");
  std::fputs("T stale\n", old);
  std::fclose(old);
  GRO_list_open();
  EXPECT_EQ(ReadText(lis), "");
  EXPECT_EQ(IO_link_file_name(out, sizeof out, "/volumes/art/x/logo.gro"), -1);
  EXPECT_STREQ(out, "file:./art/x/logo_gro.grs");
  EXPECT_EQ(IO_link_file_name(out, sizeof out, "/volumes/art/x/logo.gro"), -1);  // once
  EXPECT_EQ(IO_link_file_name(out, sizeof out, "/srv/plain.tif"), -1);
  EXPECT_EQ(GRO_list_refer("file:./plain.tif"), 1);
  EXPECT_EQ(GRO_list_convert("a.ct", "b.pdf", 3), 1);
  EXPECT_EQ(GRO_list_convert("c.ct", "d.pdf", 0), 1);
  char target[64];
  EXPECT_EQ(GRO_list_lookup(target, sizeof target, "b.pdf", 3), 1);
  EXPECT_STREQ(target, "a.ct");
  EXPECT_EQ(GRO_list_lookup(target, sizeof target, "b.pdf", 2), 0);
  EXPECT_EQ(GRO_list_add("x", 5, nullptr, 0), 0);
  EXPECT_EQ(ReadText(lis),
            "C file:./art/x/logo_gro.grs|/volumes/art/x/logo.gro\n"
            "C plain.tif|/srv/plain.tif\n"
            "X file:./plain.tif\n"
            "D a.ct|b.pdf|3\n"
            "D c.ct|d.pdf\n");
  GRO_list_close();
  EXPECT_EQ(GRO_list_copy("late", "later"), 0);

  // "QUOR_LIS_FILE" names the list file instead.
  const std::string named = dir + "/named.txt";
  IO_set_save_option("QUOR_LIS_FILE", kIO_Text, named.c_str());
  GRO_list_open();
  EXPECT_EQ(GRO_list_copy("t", "s"), 1);
  GRO_list_close();
  EXPECT_EQ(ReadText(named), "C t|s\n");
  IO_free_link_table();
  IO_clear_linked_copies();
  IO_pop_save_options();
  std::system(("rm -rf " + dir).c_str());
}

// Names completed from the save path, and the save's root and page count.
TEST(FileNames, SaveRelativeNamesRootAndPageCount) {
  IO_init_save_options();
  IO_set_save_path("/jobs/spring/brochure.gro");
  char buffer[256];
  IO_save_relative_name(buffer, sizeof buffer, "logo");
  EXPECT_STREQ(buffer, "/jobs/spring/logo.gro");
  IO_save_relative_name(buffer, sizeof buffer, "scan.tif");
  EXPECT_STREQ(buffer, "/jobs/spring/scan.tif");
  IO_save_relative_name(buffer, sizeof buffer, "/srv/x.ct");
  EXPECT_STREQ(buffer, "/srv/x.ct");
  int root = 0;
  IO_set_save_root(&root);
  EXPECT_EQ(IO_get_save_root(), &root);
  const int one = 1;
  IO_set_save_option("QUOR_SAVE_SELECTION", kIO_Integer, &one);
  EXPECT_EQ(IO_get_save_page_count(), 1);
  IO_pop_save_options();
}

}  // namespace
