// exiftool as the peer of the job-metadata object: packets our writers serialise are listed by
// exiftool property by property (the system's namespaces declared in a configuration file
// written here), packets exiftool writes from the same values read back equal through our
// readers, and the standard properties of Ghostscript's PDFs and of exiftool-tagged JPEG and
// TIFF files agree with exiftool's listing of the same files.
#include <jobmeta/xmp_jobmeta.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each test works in a folder of its own: ctest runs the tests of this file side by side, and
// a shared configuration file rewritten by one test's set-up while exiftool reads it in another
// made exiftool reject the system's tags.
std::string kDir;

// The text returned is the command's standard output, so a command that wants its error text
// included redirects it. The status is what pclose gives, and callers compare it with 0. When
// popen fails, the result is empty and the status is left untouched, which is why callers start it
// at -1.
std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    // Appending by count keeps zero bytes, so binary output such as a raw packet comes through
    // whole.
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    // Closing waits for the command to end, so files it writes are complete when the caller goes
    // on. It follows the read loop because a command whose pipe closes early could be cut off.
    const int rc = pclose(p);
    if (status) *status = rc;
  }
  return out;
}

// Both tools are run in one chain, so a single status covers them: if exiftool does not start,
// Python is not tried and the status is already non-zero.
bool HaveTools() {
  int rc = -1;
  Shell("exiftool -ver >/dev/null 2>&1 && " QX_PYTHON3 " -c '' 2>/dev/null", &rc);
  return rc == 0;
}

// The stream is a temporary that is flushed and closed at the end of the statement. A command
// started on the next line therefore sees the full text.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file that cannot be opened gives an empty string, not an error; the caller's parse then has to
// notice it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The configuration that declares the system's namespaces to exiftool (those the test writes).
std::string Config() {
  // Gives one Perl pair, 'prefix' => 'URI'. The URI comes from the library's own table, so the
  // configuration follows that table when a namespace changes.
  const auto ns = [](const char* prefix) {
    return std::string("'") + prefix + "' => '" + XMPJobMeta_NamespaceURI(prefix) + "'";
  };
  // The tables are named as strings in the first block and may be defined later, but the structure
  // hashes are lexical variables taken by reference, so they have to stand above the tables that
  // use them. The closing 1; gives Perl the true value it expects from a loaded file.
  return "%Image::ExifTool::UserDefined = ('Image::ExifTool::XMP::Main' => {\n"
         "  zrGr => { SubDirectory => { TagTable => 'Image::ExifTool::UserDefined::zrGr' } },\n"
         "  zrLayL => { SubDirectory => { TagTable => 'Image::ExifTool::UserDefined::zrLayL' } },\n"
         "  zrSmartID => { SubDirectory => { TagTable => 'Image::ExifTool::UserDefined::zrSmartID' } },\n"
         "  zrPrF => { SubDirectory => { TagTable => 'Image::ExifTool::UserDefined::zrPrF' } },\n"
         "});\n"
         "my %sRef = (STRUCT_NAME => 'ZrRef', NAMESPACE => 'stRef', instanceID => {}, renditionClass => {});\n"
         "my %sInk = (STRUCT_NAME => 'ZrInk', NAMESPACE => { " +
         ns("zrInk") +
         " },\n"
         "  name => {}, type => {}, book => {}, zrname => {}, frequency => {}, angle => {}, dotshape => {},\n"
         "  r => {}, g => {}, b => {}, attribute => {}, printingmethod => {});\n"
         "my %sLay = (STRUCT_NAME => 'ZrLay', NAMESPACE => { " +
         ns("zrLay") +
         " }, name => {}, printable => {}, locked => {});\n"
         "%Image::ExifTool::UserDefined::zrGr = (GROUPS => { 0 => 'XMP', 1 => 'XMP-zrGr', 2 => 'Image' },\n"
         "  NAMESPACE => { " +
         ns("zrGr") +
         " }, WRITABLE => 'string',\n"
         "  inks => { Struct => \\%sInk, List => 'Seq' }, nrpages => {});\n"
         "%Image::ExifTool::UserDefined::zrLayL = (GROUPS => { 0 => 'XMP', 1 => 'XMP-zrLayL', 2 => 'Image' },\n"
         "  NAMESPACE => { " +
         ns("zrLayL") +
         " }, WRITABLE => 'string', layers => { Struct => \\%sLay, List => 'Seq' });\n"
         "%Image::ExifTool::UserDefined::zrSmartID = (GROUPS => { 0 => 'XMP', 1 => 'XMP-zrSmartID', 2 => 'Image' },\n"
         "  NAMESPACE => { " +
         ns("zrSmartID") +
         " }, WRITABLE => 'string', id => {});\n"
         "%Image::ExifTool::UserDefined::zrPrF = (GROUPS => { 0 => 'XMP', 1 => 'XMP-zrPrF', 2 => 'Image' },\n"
         "  NAMESPACE => { " +
         ns("zrPrF") + " }, WRITABLE => 'string', DerivedFrom => { Struct => \\%sRef });\n1;\n";
}

// exiftool's listing of a file's XMP, one "group:path=value" line per value (structures by
// field, list items by index from 1).
std::set<std::string> Listing(const std::string& file) {
  // Walks exiftool's JSON and prints one line per leaf: an Inks list whose first item has R .5
  // becomes XMP-zrGr:Inks[1]/R=.5. JSON true prints as True, Python's spelling. The XMP- test
  // drops entries such as SourceFile, and [0] takes the single file listed.
  const std::string flatten =
      "import json,sys\n"
      "def walk(p,v):\n"
      "  if isinstance(v,dict):\n"
      "    [walk(p+'/'+k,x) for k,x in v.items()]\n"
      "  elif isinstance(v,list):\n"
      "    [walk(p+'['+str(i+1)+']',x) for i,x in enumerate(v)]\n"
      "  else: print(p+'='+str(v))\n"
      "for k,v in json.load(sys.stdin)[0].items():\n"
      "  if k.startswith('XMP-'): walk(k,v)\n";
  WriteFile(kDir + "/flatten.py", flatten);
  // exiftool accepts -config only as its first option. -struct keeps structures nested so that the
  // script can build paths, and -G1 puts the namespace's group, such as XMP-zrGr, before the name.
  const std::string out = Shell("exiftool -config '" + kDir + "/config.pl' -j -struct -G1 -XMP:all '" + file +
                                "' | " QX_PYTHON3 " '" + kDir + "/flatten.py'");
  // Callers look up whole lines, so count gives 1 or 0. If exiftool or the script fails, the set
  // is empty and every lookup misses. A value with a line break would be split into two entries.
  std::set<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

class ExiftoolPeer : public ::testing::Test {
 protected:
  // A skip here returns at once and keeps the test body from running, so no test uses kDir before
  // it is set and the configuration is written.
  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "exiftool or python3 missing (scripts/setup-deps)";
    kDir = std::string(::qx_test::Join(QX_TEST_TMP_DIR, "/exiftool/")) +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Creates the parent folders too and accepts a folder that exists already, so files of an
    // earlier run may still lie in it.
    std::system(("mkdir -p '" + kDir + "'").c_str());
    WriteFile(kDir + "/config.pl", Config());
  }
};

// Both directions share these values: the writing test serialises them, and the reading test
// expects them from the exiftool command that spells them out again. A change here has to be made
// in that command too. The colour parts used, such as 0.125 and 0.25, are exact in binary, so they
// can be compared for equality.
XMPInk Ink(const std::string& name, double r) {
  XMPInk ink;
  ink.name = name;
  ink.type = "designer";
  ink.book = "Book";
  ink.zrName = "Gold";
  ink.red = r;
  ink.green = 0.25;
  ink.blue = 1;
  ink.attribute = "normal";
  ink.printingMethod = "offset";
  ink.frequency = 150;
  ink.angle = 45;
  ink.dotShape = "round";
  return ink;
}

TEST_F(ExiftoolPeer, ListsWhatOurWritersSerialise) {
  XMPJobMeta meta;
  // Markup characters, quotes and letters outside ASCII show that escaping and UTF-8 survive our
  // writer and exiftool's parser together.
  const std::string special = "Gold & <B> \"c\" ä€";
  ASSERT_TRUE(meta.WriteInks({Ink(special, 0.5), Ink("Second", 0.125)}, true));
  ASSERT_TRUE(meta.WriteLayers({{"Art", true, false}, {"Die", false, true}}));
  ASSERT_TRUE(meta.WriteSmartID("S-42"));
  ASSERT_TRUE(meta.WriteExtFiles({{"file:/a.pdf", "default", 2, "graphic", 3}}, true));
  // The packet as a reader sees it, with a description in two other languages.
  std::string packet = meta.SerializeToString();
  // The new description goes in front of the closing RDF tag. Since that tag is what gets
  // replaced, the inserted text ends with it again.
  const std::string other =
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:description><rdf:Alt>"
      "<rdf:li xml:lang='x-default'>Old</rdf:li><rdf:li xml:lang='de'>Alt</rdf:li><rdf:li xml:lang='fr'>Vieux"
      "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF>";
  // 10 is the length of the closing tag. Were the tag not in the packet, replace would throw on
  // the position find returns.
  packet.replace(packet.find("</rdf:RDF>"), 10, other);
  ASSERT_TRUE(meta.ParseFromBuffer(packet));
  ASSERT_EQ(meta.GetErrorText(), "");
  XMPBasic basic;
  basic.creatorTool = "Quor 5.1";
  basic.description = "Beschreibung";
  // Written after the parse, so it meets a description that already has three languages. The
  // listing must then show the new text as the default and the German and French ones unchanged.
  ASSERT_TRUE(meta.WriteBasic(basic));
  const std::string file = kDir + "/ours.xmp";
  WriteFile(file, meta.SerializeToString());
  const std::set<std::string> lines = Listing(file);
  // exiftool capitalises the property names, while the numbers stay as our writer spells them: 0.5
  // as .5 and 150 as 150. with a bare point. The std::string casts give the braced list one
  // element type. zrExtFL2 is not declared in the configuration and is listed under the packet's
  // own prefix.
  for (const std::string& expected :
       {"XMP-zrGr:Inks[1]/Name=" + special, std::string("XMP-zrGr:Inks[1]/R=.5"),
        std::string("XMP-zrGr:Inks[1]/Frequency=150."), std::string("XMP-zrGr:Inks[2]/Name=Second"),
        std::string("XMP-zrGr:Inks[2]/R=.125"), std::string("XMP-zrGr:Inks[2]/Book=Book"),
        std::string("XMP-zrLayL:Layers[2]/Name=Die"), std::string("XMP-zrLayL:Layers[2]/Locked=True"),
        std::string("XMP-zrSmartID:Id=S-42"), std::string("XMP-xmp:CreatorTool=Quor 5.1"),
        std::string("XMP-dc:Description=Beschreibung"), std::string("XMP-dc:Description-de=Alt"),
        std::string("XMP-dc:Description-fr=Vieux"), std::string("XMP-zrExtFL2:Files[1]/InstanceID=file:/a.pdf")})
    EXPECT_EQ(lines.count(expected), 1u) << expected;
}

TEST_F(ExiftoolPeer, ReadsWhatExiftoolWrites) {
  const std::string file = kDir + "/theirs.xmp";
  // With -o exiftool refuses to write over an existing file, so one left by an earlier run would
  // make the command fail.
  std::remove(file.c_str());
  int rc = -1;
  // Builds the XMP file from the tags alone, with no source file. Braces hold a structure and
  // square brackets a list.
  Shell("exiftool -config '" + kDir + "/config.pl' -q -o '" + file +
            "' '-XMP-zrGr:Inks=[{name=Gold ä,type=designer,book=Book,zrname=Gold,frequency=150,angle=45,"
            "dotshape=round,r=0.5,g=0.25,b=1,attribute=normal,printingmethod=offset},"
            "{name=Second,type=designer,book=Book,zrname=Gold,frequency=150,angle=45,dotshape=round,r=0.125,"
            "g=0.25,b=1,attribute=normal,printingmethod=offset}]' "
            "'-XMP-zrLayL:Layers=[{name=Art,printable=True,locked=False},{name=Die,printable=False,locked=True}]' "
            "'-XMP-zrSmartID:Id=S-42' '-XMP-xmp:CreatorTool=Quor 5.1' 2>&1",
        &rc);
  ASSERT_EQ(rc, 0);
  XMPJobMeta meta;
  ASSERT_TRUE(meta.ParseFromBuffer(ReadFile(file)));
  ASSERT_EQ(meta.GetErrorText(), "");
  std::vector<XMPInk> inks;
  ASSERT_TRUE(meta.ReadInks(inks));
  ASSERT_EQ(inks.size(), 2u);
  // The whole inks are compared through the type's own equality; red is checked again by itself
  // for the exact value.
  const XMPInk first = Ink("Gold ä", 0.5), second = Ink("Second", 0.125);
  EXPECT_EQ(inks[0], first);
  EXPECT_EQ(inks[0].red, 0.5);
  EXPECT_EQ(inks[1], second);
  EXPECT_EQ(inks[1].red, 0.125);
  std::vector<XMPLayer> layers;
  ASSERT_TRUE(meta.ReadLayers(layers));
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_FALSE(layers[1].printable);
  EXPECT_TRUE(layers[1].locked);
  std::string id;
  ASSERT_TRUE(meta.ReadSmartID(id));
  EXPECT_EQ(id, "S-42");
  XMPBasic basic;
  ASSERT_TRUE(meta.ReadBasic(basic));
  EXPECT_EQ(basic.creatorTool, "Quor 5.1");
}

// exiftool's date form ("2026:01:02 03:04:05Z") of an XMP date.
std::string ExiftoolDate(std::string date) {
  // 19 characters are a date with a time to the second: 2026-01-02T03:04:05Z becomes 2026:01:02
  // 03:04:05Z, with positions 4, 7 and 10 changed and the zone kept. Anything shorter is returned
  // as it came.
  if (date.size() >= 19) {
    date[4] = date[7] = ':';
    date[10] = ' ';
  }
  return date;
}

TEST_F(ExiftoolPeer, StandardPropertiesOfPdfJpegAndTiffFiles) {
  int rc = -1;
  const std::string pdf = kDir + "/gs.pdf", jpeg = kDir + "/tagged.jpg", tiff = kDir + "/tagged.tif";
  Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile='" + pdf + "' -c showpage 2>&1", &rc);
  if (rc != 0) GTEST_SKIP() << "Ghostscript missing";
  Shell("convert -size 8x8 xc:white '" + jpeg + "' && convert -size 8x8 xc:white '" + tiff + "' 2>&1", &rc);
  ASSERT_EQ(rc, 0);
  for (const std::string& image : {jpeg, tiff}) {
    // The two DerivedFrom... tags of xmpMM are fields of one structure, which the listing shows as
    // DerivedFrom/InstanceID. The zrPrF property has the same name in another namespace, so a
    // reader that mixed them up would return uuid:base.
    Shell("exiftool -config '" + kDir +
              "/config.pl' -q -overwrite_original '-XMP-xmp:CreatorTool=Tagger ä' '-XMP-xmp:CreateDate=2026:01:02 "
              "03:04:05Z' "
              "'-XMP-xmpMM:DocumentID=uuid:doc' '-XMP-xmpMM:InstanceID=uuid:inst' '-XMP-dc:Format=image/x' "
              "'-XMP-dc:Description=Ein Bild' '-XMP-xmpMM:DerivedFromInstanceID=uuid:base' "
              "'-XMP-xmpMM:DerivedFromDocumentID=uuid:basedoc' "
              "'-XMP-zrPrF:DerivedFrom={instanceID=file:base ä.grs,renditionClass=application/grs}' '" +
              image + "' 2>&1",
          &rc);
    ASSERT_EQ(rc, 0) << image;
  }
  for (const std::string& image : {jpeg, tiff}) {
    const std::set<std::string> lines = Listing(image);
    EXPECT_EQ(lines.count("XMP-xmpMM:DerivedFrom/InstanceID=uuid:base"), 1u) << image;
  }
  for (const std::string& file : {pdf, jpeg, tiff}) {
    // Takes the raw packet out of the file. No configuration is needed, because nothing in it is
    // interpreted.
    const std::string packet = Shell("exiftool -xmp -b '" + file + "'");
    ASSERT_FALSE(packet.empty()) << file;
    XMPJobMeta meta;
    ASSERT_TRUE(meta.ParseFromBuffer(packet));
    ASSERT_EQ(meta.GetErrorText(), "") << file;
    XMPBasic basic;
    ASSERT_TRUE(meta.ReadBasic(basic)) << file;
    const std::set<std::string> lines = Listing(file);
    // An empty creator tool or creation date would find no line and fail, so these two are
    // required in all three files. The modification date and description are compared only when
    // present.
    EXPECT_EQ(lines.count("XMP-xmp:CreatorTool=" + basic.creatorTool), 1u) << file;
    EXPECT_EQ(lines.count("XMP-xmp:CreateDate=" + ExiftoolDate(basic.createDate)), 1u) << file << basic.createDate;
    if (!basic.modifyDate.empty()) {
      EXPECT_EQ(lines.count("XMP-xmp:ModifyDate=" + ExiftoolDate(basic.modifyDate)), 1u) << file;
    }
    if (!basic.description.empty()) {
      EXPECT_EQ(lines.count("XMP-dc:Description=" + basic.description), 1u) << file;
    }
    EXPECT_FALSE(meta.ReadFormat());  // not host artwork
    // The system's derivation (the product file's), as exiftool lists it; the PDFs have none.
    XMPExtRef derived;
    const bool hasDerivation = meta.ReadDerivedFrom(derived);
    EXPECT_EQ(hasDerivation, file != pdf) << file;
    if (hasDerivation) {
      EXPECT_EQ(derived.instanceID, "file:base ä.grs");
      EXPECT_EQ(lines.count("XMP-zrPrF:DerivedFrom/InstanceID=" + derived.instanceID), 1u) << file;
      EXPECT_EQ(lines.count("XMP-zrPrF:DerivedFrom/RenditionClass=" + derived.renditionClass), 1u) << file;
    } else {
      // rfind with position 0 tests the start of the line alone, so this says that no line begins
      // with the prefix.
      for (const std::string& line : lines) EXPECT_NE(line.rfind("XMP-zrPrF:", 0), 0u) << file << " " << line;
    }
    // The identity properties the object does not read are still there, as exiftool lists them.
    const std::string text = meta.SerializeNoWrapper();
    for (const std::string& line : lines) {
      if (line.rfind("XMP-xmpMM:DocumentID=", 0) == 0) {
        // 21 is the length of XMP-xmpMM:DocumentID= and equally of the InstanceID form, which
        // leaves the bare value. It may stand anywhere in the packet, as element or attribute.
        EXPECT_NE(text.find(line.substr(21)), std::string::npos) << file << " " << line;
      }
      if (line.rfind("XMP-xmpMM:InstanceID=", 0) == 0) {
        EXPECT_NE(text.find(line.substr(21)), std::string::npos) << file << " " << line;
      }
      // The standard derivation (a resource reference of the media-management schema) is kept
      // field by field.
      for (const char* field : {"InstanceID", "DocumentID"}) {
        const std::string key = std::string("XMP-xmpMM:DerivedFrom/") + field + "=";
        if (line.rfind(key, 0) == 0) {
          std::string tag = std::string("stRef:") + field;
          tag[6] = static_cast<char>(tag[6] - 'A' + 'a');  // stRef:instanceID, stRef:documentID
          // The value is compared with the serialised text as it is, which works because the
          // identifiers used contain nothing that XML escapes.
          EXPECT_NE(text.find("<" + tag + ">" + line.substr(key.size()) + "</" + tag + ">"), std::string::npos)
              << file << " " << line;
        }
      }
      if (line.rfind("XMP-dc:Format=", 0) == 0) {
        EXPECT_NE(text.find("<dc:format>" + line.substr(14) + "</dc:format>"), std::string::npos) << file;
      }
    }
  }
}

}  // namespace
