// URL texts of the class library (QX_TURL): parsing, the text form, path arithmetic,
// parameters, resolving a relative text against a base, escaping. The input is a URL text,
// optionally followed by a NUL and a relative text. Any QX_EException is an accepted answer;
// what the parser accepts must print as a text that parses to an equal URL, and escaping must
// be undone by unescaping.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "qx_classes.h"
#include "fuzz_util.h"

namespace {

using qxfuzz::Check;

std::string Utf8(const QX_TString& s) { return s.GetUTF8(); }

void Exercise(const QX_TString& text, const QX_TString& relative) {
  try {
    Check(QX_TURL::Decode(QX_TURL::Encode(text)) == text, "Decode(Encode(x)) == x");
    (void)QX_TURL::EncodeParameter(text);
    (void)QX_TURL::IsSafeText(text);
    (void)QX_TURL::NormalizePath(text);
  } catch (const QX_EException&) {
  }
  QX_TURL url;
  try {
    url.SetText(text);
  } catch (const QX_EException&) {
    return;
  }
  QX_TString printed;
  try {
    printed = url.GetText();
    QX_TURL again(printed);
    if (!(again == url))
      std::fprintf(stderr, "input:   %s\nprinted: %s\nagain:   %s\n", Utf8(text).c_str(), Utf8(printed).c_str(),
                   Utf8(again.GetText()).c_str());
    Check(again == url, "the text form parses to an equal URL");
    Check(again.Hash(0) == url.Hash(0), "equal URLs hash alike");
  } catch (const QX_EException& e) {
    std::fprintf(stderr, "input:   %s\nprinted: %s\nerror:   %s\n", Utf8(text).c_str(), Utf8(printed).c_str(),
                 e.what());
    Check(false, "the text form of a parsed URL parses");
  }
  try {
    QX_TDict parameters;
    url.GetParameterDict(parameters);
    (void)url.GetParameter(QX_TString("a"));
    (void)url.GetDirectory();
    (void)url.GetFileName();
    (void)url.GetBaseName();
    (void)url.GetExtension();
    QX_TURL parent = url.GetParent();
    QX_TURL child = url.GetChild(relative);
    (void)parent.Contains(url);
    (void)url.GetRelativePath(child);
    (void)child.IsWithin(url);
    QX_TURL resolved(url, relative);
    (void)resolved.GetText();
    QX_TString escaped;
    url.BuildText(escaped, true);
    QX_TString plain;
    url.BuildText(plain, false);
  } catch (const QX_EException&) {
  }
  // Packing and the typed text form.
  try {
    QX_TPackage package;
    package.PackObject(url);
    package.Rewind();
    QX_TURL back;
    package.UnpackObject(back);
    Check(back == url, "a packed URL reads back equal");
  } catch (const QX_EException&) {
    Check(false, "a parsed URL packs and unpacks");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  qxfuzz::InitialiseQxClasses();
  const char* bytes = reinterpret_cast<const char*>(data);
  const void* nul = std::memchr(bytes, 0, size);
  const std::size_t first = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : size;
  const std::string a(bytes, first);
  const std::string b = nul ? std::string(bytes + first + 1, size - first - 1) : std::string("x/../y.z");
  QX_TString text, relative;
  try {
    text = QX_TString(a.c_str(), static_cast<int>(a.size()));
    relative = QX_TString(b.c_str(), static_cast<int>(b.size()));
  } catch (const QX_EException&) {
    return 0;  // not UTF-8
  }
  Exercise(text, relative);
  return 0;
}
