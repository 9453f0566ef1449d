// Mapping a raster image through the channel-mapped image stream.
#include "rasterart/trelvo_mapraster.h"

#include <cstring>

#include "QuorKernelSuites.h"
#include "rasterart/trelvo_info.h"
#include "rasterart/trelvo_messages.h"
#include "rasterart/trelvo_stream.h"
#include "zrw_ailanguage.h"
#include "zrw_aiart.h"
#include "zrw_suites.h"

namespace {

// Fills a group with a channel-mapped version of an image. MapRasterImage has the record flattened
// into names and tints, passes both to the runner in gRunner and then either sets overprint on the
// result or clears the group. If nothing was mapped and the group is empty, a plain duplicate of
// the image goes in instead. Whether clipping is ignored is decided per image, from a dictionary
// flag or from the content of placed art. The runner is process-wide and can be exchanged, null
// bringing back the embedded stream.
TrelvoStreamRunner gRunner = TrelvoRunEmbeddedStream;

ASInt16 TypeOfArt(AIArtHandle art) {
  ASInt16 type = kUnknownArt;
  if (!art || !sAIArtSuite || sAIArtSuite->GetArtType(art, &type) != kNoErr) return kUnknownArt;
  return type;
}

// Every raster below art (groups walked).
void SetRasterOverprint(AIArtHandle art, bool overprint, int depth = 0) {
  AIArtHandle child = nullptr;
  // The depth test ends the recursion in very deeply nested groups. Only descendants are changed;
  // the art passed in is just the starting point.
  if (depth > 256 || sAIArtSuite->GetArtFirstChild(art, &child) != kNoErr) return;
  while (child) {
    const ASInt16 type = TypeOfArt(child);
    if (type == kRasterArt && sAIRasterSuite) sAIRasterSuite->SetOverprint(child, overprint);
    if (type == kGroupArt) SetRasterOverprint(child, overprint, depth + 1);
    // The sibling call writes the next handle into child, and a null there ends the loop.
    if (sAIArtSuite->GetArtSibling(child, &child) != kNoErr) break;
  }
}

void DisposeChildren(AIArtHandle group) {
  AIArtHandle child = nullptr;
  // Asks for the first child anew each round, because the handle just disposed can't lead to a
  // sibling. A failed disposal breaks out, as the same child would come back for ever.
  for (int guard = 0; guard < 1000000 && sAIArtSuite->GetArtFirstChild(group, &child) == kNoErr && child; ++guard)
    if (sAIArtSuite->DisposeArt(child) != kNoErr) break;
}

bool IgnoresClipping(AIArtHandle image) {
  AIDictionaryRef dict = nullptr;
  AIBoolean ignore = false;
  if (sAIDictionarySuite && sAIArtSuite->GetDictionary(image, &dict) == kNoErr && dict) {
    // A missing or unreadable entry counts as false, which leaves the decision to
    // PlacedArtHasNoClipping.
    if (sAIDictionarySuite->GetBooleanEntry(dict, sAIDictionarySuite->Key("ZR_trelvoIgnoreClipping"), &ignore) !=
        kNoErr)
      ignore = false;
    sAIDictionarySuite->Release(dict);
  }
  return ignore || PlacedArtHasNoClipping(image);
}

}  // namespace

void TrelvoSetStreamRunner(TrelvoStreamRunner runner) { gRunner = runner ? runner : TrelvoRunEmbeddedStream; }

// Returns 0 on success; callers test the result before using book and name. "Process Cyan" gives
// "process" and "Cyan" without any suite, while "Process Blue" matches none of the four names and
// goes on to the ink book lookup with its full text.
int32_t SplitInkName(const char* ink, std::string* book, std::string* name) {
  if (!ink) return 1;
  static const char kProcess[] = "Process ";
  if (std::strncmp(ink, kProcess, sizeof kProcess - 1) == 0) {
    const char* rest = ink + sizeof kProcess - 1;
    for (const char* p : {"Cyan", "Magenta", "Yellow", "Black"})
      if (std::strcmp(rest, p) == 0) {
        *book = "process";
        *name = p;
        return 0;
      }
  }
  const void* block = nullptr;
  // The ink book suite is held for this one lookup only. If it can't be acquired the result is 1
  // and both outputs keep their old values.
  if (!sSPBasicSuite || sSPBasicSuite->AcquireSuite(kQDInkBookSuite, kQDInkBookSuiteVersion, &block) != kNoErr ||
      !block)
    return 1;
  char b[256] = {0}, n[256] = {0};
  const ASInt32 result = static_cast<const VornInkBookSuite*>(block)->FindBookOfColorPreferNamed(ink, b, n);
  sSPBasicSuite->ReleaseSuite(kQDInkBookSuite, kQDInkBookSuiteVersion);
  *book = b;
  *name = n;
  return result;
}

// True only when the content could be searched and nothing in it clips; a failed step gives false,
// so clipping is then respected.
bool PlacedArtHasNoClipping(AIArtHandle art) {
  if (TypeOfArt(art) != kPlacedArt || !sAIMatchingArtSuite) return false;
  ZRW_AIPlaced placed(art);
  const AIArtHandle content = placed.GetPlacedChild();
  if (!content) return false;
  const ASInt16 types[4] = {kPathArt, kCompoundPathArt, kUnknownArt, kForeignArt};
  AIArtHandle** matches = nullptr;
  ASInt32 count = 0;
  if (sAIMatchingArtSuite->GetMatchingArt(types, 4, &matches, &count) != kNoErr) return false;
  bool none = true;
  for (ASInt32 i = 0; matches && i < count && none; ++i) {
    AIArtHandle a = (*matches)[i];
    bool inside = false;
    // Climbs from the match to its ancestors, since the matches may lie elsewhere. Only those at
    // or below the placed content count.
    for (AIArtHandle p = a; p && !inside;) {
      if (p == content) inside = true;
      if (sAIArtSuite->GetArtParent(p, &p) != kNoErr) break;
    }
    if (!inside) continue;
    const ASInt16 type = TypeOfArt(a);
    // Unknown and foreign art count as clipping without a further test; paths and compound paths
    // count only if the host says they clip.
    if (type == kUnknownArt || type == kForeignArt || (sAIArtSuite->IsArtClipping && sAIArtSuite->IsArtClipping(a)))
      none = false;
  }
  // The match list belongs to the caller and is given back here, after an early end of the loop
  // too.
  if (matches && sAIMdMemorySuite) sAIMdMemorySuite->MdMemoryDisposeHandle(reinterpret_cast<AIMdMemoryHandle>(matches));
  return none;
}

// Writes four names for each tint: source book, source name, target book, target name. "Process
// Cyan" mapped to "Process Black" with tint 0.5 adds {"process", "Cyan", "process", "Black"} and
// 0.5, so tint i belongs to the names from 4 * i on.
void TrelvoBuildChannelMap(TrelvoInfoImp* record, std::vector<std::string>* names, std::vector<double>* tints) {
  names->clear();
  tints->clear();
  for (ASInt32 i = 0; i < record->GetChannelCount(); ++i) {
    MappedChannelInfo* channel = record->GetChannel(i);
    const char* target = nullptr;
    const ASInt32 kind = channel->GetTarget(&target, nullptr);
    if (!target) continue;
    const char* source = channel->GetSource();
    std::string sourceBook = "$technical", sourceName = "Mask";
    // The alpha mask channel keeps the "$technical" / "Mask" pair set above; a source ink that
    // can't be split drops the whole channel from the map.
    if (std::strcmp(source, ZRAlphaMaskChannel) != 0 && SplitInkName(source, &sourceBook, &sourceName) != 0) continue;
    std::string targetBook = "$technical", targetName;
    if (kind == kTrelvoTargetAlpha) {
      targetName = "Mask";
    } else if (kind == kTrelvoTargetNone) {
      targetName = "None";
    } else if (SplitInkName(target, &targetBook, &targetName) != 0) {
      continue;  // the plane keeps its ink
    }
    // Reached only when both ends are resolved, which keeps the two lists in step.
    tints->push_back(channel->GetTint());
    names->insert(names->end(), {sourceBook, sourceName, targetBook, targetName});
  }
}

// The return value is 0 whether or not the mapping worked; the outcome is reported through
// wasMapped, which may be null.
int32_t MapRasterImage(AIArtHandle image, AIArtHandle group, ASInt16 type, TrelvoInfoImp* record, bool* wasMapped) {
  int32_t messages = 0;
  if (TrelvoHasMessageCenter()) messages = TrelvoOpenMessageGroup(QX_TranslateText("Channel Mapping"));
  bool mapped = false;
  if (type == kRasterArt) {
    std::vector<std::string> names;
    std::vector<double> tints;
    TrelvoBuildChannelMap(record, &names, &tints);
    mapped = gRunner(image, group, names, tints, IgnoresClipping(image));
    if (mapped)
      SetRasterOverprint(group, record->GetOverprint());
    else
      DisposeChildren(group);  // nothing partial replaces the image: the copy below comes
  }
  AIArtHandle first = nullptr;
  // Looks for existing content first, so art already in the group isn't joined by a duplicate.
  if (!mapped && (sAIArtSuite->GetArtFirstChild(group, &first) != kNoErr || !first)) {
    AIArtHandle copy = nullptr;
    sAIArtSuite->DuplicateArt(image, kPlaceInsideOnTop, group, &copy);
  }
  if (TrelvoHasMessageCenter()) TrelvoCloseMessageGroup(messages);
  if (wasMapped) *wasMapped = mapped;
  return 0;
}
