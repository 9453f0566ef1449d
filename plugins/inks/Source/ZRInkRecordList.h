// An ordered list of ink records with a cursor: the order in which the document's inks are
// shown and saved (process inks first in the configured CMYK order, then spot inks, opaque inks
// before the trailing technical inks), the placement of new inks, moves, the purge after an art
// scan, base-ink marking, and the list's stored form, the document ink database.
#pragma once

#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "ZRBaseInk.h"

class ZRInkRecordList {
 public:
  ZRInkRecordList();
  ~ZRInkRecordList() { Clear(); }
  ZRInkRecordList(const ZRInkRecordList&) = delete;
  ZRInkRecordList& operator=(const ZRInkRecordList&) = delete;

  void Clear();
  void Rewind() { cursor_ = inks_.begin(); }
  bool Next(ZRBaseInk** ink);
  ZRBaseInk* FindByName(const char* name);
  ZRBaseInk* Find(const char* name) const;  // without touching the cursor
  ZRBaseInk* InkAt(int position) const;
  int Count() const { return static_cast<int>(inks_.size()); }
  int IndexOf(const ZRBaseInk* ink) const;
  bool Contains(const ZRBaseInk* ink) const { return IndexOf(ink) >= 0; }
  ZRBaseInk* OwnerOfExceptional(ASInt32 handle) const;
  bool NameOfExceptionalOwner(ASInt32 handle, char* name) const;
  ASInt32 FreeExceptionalHandle() const;
  std::vector<ZRBaseInk*> Inks() const;

  // Adds a copy of the template (or updates the ink of that name); the ink of that name.
  ZRBaseInk* AddInk(ZRBaseInk& ink, bool mainScreeningUsed, bool scanDiscovered);
  void MoveInk(const ZRBaseInk* anchor, ZRBaseInk* ink, bool before);
  void RemoveInk(ZRBaseInk* ink);
  void AddProcessInks();
  // After a scan of the document: removes what the scan did not find; true when anything changed.
  // Marks the inks and screenings the art of hidden and non-printing layers uses (found while
  // used or unused, screenings found); the first step of Purge.
  void MarkFoundInArt();
  bool Purge();
  void MarkBaseInks();
  void MergeAllDuplicateScreenings();
  void CollectExceptionalHandles(std::vector<ASInt32>& out);

  void SetOpaqueRule(bool v) { opaqueRule_ = v; }
  bool GetOpaqueRule() const { return opaqueRule_; }
  void SetTechnicalRule(bool v) { technicalRule_ = v; }
  void SetUsesOwnColors(bool v) { usesOwnColors_ = v; }
  bool UsesOwnColors() const { return usesOwnColors_; }
  void SetTagObjectMode(ASInt32 v) { tagObjectMode_ = v; }

  // The stored form.
  void WriteDatabase(AIDictionaryRef dict);
  int ReadDatabase(AIDictionaryRef dict, ASInt32* upToDate);
  void RemoveDatabase(AIDictionaryRef dict);
  bool Load(ASInt32* upToDate);
  void Save();
  void SaveWithMode(ASInt32 mode);
  void SetUpToDate(ASInt32 value);
  bool GetAllInksSaved();
  void SetAllInksSaved(ASUInt8 value);

  // The process-wide CMYK order: colour index printed at each position 0..3.
  static void SetCMYKOrder(int cyanPos, int magentaPos, int yellowPos, int blackPos, bool useDefault);
  static void GetCMYKOrder(int order[4], bool* useDefault);
  static const char* ProcessNameAt(int position);
  // The four process switches (cyan, magenta, yellow, black in images).
  static bool ProcessSwitch(int index);
  static void ResetProcessSwitches();

 private:
  using Iter = std::list<std::unique_ptr<ZRBaseInk>>::iterator;
  Iter FindIter(const ZRBaseInk* ink);
  Iter FindIterByName(const char* name);
  void InsertAt(Iter where, std::unique_ptr<ZRBaseInk> ink);
  bool PlaceProcessPosition(std::unique_ptr<ZRBaseInk>& ink, const bool present[4]);
  bool PlaceProcessBlock(std::unique_ptr<ZRBaseInk>& ink, bool useDefault);
  bool PlaceOpaque(std::unique_ptr<ZRBaseInk>& ink);
  AIDictionaryRef SaveDictionary();

  std::list<std::unique_ptr<ZRBaseInk>> inks_;
  Iter cursor_;
  ASInt32 tagObjectMode_ = 0;
  bool opaqueRule_ = true;
  bool technicalRule_ = true;
  bool usesOwnColors_ = false;
};

// Art tags of exceptional screenings ("NV_Exc_Inks", "NV_Inks_Desc"), stored unscrambled.
bool ArtHasExceptionalInks(AIArtHandle art);
bool ArtHasExceptionalDescriptions(AIArtHandle art);
ASErr ReadArtExceptionalHandles(AIArtHandle art, std::vector<ASInt32>& handles);
ASErr SetArtExceptionalTag(AIArtHandle art, const ZRBaseInk& ink, ASInt32 handle);
ASErr RemoveArtExceptionalHandle(AIArtHandle art, ASInt32 handle);
ASErr RebuildArtExceptionalTags(AIArtHandle art);
ASErr WriteArtExceptionalDescriptions(AIArtHandle art);
ASErr RestoreArtExceptionalTags(AIArtHandle art);
// Visits every art object of the set (or of the document) and below once, symbol definitions
// included; the first non-zero visitor result ends the walk and is returned.
ASErr WalkAllArtOnce(AIArtSet set, ASErr (*visit)(AIArtHandle art));
// Applies (old handle, new handle) pairs to the art of the document.
void RetagExceptionalInks(ZRInkRecordList& documentList, const std::vector<std::pair<ASInt32, ASInt32>>& pairs);

// The tagged art object that can hold the ink database; null when none (and not created).
AIArtHandle FindInkDatabaseArt(bool create);

// The document ink list of this plug-in (created on first use with the CMYK order preferences).
ZRInkRecordList& DocumentInkList();
