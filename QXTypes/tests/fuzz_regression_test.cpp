// Inputs found by the fuzz programs (fuzz/), kept as regression cases.
#include <gtest/gtest.h>

#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_turl.h>

#include <string>

namespace {

// A URL without a port whose parameters hold a colon: the text form GetText writes (the
// parameters as they were written) must parse to the same URL. The colon search used to run
// past the host into the parameters and refuse the text.
TEST(FuzzRegressionURL, ColonInParametersWithoutPortReadsBack) {
  for (const char* text : {"http://usp@:ewrhlst:8080/a/b/c.txt?xt??:1&", "x://h/p?k=a:b", "x://u@/a?k:v"}) {
    SCOPED_TRACE(text);
    QX_TURL url{QX_TString(text)};
    QX_TURL again(url.GetText());
    EXPECT_TRUE(again == url);
  }
  EXPECT_EQ(std::string(QX_TURL(QX_TString("x://h/p?k=a:b")).GetParameters().GetUTF8()), "k=a:b");
  // A colon in the path still has to be escaped.
  for (const char* bad : {"file:///C:/x", "x://h/C:/x?k=v", "x://h/a:b"})
    EXPECT_THROW(QX_TURL{QX_TString(bad)}, QX_EIllegalURLName) << bad;
}

// A password without a user: the text form used to leave the credentials out when the user
// was empty, so the password was lost.
TEST(FuzzRegressionURL, PasswordWithoutUserIsWritten) {
  QX_TURL url{QX_TString("http://:pw@host:8080/a/b/../c.tx?t")};
  EXPECT_EQ(std::string(url.GetPassword().GetUTF8()), "pw");
  EXPECT_EQ(std::string(url.GetText().GetUTF8()), "http://:pw@host:8080/a/c.tx?t");
  QX_TURL again(url.GetText());
  EXPECT_TRUE(again == url);
}

// An '@' or '/' in the user, password or host: the text form escapes them, so that the text
// splits into the same parts when it is read again.
TEST(FuzzRegressionURL, AtAndSlashInTheAuthorityAreEscaped) {
  struct Case {
    const char* text;
    const char* written;
  } cases[] = {{"4tu://@hst@hst:4/rag", "4tu://hst%40hst:4/rag"},
               {"x://a%40b:p%2Fq@h/p", "x://a%40b:p%2Fq@h/p"},
               {"x://u:p@h%2Fi/p@q", "x://u:p@h%2Fi/p@q"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QX_TURL url{QX_TString(c.text)};
    EXPECT_EQ(std::string(url.GetText().GetUTF8()), c.written);
    QX_TURL again(url.GetText());
    EXPECT_TRUE(again == url);
  }
}

}  // namespace
