#include "foundation/PWin32PathText.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

using U16 = std::u16string;

namespace {
bool StartsWith(const U16& t, const U16& p) { return t.size() >= p.size() && t.compare(0, p.size(), p) == 0; }
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }
U16 LowerText(U16 t)
{
    std::transform(t.begin(), t.end(), t.begin(), Lower);
    return t;
}
bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
}  // namespace

int32_t PWin32PathText::GetRootLength(const U16& t)
{
    if (t.size() >= 2 && t[1] == u':')
        return 2;
    if (StartsWith(t, u"//")) {
        size_t sep = t.find(u'/', 2);
        return int32_t(sep == U16::npos ? t.size() : sep);
    }
    if (!t.empty() && t.back() == u':')
        return int32_t(t.size());
    return 0;
}

bool PWin32PathText::RootHasSeparator(const U16& t)
{
    if (t.size() <= 2)
        return !t.empty() && t[0] == u'/';
    if (t[1] == u':')
        return t[2] == u'/';
    if (StartsWith(t, u"//"))
        return t.find(u'/', 2) != U16::npos;
    return t[0] == u'/';
}

bool PWin32PathText::IsAbsolute(const U16& t)
{
    return t.size() >= 2 && (t[1] == u':' || StartsWith(t, u"//") || t.back() == u':');
}

int32_t PWin32PathText::GetNameStart(const U16& t)
{
    size_t slash = t.rfind(u'/');
    size_t start;
    if (slash != U16::npos) {
        if (StartsWith(t, u"//") && slash == 1)
            return -1;  // only the leading pair
        start = slash + 1;
    } else {
        size_t colon = t.rfind(u':');
        start = colon == U16::npos ? 0 : colon + 1;
    }
    return start >= t.size() ? -1 : int32_t(start);
}

bool PWin32PathText::IsSamePath(const U16& a, const U16& b) { return LowerText(a) == LowerText(b); }

uint32_t PWin32PathText::GetHash(const U16& t)
{
    U16 l = LowerText(t);
    GString s(l.data(), int32_t(l.size() * 2), GUnicodeEncoding::GetInstance());
    return s.Hash();
}

U16 PWin32PathText::ReplaceRoot(const U16& t, const U16& root)
{
    if (t.empty())
        return root;
    U16 rest = t.substr(size_t(std::min<int32_t>(GetRootLengthWithSeparator(t), int32_t(t.size()))));
    bool glue = !root.empty() && root.back() != u':' && root.back() != u'/' && !rest.empty();
    return root + (glue ? U16(u"/") : U16()) + rest;
}

U16 PWin32PathText::ReplaceRootText(const U16& t, const U16& root) { return root + t.substr(size_t(GetRootLength(t))); }

U16 PWin32PathText::ToNativeLong(const U16& t)
{
    U16 n = t.empty() ? U16(u".") : t;
    std::replace(n.begin(), n.end(), u'/', u'\\');
    if (n.size() >= 247) {
        if (StartsWith(n, u"\\\\"))
            return u"\\\\?\\UNC" + n.substr(1);
        return u"\\\\?\\" + n;
    }
    return n;
}

U16 PWin32PathText::FromNative(const U16& native, const U16& computerName)
{
    U16 t = native;
    std::replace(t.begin(), t.end(), u'\\', u'/');
    if (computerName.empty())
        return t;
    const U16 head = u"//" + computerName + u"/";
    if (t.size() >= head.size() + 2 && IsSamePath(t.substr(0, head.size()), head)) {
        U16 rest = t.substr(head.size());
        if (rest.size() >= 2 && IsLetter(rest[0]) && rest[1] == u'$' && (rest.size() == 2 || rest[2] == u'/'))
            return U16(1, rest[0]) + u":" + rest.substr(2);
    }
    return t;
}

U16 PWin32PathText::ToURLPath(const U16& t)
{
    if (t.empty())
        return u"./";
    if (t == u"..")
        return u"../";
    if (t.size() >= 2 && t[1] == u':') {
        // Appended, not a literal in front: GCC 12 at -O3 falsely reports an overlapping copy
        // for u"/" + text (GCC bug 105651).
        U16 url(1, u'/');
        url += t[0];
        url += t.substr(2);
        return url;
    }
    if (StartsWith(t, u"//"))
        return t.substr(1);
    if (t[0] == u'/')
        return u"/" + t;
    return t;
}

U16 PWin32PathText::FromURLPath(const U16& t)
{
    if (t == u"./")
        return U16();
    if (t == u"../")
        return u"..";
    if (t.size() >= 2 && t[0] == u'/' && IsLetter(t[1]) && (t.size() == 2 || t[2] == u'/'))
        return U16(1, t[1]) + u":" + t.substr(2);
    if (StartsWith(t, u"//"))
        return t.substr(1);
    if (t == u"/" || (!t.empty() && t[0] == u'/'))
        return u"/" + t;
    return t;
}

bool PWin32PathText::GetVolumeRoot(const U16& t, U16& out)
{
    if (StartsWith(t, u"//")) {
        size_t server = t.find(u'/', 2);
        if (server == U16::npos || server + 1 >= t.size()) {
            out.clear();
            return false;
        }
        size_t share = t.find(u'/', server + 1);
        out = t.substr(0, share);
        return true;
    }
    out = t.substr(0, size_t(GetRootLength(t)));
    return true;
}

U16 PWin32PathText::ToUNC(const U16& t, const U16& computerName)
{
    if (t.size() >= 2 && t[1] == u':' && !StartsWith(t, u"//")) {
        U16 unc = u"//" + computerName + u"/" + U16(1, t[0]) + u"$" + t.substr(2);
        std::replace(unc.begin(), unc.end(), u'/', u'\\');
        return unc;
    }
    U16 n = t;
    std::replace(n.begin(), n.end(), u'/', u'\\');
    return n;
}

bool PWin32PathText::GetComputerName(U16& out)
{
    char buf[256] = {0};
    if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == 0)
        return false;
    GString name = GString::FromUTF8(buf);
    GBuffer u = name.ToUnicode();
    out.assign(size_t(u.GetUnitCount()), u'\0');
    for (int32_t i = 0; i < u.GetUnitCount(); ++i)
        out[size_t(i)] = char16_t(u.GetUnit(i));
    return true;
}
