// The fixture base of the builder's tests that build into the kernel's document: a kernel
// opened on the test colour data in a folder of the build folder's own for each test.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "document/iotools.h"
#include "odl/odl_keys.h"
#include "odlquorpdf_utils.h"
#include "tests/kernel_test_util.h"

// A build job whose builder has begun its job, silent, on a stream of the host's exporter unless
// odlpai is 0; with page, a page begun too.
inline ODLQUORPDF_Job* StartBuilderJob(int32_t odlpai = 1, bool page = false) {
  IO_reset_job();
  ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
  ODL_TQUORPDF* b = job->builder;
  const int32_t one = 1;
  b->Option("SILENT", &one, kVURO_Integer);
  b->Option("ODLPAIMODE", &odlpai, kVURO_Integer);
  b->JobStructure(ODL_BEGINJOB, nullptr, 0);
  if (page) b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  return job;
}

// Ends the job of StartBuilderJob (its end of the stream's job first) and frees it; nothing
// without one.
inline void EndBuilderJob(ODLQUORPDF_Job*& job) {
  if (!job) return;
  job->builder->JobStructure(ODL_ENDJOB, nullptr, 0);
  ODLQUORPDF_FreeJob(job);
  job = nullptr;
}

class BuilderKernelTest : public KernelTest, public KernelTestFolder {
 protected:
  explicit BuilderKernelTest(const char* name) : name_(name) {}
  void SetUp() override {
    folder = std::filesystem::path(QX_TEST_TMP_DIR) / (name_ + "-" + std::to_string(::getpid()));
    root = CopyTestColourData(folder);
    ASSERT_NO_FATAL_FAILURE(AddColourData());
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
  }
  void TearDown() override { CloseKernelAndRemove(folder); }
  // Adds files of a fixture's own to the copy of the test colour data (root) before the kernel
  // opens it.
  virtual void AddColourData() {}

 private:
  std::string name_;
};

// A rectangle of one plain line-art object rendered in the mode (3 non-zero fill), through any
// component of the stream.
inline void RenderRect(ODL_TBase* c, double x, double y, double w, double h, int32_t mode = 3) {
  LineartHints hints{};
  hints.reuse = ODL_REUSE_NEVER;
  c->ObjectLineart(0, 0, 0, &hints);
  c->Moveto(x, y);
  c->Lineto(x + w, y);
  c->Lineto(x + w, y + h);
  c->Lineto(x, y + h);
  c->ClosePath();
  c->Render(mode);
}

// The kernel fixture with a builder job whose page has begun (b); with drawing, the stream's
// matrix is the default one and colour slot 1 is 100 % process black.
class BuilderPageTest : public BuilderKernelTest {
 protected:
  BuilderPageTest(const char* name, bool drawing) : BuilderKernelTest(name), drawing_(drawing) {}
  void SetUp() override {
    BuilderKernelTest::SetUp();
    job = StartBuilderJob(1, true);
    b = job->builder;
    if (!drawing_) return;
    double device[6];
    b->DefaultDeviceMatrix(device);
    b->SetMatrix(device);
    b->DefColorant(1, "process", "Black", nullptr);
    const int32_t colorants[2] = {1, 0};
    const double values[1] = {100};
    b->SetColor(1, colorants, values);
  }
  void TearDown() override {
    EndBuilderJob(job);
    BuilderKernelTest::TearDown();
  }
  ODLQUORPDF_Job* job = nullptr;
  ODL_TQUORPDF* b = nullptr;

 private:
  bool drawing_;
};

// A BuilderKernelTest with a build job of StartBuilderJob begun for each test and ended after it.
class BuilderJobTest : public BuilderKernelTest {
 protected:
  explicit BuilderJobTest(const char* name) : BuilderKernelTest(name) {}
  void SetUp() override {
    BuilderKernelTest::SetUp();
    job = StartBuilderJob();
  }
  void TearDown() override {
    EndBuilderJob(job);
    BuilderKernelTest::TearDown();
  }
  ODLQUORPDF_Job* job = nullptr;
};
