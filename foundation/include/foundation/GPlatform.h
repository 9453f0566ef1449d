// Queries of the operating system and the platform's fixed conventions, and the
// process-wide text clipboard.
//
// On this platform: the system counts as a supported NT-like system with the
// version code 3000 ("any other version"); the user's language comes from the
// locale variables (LC_ALL, LC_MESSAGES, LANG); network adapters are the
// Ethernet interfaces of /sys/class/net; the clipboard is a clipboard of this
// process (there is no system clipboard without a display server here).
#pragma once

#include "foundation/GString.h"

#include <memory>

class GPlatform {
public:
    static bool IsSupportedSystem() { return true; }
    static bool IsNTPlatform() { return true; }
    static int32_t GetSystemVersionCode() { return 3000; }
    static bool IsServerSystem() { return false; }
    static bool CanShowJapaneseScript();
    static bool IsUserAdmin();
    static bool IsWow64() { return false; }
    static int32_t GetProcessorCount();
    static bool GetComputerName(GString& out);
    static bool GetUserName(GString& out);
    static void SetModuleHandle(void* handle);
    static void* GetModuleHandle();
    // UTF-16 paths of the main program and of the library's module.
    static void GetApplicationPathW(GBuffer& out);
    static void GetModulePathW(GBuffer& out);
    // The same paths as narrow text (UTF-8, the file names' encoding here), in
    // a zero-terminated array of kNarrowPathBytes bytes owned by the caller; a
    // path that does not fit is cut at a character boundary.
    static constexpr size_t kNarrowPathBytes = 32766;
    static std::unique_ptr<char[]> GetApplicationPath();
    static std::unique_ptr<char[]> GetModulePath();
    // The path of the module that holds the given address or handle (the
    // program's when it is in no loaded module).
    static std::unique_ptr<char[]> GetModulePathOf(void* handle);
    // The module's file name without folder and extension, as a new narrow text.
    static std::unique_ptr<char[]> GetModuleBaseName();
    static void SleepSeconds(int32_t n);
    static void SleepMilliseconds(int32_t n);
    static int32_t GetUptimeSeconds();
    // The code of the user's language ("deDE", "jaJA", ...) when available, else "enUS".
    static void GetDefaultLanguageCode(const GBufferArray& available, GBuffer& out);
    // The code of a locale name such as "de_CH.UTF-8" ("enUS" when not in the table).
    static GBuffer LanguageCodeOfLocale(const std::string& locale);
    static bool GetNetworkAdapterAddresses(GBufferArray& out);
    static bool GetNetworkAdapterAddressTexts(GStringArray& out);
    // The text form of one address: "xx:xx:xx:xx:xx:xxN" ("M" for dial-up addresses).
    static GString AddressText(const GBuffer& address);

    static int32_t GetPlatformID() { return 2; }
    static bool LineEndHasCR() { return true; }
    static bool LineEndHasLF() { return true; }
    static void GetLineEnd(bool& cr, bool& lf) { cr = lf = true; }
    static bool IsBigEndian() { return false; }
    static uint16_t GetPathSeparator() { return '\\'; }
    static uint16_t GetVolumeSeparator() { return ':'; }
    static uint16_t GetExtensionSeparator() { return '.'; }
    static int32_t ClassifyPathChar(uint16_t c) { return c == ':' ? 1 : c == '\\' ? 2 : 0; }
    static void Terminate() {}
};

class GClipboard {
public:
    virtual int32_t GetTextLength() = 0;
    virtual int32_t GetText(GString& out) = 0;
    virtual void SetText(const GString& text) = 0;
    virtual int32_t SetBytes(const GBuffer& bytes) = 0;
    virtual ~GClipboard() = default;
    static void SetInstance(GClipboard* clipboard);
    static GClipboard* GetInstance();
};

class PWin32Clipboard : public GClipboard {
public:
    // The ANSI text's length up to its terminating zero.
    int32_t GetTextLength() override;
    int32_t GetText(GString& out) override;
    void SetText(const GString& text) override;
    int32_t SetBytes(const GBuffer& bytes) override;

private:
    GBuffer unicode_;  // UTF-16 with CR LF line ends; empty when only bytes were put
    GBuffer ansi_;     // the same in the system code page, or the bytes put
    bool hasUnicode_ = false;
};

bool GClipboardModuleStart();
void GClipboardModuleStop();
