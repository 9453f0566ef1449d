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

// Schema locations set by the caller go on the outermost element after the namespace
// declarations, with the instance namespace declared for them.
TEST(LmxWriter, SchemaLocations) {
    std::ostringstream os;
    c_xml_writer w(os, 0);
    w.SetSchemaLocation("urn:cc cc.xsd");
    w.SetNoNamespaceSchemaLocation("plain.xsd");
    w.StartElement("qd:Root");
    w.SelectNamespaces({{"qd", "urn:qd"}});
    w.WriteNamespaceAttributes(false);
    w.StartElement("qd:Child");
    w.WriteNamespaceAttributes(false);
    w.EndElement("qd:Child");
    w.EndElement("qd:Root");
    EXPECT_EQ(os.str(), "<qd:Root xmlns:qd=\"urn:qd\"\n"
                        "\t\txmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
                        "\t\txsi:schemaLocation=\"urn:cc cc.xsd\"\n"
                        "\t\txsi:noNamespaceSchemaLocation=\"plain.xsd\">\n"
                        "\t<qd:Child/>\n"
                        "</qd:Root>\n");
    // Without them nothing more is written.
    std::ostringstream plain;
    c_xml_writer w2(plain, 0);
    w2.StartElement("a");
    w2.WriteNamespaceAttributes(false);
    w2.EndElement("a");
    EXPECT_EQ(plain.str(), "<a/>\n");
}

}  // namespace
