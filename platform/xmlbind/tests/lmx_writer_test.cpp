// The XML writer of the binding run time: layout.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <sstream>

#include "lmx/lmx_core.h"
#include "lmx/lmx_reader.h"
#include "lmx/lmx_writer.h"

using namespace lmx;

namespace {

TEST(LmxWriter, Layout) {
    std::ostringstream os;
    c_xml_writer w(os);
    w.StartElement("cc:ColorCIELab");
    w.SelectNamespaces({{"cc", "urn:cc"}});
    w.WriteNamespaceAttributes();
    w.WriteAttribute("Name", "Red");
    w.WriteValueElement("cc:L", "50", false);
    w.EndElement("cc:ColorCIELab");
    EXPECT_EQ(os.str(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<cc:ColorCIELab xmlns:cc=\"urn:cc\"\n"
                        "\t\txmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
                        "\t\tName=\"Red\">\n"
                        "\t<cc:L>50</cc:L>\n"
                        "</cc:ColorCIELab>\n");
}

}  // namespace
