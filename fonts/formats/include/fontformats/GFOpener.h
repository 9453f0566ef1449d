// The font library's opener: the one place where bytes become parsed objects. It
// holds the process's FreeType library and the CMap parser; a source is tried as
// a font first (FreeType decides the class by its driver) and as a CMap second.
#pragma once

#include "fontformats/GFFreeType.h"
#include "fontformats/GFParsedStream.h"

#include <map>
#include <memory>
#include <string>

class GFFontImp;
class GFCMapParser;

// Design coordinates of a multiple master instance: axis name -> value.
using GFDesignCoordinates = std::map<std::string, int32_t>;

class GFParsedStreamFactory {
public:
    GFParsedStreamFactory();
    ~GFParsedStreamFactory();
    GFParsedStreamFactory(const GFParsedStreamFactory&) = delete;
    GFParsedStreamFactory& operator=(const GFParsedStreamFactory&) = delete;

    // The shared opener, made on first use (FreeType errors raise GFFreeTypeException).
    static GFParsedStreamFactory* GetInstance();
    static void ReleaseInstance();
    static bool HasInstance();

    FT_Library GetLibrary() const { return library_; }
    GFCMapParser* GetCMapParser() const { return parser_.get(); }

    // Entry points of the handles: never null, never a throw for a source that
    // holds nothing readable (an "Unknown" object then).
    GFParsedStreamImp* OpenFromPath(const GPathName& path);
    GFParsedStreamImp* OpenFromPaths(const GFPathNameArray& paths);
    GFParsedStreamImp* OpenFromStream(const GInStream& stream);
    GFParsedStreamImp* OpenFromBuffer(GBuffer* owned);
    GFParsedStreamImp* OpenFromFile(const GPathName& path);
    GFParsedStreamImp* OpenFromMemoryStream(const GFMemoryInStream& stream);

    // Font tries: face 0 as its object, null when FreeType cannot open it or the
    // face is unusable.
    GFParsedStreamImp* OpenFontFromStream(const GInStream& stream);
    GFParsedStreamImp* OpenFontFromMemoryStream(const GFMemoryInStream& stream);
    GFParsedStreamImp* OpenFontFromFile(const GPathName& path);
    GFParsedStreamImp* OpenFontFromFiles(const GFPathNameArray& paths);
    // One face (never a collection); raises on failure.
    GFFontImp* OpenFaceFromStream(const GInStream& stream, int32_t index);
    GFFontImp* OpenFaceFromFile(const GPathName& path, int32_t index);
    // A multiple master instance; the map is completed with the defaults.
    GFFontImp* OpenMMInstanceFromStream(const GInStream& stream, const GFDesignCoordinates& coordinates);
    GFFontImp* OpenMMInstanceFromFile(const GPathName& path, const GFDesignCoordinates& coordinates);
    // The same under their other name.
    GFFontImp* OpenType1Instance(const GInStream& stream, const GFDesignCoordinates& coordinates)
    {
        return OpenMMInstanceFromStream(stream, coordinates);
    }
    GFFontImp* OpenType1Instance(const GPathName& path, const GFDesignCoordinates& coordinates)
    {
        return OpenMMInstanceFromFile(path, coordinates);
    }
    // The object for an opened face by its driver (the face passes to it).
    GFFontImp* CreateFontImp(FT_Face face);

    // 0 with the face, 2 for an unusable face, else FreeType's error.
    int OpenFace(const GInStream& stream, int32_t index, FT_Face& face);
    int OpenFace(const GFMemoryInStream& stream, int32_t index, FT_Face& face);
    int OpenFace(const GPathName& path, int32_t index, FT_Face& face);
    template <class Source>
    FT_Face OpenFaceOrThrow(const Source& source, int32_t index)
    {
        FT_Face face = nullptr;
        int r = OpenFace(source, index, face);
        if (r == 2)
            GFException::Throw(kGFErrNotFont);
        if (r != 0)
            throw GFFreeTypeException(r);
        return face;
    }
    void SetDesignCoordinates(FT_Face face, GFDesignCoordinates& coordinates);
    // The acceptance test: scalable, and a Type 1 charstring scheme FreeType runs.
    static bool GFIsUsableFace(FT_Face face);

private:
    int OpenStreamFace(FT_Stream stream, int32_t index, FT_Face& face);
    template <class Source>
    GFParsedStreamImp* OpenFontFromSource(const Source& source, GFParsedStreamImp* (*wrap)(const Source&, FT_Face));
    GFParsedStreamImp* Classify(FT_Face face, GInStream* source, const GPathName* path);

    FT_Library library_ = nullptr;
    std::unique_ptr<GFCMapParser> parser_;
};
// The factory under its other name.
using GFParsedStreamOpener = GFParsedStreamFactory;

using GFParsedStreamOpener = GFParsedStreamFactory;

// The FreeType driver of a face: "truetype", "cff", "type1", "t1cid", ...
const char* GFDriverName(FT_Face face);
