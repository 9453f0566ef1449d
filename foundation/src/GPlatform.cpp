#include "foundation/GPlatform.h"

#include "foundation/GLibrary.h"
#include "foundation/GPathName.h"

#include "platform/os/os.h"

#include <vector>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <sys/socket.h>
#include <map>
#include <string>
#include <sys/sysinfo.h>
#include <thread>
#include <unistd.h>

namespace {
void* gModule = nullptr;
GBufferArray* gAddresses = nullptr;
bool gAddressesFilled = false;
GClipboard* gClipboard = nullptr;
int32_t gClipboardStarts = 0;

GBuffer Utf16(const std::string& utf8) { return GString::FromUTF8(utf8).ToUnicode(); }
}  // namespace

bool GPlatform::CanShowJapaneseScript()
{
    int32_t v = GetSystemVersionCode();
    return v < 3003 || v > 3008 || PWinPlatformEncodingFactory::GetSystemANSICodePage() == 932;
}

bool GPlatform::IsUserAdmin() { return geteuid() == 0; }

int32_t GPlatform::GetProcessorCount()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int32_t(n) : 1;
}

bool GPlatform::GetComputerName(GString& out)
{
    std::string h = qxos::HostName();
    if (h.empty()) {
        out.Clear();
        return false;
    }
    out.Assign(Utf16(h), GUnicodeEncoding::GetInstance());
    return true;
}

bool GPlatform::GetUserName(GString& out)
{
    qxos::UserInfo u;
    if (!qxos::CurrentUser(u) || u.name.empty()) {
        out.Clear();
        return false;
    }
    out.Assign(Utf16(u.name), GUnicodeEncoding::GetInstance());
    return true;
}

void GPlatform::SetModuleHandle(void* handle) { gModule = handle; }
void* GPlatform::GetModuleHandle() { return gModule; }

namespace {
// A path in UTF-16, at most 32,766 characters (never cut inside a surrogate pair).
GBuffer WidePath(const std::string& path)
{
    GBuffer units = Utf16(path);
    constexpr int32_t kMaxUnits = 32766;
    if (units.GetLength() > kMaxUnits * 2) {
        int32_t n = kMaxUnits;
        const unsigned char* p = units.GetData();
        const uint16_t last = uint16_t(p[2 * n - 2] | (p[2 * n - 1] << 8));
        if (last >= 0xD800 && last <= 0xDBFF)
            --n;
        units.SetLength(2 * n);
    }
    return units;
}
}  // namespace

void GPlatform::GetApplicationPathW(GBuffer& out)
{
    out = WidePath(GPathName(GPathName::kProgramFile).GetFileSystemPath());
}

void GPlatform::GetModulePathW(GBuffer& out)
{
    std::string p = gModule ? qxos::ModulePathOf(gModule) : std::string();
    out = WidePath(p.empty() ? GPathName(GPathName::kProgramFile).GetFileSystemPath() : p);
}

namespace {
std::unique_ptr<char[]> NarrowPath(const std::string& path)
{
    auto out = std::make_unique<char[]>(GPlatform::kNarrowPathBytes);
    size_t n = std::min(path.size(), GPlatform::kNarrowPathBytes - 1);
    // Never end inside a UTF-8 sequence.
    if (n < path.size())
        while (n > 0 && (static_cast<unsigned char>(path[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(out.get(), path.data(), n);
    out[n] = 0;
    return out;
}
}  // namespace

std::unique_ptr<char[]> GPlatform::GetApplicationPath()
{
    return NarrowPath(GPathName(GPathName::kProgramFile).GetFileSystemPath());
}

std::unique_ptr<char[]> GPlatform::GetModulePath() { return GetModulePathOf(gModule); }

std::unique_ptr<char[]> GPlatform::GetModulePathOf(void* handle)
{
    std::string p = handle ? qxos::ModulePathOf(handle) : std::string();
    return NarrowPath(p.empty() ? GPathName(GPathName::kProgramFile).GetFileSystemPath() : p);
}

std::unique_ptr<char[]> GPlatform::GetModuleBaseName()
{
    GBuffer units;
    GetModulePathW(units);
    std::string p = GString(units, GUnicodeEncoding::GetInstance()).ToUTF8();
    size_t slash = p.find_last_of("/\\");
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    return NarrowPath(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
}

void GPlatform::SleepSeconds(int32_t n) { SleepMilliseconds(n * 1000); }
void GPlatform::SleepMilliseconds(int32_t n)
{
    if (n > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(n));
}

int32_t GPlatform::GetUptimeSeconds()
{
    struct sysinfo si;
    return sysinfo(&si) == 0 ? int32_t(si.uptime) : int32_t(qxos::MonotonicMillis() / 1000);
}

GBuffer GPlatform::LanguageCodeOfLocale(const std::string& locale)
{
    static const std::map<std::string, const char*> kCodes = {
        {"ar", "arAE"}, {"zh", "zhCN"}, {"cs", "csCZ"}, {"da", "daDA"}, {"de", "deDE"}, {"el", "elGR"},
        {"es", "esES"}, {"fi", "fiFI"}, {"fr", "frFR"}, {"he", "heIL"}, {"hu", "huHU"}, {"it", "itIT"},
        {"ja", "jaJA"}, {"ko", "koKR"}, {"nl", "nlNL"}, {"no", "noNO"}, {"nb", "noNO"}, {"nn", "noNO"},
        {"pl", "plPL"}, {"pt", "ptBR"}, {"ru", "ruRU"}, {"sv", "svSE"}, {"tr", "trTR"},
    };
    std::string lang = locale.substr(0, locale.find_first_of("_.@"));
    auto it = kCodes.find(lang);
    return GBuffer(it == kCodes.end() ? "enUS" : it->second);
}

void GPlatform::GetDefaultLanguageCode(const GBufferArray& available, GBuffer& out)
{
    std::string locale;
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* s = std::getenv(v);
        if (s && *s) {
            locale = s;
            break;
        }
    }
    GBuffer code = LanguageCodeOfLocale(locale);
    for (int32_t i = 0; i < available.GetCount(); ++i) {
        if (available[i] == code) {
            out = code;
            return;
        }
    }
    out = "enUS";
}

bool GPlatform::GetNetworkAdapterAddresses(GBufferArray& out)
{
    if (!gAddressesFilled) {
        // The hardware addresses of the Ethernet interfaces, from the kernel's interface list
        // (netlink, so it works also where /sys is not mounted, as in a chroot). Interfaces
        // without an address (all zero) are left out.
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0)
            return false;
        if (!gAddresses)
            gAddresses = new GBufferArray();
        gAddresses->DestroyAll();
        for (const ifaddrs* a = list; a; a = a->ifa_next) {
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET)
                continue;
            const auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            if (link->sll_hatype != ARPHRD_ETHER || link->sll_halen != 6)
                continue;
            const unsigned char* bytes = link->sll_addr;
            bool zero = true;
            for (int i = 0; i < 6; ++i)
                zero = zero && bytes[i] == 0;
            if (!zero)
                gAddresses->Append(GBuffer(bytes, 6));
        }
        freeifaddrs(list);
        gAddressesFilled = true;
    }
    if (&out != gAddresses) {
        out.DestroyAll();
        for (int32_t i = 0; i < gAddresses->GetCount(); ++i)
            out.Append((*gAddresses)[i]);
    }
    return true;
}

GString GPlatform::AddressText(const GBuffer& a)
{
    const unsigned char* b = a.GetData();
    const bool dialUp = a.GetLength() >= 5 && b[0] == 'D' && b[1] == 'E' && b[2] == 'S' && b[3] == 'T' && b[4] == 0;
    char text[32];
    std::snprintf(text, sizeof text, dialUp ? "%02x:%02x:%02x:%02x:%02x:%02xM" : "%02x:%02x:%02x:%02x:%02x:%02xN", b[0],
                  b[1], b[2], b[3], b[4], b[5]);
    return GString(text);
}

bool GPlatform::GetNetworkAdapterAddressTexts(GStringArray& out)
{
    out.DestroyAll();
    GBufferArray list;
    if (!GetNetworkAdapterAddresses(list))
        return false;
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (list[i].GetLength() >= 6)
            out.Append(AddressText(list[i]));
    return true;
}

// ---------------------------------------------------------------- clipboard

void GClipboard::SetInstance(GClipboard* clipboard)
{
    if (gClipboard != clipboard)
        delete gClipboard;
    gClipboard = clipboard;
}

GClipboard* GClipboard::GetInstance() { return gClipboard; }

namespace {
// The bytes of a clipboard block up to its terminating zero: a zero byte in 8-bit text,
// a zero unit in UTF-16 text.
GBuffer UpToZero(const GBuffer& block, int32_t unitSize)
{
    const unsigned char* p = block.GetData();
    int32_t n = block.GetLength() / unitSize * unitSize;
    for (int32_t i = 0; i + unitSize <= n; i += unitSize) {
        bool zero = true;
        for (int32_t k = 0; k < unitSize; ++k)
            zero = zero && p[i + k] == 0;
        if (zero)
            return GBuffer(p, i);
    }
    return GBuffer(p, n);
}
}  // namespace

int32_t PWin32Clipboard::GetTextLength() { return UpToZero(ansi_, 1).GetLength(); }

int32_t PWin32Clipboard::GetText(GString& out)
{
    out.Clear();
    if (hasUnicode_)
        out.Assign(UpToZero(unicode_, 2), GUnicodeEncoding::GetInstance());
    else
        out.Assign(UpToZero(ansi_, 1), GGetPlatformEncoding());
    return 1;
}

void PWin32Clipboard::SetText(const GString& text)
{
    GBuffer units = text.ToUnicode();
    GBuffer crlf;
    crlf.ConvertLineEndsUnicode(units);
    unicode_ = crlf;
    hasUnicode_ = true;
    ansi_ = GString(crlf, GUnicodeEncoding::GetInstance()).ConvertTo(GGetPlatformEncoding());
}

int32_t PWin32Clipboard::SetBytes(const GBuffer& bytes)
{
    unicode_.SetLength(0);
    hasUnicode_ = false;
    ansi_ = bytes;
    return 1;
}

bool GClipboardModuleStart()
{
    if (gClipboardStarts > 0) {
        ++gClipboardStarts;
        return true;
    }
    if (!GInitialize())
        return false;
    gClipboardStarts = 1;
    GClipboard::SetInstance(new PWin32Clipboard());
    return true;
}

void GClipboardModuleStop()
{
    if (gClipboardStarts <= 0)
        return;
    if (--gClipboardStarts == 0) {
        GClipboard::SetInstance(nullptr);
        GTerminate();
    }
}
