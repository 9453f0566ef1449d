// Producer factories for files: found through file-type detection by the processor its magic
// table names, and refused when the file has since become another format.
#include "acq_test_producer.h"

#include <ftd/ftd_magic.h>
#include <ioglue/iog_exceptions.h>

#include <filesystem>
#include <fstream>

using namespace acqtest;

namespace {

const char* const kOne[] = {"[0]=81", "[1]=49", "FileFormat=QONE", "ImageProcessor=QONE_TFactory", "FillLevel=3", nullptr};
const char* const kTwo[] = {"[0]=81", "[1]=50", "FileFormat=QTWO", "ImageProcessor=QTWO_TFactory", "FillLevel=3", nullptr};
const char* const* const kRows[] = {kOne, kTwo, nullptr};
FTD_TMagicTable Table() { return kRows; }

class FileFactory : public ACQ_TFactory {
 public:
  // Level 3: detection here has only the magic table, no plug-in of a module.
  explicit FileFactory(const IOB_TImageTicket& t) : ACQ_TFactory(t, 3) { pixeldataflags.number = 1; }
};
ACQ_TFactory* MakeOne(const IOB_TImageTicket& t) { return new FileFactory(t); }

struct FileFactories : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQUIRE__());
    static bool registered = false;
    if (!registered) {
      registered = true;
      FTD_TMagic::RegisterMagic(QX_TString("ACQTEST"), &Table);
      ACQ_RegisterFactory(QX_TString("QONE_TFactory"), &MakeOne);
    }
    path = std::filesystem::path(QX_TEST_TMP_DIR) / "acq_factory_file";
    std::filesystem::create_directories(path.parent_path());
  }
  void WriteFile(const char* bytes) { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
  QX_TURL Url() const { return QX_TURL::FromLocalName(QX_TString(path.c_str())); }
  std::filesystem::path path;
};

}  // namespace

TEST_F(FileFactories, AFileGetsTheFactoryOfItsProcessor) {
  WriteFile("Q1 first format");
  std::unique_ptr<ACQ_TFactory> factory(ACQ_CreateFactory(Url()));
  ASSERT_NE(dynamic_cast<FileFactory*>(factory.get()), nullptr);
  EXPECT_EQ(factory->Ticket().ImageProcessor, QX_TString("QONE_TFactory"));
  const IOB_TImageTicket ticket = factory->Ticket();
  factory.reset();

  // The file is now of another format: the factory made from the old ticket refuses (the
  // refreshed ticket names another processor, or detection cannot bring the old one up).
  std::filesystem::remove(path);
  WriteFile("Q2 second format, longer");
  try {
    FileFactory refused{ticket};
    ADD_FAILURE() << "a factory for a file of another format";
  } catch (const ACQ_EProducerProcessorHasChanged&) {
  } catch (const FTD_EPluginCannotUpdateTicket&) {
  }
  // A ticket of an empty path is not refreshed and keeps its processor.
  IOB_TImageTicket bare = ticket;
  bare.File = QX_TURL();
  EXPECT_NO_THROW(FileFactory{bare});
  // And a processor no module provides is not found.
  EXPECT_THROW(ACQ_CreateFactory(Url()), QX_EException);
}
