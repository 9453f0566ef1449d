// The colour library's platform library on outside files, by first byte: 0 ".strings" tables
// (the text reader and the parser), 1 AppleDouble side files (loaded; a damaged file stays as it
// was; a valid one written back and loaded again gives the same entries), 2 URL texts (parsed,
// printed and parsed again to the same text), 3 XML and content sniffing, 4 text conversions
// (UTF-8 to UTF-16 and back, the code pages, URL decoding, lines of the file object).
#include <cstdint>
#include <cstring>
#include <string>

#include "AppleDouble.h"
#include "ContentTypes.h"
#include "FileIO.h"
#include "FileSpecURL.h"
#include "KelbarCore.h"
#include "Localization.h"
#include "fuzz_util.h"

using namespace Kelbar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int kind = data[0] % 5;
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (kind) {
    case 0: {
      const std::string path = qxfuzz::ScratchDir() + "/T.strings";
      qxfuzz::WriteFile(path, body.data(), body.size());
      FileSpec f = FileSpec::FromUTF8(path);
      Localization::StringTable table;
      Localization::ReadStringsFile(f, table);
      for (const auto& e : table) qxfuzz::Check(e.first.first == "T", "table name of the file");
      break;
    }
    case 1: {
      const std::string dir = qxfuzz::ScratchDir();
      qxfuzz::WriteFile(dir + "/a.txt", "", 0);
      qxfuzz::WriteFile(dir + "/._a.txt", body.data(), body.size());
      AppleDoubleFile side(FileSpec::FromUTF8(dir + "/a.txt"));
      std::string after;
      qxos::ReadWholeFile(dir + "/._a.txt", after, 1u << 26);
      qxfuzz::Check(after == body, "loading changes no file");
      if (side.Loaded()) {
        side.SetFinderTypeCreator(0x54455854, 0x74747874);
        qxfuzz::Check(side.Save(), "a loaded side file can be written");
        AppleDoubleFile again(FileSpec::FromUTF8(dir + "/a.txt"));
        qxfuzz::Check(again.Loaded() && again.Entries().size() == side.Entries().size(),
                      "written side file reads back");
      }
      break;
    }
    case 2: {
      FileSpecURL u(body);
      if (u.IsValid()) {
        const std::string printed = u.GetURLString(false);
        FileSpecURL again(printed);
        qxfuzz::Check(again.IsValid() && again.GetURLString(false) == printed, "a printed URL parses to itself");
        FileSpecURL base("file:///a/b/");
        FileSpecURL rel = u;
        if (rel.MakeRelativeTo(base)) {
          qxfuzz::Check(rel.IsRelative(), "made relative");
          rel.ResolveAgainst(base);
        }
      }
      break;
    }
    case 3: {
      (void)SniffXmlText(body);
      (void)ContentTypeOfBytes(body);
      const std::string path = qxfuzz::ScratchDir() + "/x.xml";
      qxfuzz::WriteFile(path, body.data(), body.size());
      FileSpec f = FileSpec::FromUTF8(path);
      (void)GetContentType(f, true);
      break;
    }
    default: {
      const std::string text = body.substr(0, body.find('\0'));
      const ustring w = Core::UTF8ToUni16String(text);
      bool surrogates = false;
      for (char16_t c : w) surrogates = surrogates || (c >= 0xD800 && c <= 0xDFFF);
      // Surrogates decoded one by one are no characters; the encoder writes U+FFFD for a lone one.
      if (!w.empty() && !surrogates)
        qxfuzz::Check(Core::UTF8ToUni16String(Core::Uni16ToUTF8String(w)) == w, "UTF-8 round trip");
      const ustring sys = Core::SystemToUni16String(text);
      if (!sys.empty()) qxfuzz::Check(Core::Uni16ToSystemString(sys) == text, "code page round trip");
      std::string decoded(text.size() + 1, '\0');
      Core::URLDecode(text.c_str(), decoded.data(), int(decoded.size()));
      std::string native;
      ustring wide(reinterpret_cast<const char16_t*>(body.data()), body.size() / 2);
      if (ToNativePath(wide, native)) {
        ustring back;
        qxfuzz::Check(FromNativePath(native, back) && back == wide, "file-name round trip");
      }
      const std::string path = qxfuzz::ScratchDir() + "/lines.txt";
      qxfuzz::WriteFile(path, body.data(), body.size());
      UnicodeTextIO t(FileSpec::FromUTF8(path));
      if (t.Open(1, data[0] % 4)) {
        for (int i = 0; i < 100000 && !t.IsAtEnd(); ++i) t.ReadLine();
      }
      break;
    }
  }
  return 0;
}
