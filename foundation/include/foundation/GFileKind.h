// File kinds: extension, description and the classic Mac type and creator codes
// ("????" unknown, a wildcard in lookups), in one process-wide table filled with
// the built-in kinds at library start. Lookups that find nothing add a kind.
#pragma once

#include "foundation/GString.h"

#include <memory>
#include <vector>

// The platform's descriptions of file types.
class GFileTypeImp {
public:
    virtual ~GFileTypeImp() = default;
    virtual bool GetDescriptionForMacTypes(uint32_t type, uint32_t creator, GString& out) = 0;
    virtual bool GetDescriptionForExtension(const GString& extension, GString& out) = 0;
    static void SetInstance(GFileTypeImp* provider);
    static GFileTypeImp* GetInstance();
};

class GFileKind {
public:
    GFileKind(int32_t descriptionId, const GString& description, const GString& extension, const GBuffer& type,
              const GBuffer& creator, int32_t kindNumber);
    GString GetDescription() const;
    const GString& GetExtension() const { return extension_; }
    const GBuffer& GetType() const { return type_; }
    const GBuffer& GetCreator() const { return creator_; }
    uint32_t GetTypeCode() const;
    uint32_t GetCreatorCode() const;
    int32_t GetKindNumber() const { return kindNumber_; }
    bool operator==(const GFileKind& o) const;

private:
    int32_t descriptionId_;
    GString description_;
    GString extension_;
    GBuffer type_;
    GBuffer creator_;
    int32_t kindNumber_;
};

class GFileKindTable {
public:
    static void Initialize();
    static void Terminate();
    static GFileKind* Add(GFileKind* kind);
    static GFileKind* AddKind(int32_t descriptionId, const char* extension, const char* type, const char* creator,
                              int32_t kindNumber);
    static GFileKind* AddKindWithText(const GString& description, const GString& extension, const GBuffer& type,
                                      const GBuffer& creator, int32_t kindNumber);
    static GFileKind* FindByExtension(const GString& extension);
    static GFileKind* FindByCodes(uint32_t creator, uint32_t type, const GString& extension);
    static GFileKind* FindByType(const GBuffer& type);
    static GFileKind* FindByCreator(const GBuffer& creator);
    static GFileKind* FindByDescription(const GString& description);
    static GFileKind* FindByKindNumber(int32_t number);
    static void SetDefault(GFileKind* kind);
    static GFileKind* GetDefault();
    static int32_t GetCount();
};

// Four-character codes as big-endian numbers and back.
uint32_t GFourCharCode(const GBuffer& code);
GBuffer GFourCharText(uint32_t code);
