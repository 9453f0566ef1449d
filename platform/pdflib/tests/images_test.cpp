// Images: inline colour spaces named in the resources, decoded Flate and DCT data against zlib
// and libjpeg, a JBIG2 image among other elements, masks and the JPEG 2000 view.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "pdflib/pde.h"
#include "pdflib_test_util.h"

using namespace pdflibtest;
using pdfl::ErrorNumberOf;

namespace {

// Opens the document by its file system path. The path name object is needed only for the open
// call and is released at once, while the returned document belongs to the caller, who ends it
// with PDDocClose.
PDDoc Open(const std::string& path) {
  ASPathName p = ASFileSysCreatePathName(nullptr, ASAtomFromString("Cstring"), path.c_str(), nullptr);
  PDDoc doc = PDDocOpenEx(p, nullptr, nullptr, nullptr, false);
  ASFileSysReleasePath(nullptr, p);
  return doc;
}

// Drains the stream in pieces of up to 4096 bytes until a read returns 0, then closes it. Callers
// can therefore pass a freshly opened stream straight in, but must not use or close it afterwards.
std::string Read(ASStm stm) {
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = ASStmRead(buf, 1, sizeof buf, stm)) > 0) out.append(buf, n);
  ASStmClose(stm);
  return out;
}

// A file of numbered objects (1 the catalogue, 2 the pages, 3 the page) with a cross
// reference of its own. (Not rewritten by qpdf: poppler misplaces inline image data in the
// Flate-compressed content qpdf would write.)
std::string MakePdf(const std::string& name, const std::vector<std::string>& objects) {
  // The position of a string in the vector decides its object number: the first becomes 1 0 obj,
  // the fifth 5 0 obj. Inserting an object in the middle of a test's list means renumbering the
  // references written in the other strings.
  std::string out = "%PDF-1.6\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is appended, so that it points at the object's number,
    // as the cross reference requires.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj " + objects[i] + " endobj\n";
  }
  const std::size_t xref = out.size();
  // The table has one entry more than there are objects, because entry 0 is the head of the free
  // list. Five objects give "0 6" here and /Size 6 in the trailer.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    char line[24];
    // A cross reference entry must be exactly 20 bytes: ten digits, a space, five digits, a space,
    // the letter n, then a space and a newline. With the terminating zero it takes 21 of the 24
    // bytes.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer << /Root 1 0 R /Size " + std::to_string(objects.size() + 1) + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  const std::string pdf = Scratch(name + ".pdf");
  WriteFile(pdf, out);
  return pdf;
}

// /Length counts the data alone; the newline before endstream lies outside it. The data may hold
// zero bytes or line ends, since its size comes from the string and not from a terminator.
std::string Stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >> stream\n" + data + "\nendstream";
}

// The samples of a PNM file (after its header).
std::string PnmSamples(const std::string& path) {
  // Reads the magic, width, height and maximum as words separated by white space, so a header with
  // comment lines does not parse and gives an empty result, as does a file that ends within its
  // header.
  const std::string f = ReadFile(path);
  std::istringstream in(f);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  // Exactly one white-space byte separates the maximum from the samples. Skipping more would
  // swallow samples whose value happens to be that of a space or a newline.
  in.get();
  return in.good() ? f.substr(static_cast<std::size_t>(in.tellg())) : std::string();
}

// The bytes tiffinfo -d prints of a TIFF file's strips.
std::string TiffSamples(const std::string& path) {
  // Nothing is taken before the first line that starts with "Strip ", since the tags printed ahead
  // of it are not sample data. After that each word is one byte in hexadecimal, and the strips are
  // joined in the order printed.
  std::istringstream in(Shell("tiffinfo -d " + Quote(path) + " 2>/dev/null"));
  std::string out, line;
  bool strips = false;
  while (std::getline(in, line)) {
    if (line.rfind("Strip ", 0) == 0) {
      strips = true;
      continue;
    }
    if (!strips) continue;
    std::istringstream words(line);
    std::string hex;
    while (words >> hex) out += static_cast<char>(std::stoi(hex, nullptr, 16));
  }
  return out;
}

// The largest difference between bytes at the same position. Strings of different length give
// 1000, which is above the 255 two bytes can differ by, so a missing or short result fails
// whatever tolerance the caller allows. The casts matter where char is signed: 0xff against 0x00
// must count as 255, not 1.
int Worst(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return 1000;
  int worst = 0;
  for (std::size_t k = 0; k < a.size(); ++k)
    worst = std::max(worst, std::abs(static_cast<unsigned char>(a[k]) - static_cast<unsigned char>(b[k])));
  return worst;
}

// The first call, with no buffer, asks for the size; the second fills a string of that size.
std::string InlineData(PDEElement e) {
  std::string d(static_cast<std::size_t>(PDEImageGetInlineData(e, nullptr, 0)), '\0');
  PDEImageGetInlineData(e, d.data(), static_cast<ASInt32>(d.size()));
  return d;
}

}  // namespace

// Each image is checked twice, against the bytes written into the page and against what an outside
// tool extracts, so a mistake in building the file shows up as well as one in reading it.
TEST(Images, InlineColourSpacesNamedInTheResourcesKeepTheirSamples) {
  // Inline images whose /CS names an ICC-based RGB space and DeviceCMYK through the page's
  // /ColorSpace, an Indexed one with an abbreviated base, and one with a resource-named base.
  const std::string rgb = "ABCQRSabcqrs", cmyk = "1234ABCDQRSTabcd", idx = std::string("\0\1\1\0", 4);
  const std::string icc = ReadFile("/usr/share/color/icc/ghostscript/srgb.icc");
  ASSERT_FALSE(icc.empty());
  // The data sizes follow from the spaces: 2 x 2 pixels take 12 bytes in three components and 16
  // in four, while the indexed images take 4 bytes, one index for each pixel. The reader can only
  // find the end of the first two correctly if it resolves /CS0 and /CS1.
  const std::string page = "q 20 0 0 20 10 10 cm BI /W 2 /H 2 /BPC 8 /CS /CS0 ID " + rgb + " EI Q\n" +
                           "q 20 0 0 20 40 10 cm BI /W 2 /H 2 /BPC 8 /CS /CS1 ID " + cmyk + " EI Q\n" +
                           "q 20 0 0 20 70 10 cm BI /W 4 /H 1 /BPC 8 /CS [/I /RGB 1 <ff000000ff00>] ID " + idx +
                           " EI Q\n" + "q 20 0 0 20 70 30 cm BI /W 4 /H 1 /BPC 8 /CS [/I /CS0 1 <ff000000ff00>] ID " +
                           idx + " EI Q\n";
  const std::string pdf =
      MakePdf("inline-spaces", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 60] /Contents 4 0 R /Resources << "
                                "/ColorSpace << /CS0 [/ICCBased 5 0 R] /CS1 /DeviceCMYK >> >> >>",
                                Stream("", page), Stream("/N 3 /Alternate /DeviceRGB", icc)});
  // pdfimages writes the ICC RGB and the indexed image as PPM, the CMYK one as a CMYK TIFF.
  // (Neither it nor mutool takes a resource name as an inline Indexed base: the fourth image
  // is checked against the third.)
  Shell("pdfimages " + Quote(pdf) + " " + Quote(Scratch("ppm")) + " 2>/dev/null");
  // The tools number their output in page order from 000, so the CMYK image, second on the page,
  // is tif-001 and the first indexed one is ppm-002.
  Shell("pdfimages -tiff " + Quote(pdf) + " " + Quote(Scratch("tif")) + " 2>/dev/null");
  PDDoc doc = Open(pdf);
  PDPage pg = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(pg, 0);
  EXPECT_TRUE(PDEContentGetErrors(c).empty());
  ASSERT_EQ(PDEContentGetNumElems(c), 4);
  PDEElement im[4];
  for (int i = 0; i < 4; ++i) {
    im[i] = PDEContentGetElem(c, i);
    ASSERT_EQ(PDEObjectGetType(im[i]), kPDEImage);
    EXPECT_FALSE(PDEImageIsCosObj(im[i]));
  }
  PDEImageAttrs a;
  PDEImageGetAttrs(im[0], &a);
  // Three components make 2 x 2 x 3 = 12 bytes; a space taken as having one component would give
  // only 4.
  EXPECT_EQ(a.components, 3);
  EXPECT_EQ(a.dataBytes, 12u);
  EXPECT_EQ(InlineData(im[0]), rgb);  // not cut to one component
  EXPECT_EQ(InlineData(im[0]), PnmSamples(Scratch("ppm-000.ppm")));
  PDEColorSpace cs0 = PDEImageGetColorSpace(im[0]);
  ASSERT_NE(cs0, nullptr);
  EXPECT_STREQ(ASAtomGetString(PDEColorSpaceGetName(cs0)), "ICCBased");
  PDEImageGetAttrs(im[1], &a);
  EXPECT_EQ(a.components, 4);
  EXPECT_EQ(InlineData(im[1]), cmyk);
  EXPECT_EQ(InlineData(im[1]), TiffSamples(Scratch("tif-001.tif")));
  EXPECT_STREQ(ASAtomGetString(PDEColorSpaceGetName(PDEImageGetColorSpace(im[1]))), "DeviceCMYK");
  // An indexed image has one component whatever its base space, because a sample is an index into
  // the table and not a colour.
  for (int i : {2, 3}) {
    PDEImageGetAttrs(im[i], &a);
    EXPECT_EQ(a.components, 1);
    EXPECT_TRUE(a.flags & kPDEImageIsIndexed);
    EXPECT_EQ(InlineData(im[i]), idx);
    PDEColorSpace cs = PDEImageGetColorSpace(im[i]);
    ASSERT_NE(cs, nullptr);
    EXPECT_STREQ(ASAtomGetString(PDEColorSpaceGetName(cs)), "Indexed");
    // The samples through the lookup table equal the RGB pdfimages wrote.
    std::string table(static_cast<std::size_t>(PDEColorSpaceGetCTable(cs, nullptr, 0)), '\0');
    PDEColorSpaceGetCTable(cs, table.data(), static_cast<ASInt32>(table.size()));
    // Two entries, index 0 and the highest index 1, of three bytes each.
    ASSERT_EQ(table.size(), 6u);
    std::string expanded;
    // Index v selects the three bytes from v x 3. The samples 0, 1, 1, 0 thus become red, green,
    // green, red, 12 bytes in all.
    for (char v : idx) expanded += table.substr(static_cast<std::size_t>(v) * 3, 3);
    EXPECT_EQ(expanded, PnmSamples(Scratch("ppm-002.ppm"))) << i;
  }
  // The base of the fourth image must be the space the resources give for /CS0, not the bare name.
  EXPECT_STREQ(ASAtomGetString(PDEColorSpaceGetName(PDEColorSpaceGetBase(PDEImageGetColorSpace(im[3])))), "ICCBased");
  // Content, page and document are let go in the reverse of the order they were obtained. The
  // elements come from the content and are not used after this.
  PDPageReleasePDEContent(pg, 0);
  PDPageRelease(pg);
  PDDocClose(doc);
}

// The failure must stay with the one image: acquiring the content succeeds, the image is still an
// element, and the error comes only when its attributes are asked for.
TEST(Images, AnInlineColourSpaceMissingFromTheResourcesIsAnErrorOfItsImage) {
  const std::string page = "BI /W 2 /H 1 /BPC 8 /CS /Nowhere ID abcdef EI 0 0 5 5 re f";
  // The page has no /Resources at all, so /Nowhere cannot be resolved.
  const std::string pdf = MakePdf(
      "inline-missing", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>", Stream("", page)});
  PDDoc doc = Open(pdf);
  PDPage pg = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(pg, 0);
  ASSERT_EQ(PDEContentGetNumElems(c), 2);
  PDEImageAttrs a;
  // Guard turns a raised error into a code, and ErrorNumberOf takes the number out of that code
  // for the comparison.
  EXPECT_EQ(ErrorNumberOf(pdfl::Guard([&] { PDEImageGetAttrs(PDEContentGetElem(c, 0), &a); })), pdfl::kErrBadObject);
  // Without a colour space the length cannot be worked out from width, height and components, so
  // only the first six bytes are compared and the data may run longer.
  EXPECT_EQ(InlineData(PDEContentGetElem(c, 0)).substr(0, 6), "abcdef");  // kept whole
  EXPECT_EQ(PDEObjectGetType(PDEContentGetElem(c, 1)), kPDEPath);
  PDPageReleasePDEContent(pg, 0);
  PDPageRelease(pg);
  PDDocClose(doc);
}

// The library's decoding of each stream is compared with that of a separate program given the same
// raw bytes. Flate must match exactly; JPEG may differ by one in a sample, since decoders can
// round differently.
TEST(Images, FlateAndJpegDataDecodeAsZlibAndLibjpegDecodeThem) {
  // Automatic filter choice is switched off and DCT set for both gray and colour, so that
  // Ghostscript does not pick another filter for the images. The strings hold 64 x 64 = 4096 gray
  // samples and 64 x 64 x 3 = 12288 RGB ones.
  const char* ps = R"(%!PS
<< /AutoFilterColorImages false /ColorImageFilter /DCTEncode /AutoFilterGrayImages false /GrayImageFilter /DCTEncode >> setdistillerparams
<< /PageSize [200 100] >> setpagedevice
/rgb 12288 string def 0 1 12287 { rgb exch dup 7 mul 256 mod put } for
/g 4096 string def 0 1 4095 { g exch dup 13 mul 256 mod put } for
gsave 10 10 translate 80 80 scale 64 64 8 [64 0 0 64 0 0] { g } image grestore
gsave 110 10 translate 80 80 scale /DeviceRGB setcolorspace
<< /ImageType 1 /Width 64 /Height 64 /BitsPerComponent 8 /Decode [0 1 0 1 0 1] /ImageMatrix [64 0 0 64 0 0] /DataSource rgb >> image
grestore 1 0 0 setrgbcolor 20 50 moveto 180 90 lineto stroke showpage
)";
  const std::string pdf = GhostscriptPdf("dct", ps);
  // A CMYK JPEG as ImageMagick writes it (Adobe's inverted CMYK).
  int rc = 0;
  Shell("convert -size 40x30 gradient:red-blue -colorspace CMYK -quality 90 " + Quote(Scratch("cmyk.jpg")), &rc);
  ASSERT_EQ(rc, 0);
  const std::string jpeg = ReadFile(Scratch("cmyk.jpg"));
  // The Decode array reverses the four channels when the image is painted. It belongs to the image
  // and not to the filter, so the samples compared below are the ones before that reversal.
  const std::string cmykPdf = MakePdf(
      "cmyk", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << /XObject << /J 5 0 "
               "R >> >> >>",
               Stream("", "q 40 0 0 30 10 10 cm /J Do Q"),
               Stream("/Type /XObject /Subtype /Image /Width 40 /Height 30 /BitsPerComponent 8 /ColorSpace /DeviceCMYK "
                      "/Decode [1 0 1 0 1 0 1 0] /Filter /DCTDecode",
                      jpeg)});
  // Besides counting, the sum of the two numbers the scratch files, which gives each compared
  // stream a file of its own.
  int flate = 0, dct = 0;
  for (const std::string& file : {pdf, cmykPdf}) {
    PDDoc doc = Open(file);
    PDPage pg = PDDocAcquirePage(doc, 0);
    // The page's content comes first, then the enumeration adds each XObject of the resources. The
    // callback captures nothing, so the vector reaches it through the data pointer, and returning
    // true keeps the enumeration going.
    std::vector<CosObj> streams{CosDictGetKeyString(PDPageGetCosObj(pg), "Contents")};
    CosObjEnum(
        CosDictGetKeyString(PDPageGetResources(pg), "XObject"),
        [](CosObj, CosObj v, void* data) {
          static_cast<std::vector<CosObj>*>(data)->push_back(v);
          return true;
        },
        &streams);
    for (CosObj s : streams) {
      if (CosObjGetType(s) != CosStream) continue;
      CosObj f = CosDictGetKeyString(CosStreamDict(s), "Filter");
      // Streams with no filter, such as the content of the CMYK page, and those with an array of
      // filters are passed over: the outside programs undo one coding only.
      if (CosObjGetType(f) != CosName) continue;
      const std::string filter = ASAtomGetString(CosNameValue(f));
      const std::string raw = Read(CosStreamOpenStm(s, cosOpenRaw));
      std::string ours = Read(CosStreamOpenStm(s, cosOpenFiltered));
      const std::string coded = Scratch("coded-" + std::to_string(flate + dct));
      WriteFile(coded, raw);
      if (filter == "FlateDecode") {
        ++flate;
        const std::string peer =
            Shell(QX_PYTHON3
                  " -c 'import sys, zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1], "
                  "\"rb\").read()))' " +
                  Quote(coded));
        // Checked on its own, because a Python run that failed would leave an empty string, and an
        // empty result of ours would then count as equal.
        EXPECT_FALSE(peer.empty());
        EXPECT_EQ(ours, peer);
      } else if (filter == "DCTDecode") {
        ++dct;
        Shell("djpeg -pnm -outfile " + Quote(coded + ".pnm") + " " + Quote(coded));
        const std::string peer = PnmSamples(coded + ".pnm");
        const ASInt32 pixels = CosIntegerValue(CosDictGetKeyString(CosStreamDict(s), "Width")) *
                               CosIntegerValue(CosDictGetKeyString(CosStreamDict(s), "Height"));
        // Four bytes to a pixel mark CMYK data; gray and RGB results already have the layout djpeg
        // writes and are compared as they are.
        if (ours.size() == static_cast<std::size_t>(pixels) * 4) {
          // djpeg writes CMYK data as RGB: each channel times K, over 255.
          std::string rgb;
          for (std::size_t k = 0; k + 3 < ours.size(); k += 4) {
            const auto ch = [&](std::size_t i) { return static_cast<unsigned char>(ours[k + i]); };
            // Adding 0.5 rounds to the nearest value when the cast cuts off the fraction: a
            // channel of 200 with K of 128 gives 100.39, which becomes 100.
            for (int i = 0; i < 3; ++i)
              rgb += static_cast<char>(static_cast<int>(ch(static_cast<std::size_t>(i)) * ch(3) / 255.0 + 0.5));
          }
          ours = rgb;
        }
        EXPECT_LE(Worst(ours, peer), 1) << coded;
      }
    }
    PDPageRelease(pg);
    PDDocClose(doc);
  }
  // Without these counts the test would pass if the loops had found no stream to compare.
  EXPECT_GE(flate, 1);
  EXPECT_EQ(dct, 3);  // gray, RGB, CMYK
}

// The refusal must be confined to decoding the data. The page lists all its elements without an
// error, and what follows the refused image is unaffected.
TEST(Images, AJbig2ImageAmongOtherElementsIsRefusedAndThePageGoesOn) {
  // The lengths are given explicitly because the data contains zero bytes, at which a plain C
  // string would end. The whole is 30 bytes.
  const std::string jbig2 = std::string("\x00\x00\x00\x00\x30\x00\x01\x00\x00\x00\x13", 11) + std::string(19, '\0');
  const std::string page =
      "0 0 1 rg 0 0 10 10 re f q 50 0 0 50 20 20 cm /J Do Q q 10 0 0 10 80 80 cm /G Do Q 1 0 0 RG 0 0 m 100 100 l S";
  const std::string gray(16, '\x80');
  const std::string pdf = MakePdf(
      "jbig2",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << /XObject << /J 5 0 R /G 6 0 "
       "R >> >> >>",
       Stream("", page),
       Stream("/Type /XObject /Subtype /Image /Width 32 /Height 32 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter "
              "/JBIG2Decode",
              jbig2),
       Stream("/Type /XObject /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray", gray)});
  PDDoc doc = Open(pdf);
  PDPage pg = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(pg, 0);
  EXPECT_TRUE(PDEContentGetErrors(c).empty());
  ASSERT_EQ(PDEContentGetNumElems(c), 4);
  // One element for each painting operation, in page order: the filled rectangle, /J, /G and the
  // stroked line.
  const ASInt32 kinds[] = {kPDEPath, kPDEImage, kPDEImage, kPDEPath};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(PDEObjectGetType(PDEContentGetElem(c, i)), kinds[i]) << i;
  PDEElement j = PDEContentGetElem(c, 1), g = PDEContentGetElem(c, 2);
  PDEImageAttrs a;
  PDEImageGetAttrs(j, &a);  // its attributes are readable; only its data is refused
  EXPECT_EQ(a.width, 32);
  EXPECT_EQ(PDEImageGetNumFilters(j), 1);
  // The stream is closed only if opening it succeeds; when opening raises the error, control
  // leaves the lambda before ASStmClose.
  const ASErrorCode code = pdfl::Guard([&] { ASStmClose(CosStreamOpenStm(PDEXObjectGetCosObj(j), cosOpenFiltered)); });
  EXPECT_EQ(ErrorNumberOf(code), pdfl::kErrJBIG2);
  char text[512];
  // The text is compared in full, so a change of wording in the library has to be made here too.
  EXPECT_STREQ(ASGetErrorString(code, text, sizeof text), "JBIG2 compressed images are not supported");
  // The next image and the path after it still come.
  EXPECT_EQ(Read(CosStreamOpenStm(PDEXObjectGetCosObj(g), cosOpenFiltered)), gray);
  float d[16];
  // Two segments, a moveto and a lineto, each an operator code with two coordinates: 2 x 3 = 6
  // values.
  EXPECT_EQ(PDEPathGetData(PDEContentGetElem(c, 3), d, 16), 6);
  PDPageReleasePDEContent(pg, 0);
  PDPageRelease(pg);
  PDDocClose(doc);
}

// Three images show three ways of masking: /A has a soft mask, /B a stencil stream and /C a range
// of colours. Each getter must answer for its own kind and give null or 0 for the others.
TEST(Images, SoftMasksStencilMasksAndColourKeys) {
  // The stencil has one bit to a pixel and each row fills whole bytes, so two rows of two pixels
  // take two bytes: 0x80 is the row 1 0 and 0x40 the row 0 1. The alpha string needs its length
  // because its first byte is zero.
  const std::string rgb(2 * 2 * 3, '\x40'), alpha("\x00\x40\x80\xff", 4), stencil("\x80\x40", 2);
  const std::string page = "q 20 0 0 20 10 10 cm /A Do Q q 20 0 0 20 40 10 cm /B Do Q q 20 0 0 20 70 10 cm /C Do Q";
  const std::string pdf = MakePdf(
      "masks",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 40] /Contents 4 0 R /Resources << /XObject << /A 5 0 R /B 7 0 "
       "R /C 9 0 R >> >> >>",
       Stream("", page),
       Stream(
           "/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB /SMask 6 0 R",
           rgb),
       Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray /Matte [0 "
              "0 0]",
              alpha),
       Stream(
           "/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Mask 8 0 R",
           rgb),
       Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ImageMask true", stencil),
       Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Mask [60 "
              "70 0 255 10 20]",
              rgb)});
  PDDoc doc = Open(pdf);
  PDPage pg = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(pg, 0);
  ASSERT_EQ(PDEContentGetNumElems(c), 3);
  PDEElement a = PDEContentGetElem(c, 0), b = PDEContentGetElem(c, 1), k = PDEContentGetElem(c, 2);
  PDEImage sm = PDEImageGetSMask(a);
  ASSERT_NE(sm, nullptr);
  EXPECT_EQ(PDEImageGetSMask(a), sm);  // the same object every time
  EXPECT_EQ(Read(CosStreamOpenStm(PDEXObjectGetCosObj(sm), cosOpenFiltered)), alpha);
  PDEImageAttrs attrs;
  PDEImageGetAttrs(sm, &attrs);
  EXPECT_EQ(attrs.components, 1);
  double m1[6], m2[6];
  PDEElementGetMatrixDouble(a, m1);
  PDEElementGetMatrixDouble(sm, m2);
  // The soft mask has no placement of its own on the page and takes the matrix of the image it
  // belongs to.
  EXPECT_EQ(std::vector<double>(m1, m1 + 6), std::vector<double>(m2, m2 + 6));
  EXPECT_EQ(PDEImageGetMask(a), nullptr);
  PDEImage st = PDEImageGetMask(b);
  ASSERT_NE(st, nullptr);
  PDEImageGetAttrs(st, &attrs);
  EXPECT_TRUE(attrs.flags & kPDEImageIsMask);
  EXPECT_EQ(PDEImageGetColorSpace(st), nullptr);
  // Here /Mask is a stream, so there are no colour key values; for /C it is an array, and the same
  // entry gives no mask image.
  EXPECT_EQ(PDEImageGetColorKeyMask(b, nullptr, 0), 0);
  // With no buffer the call returns the number of values, a minimum and a maximum for each of
  // three components. It is asserted before the array of six is filled.
  ASSERT_EQ(PDEImageGetColorKeyMask(k, nullptr, 0), 6);
  ASInt32 key[6];
  EXPECT_EQ(PDEImageGetColorKeyMask(k, key, 6), 6);
  EXPECT_EQ(std::vector<ASInt32>(key, key + 6), (std::vector<ASInt32>{60, 70, 0, 255, 10, 20}));
  EXPECT_EQ(PDEImageGetMask(k), nullptr);
  EXPECT_EQ(PDEImageGetSMask(k), nullptr);
  // An image made of the stencil stream by itself.
  ASFixedMatrix m{2 * fixedOne, 0, 0, 2 * fixedOne, 0, 0};
  // An image created here is the test's own and ends with PDERelease, unlike the elements obtained
  // from the page's content.
  PDEImage made = PDEImageCreateFromCosObj(PDEXObjectGetCosObj(st), &m);
  PDEImageGetAttrs(made, &attrs);
  EXPECT_TRUE(attrs.flags & kPDEImageIsMask);
  EXPECT_EQ(attrs.dataBytes, 2u);
  PDERelease(made);
  EXPECT_EQ(ErrorNumberOf(pdfl::Guard(
                [&] { PDEImageCreateFromCosObj(CosDictGetKeyString(PDPageGetCosObj(pg), "Contents"), nullptr); })),
            pdfl::kErrBadObject);  // a content stream is no image
  // Images made of attributes and samples: an RGB image and a mask.
  PDEImageAttrs want;
  // Only size and depth are filled in. The three components reported below come from the colour
  // space passed along, which gives 2 x 2 x 3 = 12 bytes.
  want.width = want.height = 2;
  want.bitsPerComponent = 8;
  PDEImage rgbImage = PDEImageCreate(doc, &want, &m, PDEImageGetColorSpace(a), rgb.data(), rgb.size());
  PDEImageGetAttrs(rgbImage, &attrs);
  EXPECT_EQ(attrs.components, 3);
  EXPECT_EQ(attrs.dataBytes, 12u);
  EXPECT_EQ(PDEImageGetColorSpace(rgbImage), PDEImageGetColorSpace(a));  // the same space object
  EXPECT_FALSE(PDEImageIsCosObj(rgbImage));
  std::string samples(12, '\0');
  EXPECT_EQ(PDEImageGetInlineData(rgbImage, samples.data(), 12), 12);
  EXPECT_EQ(samples, rgb);
  PDERelease(rgbImage);
  // The same image with 11 bytes, one fewer than its rows need, is refused instead of being made
  // with a short last row.
  EXPECT_EQ(ErrorNumberOf(
                pdfl::Guard([&] { PDEImageCreate(doc, &want, nullptr, PDEImageGetColorSpace(a), rgb.data(), 11); })),
            pdfl::kErrBadObject);  // short of its rows
  // The depth of 8 is still set from before, yet two bytes are enough: a mask counts one bit for
  // each pixel, where 8 bits would need four bytes.
  want.flags = kPDEImageIsMask;
  PDEImage maskImage = PDEImageCreate(doc, &want, nullptr, nullptr, stencil.data(), stencil.size());
  PDEImageGetAttrs(maskImage, &attrs);
  EXPECT_TRUE(attrs.flags & kPDEImageIsMask);
  EXPECT_EQ(attrs.dataBytes, 2u);
  PDERelease(maskImage);
  PDPageReleasePDEContent(pg, 0);
  PDPageRelease(pg);
  PDDocClose(doc);
}

TEST(Images, TheJpegTwoThousandViewGivesTheHeaderSamplesAndSpace) {
  std::string rgb;
  // The commas make the three appends one statement, so all of them belong to the loop. With i up
  // to 127 the values stay within a byte, and the three channels run differently, so exchanged
  // channels or shifted pixels would show.
  for (int i = 0; i < 16 * 8; ++i)
    rgb += static_cast<char>(i * 2), rgb += static_cast<char>(255 - i), rgb += static_cast<char>((i * 37) % 256);
  WriteFile(Scratch("in.ppm"), "P6\n16 8\n255\n" + rgb);
  int rc = 0;
  Shell("opj_compress -i " + Quote(Scratch("in.ppm")) + " -o " + Quote(Scratch("in.jp2")) + " -n 3 > /dev/null 2>&1",
        &rc);
  ASSERT_EQ(rc, 0);
  const std::string jp2 = ReadFile(Scratch("in.jp2"));
  // /X gives neither a colour space nor a depth, which leaves the JPEG 2000 data as the only
  // source for both. /Y is a plain gray image for the opposite case.
  const std::string pdf = MakePdf(
      "jpx",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << /XObject << /X 5 0 R /Y 6 0 "
       "R >> >> >>",
       Stream("", "q 16 0 0 8 0 0 cm /X Do Q /Y Do"),
       Stream("/Type /XObject /Subtype /Image /Width 16 /Height 8 /Filter /JPXDecode", jp2),
       Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "x")});
  PDDoc doc = Open(pdf);
  PDPage pg = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(pg, 0);
  ASSERT_EQ(PDEContentGetNumElems(c), 2);
  PDEJPXImage jpx = PDEImageAcquireJPXImage(PDEContentGetElem(c, 0));
  ASSERT_NE(jpx, nullptr);
  EXPECT_EQ(PDEObjectGetType(jpx), kPDEJPXImage);
  PDEJPXAttrs a;
  PDEJPXImageGetAttrs(jpx, &a);
  EXPECT_EQ(a.width, 16);
  EXPECT_EQ(a.height, 8);
  ASSERT_EQ(a.components, 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(a.bitsPerComponent[k], 8);
  // An exact comparison is possible because opj_compress codes without loss unless told otherwise.
  EXPECT_EQ(Read(PDEJPXImageOpenDataStm(jpx)), rgb);
  ASSERT_NE(PDEJPXImageGetColorSpace(jpx), nullptr);  // from the JP2 header: the image names none
  EXPECT_STREQ(ASAtomGetString(PDEColorSpaceGetName(PDEJPXImageGetColorSpace(jpx))), "DeviceRGB");
  EXPECT_EQ(ErrorNumberOf(pdfl::Guard([&] { PDEElementGetBBox(jpx, nullptr); })), pdfl::kErrBadArgument);
  // The view was acquired by the test, so it is released separately, and before the content its
  // image came from.
  PDERelease(jpx);
  // An image with no JPEG 2000 data gives null, not an error.
  EXPECT_EQ(PDEImageAcquireJPXImage(PDEContentGetElem(c, 1)), nullptr);
  EXPECT_EQ(PDEImageGetNumFilters(PDEContentGetElem(c, 1)), 0);
  PDPageReleasePDEContent(pg, 0);
  PDPageRelease(pg);
  PDDocClose(doc);
}

TEST(Images, InlineDataIsDecodedThroughItsFiltersAbbreviatedOrNot) {
  // The same eight samples behind ASCIIHex, ASCII85 then run length, and none; a filter the
  // library does not know is refused with the filter error; an XObject decodes as its stream.
  const std::string samples = std::string("\x00\x40\x7f\xff\x10\x20\x30\x40", 8);
  // All the images are 4 x 2 gray, so their samples take 8 bytes. In the second, /A85 stands first
  // in the array and is undone first, its result then going through /RL. The unfiltered one holds
  // zero bytes, which the string keeps because its length was given explicitly.
  const std::string page =
      "BI /W 4 /H 2 /BPC 8 /CS /G /F /AHx ID 00407FFF10203040> EI\n"
      "BI /W 4 /H 2 /BPC 8 /CS /G /F [/A85 /RL] ID #67#=rt$;,5_&~> EI\n"
      "BI /W 4 /H 2 /BPC 8 /CS /G ID " +
      samples +
      " EI\n"
      "BI /W 4 /H 2 /BPC 8 /CS /G /Filter /ASCIIHexDecode ID 00407FFF10203040> EI\n"
      "BI /W 4 /H 2 /BPC 8 /CS /G /F /Nope ID xyz EI\n"
      "/X Do\n";
  const std::string pdf =
      MakePdf("inline-filters", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 60] /Contents 4 0 R /Resources << "
                                 "/XObject << /X 5 0 R >> >> >>",
                                 Stream("", page),
                                 Stream("/Type /XObject /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 "
                                        "/ColorSpace /DeviceGray /Filter /AHx",
                                        "00407FFF10203040>")});
  PDDoc doc = Open(pdf);
  PDPage pg = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(pg, 0);
  // The image with the unknown filter is counted too: its filter does not matter until its data is
  // opened.
  ASSERT_EQ(PDEContentGetNumElems(c), 6);
  for (int i = 0; i < 4; ++i) {
    // Only the third image, index 2, has no filter.
    EXPECT_EQ(PDEImageDataIsEncoded(PDEContentGetElem(c, i)), i != 2) << i;
    EXPECT_EQ(Read(PDEImageOpenDataStm(PDEContentGetElem(c, i))), samples) << i;
  }
  ASSERT_EQ(ErrorNumberOf(pdfl::Guard([&] { PDEImageOpenDataStm(PDEContentGetElem(c, 4)); })), pdfl::kErrFilter);
  // An XObject gives its stream decoded (abbreviated names taken, as by every stream).
  EXPECT_EQ(Read(PDEImageOpenDataStm(PDEContentGetElem(c, 5))), samples);
  PDPageReleasePDEContent(pg, 0);
  PDPageRelease(pg);
  PDDocClose(doc);
}

// JPEG data as damaged files carry it: a byte before the start marker (a second white-space
// byte after an inline image's ID, a line end in an XObject's stream) is skipped, as djpeg
// decodes the file from its marker; an inline JPEG cut short gives the rows decoded up to the
// damage (as djpeg decodes them), not an error of the whole content; data without a start
// marker is refused with the filter error.
TEST(Images, JpegDataWithBytesBeforeItsMarkerOrCutShortDecodesAsDjpegDecodesIt) {
  std::string pgm = "P5 160 96 255\n";
  // Two slopes and a small repeating texture, wrapped to a byte. At x = 3, y = 2 this is 15 + 6 +
  // 6 x 9 = 75. Neighbouring rows differ, so a result shifted by a row would not pass.
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 160; ++x) pgm += static_cast<char>((x * 5 + y * 3 + (x * y) % 7 * 9) % 256);
  WriteFile(Scratch("damaged.pgm"), pgm);
  int rc = 0;
  Shell("cjpeg -grayscale -quality 90 " + Quote(Scratch("damaged.pgm")) + " > " + Quote(Scratch("damaged.jpg")), &rc);
  ASSERT_EQ(rc, 0);
  const std::string jpeg = ReadFile(Scratch("damaged.jpg"));
  // The first half keeps the start of the file but loses the rest of the picture and the end
  // marker.
  const std::string cut = jpeg.substr(0, jpeg.size() / 2);
  WriteFile(Scratch("cut.jpg"), cut);
  // The exit status is not looked at, since djpeg also reports a status for mere warnings, as on
  // the cut file. A run that writes nothing shows up as an empty result, which the assertions
  // below catch.
  const auto djpeg = [](const std::string& file) {
    Shell("djpeg -pnm -outfile " + Quote(file + ".pnm") + " " + Quote(file) + " 2>/dev/null");
    return PnmSamples(file + ".pnm");
  };
  const std::string whole = djpeg(Scratch("damaged.jpg")), half = djpeg(Scratch("cut.jpg"));
  ASSERT_EQ(whole.size(), 160u * 96u);
  ASSERT_FALSE(half.empty());
  // The newline at the end is the single white-space byte that belongs after ID. Whatever follows
  // it counts as image data.
  const std::string inline_ = "BI /W 160 /H 96 /BPC 8 /CS /G /F /DCT ID\n";
  // The first image gets one more newline ahead of its JPEG data, the second gets the cut data
  // with nothing before it, and the third gets 200 bytes with no marker in them.
  const std::string page =
      inline_ + "\n" + jpeg + "\nEI\n" + inline_ + cut + "\nEI\n" + inline_ + std::string(200, 'x') + "\nEI\n/X Do\n";
  const std::string pdf =
      MakePdf("damaged-jpeg", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 60] /Contents 4 0 R /Resources << "
                               "/XObject << /X 5 0 R >> >> >>",
                               Stream("", page),
                               Stream("/Type /XObject /Subtype /Image /Width 160 /Height 96 /BitsPerComponent 8 "
                                      "/ColorSpace /DeviceGray /Filter /DCTDecode",
                                      "\r\n" + jpeg)});
  PDDoc doc = Open(pdf);
  PDPage pg = PDDocAcquirePage(doc, 0);
  PDEContent c = PDPageAcquirePDEContent(pg, 0);
  ASSERT_EQ(PDEContentGetNumElems(c), 4);
  // An error is reported with the image's index and leaves the string empty, so the comparison
  // after it fails on the length instead of the test ending there.
  const auto decoded = [&](int i) {
    std::string out;
    EXPECT_EQ(pdfl::Guard([&] { out = Read(PDEImageOpenDataStm(PDEContentGetElem(c, i))); }), 0) << i;
    return out;
  };
  EXPECT_LE(Worst(decoded(0), whole), 1) << "a second byte after ID";
  // Cut short: the rows decoded up to the damage, as djpeg decodes them (djpeg goes on with grey).
  const std::string ours = decoded(1);
  EXPECT_GT(ours.size(), 0u);
  // One gray byte to a pixel makes a row 160 bytes, so the result must end at a full row.
  EXPECT_EQ(ours.size() % 160, 0u);
  // Only as many bytes of djpeg's result are used as ours has: 48 rows, say, would be compared
  // with its first 7680 bytes. Should ours be the longer one, the lengths differ and the check
  // fails.
  EXPECT_LE(Worst(ours, half.substr(0, ours.size())), 1) << ours.size() << " bytes";
  EXPECT_EQ(ErrorNumberOf(pdfl::Guard([&] { PDEImageOpenDataStm(PDEContentGetElem(c, 2)); })), pdfl::kErrFilter);
  EXPECT_LE(Worst(decoded(3), whole), 1) << "a line end in the XObject";
  PDPageReleasePDEContent(pg, 0);
  PDPageRelease(pg);
  PDDocClose(doc);
}
