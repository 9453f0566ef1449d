// The platform's service objects (code-page encodings, file-type descriptions,
// process information, system information), created by the first start and
// removed by the last stop; and the system information report.
#pragma once

#include "foundation/GFileKind.h"
#include "foundation/GPathName.h"

class GPlatformObjects {
public:
    static bool Start();
    static void Stop();
    static void DeleteAll();
    static int32_t GetUseCount();
};

// File-type descriptions from the registry's class keys: HKEY_CLASSES_ROOT\.<ext>
// names a class whose key holds the description as its unnamed value.
class PWinFileTypeImp : public GFileTypeImp {
public:
    bool GetDescriptionForMacTypes(uint32_t, uint32_t, GString&) override { return false; }
    bool GetDescriptionForExtension(const GString& extension, GString& out) override;
};

class GSystemInfo {
public:
    virtual void WriteProcessorReport(GString& out) = 0;
    virtual void WriteSystemReport(GString& out) = 0;
    virtual void WriteMemoryReport(GString& out) = 0;
    virtual GPathName FindLibrary(const GPathName& folder, const GString& name) = 0;
    virtual GString GetFileVersionText(const GPathName& path) = 0;
    virtual ~GSystemInfo() = default;
    static void SetInstance(GSystemInfo* info);
    static GSystemInfo* GetInstance();
};

// Report lines are "label<TAB>value\n"; each report ends with "\t\n". On this
// platform the system report gives the kernel's name, release and version; the
// processor report the machine type, the processor family as its level and the
// model and stepping as its revision (model in the high byte), from the kernel's
// processor description; libraries are shared objects (".so") looked for in the
// folder given, then in the folder the C library was loaded from (the multiarch
// folder on Debian), /usr/lib and /lib. A file's version is the one its real
// name carries after ".so." (libz.so.1.2.13 gives 1.2.13.0), shared objects
// having no version resource; product and file version are the same, so no
// second version follows. Other files give the empty text.
class PWin32SystemInfo : public GSystemInfo {
public:
    void WriteProcessorReport(GString& out) override;
    void WriteSystemReport(GString& out) override;
    void WriteMemoryReport(GString& out) override;
    GPathName FindLibrary(const GPathName& folder, const GString& name) override;
    GString GetFileVersionText(const GPathName& path) override;
    // The processor architecture code of a machine name as the kernel gives it ("x86_64",
    // "i686", "aarch64", ...) and that code's name: 0 x86, 5 ARM, 6 Itanium, 9 x64, 12 ARM64;
    // a machine with no code of its own is 0xFFFF.
    static int32_t ArchitectureCode(const std::string& machine);
    static const char* ArchitectureName(int32_t code);
};
