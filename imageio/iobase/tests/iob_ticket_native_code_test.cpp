// The native raster code of a ticket, whatever kind of number the detection stored it as.
#include "iob_test_helpers.h"

#include <iobase/iob_image_ticket.h>

#include <QXTypes/qx_tdict.h>

#include <memory>
#include <vector>

namespace {

// Checks that GROCode() of a ticket returns the number stored under "GROcode" in the extended
// dictionary whichever integer kind holds it, and falls back to the code of the file format when
// the stored value is a text or a fraction. Each case starts from a ticket at fill level 5 with an
// empty dictionary, stores a value there and reads the code back.
IOB_TImageTicket ExtendedTicket(const char* format) {
  IOB_TImageTicket t;
  t.FillLevel = 5;
  t.FileFormat = QX_TString(format);
  t.ExtendedInfoDict = std::make_unique<QX_TDict>();
  return t;
}

struct NativeCode : iobtest::Started {};

}  // namespace

TEST_F(NativeCode, StoredCodeOfAnyIntegerKind) {
  const std::vector<QX_TAny> codes = {QX_TAny(QX_TInt16(12617)), QX_TAny(QX_TUInt16(12617)),
                                      QX_TAny(QX_TInt32(12617)), QX_TAny(QX_TUInt32(12617)),
                                      QX_TAny(QX_TUInt8(201)),   QX_TAny(QX_TInt64(12617))};
  for (const QX_TAny& code : codes) {
    IOB_TImageTicket t = ExtendedTicket("TIFF");
    t.ExtendedInfoDict->Set("GROcode", code);
    QX_TUInt16 answer = 0;
    EXPECT_NO_THROW(answer = t.GROCode()) << code.GetKind();
    // 12617 does not fit into 8 bits, so the 8-bit entry stores 201 and the expected answer
    // follows the kind.
    EXPECT_EQ(answer, code.GetKind() == QX_TAny::kUInt8 ? 201 : 12617) << code.GetKind();
  }
  // A code above the signed 16-bit range keeps its 16 bits.
  IOB_TImageTicket wide = ExtendedTicket("TIFF");
  wide.ExtendedInfoDict->Set("GROcode", QX_TAny(QX_TUInt16(50000)));
  EXPECT_EQ(wide.GROCode(), 50000);
}

TEST_F(NativeCode, AStoredValueThatIsNoNumberGivesTheFormatsCode) {
  IOB_TImageTicket t = ExtendedTicket("EPS");
  t.ExtendedInfoDict->Set("GROcode", QX_TAny(QX_TString("12617")));
  QX_TUInt16 answer = 0;
  EXPECT_NO_THROW(answer = t.GROCode());
  // The digits in the text are not parsed; 2 is the answer for the format "EPS".
  EXPECT_EQ(answer, 2);
  t.ExtendedInfoDict->Set("GROcode", QX_TAny(2.5));
  EXPECT_NO_THROW(answer = t.GROCode());
  EXPECT_EQ(answer, 2);
}
