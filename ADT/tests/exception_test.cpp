/*
 * Checks how the ADT exceptions print themselves, how they hold their texts and which types the
 * throwing helpers raise. The first test compares whole printed strings, so a change in wording,
 * spacing or line breaks fails it. The second follows one exception with overlong texts through
 * its copy and through std::exception.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ADT/Allocator.h"
#include "ADT/Exception.h"

namespace {

TEST(Exception, PrintFormats) {
  struct Case {
    ADT::TException* e;
    const char* expected;
  };
  ADT::TMemoryException mem("out of memory", ADT::kOutOfMemory, ".\\ADT/array", 172);
  ADT::TMemoryException memNoFile("out of memory");
  // A line number of -1 drops the line part but keeps the file and the full stop. With no file, as
  // in memNoFile, the output ends right after the message, without full stop or line break.
  ADT::TAccessException acc("access violation", ADT::kAccessViolation, "ADT/x", -1);
  ADT::TIOException io("read", 5, "f", 3, 13);
  ADT::TCancelException cancel("stop");
  const Case cases[] = {
      {&mem, "ADT memory exception: \nout of memory in .\\ADT/array, line 172.\n"},
      {&memNoFile, "ADT memory exception: \nout of memory"},
      {&acc, "ADT access exception: \naccess violation in ADT/x.\n"},
      {&io, "ADT IO exception: 13\nread in f, line 3.\n"},
      {&cancel, "stop"},
  };
  for (const Case& c : cases) {
    std::ostringstream os;
    c.e->Print(os);
    EXPECT_EQ(os.str(), c.expected);
  }
}

TEST(Exception, LongTextsAreCutAndCopiesAreWhole) {
  std::string longText(3000, 'x');
  ADT::TGenericException e(longText.c_str(), ADT::kGenericFailure, longText.c_str(), 1);
  EXPECT_EQ(std::string(e.Message()).size(), 1023u);
  EXPECT_EQ(std::string(e.SourceFile()).size(), 1023u);
  ADT::TGenericException copy(e);
  EXPECT_STREQ(copy.Message(), e.Message());
  EXPECT_STREQ(copy.SourceFile(), e.SourceFile());
  ADT::TException none;
  EXPECT_STREQ(none.Message(), "");
  // The standard text query answers the message, also through the standard base.
  const std::exception& standard = e;
  EXPECT_STREQ(standard.what(), e.Message());
  EXPECT_STREQ(none.what(), "");
  EXPECT_THROW(ADT::ThrowOutOfMemory("f", 1), ADT::TMemoryException);
  EXPECT_THROW(ADT::ThrowAccessViolation("f", 1), ADT::TAccessException);
}

}  // namespace
