// Value wrappers of host art, layers and raster art. Members call the host, remember its
// result as the last result and never throw; without suite or handle they answer the defaults
// given beside them and set the last result to 1.
#pragma once

#include <cstdint>

#include "qxhost/ai_suites.h"

constexpr ASErr kZRW_NoArt = QXFourCC("!ART");
constexpr ASErr kZRW_Cant = QXFourCC("CANT");
constexpr ASErr kZRW_Indexed = QXFourCC("INDX");
constexpr ASErr kZRW_NotProcessSpace = 0x52474200;  // RGB, Lab
constexpr ASErr kZRW_NoChannels = 0x30504C4E;

class ZRW_AIArt {
 public:
  ZRW_AIArt() = default;
  explicit ZRW_AIArt(AIArtHandle art) : art_(art) {}
  ZRW_AIArt(ASInt16 type, ASInt16 paintOrder, AIArtHandle prep);  // new art
  virtual ~ZRW_AIArt() = default;

  AIArtHandle Get() const { return art_; }
  ASErr GetLastError() const { return last_; }

  ASErr Dispose();
  ASErr Reorder(ASInt16 paintOrder, AIArtHandle prep);
  AIArtHandle Duplicate(ASInt16 paintOrder, AIArtHandle prep);
  AILayerHandle GetLayer();
  ASInt16 GetType();                  // -1 without art
  ASInt32 GetUserAttr(ASInt32 mask);  // 0 without art
  ASErr SetUserAttr(ASInt32 mask, ASInt32 value);
  AIArtHandle GetParent();
  AIArtHandle GetFirstChild();
  AIArtHandle GetSibling();
  AIArtHandle GetPriorSibling();
  ASErr GetBounds(AIRealRect* bounds);
  ASErr SetBounds();                          // the host recomputes the art's bounds
  AIBoolean GetCenterPointVisible();          // 0 without art
  ASErr SetCenterPointVisible(bool visible);  // 0 without art
  ASErr GetTransformBounds(const AIRealMatrix* matrix, ASInt32 options, AIRealRect* bounds);
  // Whether the linked file was read again; false without art.
  bool UpdateLink(bool force);
  // The paint order of the art relative to the other art (the host's order codes); -1 without art.
  ASInt16 GetOrder(AIArtHandle other);
  // Questions about art that must still be in the document (false otherwise).
  bool HasFill();
  bool HasStroke();
  bool HasEqualPaths(AIArtHandle other);
  bool IsStyledArt();
  // Parts of the art's path style ("AI Path Style Suite"): the host's result; 1 without art or suite.
  ASErr GetFillStyle(AIFillStyle* fill);
  ASErr GetStrokeStyle(AIBoolean* strokePaint, AIStrokeStyle* stroke);
  bool IsClipping();
  bool IsLayerGroup();
  ASErr SetName(const char* utf8);
  ASErr GetName(char* utf8, int capacity);  // "" when the art has no name
  bool IsVisible();
  ASErr SetVisible(bool visible);
  bool IsLocked();
  ASErr SetLocked(bool locked);
  bool IsSelected();
  ASErr Select(bool selected, bool recursive = false);
  bool IsFullySelected();

  // Whether the art is in the document (the host's whole-document test).
  bool IsValid(bool search = true);
  int GetIndex();
  int CountSiblings();
  int GetDepth();
  // Bounds of what is visible once clipping groups are applied; 0, or 1 when nothing is visible.
  ASErr GetVisibleBounds(AIRealRect* bounds, bool strokeOption = false);
  // The same with every bound taken under a matrix (null: none); with clipOnly a result that
  // has only a clipping rectangle gives that rectangle.
  ASErr GetTransformedVisibleBounds(const AIRealMatrix* matrix, AIRealRect* bounds, bool strokeOption = false,
                                    bool clipOnly = false);
  // Whether the art is the root or lies below it, inside groups, text frames, envelopes and
  // opacity masks.
  bool Contains(AIArtHandle root);
  // The host's bounds of the art under a matrix applied about the bottom-left corner of the
  // art's untransformed bounds (that corner stays in place); a null matrix gives the
  // untransformed bounds. 'CANT' without suite or art.
  ASErr GetTransformedBounds(const AIRealMatrix* matrix, ASInt32 options, AIRealRect* bounds);

  // Forwarders to "AI Art Suite" by position: the host's result, or the default beside each
  // without suite or art (the last result is not changed then).
  ASErr CopyFillStyleIfEqualPaths(AIArtHandle source);                      // 27th function; '!ART'
  ASErr GetRotatedBounds(AIReal angle, ASInt32 flags, AIRealRect* bounds);  // 23rd; 1
  ASErr GetLastChild(AIArtHandle* child);                                   // 41st; 1
  // 65th function: the handle is passed as it is, without a check; the new art through out.
  ASErr ConvertPointTypeToAreaType(AIArtHandle* newArt);
  ASErr CountChildren(ASInt32* count);  // 28th; '!ART'
  // Whether the art shows: neither it nor an art or layer above it is hidden.  30th; '!ART'
  ASErr IsVisibleInDocument(AIBoolean* visible);
  // Whether the art or an art above it is locked, or its layer is not editable.  37th; '!ART'
  ASErr IsLockedInDocument(AIBoolean* locked);
  // 69th function: a copy of the art directly above it (the handle passed without a check);
  // null when the host makes none.
  AIArtHandle DuplicateAbove();

  // Blending of the art ("AI Blend Style Suite"); without suite or art the getters answer 0
  // (opacity 1) and the setters the last result.
  ASInt32 GetBlendingMode();
  AIReal GetOpacity();
  ASErr SetOpacity(AIReal opacity);
  bool GetIsolated();
  ASErr SetIsolated(bool isolated);
  ASInt32 GetInheritedKnockout();
  ASErr SetAlphaIsShape(bool alphaIsShape);

 protected:
  bool Ready();
  // Ready, and the art is still in the document (last result 1 when not).
  bool ReadyAndValid();
  AIArtHandle art_ = nullptr;
  ASErr last_ = kNoErr;
};

class ZRW_AIPlaced : public ZRW_AIArt {
 public:
  using ZRW_AIArt::ZRW_AIArt;
  ASErr GetFileSpecification(ai::FilePath& file);
  ASErr GetFileSpecification(char* utf8, int capacity);  // 'SMAL' when cut
  ASErr SetFileSpecification(const char* utf8);
  ASErr GetMatrix(AIRealMatrix* m);
  ASErr SetMatrix(const AIRealMatrix* m);
  ASErr GetBoundingBox(AIRealRect* r);
  ASInt16 GetPlacedType();  // 1 without art
  AIArtHandle GetPlacedChild();
  ASInt32 CountCustomColors();  // 0 when the art is not in the document
  // The n-th custom colour the placed file uses, as a host string or as UTF-8 text in a buffer of
  // capacity bytes ('SMAL' when cut). '!ART' when the art is not in the document.
  ASErr GetNthPlacedCustomColorName(ASInt32 n, ai::UnicodeString& name);
  ASErr GetNthPlacedCustomColorName(ASInt32 n, char* utf8, int capacity);
  // A new empty content group for the placed art (the old content goes); the group through the
  // output, which may be null.
  ASErr SetPlacedObject(AIArtHandle* group);
  // The placed art becomes its content (embedding): the new art, null on failure or when the art
  // is not in the document. This object keeps the old handle, which is no longer valid.
  AIArtHandle MakePlacedObjectNative(bool askForParam = false);
  // Runs a place request. With a UTF-8 path the request's file is that path for the call and is
  // cleared again afterwards.
  ASErr ExecPlaceRequest(AIPlaceRequestData& request, const char* utf8Path = nullptr);
  // Forwarders to "AI Placed Suite" (13th to 19th functions): the host's result, or the last
  // result unchanged without suite or art.
  ASErr GetPlaceOptions(ASInt32* method, ASInt32* alignment, AIBoolean* clip);
  ASErr SetPlaceOptions(ASInt32 method, ASInt32 alignment, bool clip);  // method 0-4, alignment 0-8
  ASErr GetDimensions(AIRealPoint* size, AIRealRect* viewBounds, AIRealMatrix* viewMatrix);
  ASErr SetBoundingBox(const AIRealRect* box);
  ASErr GetPlacedRasterInfo(AIRasterRecord* info, AIBoolean* isRaster);  // of a placed image
  ASErr FileExists(AIBoolean* exists);
  ASErr ConcatMatrix(const AIRealMatrix* m);  // the placed matrix, then m
};

class ZRW_AIRaster : public ZRW_AIArt {
 public:
  using ZRW_AIArt::ZRW_AIArt;
  ASErr GetRasterInfo(AIRasterRecord* info);
  ASErr SetRasterInfo(const AIRasterRecord* info);
  ASErr GetFileSpecification(ai::FilePath& file);
  ASErr GetFileSpecification(char* utf8, int capacity);  // 'SMAL' when cut
  ASErr SetFileSpecification(const ai::FilePath& file);
  ASErr SetFileSpecification(const char* utf8);
  ASErr GetMatrix(AIRealMatrix* m);
  ASErr SetMatrix(const AIRealMatrix* m);
  ASErr GetBoundingBox(AIRealRect* r);
  ASErr SetBoundingBox(const AIRealRect* r);
  ASErr GetRasterTile(const AISlice* artSlice, AITile* workTile, const AISlice* workSlice);
  ASErr SetRasterTile(const AISlice* artSlice, AITile* workTile, const AISlice* workSlice);
  // Forwarders to "AI Raster Suite" (11th to 21st functions but the 17th): the host's result, or
  // the last result unchanged without suite or art. Samples are 8-bit, channels counted with alpha.
  ASErr GetResolution(AIReal* hppi, AIReal* vppi);
  ASErr SetResolution(AIReal hppi, AIReal vppi);
  ASErr GetDimensions(ASInt32* width, ASInt32* height);
  ASErr CountChannels(ASInt32* channels);
  ASErr IsChannelEmpty(ASInt32 channel, AIBoolean* empty);
  ASErr GetChannelRange(ASInt32 channel, ASUInt8* low, ASUInt8* high);
  ASErr FillChannel(ASInt32 channel, ASUInt8 value);
  ASErr Invert();
  ASErr IsLinked(AIBoolean* linked);
  ASErr Embed();  // the image forgets its file
  // Which process inks the image uses: channel indexes of cyan, magenta, yellow and black (-1
  // when absent), a mask (0xFF000000 cyan, 0x00FF0000 magenta, 0x0000FF00 yellow, 0x000000FF
  // black) and whether no process ink was found.
  ASErr GetProcessInkUsage(int* cyan, int* magenta, int* yellow, int* black, uint32_t* mask,
                           bool* noProcessInk = nullptr);
  // The name the ink manager uses for the same analysis.
  ASErr AnalyseProcessChannels(int* cyan, int* magenta, int* yellow, int* black, uint32_t* mask, bool* empty) {
    return GetProcessInkUsage(cyan, magenta, yellow, black, mask, empty);
  }
};

class ZRW_AILayer {
 public:
  ZRW_AILayer() = default;
  explicit ZRW_AILayer(AILayerHandle layer) : layer_(layer) {}
  explicit ZRW_AILayer(const char* utf8Title);  // by title
  // A new layer placed against a layer (null: the document's top or bottom, by paint order).
  ZRW_AILayer(AILayerHandle relative, ASInt16 paintOrder);
  // A new layer made at an art object (the layer suite's InsertLayerAtArt).
  ZRW_AILayer(AIArtHandle art, ASInt16 paintOrder);
  virtual ~ZRW_AILayer() = default;
  AILayerHandle Get() const { return layer_; }
  ASErr GetLastError() const { return last_; }
  ASErr SetCurrent();
  AILayerHandle GetNext();
  ASErr Delete();
  ASErr GetTitle(char* utf8, int capacity);
  ASErr SetTitle(const char* utf8);
  // Selects the layer's art of that name (the art suite's SelectNamedArtOfLayer); the name as a
  // host string or as text of the system code page (UTF-8 on this platform).
  ASErr SelectNamedArt(const ai::UnicodeString& name, bool deselectOthers);
  ASErr SelectNamedArt(const char* name, bool deselectOthers);
  bool IsVisible();   // true when the host fails
  bool IsEditable();  // true when the host fails
  bool IsPrinted();   // true when the host fails
  bool IsPreview();   // true when the host fails
  // The other properties: false when the host fails.
  bool IsDimPlacedImages();
  bool IsSelected();
  bool HasArt();
  bool HasSelectedArt();
  bool IsTemplate();
  ASErr SetVisible(bool on);
  ASErr SetPreview(bool on);
  ASErr SetEditable(bool on);
  ASErr SetPrinted(bool on);
  ASErr SetDimPlacedImages(bool on);
  ASErr SetSelected(bool on);
  ASErr SetTemplate(bool on);
  // The layer colour as the host's 16-bit red, green and blue.
  ASErr GetColor(ASUInt16 rgb[3]);
  ASErr SetColor(const ASUInt16 rgb[3]);
  ASInt32 GetDimmedPercent();  // 0 when the host fails
  ASErr SetDimmedPercent(ASInt32 percent);
  ASErr DeselectArt();
  ASErr SelectArt();
  // Neighbours in the layer tree; null when there is none or the host fails.
  AILayerHandle GetPrev();
  AILayerHandle GetFirstChild();
  AILayerHandle GetParent();
  AILayerHandle GetNextPreorder();
  AILayerHandle GetNextAtSameLevel();
  AILayerHandle GetPrevAtSameLevel();
  AIArtHandle GetFirstArt();
  int GetArtDepth();

 private:
  bool Ready();
  AILayerHandle layer_ = nullptr;
  ASErr last_ = kNoErr;
};
