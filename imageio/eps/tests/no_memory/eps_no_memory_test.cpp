// Detection when memory runs out: the program's allocator can be told to refuse one size of
// request, as the system's allocator does when memory is exhausted, so that the copy of an XMP
// packet the comments announce cannot be made.
#include "../../../tests/colour_database_environment.h"
#include "../../../tests/refusing_allocator.h"

#include <eps/eps_buffer.h>
#include <eps/eps_exceptions.h>
#include <eps/eps_ftd.h>
#include <eps/eps_param.h>
#include <iobase/iob_buffer.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

extern "C" bool __QX_INITIALIZATION_FUNCTION_EPS_IMODULE__();

namespace {

constexpr std::size_t kPacket = 4099;  // the copy asks for one byte more

// An empty XMP packet, padded with blanks to its announced length.
const std::string& Packet() {
  static const std::string packet = [] {
    std::string p = "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
    p.resize(kPacket, ' ');
    return p;
  }();
  return packet;
}

const std::string& Document() {
  static const std::string text =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n%begin_xml_packet: " + std::to_string(kPacket) + "\n" +
      Packet() + "\n%%EndComments\n";
  return text;
}

std::unique_ptr<FTD_IContextPlugin> Context(EPS_TFTD& plugin) {
  QX_TList plugins;
  IOB_TMemoryRef buffer(static_cast<QX_TUInt32>(Document().size()), Document().data());
  return std::unique_ptr<FTD_IContextPlugin>(
      plugin.CreateContextPlugin(QX_TURL(), buffer, IOB_TImageTicket::kFullInfo, 0x7F, plugins));
}

// The comment handler reports the packet it cannot copy as EPS_EFTDNoMemory; the comment scan
// then ends its pass quietly, with what it had read, and the file is still an EPS file.
TEST(EpsNoMemory, APacketThatCannotBeCopiedIsReportedAndEndsTheScanQuietly) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__());
  EPS_TFTD plugin;
  {
    const std::unique_ptr<FTD_IContextPlugin> context = Context(plugin);
    EXPECT_EQ(dynamic_cast<EPS_TContextPlugin&>(*context).Params().GetXMPPacket(), Packet());
  }

  EPS_TParam params;
  const std::string& text = Document();
  EPS_TBuffer buffer(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(text.size()), 0);
  std::string line;
  while (line.rfind("%begin_xml_packet:", 0) != 0) {
    line = buffer.ReadLine();
    ASSERT_FALSE(line.empty());
  }
  {
    const qxtest::Refused refused(kPacket + 1);
    EXPECT_THROW(plugin.ParseComment(buffer, params, line, "%begin_xml_packet:"), EPS_EFTDNoMemory);
  }
  EXPECT_EQ(params.GetXMPPacket(), "");

  std::unique_ptr<FTD_IContextPlugin> context;
  {
    const qxtest::Refused refused(kPacket + 1);
    EXPECT_NO_THROW(context = Context(plugin));
  }
  ASSERT_TRUE(context);
  EPS_TParam& read = dynamic_cast<EPS_TContextPlugin&>(*context).Params();
  EXPECT_EQ(read.GetXMPPacket(), "");
  EXPECT_DOUBLE_EQ(read.GetHFullSize(), 1.0);  // the bounding box before the packet: 72 points
}

}  // namespace
