// Detection of DCS masters when memory runs out: the name search that finds the plates of a
// file cannot be made.
#include "../../../tests/colour_database_environment.h"
#include "../../../tests/refusing_allocator.h"

#include <dcs/dcs.h>
#include <eps/eps_buffer.h>
#include <eps/eps_exceptions.h>
#include <iobase/iob_buffer.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

const std::string kHeader =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 30\n%%DocumentProcessColors: Cyan\n%%EndComments\n";

std::unique_ptr<FTD_IContextPlugin> Context(DCS_TFTD& plugin, const std::string& text) {
  QX_TList plugins;
  IOB_TMemoryRef buffer(static_cast<QX_TUInt32>(text.size()), text.data());
  return std::unique_ptr<FTD_IContextPlugin>(
      plugin.CreateContextPlugin(QX_TURL(), buffer, IOB_TImageTicket::kFullInfo, 0x7F, plugins));
}

DCS_TParam& Params(const std::unique_ptr<FTD_IContextPlugin>& context) {
  return static_cast<DCS_TParam&>(dynamic_cast<EPS_TContextPlugin&>(*context).Params());
}

// Each plate line that needs the name search raises EPS_EFTDNoMemory when the search cannot be
// made; the comment scan then ends its pass with what it had read. A file read normally has its
// name search made for its plates and dropped when the file is read.
TEST(DcsNoMemory, ANameSearchThatCannotBeMadeIsReported) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_DCS_IMODULE__());
  const std::string scitex = kHeader + "/HRFileNameType [\n(cyan.eps!plate\n]\n%%EOF\n";
  const std::string dcs2 = kHeader + "%%PlateFile: (Cyan) EPS Local cyan.eps\n%%EOF\n";
  const std::string dcs1 = kHeader + "%%CyanPlate: cyan.eps\n%%EOF\n";
  struct Case {
    DCS_TFTD* plugin;
    const std::string* text;
    const char* keyword;
  };
  DCS_SCITEX_TFTD scitexPlugin;
  DCS_TFTD plugin;
  for (const Case& c : {Case{&scitexPlugin, &scitex, "(cyan.eps!plate"}, Case{&plugin, &dcs2, "%%PlateFile:"},
                        Case{&plugin, &dcs1, "%%CyanPlate:"}}) {
    SCOPED_TRACE(c.keyword);
    {
      const std::unique_ptr<FTD_IContextPlugin> context = Context(*c.plugin, *c.text);
      EXPECT_EQ(Params(context).GetNrSeparations(), 1u);
      EXPECT_FALSE(c.plugin->HasNameSearch());
    }
    std::unique_ptr<FTD_IContextPlugin> context;
    {
      const qxtest::Refused refused(sizeof(IOB_TNameSearch));
      EXPECT_NO_THROW(context = Context(*c.plugin, *c.text));
    }
    ASSERT_TRUE(context);
    EXPECT_EQ(Params(context).GetNrSeparations(), 0u);
    EXPECT_FALSE(c.plugin->HasNameSearch());
  }

  // The handler itself raises.
  DCS_SCITEX_TParam params;
  EPS_TBuffer buffer(reinterpret_cast<const std::uint8_t*>(scitex.data()), static_cast<std::uint32_t>(scitex.size()),
                     0);
  scitexPlugin.ParseComment(buffer, params, "/HRFileNameType [", "/HRFileNameType");
  {
    const qxtest::Refused refused(sizeof(IOB_TNameSearch));
    EXPECT_THROW(scitexPlugin.ParseComment(buffer, params, "(cyan.eps!plate", "(cyan.eps!plate"), EPS_EFTDNoMemory);
    EXPECT_THROW(plugin.ParseComment(buffer, params, "%%PlateFile: (Cyan) EPS Local cyan.eps", "%%PlateFile:"),
                 EPS_EFTDNoMemory);
  }
  EXPECT_EQ(params.GetNrSeparations(), 0u);
  EXPECT_FALSE(scitexPlugin.HasNameSearch());
}

}  // namespace
