// The kernel's image memory: limits by physical memory, the budget, the pool made once with the
// budget's chunk limit, and the tile folder.
#include "model/imagemem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "compositing/filenametemp.h"
#include "compositing/imagepool.h"
#include "kernel_test_util.h"
#include "reuse/pfs_path.h"

namespace fs = std::filesystem;

namespace {
constexpr std::uint64_t kMiB = 1u << 20;
}  // namespace

TEST(ImageMemory, LimitsFollowThePhysicalMemory) {
  struct Case {
    std::uint64_t physical_mib;
    std::uint32_t minimum, preset, maximum;  // MiB
  };
  const Case cases[] = {
      {256, 64, 64, 64},      {512, 64, 64, 64},       {513, 128, 204, 408},   {1024, 128, 408, 816},
      {2048, 128, 800, 1024}, {16384, 128, 800, 1024}, {2000, 128, 800, 1600},
  };
  for (const Case& c : cases) {
    const LWQ_IMAGE_MEMORY_LIMITS l = LWQ_ImageMemoryLimitsFor(c.physical_mib * kMiB);
    EXPECT_EQ(l.minimum, c.minimum * kMiB) << c.physical_mib;
    EXPECT_EQ(l.preset, c.preset * kMiB) << c.physical_mib;
    EXPECT_EQ(l.maximum, c.maximum * kMiB) << c.physical_mib;
  }
}

// The budget is kept between the minimum and the maximum; the pool is made once, its chunk
// limit the budget in 4 MiB chunks rounded up; an update without a change passes nothing.
TEST(ImageMemory, TheBudgetSetsThePoolsChunkLimit) {
  LWQ_ImageMemorySetPhysical(2048 * kMiB);
  EXPECT_EQ(LWQ_ImageMemoryBudget(), 800 * kMiB);
  struct Case {
    std::uint32_t asked, budget;
  };
  for (const Case& c : {Case{100 * kMiB, 128 * kMiB}, Case{2048 * kMiB, 1024 * kMiB}, Case{801 * kMiB, 801 * kMiB}}) {
    LWQ_SetImageMemoryBudget(c.asked);
    EXPECT_EQ(LWQ_ImageMemoryBudget(), c.budget) << c.asked;
  }
  LWQ_TImagePool* pool = LWQ_KernelImagePool();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->MinPoolBlocks(), 201);
  LWQ_ImagePoolUpdate();
  LWQ_ImagePoolUpdate();
  EXPECT_EQ(LWQ_KernelImagePool(), pool);
  EXPECT_EQ(pool->MinPoolBlocks(), 201);
  LWQ_ImageMemorySetPhysical(256 * kMiB);
  LWQ_ImageSetMemoryLimit(1024 * kMiB);  // the same setting under the service's name
  EXPECT_EQ(LWQ_ImageMemoryBudget(), 64 * kMiB);
  EXPECT_EQ(LWQ_ImageMemoryLimit(), 64 * kMiB);
  EXPECT_EQ(pool->MinPoolBlocks(), 16);
  LWQ_TImageHandle* image = LWQ_NewImageHandle(1, 64, 64, 8);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Pool(), pool);
  LWQ_ImageDelete(&image);
  LWQ_ImageMemorySetPhysical(0);
}

// The template's own folder is new, owner-only and named "imgTiles_..." beneath the temporary
// folder.
TEST(ImageMemory, TheTileFolderIsNewAndPrivate) {
  const fs::path tmp = fs::path(QX_TEST_TMP_DIR) / ("tiles-" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  PFS_reset_tempdir();
  {
    LWQ_IPO_TFilenameTemplate names(nullptr, nullptr, nullptr, nullptr, nullptr);
    std::string name;
    names.FileNameForInstance(name, 1);
    EXPECT_TRUE(names.FolderCreated());
    const fs::path folder = fs::path(names.Folder()).parent_path();
    EXPECT_EQ(folder.parent_path(), tmp);
    EXPECT_EQ(folder.filename().string().rfind("imgTiles_", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), ".ctc");
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::rmdir(fs::path(name).parent_path().c_str());
  }
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  PFS_reset_tempdir();
  fs::remove_all(tmp);
}

// A template without arguments makes its folder when it is built, before any tile is named,
// and removes it again when it goes while the folder is empty.
TEST(ImageMemory, TheTemplateMakesItsFolderWhenBuilt) {
  const fs::path tmp = fs::path(QX_TEST_TMP_DIR) / ("built-" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  PFS_reset_tempdir();
  fs::path folder;
  {
    LWQ_IPO_TFilenameTemplate names(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(names.FolderCreated());
    ASSERT_FALSE(names.Folder().empty());
    EXPECT_EQ(names.Folder().back(), '/');
    folder = fs::path(names.Folder()).parent_path();
    EXPECT_EQ(folder.parent_path(), tmp);
    EXPECT_EQ(folder.filename().string().rfind("imgTiles_", 0), 0u);
    EXPECT_TRUE(fs::is_directory(folder));
    // A given folder is taken as it is and is not the template's own.
    LWQ_IPO_TFilenameTemplate given(tmp.c_str(), nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(given.FolderCreated());
    EXPECT_EQ(given.Folder(), tmp.string() + "/");
  }
  EXPECT_FALSE(fs::exists(folder));
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  PFS_reset_tempdir();
  fs::remove_all(tmp);
}

// A temporary folder in which no tile folder can be made: nothing is made while nothing spills,
// and the first spill file raises the kernel's I/O error (never a name in another folder).
TEST(ImageMemory, NoTileFolderMakesTheFirstSpillFail) {
  const fs::path tmp = fs::path(QX_TEST_TMP_DIR) / ("gone-" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  PFS_reset_tempdir();
  char taken[4096];
  ASSERT_TRUE(PFS_tempdir(static_cast<int>(sizeof taken), taken));
  // The temporary folder disappears after the kernel took it.
  fs::remove_all(tmp);
  {
    LWQ_IPO_TFilenameTemplate names(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(names.FolderCreated());
    EXPECT_EQ(RaisedCode([&] { names.InstanceParameterForNewFile(); }), 4398);
    EXPECT_FALSE(names.FolderCreated());
    EXPECT_FALSE(fs::exists(tmp));
  }
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  PFS_reset_tempdir();
}
