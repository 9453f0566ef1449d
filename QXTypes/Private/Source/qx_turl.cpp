// URLs: parts, text form, escaping, paths, parameters, comparisons, packing and local names.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_packingcodes.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_titerator.h>
#include <QXTypes/qx_tsocket.h>
#include <QXTypes/qx_turl.h>
#include <QXTypes/qx_tvolumeinfo.h>
#include <QXTypes/qx_unicodetables.h>

#include <platform/os/os.h>

#include <cstdlib>
#include <cstring>
#include <istream>
#include <mutex>
#include <vector>
#include <ostream>
#include <string>

namespace {

// Splits URL text into scheme, user, password, host, port, path and parameters, writes it back
// escaped, and translates between file URLs and local names. The parts are held decoded, except
// the parameters, which stay in their escaped text form until a name or value is looked up. Paths
// that are set pass through NormalizePath, so the path methods can count on no leading, trailing
// or doubled slash. Local names are matched against this machine's shares and the network mounts;
// the mount table used for the way back is shared, cached and guarded by a lock.
const char kSourceFile[] = "QXTypes/Private/Source/qx_turl";

const char kPathSet[] = "*-./0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
const char kParameterSet[] = "*-.0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
// User, password and host: '@' and '/' would end the part early when the text is read again.
const char kAuthoritySet[] = "*-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

// The exception is default-constructed here, so one that carries arguments, like that of
// GetParameter, must be raised directly.
template <class E>
[[noreturn]] void Raise() {
  QX_RAISE_AT(E(), kSourceFile);
}

std::string U8(const QX_TString& s) { return s.ToUTF8(); }
QX_TString Q(const std::string& s) { return QX_TString(s.c_str(), static_cast<int>(s.size())); }
std::u16string U16(const QX_TString& s) { return std::u16string(s.GetUnits(), s.GetLength()); }
QX_TString Q16(const std::u16string& s) { return QX_TString(s.c_str(), static_cast<QX_TUInt32>(s.size())); }

// strchr also finds the terminating zero of the set, so without the first test a zero byte would
// count as a member.
bool InSet(const char* set, unsigned char c) { return c != 0 && std::strchr(set, c) != nullptr; }

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Escapes the UTF-8 bytes, not the units, so one character can become several escapes: U+00E9 is
// the bytes C3 A9 and comes out as "%C3%A9". A space becomes "%20", and "%" itself becomes "%25",
// which lets Decode restore the text.
QX_TString EncodeWith(const QX_TString& text, const char* set) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string in = U8(text), out;
  out.reserve(in.size() * 3);
  // The byte must be unsigned: with a signed char, bytes from 0x80 up would give a negative index
  // into kHex.
  for (unsigned char c : in) {
    if (InSet(set, c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return Q(out);
}

// The length is counted in 16-bit units, and a text of exactly kMaxTextLength is still accepted.
void CheckLength(const QX_TString& text) {
  if (text.GetLength() > QX_TURL::kMaxTextLength) Raise<QX_EIllegalURLName>();
}

bool EqualNoCase(const QX_TString& a, const QX_TString& b) { return a.ToLower() == b.ToLower(); }

char16_t Lower(char16_t u) { return QX_ToLower(u); }

// The folders of other machines mounted here, read again when the time-out (milliseconds,
// $LOCALNAME_CACHE_TIMEOUT read once at load, default 2000) has passed since the last reading.
struct LocalNameCache {
  std::mutex lock;
  bool valid = false;
  QX_TInt32 timeout = 2000;
  QX_TUInt32 lastReset = 0;
  std::vector<qxos::NetworkMount> mounts;
};

LocalNameCache& TheLocalNameCache() {
  // The cache is allocated once and not deleted, so code that runs while other static objects are
  // being destroyed can still use it.
  static LocalNameCache* cache = [] {
    auto* c = new LocalNameCache;
    const char* v = std::getenv("LOCALNAME_CACHE_TIMEOUT");
    // An unset or empty variable keeps 2000. Text without leading digits converts to 0, which
    // turns caching off; a negative number becomes a very large time-out once it is compared as
    // unsigned.
    if (v && *v) c->timeout = static_cast<QX_TInt32>(std::strtol(v, nullptr, 10));
    c->lastReset = qxos::TickCount();
    return c;
  }();
  return *cache;
}
// Touching the cache here makes the environment variable be read at load and not at the first
// lookup.
[[maybe_unused]] const bool g_cacheAtLoad = (TheLocalNameCache(), true);

std::vector<qxos::NetworkMount> NetworkMounts() {
  LocalNameCache& c = TheLocalNameCache();
  std::lock_guard<std::mutex> guard(c.lock);
  // The entries expire once the time-out (taken as unsigned, the difference modulo 2^32) has
  // passed since they were last declared out of date; a time-out of 0 reads them every time.
  if (c.valid) {
    const QX_TUInt32 now = qxos::TickCount();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
    // 0x00000100 it gives 0x200, or 512 ms.
    if (now - c.lastReset >= static_cast<QX_TUInt32>(c.timeout)) {
      c.valid = false;
      c.lastReset = now;
    }
  }
  // Reading the table does not move lastReset. With the default time-out, a first reading 1900 ms
  // after load therefore expires 100 ms later.
  if (!c.valid) {
    c.mounts = qxos::NetworkMounts();
    c.valid = c.timeout != 0;
  }
  // The caller gets a copy made under the lock, so it can walk the list while another thread
  // refreshes the cache.
  return c.mounts;
}

// "server" and "share/rest" of a local path below a network mount, longest mount first. The
// mount table is read afresh: only the way back (a UNC name to its mounted folder) is cached.
bool FindNetworkMount(const std::string& path, std::string& server, std::string& sharePath) {
  std::size_t best = 0;
  bool found = false;
  for (const qxos::NetworkMount& m : qxos::NetworkMounts()) {
    const std::string& mp = m.mountPoint;
    // The prefix must end at a component boundary: a mount at "/mnt/a" matches "/mnt/a" and
    // "/mnt/a/x" but not "/mnt/ab". The root mount "/" is exempt because its own slash is already
    // the boundary.
    if (path.compare(0, mp.size(), mp) != 0 || (path.size() > mp.size() && path[mp.size()] != '/' && mp != "/"))
      continue;
    if (found && mp.size() <= best) continue;
    best = mp.size();
    found = true;
    server = m.server;
    std::string rest = path.substr(mp.size());
    while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    // With share "pub" mounted at "/mnt/data", the path "/mnt/data/x/y" gives "pub/x/y", and the
    // mount point itself gives just "pub".
    sharePath = rest.empty() ? m.share : m.share + "/" + rest;
  }
  return found;
}

}  // namespace

QX_IMPLEMENT_CLASS(QX_TURL, QX_TObject, &QX_TURL::RegisterPackingCode, QX_IHashable, QX_IPrintable, QX_IScanable,
                   QX_IHumanReadable)

bool QX_TURL::RegisterPackingCode() {
  QX_RegisterPackingCode(QX_kPackCodeURL, ClassDescriptor());
  return true;
}

// ---------------------------------------------------------------- escaping

QX_TString QX_TURL::Encode(const QX_TString& text) { return EncodeWith(text, kPathSet); }
QX_TString QX_TURL::EncodeParameter(const QX_TString& text) { return EncodeWith(text, kParameterSet); }

// Undoes Encode, and also reads "+" as a space: "a%2Fb+c" gives "a/b c". A unit that should have
// been escaped, such as ":", "&" or a non-ASCII character, raises an exception.
QX_TString QX_TURL::Decode(const QX_TString& text) {
  CheckLength(text);
  const char16_t* u = text.GetUnits();
  QX_TUInt32 n = text.GetLength();
  std::string bytes;
  bytes.reserve(n);
  for (QX_TUInt32 i = 0; i < n; ++i) {
    char16_t c = u[i];
    if (c == u'%') {
      // Both digits must lie inside the text. When one is missing or is not hexadecimal, the "%"
      // is kept as an ordinary character, so "100%" decodes to itself.
      int hi = i + 2 < n ? HexValue(u[i + 1]) : -1;
      int lo = i + 2 < n ? HexValue(u[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
      } else {
        bytes.push_back('%');
      }
    } else if (c == u'+') {
      bytes.push_back(' ');
    } else if (c < 256 && (InSet(kPathSet, static_cast<unsigned char>(c)) || c == u'?')) {
      bytes.push_back(static_cast<char>(c));
    } else {
      Raise<QX_EIllegalURLEncoding>();
    }
  }
  // Read as UTF-8 up to the first zero byte.
  std::size_t zero = bytes.find('\0');
  // "a%00b" therefore decodes to "a".
  if (zero != std::string::npos) bytes.resize(zero);
  return Q(bytes);
}

// Tells whether the text consists only of units that need no escape, with "?", "=" and "+" allowed
// as well. "%" is not accepted, so text that already holds escapes fails, while an empty text
// passes.
bool QX_TURL::IsSafeText(const QX_TString& text) {
  const char16_t* u = text.GetUnits();
  for (QX_TUInt32 i = 0; i < text.GetLength(); ++i) {
    char16_t c = u[i];
    if (c >= 256 || c == 0) return false;
    if (!InSet(kPathSet, static_cast<unsigned char>(c)) && c != u'?' && c != u'=' && c != u'+') return false;
  }
  return true;
}

// Rebuilds the path segment by segment, dropping empty ones and "." and letting ".." remove the
// last one kept: "/a//b/./../c/" gives "a/c". The result has no slash at either end, and applying
// the method again changes nothing.
QX_TString QX_TURL::NormalizePath(const QX_TString& path) {
  CheckLength(path);
  std::u16string in = U16(path), out;
  std::size_t i = 0;
  // After the last segment i becomes size + 1, which ends the loop. An i equal to the size stands
  // for the empty segment after a final slash.
  while (i <= in.size()) {
    std::size_t j = in.find(u'/', i);
    if (j == std::u16string::npos) j = in.size();
    std::u16string segment = in.substr(i, j - i);
    if (segment.empty() || segment == u".") {
    } else if (segment == u"..") {
      // A ".." with nothing left to remove raises an exception; it is not ignored at the top.
      if (out.empty()) Raise<QX_EURLTopReached>();
      std::size_t slash = out.rfind(u'/');
      // When only one segment is left there is no slash to cut at, so the whole output is erased.
      out.erase(slash == std::u16string::npos ? 0 : slash);
    } else {
      if (!out.empty()) out.push_back(u'/');
      out += segment;
    }
    i = j + 1;
  }
  return Q16(out);
}

// ---------------------------------------------------------------- parsing and text

void QX_TURL::ParseText(const QX_TString& text, Parts& parts, bool decode) {
  CheckLength(text);
  const std::u16string t = U16(text);
  // Takes n units from i, or everything to the end when n is negative. Decoding happens only after
  // the text has been split, so an escaped "%40" or "%2F" inside a part does not act as a
  // separator.
  auto part = [&](std::size_t i, std::ptrdiff_t n) {
    QX_TString raw = Q16(n < 0 ? t.substr(i) : t.substr(i, static_cast<std::size_t>(n)));
    return decode ? Decode(raw) : raw;
  };
  const auto npos = std::u16string::npos;
  std::size_t c = t.find(u':');
  // The size test comes before the two slashes are looked at, which keeps both indexes inside the
  // text.
  if (c == npos || c + 2 >= t.size() + 0 || t[c + 1] != u'/' || t[c + 2] != u'/') Raise<QX_EIllegalURLName>();
  // The parts are collected in a local and copied out at the end, so a text that raises an
  // exception leaves the caller's parts as they were.
  Parts p;
  p.scheme = part(0, static_cast<std::ptrdiff_t>(c));
  std::size_t d = c + 3;
  std::size_t a = t.find(u'@', d), s = t.find(u'/', d);
  // An "@" ends the user part only when it comes before the first slash; a later one belongs to
  // the path.
  if (a != npos && s != npos && a < s) {
    std::size_t k = t.find(u':', d);
    if (k == npos || k >= a) {
      p.user = part(d, static_cast<std::ptrdiff_t>(a - d));
    } else {
      p.user = part(d, static_cast<std::ptrdiff_t>(k - d));
      p.password = part(k + 1, static_cast<std::ptrdiff_t>(a - k - 1));
    }
    d = a + 1;
  }
  s = t.find(u'/', d);
  std::size_t k = t.find(u':', d);
  if (s == npos) Raise<QX_EIllegalURLName>();
  if (k != npos && k > s) {
    // No port. A colon in the path must be escaped; the parameters are kept as they are
    // written (GetText writes them back unescaped), so a colon there is theirs.
    const std::size_t question = t.find(u'?', s + 1);
    if (question == npos || k < question) Raise<QX_EIllegalURLName>();
    k = npos;
  }
  if (k == npos) {
    p.host = part(d, static_cast<std::ptrdiff_t>(s - d));
    p.port = 0;
  } else {
    p.host = part(d, static_cast<std::ptrdiff_t>(k - d));
    std::string digits = U8(Q16(t.substr(k + 1, s - k - 1)));
    // Base 0 lets the prefix choose the notation: "80" and "0x50" both give 80, while "010" is
    // octal and gives 8. An empty port gives 0, which stands for no port.
    p.port = static_cast<QX_TInt32>(static_cast<QX_TUInt32>(std::strtoul(digits.c_str(), nullptr, 0)));
  }
  std::size_t q = t.find(u'?', s + 1);
  if (q == npos) {
    p.path = part(s + 1, -1);
  } else {
    p.path = part(s + 1, static_cast<std::ptrdiff_t>(q - s - 1));
    // The parameters are not decoded here, because an escaped "&" or "=" could then no longer be
    // told from a separator. GetParameterDict and FindParameter decode each name and value after
    // splitting.
    p.parameters = Q16(t.substr(q + 1));
    if (t.find(u'/', q + 1) != npos) Raise<QX_EIllegalURLName>();
  }
  parts = p;
}

QX_TURL::QX_TURL(const QX_TString& text) { SetText(text); }

// The parts are taken as plain text, without decoding. Only the parameters must already be in
// escaped form, since BuildText writes them unchanged.
QX_TURL::QX_TURL(const QX_TString& scheme, const QX_TString& host, const QX_TString& path, const QX_TString& parameters,
                 int port, const QX_TString& user, const QX_TString& password) {
  SetParameters(parameters);
  m_scheme = scheme;
  m_host = host;
  m_port = port;
  m_path = NormalizePath(path);
  m_user = user;
  m_password = password;
}

// Splits the text as SetText does but decodes nothing, so "%20" stays three characters in the path
// and GetText writes it as "%2520".
QX_TURL QX_TURL::FromRawText(const QX_TString& text) {
  Parts p;
  ParseText(text, p, false);
  return QX_TURL(p.scheme, p.host, p.path, p.parameters, p.port, p.user, p.password);
}

QX_TURL& QX_TURL::SetText(const QX_TString& text) {
  Parts p;
  // The text is fully parsed before the first part of this object is changed.
  ParseText(text, p, true);
  SetParameters(p.parameters);
  SetScheme(p.scheme);
  SetHost(p.host);
  SetPort(p.port);
  SetPath(p.path);
  SetUser(p.user);
  SetPassword(p.password);
  return *this;
}

QX_TURL& QX_TURL::Assign(const QX_TURL& o) {
  if (&o == this) return *this;
  m_scheme = o.m_scheme;
  m_user = o.m_user;
  m_password = o.m_password;
  m_host = o.m_host;
  m_port = o.m_port;
  m_path = o.m_path;
  m_parameters = o.m_parameters;
  return *this;
}

QX_TString& QX_TURL::BuildText(QX_TString& out, bool escape) const {
  auto e = [escape](const QX_TString& s) { return escape ? Encode(s) : s; };
  auto a = [escape](const QX_TString& s) { return escape ? EncodeWith(s, kAuthoritySet) : s; };
  QX_TString t = e(m_scheme) + "://";
  // A password without a user is written too (":pw@"), so that the text keeps it.
  if (!m_user.IsEmpty() || !m_password.IsEmpty()) {
    t += a(m_user);
    if (!m_password.IsEmpty()) t += QX_TString(":") + a(m_password);
    t += "@";
  }
  t += a(m_host);
  // Port 0 is left out. Other values are printed as unsigned, the form ParseText converts back to
  // the same 32 bits; the colon, ten digits and terminator fit the 16 characters.
  if (m_port != 0) {
    char port[16];
    std::snprintf(port, sizeof port, ":%u", static_cast<unsigned>(m_port));
    t += port;
  }
  t += QX_TString("/") + e(m_path);
  // The parameters are already escaped, and a second pass would turn each "%" into "%25".
  if (!m_parameters.IsEmpty()) t += QX_TString("?") + m_parameters;
  // The text is built apart and stored last, so out may be one of this object's own parts.
  out = t;
  return out;
}

QX_TString& QX_TURL::GetText(QX_TString& out) const { return BuildText(out, true); }

QX_TURL& QX_TURL::SetScheme(const QX_TString& v) {
  m_scheme = v;
  return *this;
}
QX_TURL& QX_TURL::SetUser(const QX_TString& v) {
  m_user = v;
  return *this;
}
QX_TURL& QX_TURL::SetPassword(const QX_TString& v) {
  m_password = v;
  return *this;
}
QX_TURL& QX_TURL::SetHost(const QX_TString& v) {
  m_host = v;
  return *this;
}
QX_TURL& QX_TURL::SetPort(QX_TInt32 v) {
  m_port = v;
  return *this;
}
QX_TURL& QX_TURL::SetPath(const QX_TString& v) {
  m_path = NormalizePath(v);
  return *this;
}
QX_TURL& QX_TURL::SetParameters(const QX_TString& v) {
  CheckLength(v);
  // ParseText refuses a slash after the "?", so a value stored with one could not be read back.
  // EncodeParameter writes it as "%2F".
  if (v.Find("/") >= 0) Raise<QX_EIllegalURLParams>();
  m_parameters = v;
  return *this;
}

// ---------------------------------------------------------------- comparisons, hash, forms

bool QX_TURL::Equals(const QX_TURL& o) const {
  if (!EqualNoCase(m_scheme, o.m_scheme) || !EqualNoCase(m_host, o.m_host)) return false;
  if (m_user != o.m_user || m_password != o.m_password || m_port != o.m_port || m_parameters != o.m_parameters)
    return false;
  // The first path component is compared without case, like a share name, and the rest with case:
  // "Pub/a" equals "pub/a" but not "pub/A".
  std::u16string a = U16(m_path), b = U16(o.m_path);
  std::size_t sa = a.find(u'/'), sb = b.find(u'/');
  std::u16string headA = a.substr(0, sa), headB = b.substr(0, sb);
  if (headA.size() != headB.size()) return false;
  for (std::size_t i = 0; i < headA.size(); ++i)
    if (Lower(headA[i]) != Lower(headB[i])) return false;
  if (sa == std::u16string::npos && sb == std::u16string::npos) return true;
  // When only one path has a slash the positions differ, so substr is not reached with npos.
  return sa == sb && a.substr(sa) == b.substr(sb);
}

QX_TUInt32 QX_TURL::Hash(int shift) const {
  return m_user.Hash(shift) + m_password.Hash(shift) + m_path.Hash(shift) + m_parameters.Hash(shift) +
         m_host.ToLower().Hash(shift) + m_scheme.ToLower().Hash(shift) + static_cast<QX_TUInt32>(m_port);
}

// Unpack reads the fields in this same order, with the port as an unsigned 32-bit number between
// host and path. A change here must be made there too, and it makes data packed earlier
// unreadable.
QX_IPacking& QX_TURL::Pack(QX_IPacking& s) const {
  s.PackObject(m_scheme).PackObject(m_user).PackObject(m_password).PackObject(m_host);
  s.PackUInt32(static_cast<QX_TUInt32>(m_port));
  return s.PackObject(m_path).PackObject(m_parameters);
}

QX_IUnpacking& QX_TURL::Unpack(QX_IUnpacking& s) {
  QX_TUInt32 port = 0;
  s.UnpackObject(m_scheme).UnpackObject(m_user).UnpackObject(m_password).UnpackObject(m_host);
  s.UnpackUInt32(port);
  m_port = static_cast<QX_TInt32>(port);
  // The path is stored as it was packed and is not normalised again.
  return s.UnpackObject(m_path).UnpackObject(m_parameters);
}

bool QX_TURL::IsEqual(const QX_IPackable& other) const {
  const QX_TURL* o = QX_DynamicCast<QX_TURL>(&other);
  return o && Equals(*o);
}

std::ostream& QX_TURL::Print(std::ostream& out) const { return GetText().Print(out); }

void QX_TURL::ReadFrom(std::istream& in, const QX_TString& delimiters) {
  QX_TString text;
  text.ReadFrom(in, delimiters);
  SetText(text);
}

bool QX_TURL::ReadFromFile(std::FILE* file, const QX_TString& delimiters) {
  QX_TString text;
  bool r = text.ReadFromFile(file, delimiters);
  SetText(text);
  return r;
}

std::istream& QX_TURL::Scan(std::istream& in) {
  ReadFrom(in, QX_TString("\n"));
  return in;
}

bool QX_TURL::WriteBody(QX_THumanReadableStream& s) const {
  s.WriteHumanReadable(GetText());
  return false;
}

bool QX_TURL::ReadBody(QX_THumanReadableStream& s) {
  s.ReadWhileIn(QX_TString::WhiteSpace);
  // The character is only looked at and put back, so the branch chosen by it reads its text from
  // the start.
  char c = s.ReadChar();
  s.PutBack(c);
  QX_TString text;
  if (c == '"') {
    s.ReadHumanReadable(text);
    SetText(text);
    return false;
  }
  // The other accepted form is the word LOCAL in any case, followed by a local file name, which
  // FromLocalName turns into a URL.
  QX_TString word = s.ReadUntilIn(QX_TString::WhiteSpace);
  word.MakeUpper();
  if (word != QX_TString("LOCAL")) s.RaiseSyntaxError();
  s.ReadWhileIn(QX_TString::WhiteSpace);
  s.ReadHumanReadable(text);
  Assign(FromLocalName(text));
  return false;
}

// ---------------------------------------------------------------- paths

QX_TString QX_TURL::GetDirectory() const {
  // An empty path has no folder and raises an exception, while a single component such as "f.tif"
  // gives an empty folder.
  if (m_path.IsEmpty()) Raise<QX_EURLTopReached>();
  std::u16string p = U16(m_path);
  std::size_t slash = p.rfind(u'/');
  return slash == std::u16string::npos ? QX_TString() : Q16(p.substr(0, slash));
}

QX_TString QX_TURL::GetFileName() const {
  std::u16string p = U16(m_path);
  std::size_t slash = p.rfind(u'/');
  return slash == std::u16string::npos ? m_path : Q16(p.substr(slash + 1));
}

QX_TString QX_TURL::GetBaseName() const {
  std::u16string p = U16(m_path);
  // A missing slash or dot counts as position -1, so one comparison covers every case. A dot
  // counts only after the last slash: "a.b/c" has base name "c" and no extension, and "d/f.tar.gz"
  // has base name "f.tar".
  std::ptrdiff_t l = p.rfind(u'/') == std::u16string::npos ? -1 : static_cast<std::ptrdiff_t>(p.rfind(u'/'));
  std::ptrdiff_t d = p.rfind(u'.') == std::u16string::npos ? -1 : static_cast<std::ptrdiff_t>(p.rfind(u'.'));
  if (d > l) return Q16(p.substr(static_cast<std::size_t>(l + 1), static_cast<std::size_t>(d - l - 1)));
  return GetFileName();
}

QX_TString QX_TURL::GetExtension() const {
  std::u16string p = U16(m_path);
  std::ptrdiff_t l = p.rfind(u'/') == std::u16string::npos ? -1 : static_cast<std::ptrdiff_t>(p.rfind(u'/'));
  std::ptrdiff_t d = p.rfind(u'.') == std::u16string::npos ? -1 : static_cast<std::ptrdiff_t>(p.rfind(u'.'));
  // The dot is part of the result, so SetBaseName can append it as it stands: "d/f.tar.gz" gives
  // ".gz".
  if (d > l) return Q16(p.substr(static_cast<std::size_t>(d)));
  return QX_TString();
}

QX_TURL& QX_TURL::SetDirectory(const QX_TString& v) {
  // An empty folder is allowed; NormalizePath drops the leading slash and leaves the file name
  // alone.
  m_path = NormalizePath(v + "/" + GetFileName());
  return *this;
}

QX_TURL& QX_TURL::SetFileName(const QX_TString& v) {
  if (v.Find("/") >= 0) Raise<QX_EIllegalURLFileName>();
  m_path = NormalizePath(GetDirectory() + "/" + v);
  return *this;
}

QX_TURL& QX_TURL::SetBaseName(const QX_TString& v) {
  if (v.Find("/") >= 0) Raise<QX_EIllegalURLFileName>();
  m_path = NormalizePath(GetDirectory() + "/" + v + GetExtension());
  return *this;
}

QX_TURL& QX_TURL::SetExtension(const QX_TString& v) {
  std::u16string e = U16(v);
  if (e.find(u'/') != std::u16string::npos) Raise<QX_EIllegalURLExtension>();
  // The search starts at 1, so a leading dot is allowed but not a second one: "tif" and ".tif"
  // have the same effect, and "tar.gz" raises an exception.
  std::size_t dot = e.find(u'.', 1);
  if (dot != std::u16string::npos) Raise<QX_EIllegalURLExtension>();
  QX_TString folder = GetDirectory();
  // Folder and base name are taken from the old path before it is replaced.
  QX_TString base = GetBaseName();
  m_path = NormalizePath(folder + "/" + base + (!e.empty() && e[0] == u'.' ? v : QX_TString(".") + v));
  return *this;
}

QX_TURL QX_TURL::GetParent() const {
  if (m_path.IsEmpty()) Raise<QX_EURLTopReached>();
  QX_TURL copy(*this);
  std::u16string p = U16(m_path);
  std::size_t slash = p.rfind(u'/');
  // Cutting a normalised path at a slash leaves it normalised. The copy keeps the other parts,
  // including the parameters.
  copy.m_path = slash == std::u16string::npos ? QX_TString() : Q16(p.substr(0, slash));
  return copy;
}

QX_TURL QX_TURL::GetChild(const QX_TString& name) const {
  QX_TURL copy(*this);
  copy.m_path = NormalizePath(m_path + "/" + name);
  return copy;
}

// Applies the relative path to the base one segment at a time, treating the base path itself as a
// folder: "a/b" with "../c" gives "a/c". An empty relative path leaves a plain copy of the base.
QX_TURL::QX_TURL(const QX_TURL& base, const QX_TString& relative) : QX_TURL(base) {
  CheckLength(relative);
  std::u16string r = U16(relative);
  if (r.empty()) return;
  std::size_t i = 0;
  // Unlike in NormalizePath, the loop stops at the size. A final slash therefore yields no empty
  // segment, which would otherwise send the path back to the top.
  while (i < r.size()) {
    std::size_t j = r.find(u'/', i);
    if (j == std::u16string::npos) j = r.size();
    std::u16string segment = r.substr(i, j - i);
    if (segment == u".") {
    } else if (segment == u"..") {
      Assign(GetParent());
    } else if (segment.empty()) {
      // An empty segment, from a leading or doubled slash, starts again at the top. The first call
      // drops the folders and the second the remaining name, so "a/b" with "/c" goes through "b"
      // and an empty path to "c".
      SetDirectory(QX_TString());
      SetFileName(QX_TString());
    } else {
      Assign(GetChild(Q16(segment)));
    }
    i = j + 1;
  }
}

QX_TString QX_TURL::GetRelativePath(const QX_TURL& other) const {
  if (!EqualNoCase(m_scheme, other.m_scheme) || !EqualNoCase(m_host, other.m_host) || m_port != other.m_port)
    Raise<QX_EURLIsNoRelative>();
  std::u16string b = U16(m_path), o = U16(other.m_path);
  std::size_t i = 0;
  while (i < b.size() && i < o.size() && b[i] == o[i]) ++i;
  if (i == b.size()) {
    // The same path gives ".", and a path below this one gives only what follows the slash: from
    // "a" to "a/b/c" it is "b/c".
    if (i == o.size()) return QX_TString(".");
    if (o[i] == u'/') {
      std::u16string rest = o.substr(i + 1);
      return rest.empty() ? QX_TString(".") : Q16(rest);
    }
  }
  // With nothing in common the result begins with a slash, which the constructor for relative
  // paths reads as starting from the top.
  if (i == 0) return QX_TString("/") + other.m_path;
  if (!(i == o.size() && i < b.size() && b[i] == u'/')) {
    while (!(i < b.size() && b[i] == u'/')) {
      if (i == 0) Raise<QX_EURLIsNoRelative>();
      --i;
    }
  }
  std::u16string result;
  // Here i is at a slash of this path, and each further slash is one more level to climb besides
  // the one added below. From "a/b/c" to "a", i is 1 and one slash follows, so the result is
  // "../../".
  for (std::size_t k = i + 1; k < b.size(); ++k)
    if (b[k] == u'/') result += u"../";
  result += u"../";
  if (o.size() > i + 1) result += o.substr(i + 1);
  return Q16(result);
}

// Accepts only a URL that Contains accepts, so the result never climbs: from "a/b" to "a/b/c/d", n
// is 3 and the text from 4 on is "c/d".
QX_TString QX_TURL::MakeRelative(const QX_TURL& other) const {
  if (!Contains(other)) Raise<QX_EURLIsNoRelative>();
  const std::u16string o = U16(other.m_path);
  const std::size_t n = U16(m_path).size();
  if (o.size() <= n) return QX_TString(".");
  const std::u16string rest = o.substr(n + 1);
  return rest.empty() ? QX_TString(".") : Q16(rest);
}

bool QX_TURL::Contains(const QX_TURL& other) const {
  if (!EqualNoCase(m_scheme, other.m_scheme) || !EqualNoCase(m_host, other.m_host) || m_port != other.m_port)
    return false;
  std::u16string p = U16(m_path), o = U16(other.m_path);
  std::size_t n = p.size();
  // This test also keeps the indexes into the other path valid in the loop below.
  if (o.size() < n) return false;
  std::size_t s = p.find(u'/');
  if (s == std::u16string::npos) s = n;
  for (std::size_t i = 0; i < s; ++i)
    if (Lower(p[i]) != Lower(o[i])) return false;
  if (p.compare(s, n - s, o, s, n - s) != 0) return false;
  // The match must end at a component boundary: "a/b" contains itself and "a/b/c" but not "a/bc".
  return o.size() == n || o[n] == u'/';
}

// ---------------------------------------------------------------- parameters

QX_TDict& QX_TURL::GetParameterDict(QX_TDict& out) const {
  out.Clear();
  std::u16string t = U16(m_parameters);
  if (t.empty()) return out;
  std::size_t i = 0;
  for (;;) {
    std::size_t j = t.find(u'&', i);
    if (j == std::u16string::npos) j = t.size();
    std::u16string item = t.substr(i, j - i);
    std::size_t eq = item.find(u'=');
    if (eq == std::u16string::npos) {
      // A name without "=" gets an entry but no string value. SetParameterDict writes such an
      // entry back without "=", so "a=1&b" keeps its form.
      out[Decode(Q16(item))];
    } else {
      out.Set(Decode(Q16(item.substr(0, eq))), QX_TAny(Decode(Q16(item.substr(eq + 1)))));
    }
    if (j == t.size()) break;
    i = j + 1;
  }
  return out;
}

// Returns the first item with this name, compared with case after decoding. A name without "=" is
// found with an empty value; when nothing is found, value is left unchanged.
bool QX_TURL::FindParameter(const QX_TString& name, QX_TString& value) const {
  std::u16string t = U16(m_parameters);
  if (t.empty()) return false;
  std::size_t i = 0;
  for (;;) {
    std::size_t j = t.find(u'&', i);
    if (j == std::u16string::npos) j = t.size();
    std::u16string item = t.substr(i, j - i);
    std::size_t eq = item.find(u'=');
    // Without "=" the position is npos, and substr then takes the whole item as the name.
    QX_TString itemName = Decode(Q16(item.substr(0, eq)));
    if (itemName == name) {
      value = eq == std::u16string::npos ? QX_TString() : Decode(Q16(item.substr(eq + 1)));
      return true;
    }
    if (j == t.size()) return false;
    i = j + 1;
  }
}

QX_TString QX_TURL::GetParameter(const QX_TString& name) const {
  QX_TString value;
  if (!FindParameter(name, value)) QX_RAISE_AT(QX_EURLParameterNotSet(QX_TString(), QX_TAny(name)), kSourceFile);
  return value;
}

QX_TURL& QX_TURL::SetParameterDict(const QX_TDict& dict) {
  QX_TString text;
  bool first = true;
  for (QX_TConstIterator it(&dict); !it.IsOutOfBounds(); it++) {
    if (!first) text += "&";
    first = false;
    // Keys must be QX_TString objects. Values may be of another type, but then only the name is
    // written.
    const QX_TString* key =
        static_cast<const QX_TString*>(it.GetKey()->CastToConst(QX_TString::StaticClassName(), kSourceFile, __LINE__));
    text += EncodeParameter(*key);
    const QX_TString* value = QX_DynamicCast<QX_TString>(it.GetCurrent());
    if (value) text += QX_TString("=") + EncodeParameter(*value);
  }
  // The text can be stored directly, because EncodeParameter has escaped any "/", "&" and "="
  // inside the names and values.
  m_parameters = text;
  return *this;
}

// Goes through a dictionary, so all parameters are written anew: their order is that of the
// iterator, and escapes take the form EncodeParameter gives them, with "+" becoming "%20".
QX_TURL& QX_TURL::SetParameter(const QX_TString& name, const QX_TString& value) {
  QX_TDict dict;
  GetParameterDict(dict);
  dict.Set(name, QX_TAny(value));
  return SetParameterDict(dict);
}

// ---------------------------------------------------------------- local names
//
// On this platform local names are POSIX paths; drive paths ("C:\dir\f.tif") and UNC names
// ("\\server\share\f.tif") keep their text forms so that URLs made elsewhere translate the same.

void QX_TURL::ResetLocalNameCache() {
  LocalNameCache& c = TheLocalNameCache();
  std::lock_guard<std::mutex> guard(c.lock);
  // The next call of NetworkMounts reads the table again, and the time-out counts from now.
  c.valid = false;
  c.lastReset = qxos::TickCount();
}

// The share whose folder has the most components wins, the first listed among equals. File
// names are compared as this platform's file system does, with case.
QX_TString QX_TURL::FindLocalShare(const QX_TString& localPath) {
  // The share-relative name, with its terminating zero, must fit 1040 units.
  constexpr std::size_t kNameUnits = 1040;
  const std::string path = U8(localPath);
  QX_TString best;
  std::size_t bestComponents = 0;
  for (const qxos::ShareInfo& s : qxos::LocalShares()) {
    // This must come before the final slash is removed: the root "/" also becomes empty there, and
    // an empty folder matches every absolute path.
    if (s.path.empty()) continue;
    std::string folder = s.path;
    // A separator that ends the folder is not compared.
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    if (path.compare(0, folder.size(), folder) != 0) continue;
    if (path.size() != folder.size() && path[folder.size()] != '/') continue;
    // Counts the slashes plus one: "/srv/data" has 3 components and the root has 1, so a more
    // deeply nested share wins.
    std::size_t components = 1;
    for (char c : folder) components += c == '/';
    if (components <= bestComponents) continue;
    // For the share "pub" at "/srv/data", "/srv/data/x.tif" gives "pub/x.tif". The folder itself
    // gives "pub/", whose slash NormalizePath later removes.
    const std::string rest = path.size() > folder.size() ? path.substr(folder.size() + 1) : std::string();
    const QX_TString name = Q(s.name + "/" + rest);
    if (name.GetLength() + 1 > kNameUnits) QX_RAISE_AT(QX_EStringFormatException(), kSourceFile);
    best = name;
    bestComponents = components;
  }
  return best;
}

QX_TString QX_TURL::GetShareFolder(const QX_TString& share) {
  // A drive ("C:...") is its own folder.
  if (share.GetLength() >= 2 && share.GetUnits()[1] == u':') return Q16(U16(share).substr(0, 2));
  for (const qxos::ShareInfo& s : qxos::LocalShares())
    if (EqualNoCase(Q(s.name), share)) {
      std::string folder = s.path;
      while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      return Q(folder);
    }
  // An empty result tells GetLocalName that the first component is not a share and the path is an
  // ordinary one.
  return QX_TString();
}

QX_TURL QX_TURL::FromLocalName(const QX_TString& localName) {
  CheckLength(localName);
  std::u16string n = U16(localName);
  QX_TURL url;
  url.m_scheme = QX_TString("file");
  std::u16string slashed = n;
  for (char16_t& c : slashed)
    if (c == u'\\') c = u'/';
  // Backslashes were turned first, so "\\SRV\Pub\f.tif" and "//SRV/Pub/f.tif" both give host "srv"
  // and path "Pub/f.tif". Such a name already tells the machine, so shares and mounts are not
  // searched.
  if (slashed.size() >= 2 && slashed[0] == u'/' && slashed[1] == u'/') {
    std::size_t slash = slashed.find(u'/', 2);
    std::u16string server = slashed.substr(2, slash == std::u16string::npos ? std::u16string::npos : slash - 2);
    std::u16string rest = slash == std::u16string::npos ? std::u16string() : slashed.substr(slash + 1);
    url.m_host = Q16(server).ToLower();
    url.m_path = NormalizePath(Q16(rest));
    return url;
  }
  url.m_host = QX_TSocket::GetHostName(false);
  bool drive = n.size() >= 2 && n[1] == u':';
  std::u16string full = n;
  for (char16_t& c : full)
    if (c == u'\\') c = u'/';
  // A drive path is left alone, since this platform would take it for a relative name and put the
  // current folder before it.
  if (!drive) full = U16(Q(qxos::AbsolutePath(U8(Q16(full)))));
  // A share of this machine comes first, then a network mount, then the plain path. The plain path
  // loses its leading slash in NormalizePath, and GetLocalName puts it back.
  QX_TString shared = drive ? QX_TString() : FindLocalShare(Q16(full));
  std::string server, sharePath;
  if (!shared.IsEmpty()) {
    url.m_path = NormalizePath(shared);
  } else if (!drive && FindNetworkMount(U8(Q16(full)), server, sharePath)) {
    url.m_host = Q(server).ToLower();
    url.m_path = NormalizePath(Q(sharePath));
  } else {
    url.m_path = NormalizePath(Q16(full));
  }
  return url;
}

void QX_TURL::CheckRemovableMedium(const QX_TString& localName, const QX_TURL& url) {
  QX_TString recorded;
  // Only a URL that carries "SN", as AddVolumeParameters writes it, is checked; the volume is not
  // examined for others.
  if (!url.FindParameter(QX_TString("SN"), recorded)) return;
  QX_TVolumeInfo volume(localName);
  if (volume.GetSerialNumber() != recorded) Raise<QX_ERemovableMediumChanged>();
}

// The local folder of a remote host's share when it is mounted here (a path below the mount
// point), else empty. Share names are compared without regard to case, as SMB does.
QX_TString QX_TURL::MountedName() const {
  std::string host = U8(m_host.ToLower()), path = U8(m_path);
  std::string lowerPath = U8(m_path.ToLower());
  // A later mount that matches replaces an earlier one, as a later drive letter does.
  QX_TString result;
  for (const qxos::NetworkMount& m : NetworkMounts()) {
    if (U8(Q(m.server).ToLower()) != host) continue;
    std::string share = U8(Q(m.share).ToLower());
    if (lowerPath.compare(0, share.size(), share) != 0) continue;
    if (lowerPath.size() > share.size() && lowerPath[share.size()] != '/') continue;
    // The remainder comes from the path in its own case, as the lowered copy serves only for
    // matching. It is empty or starts with a slash: share "pub" mounted at "/mnt/p" turns
    // "Pub/X.tif" into "/mnt/p/X.tif".
    std::string rest = path.substr(share.size());
    result = Q(m.mountPoint + rest);
  }
  return result;
}

// Turns a file URL into a name usable here, trying a drive path, then this machine's shares and
// plain paths, then a mounted or UNC name of another host. Other schemes raise an exception.
QX_TString& QX_TURL::GetLocalName(QX_TString& out) const {
  if (m_scheme.ToLower() != QX_TString("file")) Raise<QX_ENotALocalURL>();
  QX_TString host = m_host.ToLower();
  // An empty host, "localhost" and both forms of this machine's own name count as local, in any
  // case.
  bool local = host.IsEmpty() || host == QX_TString("localhost") || host == QX_TSocket::GetHostName(false).ToLower() ||
               host == QX_TSocket::GetHostName(true).ToLower();
  std::u16string path = U16(m_path);
  QX_TString result;
  std::size_t slash = path.find(u'/');
  std::u16string first = path.substr(0, slash);
  std::u16string rest = slash == std::u16string::npos ? std::u16string() : path.substr(slash + 1);
  if (first.size() == 2 && first[1] == u':') {
    // A drive path names the file whatever the host. A bare drive "D:" (the stored form of the
    // root "D:\" once the path is normalised) reads back as the root "D:\" and not as "D:",
    // which names the drive's current folder.
    std::u16string windows = first + u"\\" + rest;
    for (char16_t& c : windows)
      if (c == u'/') c = u'\\';
    result = Q16(windows);
  } else if (local) {
    // The first component may name a share: with "pub" at "/srv/data", "pub/x.tif" becomes
    // "/srv/data/x.tif". Otherwise the whole path is taken from the root.
    QX_TString folder = first.empty() ? QX_TString() : GetShareFolder(Q16(first));
    if (!folder.IsEmpty()) {
      std::string f = U8(folder);
      while (f.size() > 1 && f.back() == '/') f.pop_back();
      // A share of the root folder already ends in a slash and must not get a second one.
      result = rest.empty() ? Q(f) : Q(f + (f == "/" ? "" : "/")) + Q16(rest);
    } else {
      result = QX_TString("/") + m_path;
    }
  } else {
    // Another machine's file: its mounted folder, else its UNC name. No medium is checked here.
    if (QX_TString mounted = MountedName(); !mounted.IsEmpty()) {
      out = mounted;
      return out;
    }
    std::u16string unc = u"\\\\" + U16(m_host) + u"\\" + path;
    for (std::size_t i = 2; i < unc.size(); ++i)
      if (unc[i] == u'/') unc[i] = u'\\';
    out = Q16(unc);
    return out;
  }
  // Only drive and local names get here. The check comes before out is set, so a changed medium
  // leaves out untouched.
  CheckRemovableMedium(result, *this);
  out = result;
  return out;
}

QX_TURL& QX_TURL::AddVolumeParameters() {
  QX_TString local;
  try {
    // Only the exception for other schemes is handled, and such a URL is returned unchanged. A
    // changed medium, found when the URL already holds "SN", is still reported to the caller.
    GetLocalName(local);
  } catch (const QX_ENotALocalURL&) {
    return *this;
  }
  QX_TVolumeInfo volume(local);
  if (volume.GetKind() == QX_TVolumeInfo::kRemovable) {
    // CheckRemovableMedium later compares this serial number with that of the volume then present;
    // it does not look at the label stored as "VOLUME".
    SetParameter(QX_TString("SN"), volume.GetSerialNumber());
    SetParameter(QX_TString("VOLUME"), volume.GetLabel());
  }
  return *this;
}
