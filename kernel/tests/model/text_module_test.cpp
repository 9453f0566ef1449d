// The text module switch of the configuration and the text notification of document loading:
// off by "0" in MODULES/TEXT, on otherwise; the notification reaches the handler directly, or
// as kernel message 211 when hosted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "model/ctxt.h"
#include "document/kmessage.h"
#include "reuse/rdb.h"
#include "kernel_test_util.h"

namespace fs = std::filesystem;

namespace {

void* gDirect = nullptr;
void* gMessage = nullptr;
void Direct(void* value) { gDirect = value; }
void Message(void* value) { gMessage = value; }

struct TextModule : public KernelTest {
  void SetUp() override {
    folder = fs::temp_directory_path() / ("textmodule-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    ASSERT_EQ(cfg_open((folder / "qx.cfg").string().c_str()), 1);
    gDirect = gMessage = nullptr;
    CTXT_text_module_reset();
  }
  void TearDown() override {
    CTXT_set_text_handler(nullptr, false);
    remove_message_handler(211, Message);
    CTXT_text_module_reset();
    cfg_close();
    fs::remove_all(folder);
  }
  fs::path folder;
};

}  // namespace

TEST_F(TextModule, SwitchAndNotification) {
  int value = 7;
  // No handler: nothing to tell.
  EXPECT_EQ(CTXT_text_notify(&value), 0);

  struct Case {
    const char* setting;  // null: the item is missing
    bool on;
  } cases[] = {{nullptr, true}, {"1", true}, {"0", false}, {"0ff", false}, {"yes", true}, {"", true}};
  for (const Case& c : cases) {
    if (c.setting) {
      ASSERT_EQ(cfg_set("MODULES", "TEXT", c.setting), 1);
    }
    CTXT_text_module_reset();
    CTXT_set_text_handler(Direct, false);
    gDirect = nullptr;
    EXPECT_EQ(CTXT_text_module_on(), c.on) << (c.setting ? c.setting : "(missing)");
    EXPECT_EQ(CTXT_text_notify(&value), c.on ? 1 : 0);
    EXPECT_EQ(gDirect, c.on ? &value : nullptr);
  }

  // Hosted: the value goes as message 211, the handler is not called.
  ASSERT_EQ(cfg_set("MODULES", "TEXT", "1"), 1);
  CTXT_text_module_reset();
  add_message_handler(211, Message);
  CTXT_set_text_handler(Direct, true);
  gDirect = nullptr;
  EXPECT_EQ(CTXT_text_notify(&value), 1);
  EXPECT_EQ(gMessage, &value);
  EXPECT_EQ(gDirect, nullptr);

  // The switch is read once: a later change needs a new start.
  ASSERT_EQ(cfg_set("MODULES", "TEXT", "0"), 1);
  EXPECT_TRUE(CTXT_text_module_on());
}
