// The bare CFF font object and the sfnt style questions shared by the TrueType
// and OpenType-CFF objects.
#pragma once

#include "fontformats/GFFontImp.h"

#include FT_SFNT_NAMES_H

#include <string>

class GFFontCFFImp : public GFFontImp {
public:
    explicit GFFontCFFImp(FT_Face face);
    GFKindTag GetKind() const override { return &kGFKindFontCFF; }
    bool IsKind(GFKindTag tag) const override { return tag == &kGFKindFontCFF || GFFontImp::IsKind(tag); }
    double GetStemH() override;
    double GetStemV() override;
    bool IsForceBold() override;
    bool GetCIDSystemInfo(GString& registry, GString& ordering, int32_t& supplement);

    // StdHW, StdVW and ForceBold of the top-level Private DICT (or of the first
    // FDArray font's for a CID-keyed font whose top level has none), read from
    // the font's own CFF data by our bounded DICT parser.
    struct PrivateValues {
        double stdHW = 0;
        double stdVW = 0;
        bool forceBold = false;
        bool fdStdHW = false;
    };
    const PrivateValues& GetPrivateValues();

private:
    bool privateRead_ = false;
    PrivateValues private_;
};

// The CID system information of any face (FreeType's CID query).
bool GFGetCIDSystemInfo(FT_Face face, GString& registry, GString& ordering, int32_t& supplement);

// Style questions answered from the sfnt tables; false means the tables give no answer.
void GFSfntCollectNames(FT_Face face, GStringArray& list);
bool GFSfntGetItalicAngle(FT_Face face, double& angle);
bool GFSfntIsSmallCaps(FT_Face face, bool& answer);
bool GFSfntIsScript(FT_Face face, bool& answer);
bool GFSfntIsSerif(FT_Face face, bool& answer);
// The first decodable 'name' record with that id.
bool GFSfntGetName(FT_Face face, int32_t nameId, GString& out);
// The manufacturer (name id 8), the designer (9) and the notice (0).
inline bool GFSfntGetManufacturer(FT_Face face, GString& out) { return GFSfntGetName(face, 8, out); }
inline bool GFSfntGetDesigner(FT_Face face, GString& out) { return GFSfntGetName(face, 9, out); }
inline bool GFSfntGetNotice(FT_Face face, GString& out) { return GFSfntGetName(face, 0, out); }
// Decodes one 'name' record (false when its platform and encoding have no text encoding).
bool GFSfntNameRecordToText(const FT_SfntName& record, GString& out);
bool GFSfntNameRecordToString(const FT_SfntName& record, std::string& out);
