// The registries of ODL_TBase: colorants, defined colours, halftones and tags, versioned by
// graphics-state save level, and the queries over them.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "odl/odl_baseclass.h"
#include "odl/zrm_colorinfo.h"
#include "odl/zrm_shading.h"
#include "odl/zrm_vignette.h"

namespace {
// Serves both as the smallest screen frequency accepted and as the tolerance of Near, so raising
// it would also make RegisterHalftone merge screens that differ slightly.
constexpr double kFrequencyMin = 1.1920928955078125e-7;  // 2^-23
// Bounds the tables that are indexed directly by the caller's number: one huge index would
// otherwise resize a table to that many records. The value 1048576 itself is still accepted.
constexpr size_t kMaxColorants = 1u << 20;               // highest colorant or colour index kept
// The comparison is inclusive, and a NaN on either side compares as different.
bool Near(double a, double b) { return std::fabs(a - b) <= kFrequencyMin; }
}  // namespace

// Interns a byte string: equal content gives the same index, so the registries can compare names
// and sample data as integers. Lengths are compared too, so data with embedded zero bytes works.
// Definitions and halftone records hold these indices, so entries may be appended but must not be
// removed or reordered while they are held.
int32_t ODL_TStringPool::Add(const void* data, size_t length) {
  const auto* bytes = static_cast<const char*>(data);
  // The search runs from the newest entry back, and the decrement inside the condition lets the
  // unsigned counter stop at 0 without wrapping.
  for (size_t i = entries.size(); i-- > 0;)
    if (entries[i].size() == length && std::memcmp(entries[i].data(), bytes, length) == 0)
      return static_cast<int32_t>(i);
  entries.emplace_back(bytes, length);
  return static_cast<int32_t>(entries.size() - 1);
}

// Returns the version of an entry that belongs to the current save level, adding one when the
// newest version comes from another level. With a version from level 0 and a call at level 2, a
// level 2 version is appended and the level 0 one stays untouched for DropLevel to uncover.
template <typename T>
T* ODL_TBase::LevelVersion(ODL_TVersioned<T>& entry, bool copy) {
  const int32_t level = SaveLevel();
  // A second definition at the same level gets this level's version back with its old contents,
  // even when copy is false, so a defining method has to overwrite or clear the fields itself.
  if (!entry.versions.empty() && entry.versions.back().first == level) return &entry.versions.back().second;
  // With copy set there must be something to copy: null tells the caller that the entry has no
  // definition at present.
  if (copy && entry.versions.empty()) return nullptr;
  T fresh = copy ? entry.versions.back().second : T{};
  entry.versions.emplace_back(level, std::move(fresh));
  return &entry.versions.back().second;
}

// Ends a save level by removing the versions made in it, which uncovers those of the outer level;
// an entry first defined in this level becomes undefined again. Looking at the last version is
// enough as long as levels are dropped from the innermost outwards. Halftone records and string
// pools are not versioned and keep their contents.
void ODL_TBase::DropLevel(int32_t level) {
  ODL_TStateRecord& s = *current_;
  for (auto& c : s.colorants)
    if (!c.versions.empty() && c.versions.back().first == level) c.versions.pop_back();
  for (auto& c : s.colors)
    if (!c.versions.empty() && c.versions.back().first == level) c.versions.pop_back();
  for (auto& t : s.tags)
    if (!t.versions.empty() && t.versions.back().first == level) t.versions.pop_back();
}

// Colorants.

void ODL_TBase::DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* attributes) {
  // Index 0 cannot name a colorant because 0 ends the colorant lists read by SetColor and
  // DefColor.
  if (index < 1) {
    Message(__LINE__, ODL_LEVEL_ERROR, "BDCLRNTIDX", "Colorant index %d is not allowed", index);
    return;
  }
  // With none of these four bits set the definition is dropped without a message. The index was
  // checked before, so a bad index is reported even then.
  if (!(RegisterCC() & 0x000F)) return;
  ODL_TStateRecord& s = *current_;
  if (static_cast<size_t>(index) > kMaxColorants) {
    Message(__LINE__, ODL_LEVEL_LIMIT, "SYSLIMIT", "Out of memory.");
    return;
  }
  // Grows to the next multiple of 16 above the index, so the index is always inside the table: 15
  // needs 16 records, 16 needs 32.
  if (s.colorants.size() <= static_cast<size_t>(index)) s.colorants.resize((static_cast<size_t>(index) / 16 + 1) * 16);
  // Taken after the resize, because growing the table may move its entries.
  ODL_TColorantDef* def = LevelVersion(s.colorants[static_cast<size_t>(index)], false);
  // A null text is stored as -1, which keeps it distinct from an empty text: pool indices start at
  // 0.
  def->kind = kind ? s.kindTexts.AddText(kind) : -1;
  def->name = name ? s.colorantNames.AddText(name) : -1;
  def->attributes = attributes ? *attributes : ColorantAttributes{0, 0};
  // A redefinition starts without halftone and simulations, so DefHalftone and
  // DefColorantSimulation have to follow DefColorant. At a deeper save level the outer definition
  // keeps its own.
  def->halftone = 0;
  def->simulations.clear();
}

// Adds or replaces one named simulation of a colorant. The names end at a null pointer or an empty
// string, and values must hold a number for each name before that end.
void ODL_TBase::DefColorantSimulation(int32_t index, const char* simulation, const char* const* names,
                                      const double* values) {
  if (!(RegisterCC() & 0x0002) || !simulation || !*simulation || !names || !names[0] || !values) return;
  ODL_TStateRecord& s = *current_;
  ODL_TColorantDef* def = nullptr;
  // Copying the outer definition into this level first makes the new simulation disappear again
  // with the level, while the other fields carry over.
  if (index >= 1 && static_cast<size_t>(index) < s.colorants.size())
    def = LevelVersion(s.colorants[static_cast<size_t>(index)], true);
  if (!def) {
    Message(__LINE__, ODL_LEVEL_ERROR, "NOCOLORANT", "Undefined colorant : cannot define simulation");
    return;
  }
  const int32_t sim = s.kindTexts.AddText(simulation);
  auto it = std::find_if(def->simulations.begin(), def->simulations.end(),
                         [&](const ODL_TSimulation& x) { return x.name == sim; });
  // Keeping simulation names unique within a colorant lets FindSimulation stop at the first match.
  if (it == def->simulations.end()) {
    def->simulations.push_back(ODL_TSimulation{sim, {}});
    it = def->simulations.end() - 1;
  }
  it->pairs.clear();
  for (size_t i = 0; names[i] && *names[i]; ++i) it->pairs.emplace_back(s.colorantNames.AddText(names[i]), values[i]);
}

// Links a registered halftone to a colorant by its ID. The ID is stored without a look at the
// halftone table; ColorantHalftone checks its range on reading. The link does not raise the use
// count, so whoever registered the halftone keeps that use for as long as the colorant needs it.
void ODL_TBase::DefHalftone(int32_t index, uint32_t halftone) {
  if (!(RegisterCC() & 0x0004) || halftone == 0) return;
  ODL_TStateRecord& s = *current_;
  ODL_TColorantDef* def = nullptr;
  if (index >= 1 && static_cast<size_t>(index) < s.colorants.size())
    def = LevelVersion(s.colorants[static_cast<size_t>(index)], true);
  if (!def) {
    Message(__LINE__, ODL_LEVEL_ERROR, "NOCOLORANT", "Undefined colorant : cannot define halftone");
    return;
  }
  def->halftone = halftone;
}

// Halftones.

uint32_t ODL_TBase::RegisterHalftone(const ODL_THalftone& r) {
  auto& table = current_->halftones;
  // At least 16 records exist from here on, so the modulus in the search for a free record is not
  // zero.
  if (table.empty()) table.resize(16);
  for (size_t i = 0; i < table.size(); ++i) {
    ODL_THalftone& h = table[i];
    // A record released to zero uses keeps its contents and still matches here, so registering an
    // equal halftone again revives its old ID.
    if (h.type != r.type) continue;
    bool same = false;
    // Names, spot functions and sample data are pool indices, so comparing the integers compares
    // the contents.
    if (r.type == ODL_HT_SCREEN)
      same = Near(h.frequency, r.frequency) && Near(h.angle, r.angle) && h.name == r.name && h.spot == r.spot;
    else if (r.type == ODL_HT_SAMPLED_SCREEN)
      same = h.kind == r.kind && Near(h.frequency, r.frequency) && Near(h.angle, r.angle) && h.width == r.width &&
             h.height == r.height && h.data == r.data;
    else if (r.type == ODL_HT_THRESHOLDS)
      same = h.width == r.width && h.height == r.height && h.width2 == r.width2 && h.height2 == r.height2 &&
             h.data == r.data;
    if (same) {
      // Sharing is counted: a halftone registered twice needs two calls of FlushHalftone before
      // its record counts as released.
      ++h.uses;
      return static_cast<uint32_t>(i + 1);
    }
  }
  // A free record: a never-used one first, else a released one, looking through the records
  // after a pseudo-random start, wrapping round, up to but not including the start.
  const size_t n = table.size(), start = static_cast<size_t>(std::rand()) % n;
  size_t chosen = n;
  // With 16 records and a start of 14 the order is 15, 0, 1 and so on up to 13. A never-used
  // record ends the search, while a released one is merely remembered.
  for (size_t k = 1; k < n; ++k) {
    const size_t i = (start + k) % n;
    if (table[i].type == 0) {
      chosen = i;
      break;
    }
    // Taking a released record changes what its old ID refers to, which is why it is the second
    // choice.
    if (chosen == n && table[i].uses == 0) chosen = i;
  }
  // Doubling leaves the records at their positions, so IDs stay valid, and position n is the first
  // unused one: a table of 16 grows to 32 and the new ID is 17. Pointers obtained from
  // ColorantHalftone do not survive this.
  if (chosen == n) {
    table.resize(n * 2);
    chosen = n;
  }
  table[chosen] = r;
  table[chosen].uses = 1;
  // IDs are positions plus 1, which leaves 0 free to mean failure or no halftone.
  return static_cast<uint32_t>(chosen + 1);
}

// Registers a screen and returns its ID, or 0 on failure. A null name is stored as an empty text
// but a null spot as -1, so a screen without a spot function differs from one with an empty spot
// text.
uint32_t ODL_TBase::GblDefScreen(const char* name, double frequency, double angle, const char* spot) {
  if (!(RegisterCC() & 0x00F0)) return 0;
  // Written as a negated comparison so that a NaN frequency is refused too.
  if (!(frequency >= kFrequencyMin)) {
    Message(__LINE__, ODL_LEVEL_ERROR, "SCRFRQZR", "Illegal screen definition : frequency is zero or negative");
    return 0;
  }
  ODL_TStateRecord& s = *current_;
  ODL_THalftone r;
  r.type = ODL_HT_SCREEN;
  r.frequency = frequency;
  r.angle = angle;
  r.name = s.screenNames.AddText(name ? name : "");
  r.spot = spot ? s.screenNames.AddText(spot) : -1;
  return RegisterHalftone(r);
}

namespace {
// The product of the sizes in 64 bits; the samples of one halftone are bounded (64 Mi).
constexpr uint64_t kSamplesMax = uint64_t(1) << 26;
}  // namespace

uint32_t ODL_TBase::GblDefSampledScreen(double frequency, double angle, int32_t kind, uint32_t width, uint32_t height,
                                        const uint16_t* samples) {
  if (!(RegisterCC() & 0x00F0)) return 0;
  // Multiplied in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits, but here gives 4294967296
  // and is refused below as too large.
  const uint64_t count = uint64_t(width) * height;
  if (count == 0 || !samples) {
    Message(__LINE__, ODL_LEVEL_ERROR, "ILLSCRSMPL", "Illegal screen definition : no screen sample data");
    return 0;
  }
  if (!(frequency >= kFrequencyMin)) {
    Message(__LINE__, ODL_LEVEL_ERROR, "SCRFRQZR", "Illegal screen definition : frequency is zero or negative");
    return 0;
  }
  if (count > kSamplesMax) {
    Message(__LINE__, ODL_LEVEL_LIMIT, "SYSLIMIT", "Screen of %u by %u samples is too large", width, height);
    return 0;
  }
  ODL_THalftone r;
  r.type = ODL_HT_SAMPLED_SCREEN;
  r.kind = kind;
  r.frequency = frequency;
  r.angle = angle;
  r.width = width;
  r.height = height;
  // The pool copies the samples, two bytes each, so the caller's array is not needed afterwards; 8
  // by 8 samples take 128 bytes.
  r.data = current_->sampleData.Add(samples, static_cast<size_t>(count) * 2);
  return RegisterHalftone(r);
}

// Registers threshold values for one rectangle, or for two when width2 and height2 are given. The
// values of both come in one block: 4 by 4 plus 2 by 3 makes 22 values, or 44 bytes.
uint32_t ODL_TBase::GblDefThresholds(uint32_t width, uint32_t height, uint32_t width2, uint32_t height2,
                                     const uint16_t* thresholds) {
  if (!(RegisterCC() & 0x00F0)) return 0;
  const uint64_t count = uint64_t(width) * height + uint64_t(width2) * height2;
  if (count == 0 || !thresholds) {
    Message(__LINE__, ODL_LEVEL_ERROR, "ILLSCRSMPL", "Illegal screen definition : no screen sample data");
    return 0;
  }
  // The second rectangle may be left out with both sizes zero, but not be half given. An empty
  // first rectangle gets here when the second one has values.
  if (width == 0 || height == 0 || ((width2 == 0) != (height2 == 0))) {
    Message(__LINE__, ODL_LEVEL_ERROR, "ILLSCRTHRSZR", "Illegal screen definition : zero width or height");
    return 0;
  }
  if (count > kSamplesMax) {
    Message(__LINE__, ODL_LEVEL_LIMIT, "SYSLIMIT", "Thresholds of %llu values are too large",
            static_cast<unsigned long long>(count));
    return 0;
  }
  ODL_THalftone r;
  r.type = ODL_HT_THRESHOLDS;
  r.width = width;
  r.height = height;
  r.width2 = width2;
  r.height2 = height2;
  r.data = current_->sampleData.Add(thresholds, static_cast<size_t>(count) * 2);
  return RegisterHalftone(r);
}

// Gives back one use. At zero uses the record keeps its contents, so a colorant linked to it can
// still read them until RegisterHalftone takes the record for another halftone.
void ODL_TBase::FlushHalftone(uint32_t halftone) {
  if (!(RegisterCC() & 0x00F0)) return;
  auto& table = current_->halftones;
  // Before the first halftone is registered (or after Reset) there is no table: nothing is held,
  // so a flush has nothing to give back and is not an error.
  if (table.empty()) return;
  if (halftone >= 1 && halftone <= table.size() && table[halftone - 1].uses > 0) {
    --table[halftone - 1].uses;
    return;
  }
  Message(__LINE__, ODL_LEVEL_ERROR, "ILLFLSHHT", "Halftone ID 0x%x can not be flushed", halftone);
}

// An unknown ID and a released record both answer 0.
int32_t ODL_TBase::HalftoneUses(uint32_t halftone) const {
  const auto& table = current_->halftones;
  return halftone >= 1 && halftone <= table.size() ? table[halftone - 1].uses : 0;
}

// Colours.

void ODL_TBase::DefColor(int32_t index, const int32_t* colorants, const double* values) {
  if (index < 1) {
    Message(__LINE__, ODL_LEVEL_ERROR, "BDCLRIDX", "Color index %d is not allowed", index);
    return;
  }
  if (!(RegisterCC() & 0x0100)) return;
  ODL_TStateRecord& s = *current_;
  if (static_cast<size_t>(index) > kMaxColorants) {
    Message(__LINE__, ODL_LEVEL_LIMIT, "SYSLIMIT", "Out of memory.");
    return;
  }
  if (s.colors.size() <= static_cast<size_t>(index)) s.colors.resize((static_cast<size_t>(index) / 64 + 1) * 64);
  // The colorant numbers are stored without being looked up, so a colour may be defined before its
  // colorants.
  ODL_TColorDef* def = LevelVersion(s.colors[static_cast<size_t>(index)], false);
  // LevelVersion may have returned an earlier definition from this same level, so its lists are
  // emptied first.
  def->colorants.clear();
  def->values.clear();
  // Colorants beyond ODL_COLOR_ENTRIES are left out without a message; callers of
  // GetColorComponents size their arrays by this bound. Without values, the amounts become 0.
  for (int i = 0; colorants && colorants[i] != 0 && i < ODL_COLOR_ENTRIES; ++i) {
    def->colorants.push_back(colorants[i]);
    def->values.push_back(values ? values[i] : 0);
  }
}

// Stores a direct colour in a slot. The sign of an entry tells the two kinds of colour apart:
// direct colorants are stored negated, a colour index stays positive, and 0 ends the list.
// Colorants 3 and 7 become -3, -7, 0. The caller must therefore pass positive colorant numbers.
void ODL_TBase::SetColor(int32_t number, const int32_t* colorants, const double* values) {
  current_->gs->colorMode = 1;
  if (number < 1 || number > ODL_COLOR_SLOTS) {
    Message(__LINE__, ODL_LEVEL_ERROR, "RANGEERR", "Current color number out of range.");
    return;
  }
  ODL_ColorSlot& slot = current_->gs->SlotForWrite(number - 1);
  int n = 0;
  while (colorants && colorants[n] != 0) {
    // Tested before the write, so that the terminator still has its place after the last colorant.
    // A longer list is reported and its first ODL_COLOR_ENTRIES colorants are kept.
    if (n == ODL_COLOR_ENTRIES) {
      Message(__LINE__, ODL_LEVEL_LIMIT, "SYSLIMIT", "Maximum number of (direct) color components exceeded");
      break;
    }
    slot.entries[n] = -colorants[n];
    slot.values[n] = values ? values[n] : 0;
    ++n;
  }
  slot.entries[n] = 0;
  // The group values belonged to the former colour. For the same reason SetGroupColor has to be
  // called after SetColor or SetIdxColor, not before.
  slot.groupCount = 0;
}

// Attaches three values to the slot's colour, limited to 0 to 1: -0.2, 0.5, 1.7 are stored as 0,
// 0.5, 1. The entries and colorMode stay as they are. Null values or a count other than 3 remove
// the group values.
void ODL_TBase::SetGroupColor(int32_t number, const double* values, int32_t count) {
  if (number < 1 || number > ODL_COLOR_SLOTS) {
    Message(__LINE__, ODL_LEVEL_ERROR, "RANGEERR", "Current color number out of range.");
    return;
  }
  ODL_ColorSlot& slot = current_->gs->SlotForWrite(number - 1);
  slot.groupCount = 0;
  if (!values || count != 3) return;
  for (int i = 0; i < 3; ++i) slot.group[i] = values[i] < 0 ? 0 : values[i] > 1 ? 1 : values[i];
  slot.groupCount = 3;
}

// Leaves the caller's array untouched when it returns false.
bool ODL_TBase::GetGroupColor(int32_t number, double* values) const {
  if (number < 1 || number > ODL_COLOR_SLOTS || !values) return false;
  const ODL_ColorSlot& slot = current_->gs->Slot(number - 1);
  if (slot.groupCount != 3) return false;
  for (int i = 0; i < 3; ++i) values[i] = slot.group[i];
  return true;
}

void ODL_TBase::SetIdxColor(int32_t number, int32_t index) {
  current_->gs->colorMode = 1;
  if (number < 1 || number > ODL_COLOR_SLOTS) {
    Message(__LINE__, ODL_LEVEL_ERROR, "RANGEERR", "Current color number out of range.");
    return;
  }
  ODL_ColorSlot& slot = current_->gs->SlotForWrite(number - 1);
  slot.groupCount = 0;
  // The intensity of a previous indexed colour carries over: after an intensity of 50, choosing
  // another index keeps 50. A slot that held a direct colour or nothing starts at 100, because its
  // first value was not an intensity.
  if (!(slot.entries[0] > 0)) slot.values[0] = 100;
  slot.entries[0] = index;
  slot.entries[1] = 0;
  slot.values[1] = 0;
}

void ODL_TBase::SetInten(int32_t number, double intensity) {
  current_->gs->colorMode = 1;
  if (number < 1 || number > ODL_COLOR_SLOTS) {
    Message(__LINE__, ODL_LEVEL_ERROR, "RANGEERR", "Current color number out of range.");
    return;
  }
  ODL_ColorSlot& slot = current_->gs->SlotForWrite(number - 1);
  // The first value is an intensity just for an indexed colour; for a direct one it is the amount
  // of the first colorant. So SetIdxColor has to come before SetInten.
  if (slot.entries[0] > 0)
    slot.values[0] = intensity;
  else
    Message(__LINE__, ODL_LEVEL_ERROR, "NOSUP", "Intensity message only supported for indexed colors.");
}

// Tags.

int32_t ODL_TBase::SetTag(int32_t type, const char* text) {
  if (type < 1 || type > 3) {
    Message(__LINE__, ODL_LEVEL_ERROR, "RANGEERR", "Unknown tag type");
    return 0;
  }
  // The text belongs to the current save level, and DropLevel brings the outer one back. A null
  // text is stored as an empty one, which hides the outer text instead of uncovering it.
  std::string* version = LevelVersion(current_->tags[type - 1], false);
  *version = text ? text : "";
  return 1;
}

// Null means an unknown type or a tag with no text set. The pointer refers to the stored string
// and must not be used after that version is changed or dropped.
const char* ODL_TBase::GetTag(int32_t type) const {
  if (type < 1 || type > 3) return nullptr;
  const std::string* t = current_->tags[type - 1].Current();
  return t ? t->c_str() : nullptr;
}

// Queries.

const ODL_TColorantDef* ODL_TBase::ColorantDefinition(int32_t colorant) const {
  const auto& table = current_->colorants;
  // The table grows in blocks, so a number inside it can still be undefined; callers have to
  // expect null in both cases.
  if (colorant < 1 || static_cast<size_t>(colorant) >= table.size()) return nullptr;
  return table[static_cast<size_t>(colorant)].Current();
}

// Leads from the colorant through its definition to the halftone record. The getters below start
// here and test the type before handing out a field, because a record also carries fields that
// have no meaning for its type.
const ODL_THalftone* ODL_TBase::ColorantHalftone(int32_t colorant) const {
  const ODL_TColorantDef* def = ColorantDefinition(colorant);
  const auto& table = current_->halftones;
  if (!def || def->halftone == 0 || def->halftone > table.size()) return nullptr;
  return &table[def->halftone - 1];
}

int32_t ODL_TBase::GetColorantHalftoneType(int32_t colorant) const {
  const ODL_THalftone* h = ColorantHalftone(colorant);
  return h ? h->type : 0;
}
double ODL_TBase::GetColorantScreenFrequency(int32_t colorant) const {
  const ODL_THalftone* h = ColorantHalftone(colorant);
  return h && (h->type == ODL_HT_SCREEN || h->type == ODL_HT_SAMPLED_SCREEN) ? h->frequency : 0;
}
double ODL_TBase::GetColorantScreenAngle(int32_t colorant) const {
  const ODL_THalftone* h = ColorantHalftone(colorant);
  return h && (h->type == ODL_HT_SCREEN || h->type == ODL_HT_SAMPLED_SCREEN) ? h->angle : 0;
}
static const char* PoolText(const ODL_TStringPool& pool, int32_t index) {
  const std::string* t = pool.At(index);
  return t && t->size() > 1 ? t->c_str() : nullptr;
}
const char* ODL_TBase::GetColorantScreenName(int32_t colorant) const {
  const ODL_THalftone* h = ColorantHalftone(colorant);
  return h && h->type == ODL_HT_SCREEN ? PoolText(current_->screenNames, h->name) : nullptr;
}
const char* ODL_TBase::GetColorantSpotFunction(int32_t colorant) const {
  const ODL_THalftone* h = ColorantHalftone(colorant);
  return h && h->type == ODL_HT_SCREEN ? PoolText(current_->screenNames, h->spot) : nullptr;
}
int32_t ODL_TBase::GetColorantScreenKind(int32_t colorant) const {
  const ODL_THalftone* h = ColorantHalftone(colorant);
  return h && h->type == ODL_HT_SAMPLED_SCREEN ? h->kind : 0;
}
uint32_t ODL_TBase::GetColorantHalftoneWidth(int32_t colorant) const {
  const ODL_THalftone* h = ColorantHalftone(colorant);
  return h && (h->type == ODL_HT_SAMPLED_SCREEN || h->type == ODL_HT_THRESHOLDS) ? h->width : 0;
}
uint32_t ODL_TBase::GetColorantHalftoneHeight(int32_t colorant) const {
  const ODL_THalftone* h = ColorantHalftone(colorant);
  return h && (h->type == ODL_HT_SAMPLED_SCREEN || h->type == ODL_HT_THRESHOLDS) ? h->height : 0;
}
uint32_t ODL_TBase::GetColorantHalftoneWidth2(int32_t colorant) const {
  const ODL_THalftone* h = ColorantHalftone(colorant);
  return h && h->type == ODL_HT_THRESHOLDS ? h->width2 : 0;
}
uint32_t ODL_TBase::GetColorantHalftoneHeight2(int32_t colorant) const {
  const ODL_THalftone* h = ColorantHalftone(colorant);
  return h && h->type == ODL_HT_THRESHOLDS ? h->height2 : 0;
}
// Returns the 16-bit values as they were registered. The pointer carries no count: it follows from
// the width and height getters, including the second pair for thresholds.
const uint16_t* ODL_TBase::GetColorantHalftoneData(int32_t colorant) const {
  const ODL_THalftone* h = ColorantHalftone(colorant);
  if (!h || (h->type != ODL_HT_SAMPLED_SCREEN && h->type != ODL_HT_THRESHOLDS)) return nullptr;
  const std::string* data = current_->sampleData.At(h->data);
  return data ? reinterpret_cast<const uint16_t*>(data->data()) : nullptr;
}

const char* ODL_TBase::GetColorantName(int32_t colorant) const {
  const ODL_TColorantDef* def = ColorantDefinition(colorant);
  const std::string* t = def ? current_->colorantNames.At(def->name) : nullptr;
  return t ? t->c_str() : nullptr;
}
const char* ODL_TBase::GetColorantFamily(int32_t colorant) const {
  const ODL_TColorantDef* def = ColorantDefinition(colorant);
  const std::string* t = def ? current_->kindTexts.At(def->kind) : nullptr;
  return t ? t->c_str() : nullptr;
}

namespace {
// The one buffer of both simulation queries: names from entry 0, values from entry 8 (n + 1).
union SimulationEntry {
  const char* name;
  double value;
};
// A result lasts until a query for another simulation overwrites it. Both queries fill names and
// values alike, so the two results for one simulation can be used together. Callers step through
// them as plain arrays, which needs pointers and doubles of equal size, as on 64-bit platforms.
SimulationEntry gSimulationBuffer[4096];
}  // namespace

// A simulation defined with no pairs answers the same as a missing one, so the callers get at
// least one pair.
static const ODL_TSimulation* FindSimulation(const ODL_TColorantDef* def, const ODL_TStringPool& kinds,
                                             const char* simulation) {
  if (!def || !simulation) return nullptr;
  for (const ODL_TSimulation& sim : def->simulations) {
    const std::string* name = kinds.At(sim.name);
    if (name && std::strcmp(name->c_str(), simulation) == 0) return sim.pairs.empty() ? nullptr : &sim;
  }
  return nullptr;
}

static bool FillSimulationBuffer(const ODL_TSimulation* sim, const ODL_TStringPool& names) {
  if (!sim) return false;
  const size_t n = sim->pairs.size();
  // A simulation that does not fit the buffer answers none rather than writing past it.
  if (8 * (n + 1) + n > 4096) return false;
  // With 4 pairs the names take entries 0 to 3, the null entry 4, and the values 40 to 43. The
  // space needed is 9n + 8 entries, so 454 pairs fit and 455 do not.
  for (size_t i = 0; i < n; ++i) {
    const std::string* name = names.At(sim->pairs[i].first);
    gSimulationBuffer[i].name = name ? name->c_str() : "";
    gSimulationBuffer[8 * (n + 1) + i].value = sim->pairs[i].second;
  }
  gSimulationBuffer[n].name = nullptr;
  return true;
}

const char* const* ODL_TBase::GetColorantSimulationNames(int32_t colorant, const char* simulation) const {
  const ODL_TSimulation* sim = FindSimulation(ColorantDefinition(colorant), current_->kindTexts, simulation);
  if (!FillSimulationBuffer(sim, current_->colorantNames)) return nullptr;
  return &gSimulationBuffer[0].name;
}

const double* ODL_TBase::GetColorantSimulationValues(int32_t colorant, const char* simulation) const {
  const ODL_TSimulation* sim = FindSimulation(ColorantDefinition(colorant), current_->kindTexts, simulation);
  if (!FillSimulationBuffer(sim, current_->colorantNames)) return nullptr;
  // The simulation cannot be null here, since FillSimulationBuffer returns false for null. The
  // offset has to match the one used there.
  return &gSimulationBuffer[8 * (sim->pairs.size() + 1)].value;
}

// Fails for an indexed colour whose index has no definition at the time of the call. SetIdxColor
// does not check this, so the definition may also follow later.
bool ODL_TBase::GetColorComponentCount(int32_t number, int32_t* count) const {
  if (number < 1 || number > ODL_COLOR_SLOTS) return false;
  const ODL_ColorSlot& slot = current_->gs->Slot(number - 1);
  int32_t n = 0;
  if (slot.entries[0] > 0) {
    const auto& table = current_->colors;
    const size_t index = static_cast<size_t>(slot.entries[0]);
    const ODL_TColorDef* def = index < table.size() ? table[index].Current() : nullptr;
    if (!def) return false;
    n = static_cast<int32_t>(def->colorants.size());
  } else {
    while (slot.entries[n] != 0) ++n;
  }
  if (count) *count = n;
  return true;
}

// Resolves the slot's colour into colorants and amounts, ended by a 0 in both arrays. They need
// room for ODL_COLOR_ENTRIES + 1 elements and are left untouched when the result is false.
bool ODL_TBase::GetColorComponents(int32_t number, int32_t* colorants, double* values) const {
  int32_t n = 0;
  if (!GetColorComponentCount(number, &n)) return false;
  const ODL_ColorSlot& slot = current_->gs->Slot(number - 1);
  if (slot.entries[0] > 0) {
    // Needs no check of its own: GetColorComponentCount has just found this definition.
    const ODL_TColorDef* def = current_->colors[static_cast<size_t>(slot.entries[0])].Current();
    for (int32_t i = 0; i < n; ++i) {
      colorants[i] = def->colorants[static_cast<size_t>(i)];
      // The intensity is a percentage: 50 with a defined value of 80 gives 40.
      values[i] = slot.values[0] / 100 * def->values[static_cast<size_t>(i)];
    }
  } else {
    for (int32_t i = 0; i < n; ++i) {
      colorants[i] = -slot.entries[i];
      values[i] = slot.values[i];
    }
  }
  colorants[n] = 0;
  values[n] = 0;
  return true;
}

// Here number is a colour index, not a slot as in GetColorComponents, and the values come without
// an intensity. The vectors are emptied first, so a failed call leaves no old contents in them.
bool ODL_TBase::GetDefinedColor(int32_t number, std::vector<int32_t>& colorants, std::vector<double>& values) const {
  colorants.clear();
  values.clear();
  if (number < 1 || size_t(number) >= current_->colors.size()) return false;
  const ODL_TColorDef* def = current_->colors[static_cast<size_t>(number)].Current();
  if (!def) return false;
  colorants = def->colorants;
  values = def->values;
  return true;
}

// Orders by name and then by family, reading a missing text as empty. Two undefined colorants
// therefore compare as equal.
int32_t ODL_TBase::ColorantCompare(int32_t a, int32_t b) const {
  auto text = [](const char* t) { return t ? t : ""; };
  const int byName =
      std::strcmp(text(GetColorantName(a)), text(GetColorantName(b)));  // strcmp compares as unsigned char
  if (byName != 0) return byName;
  return std::strcmp(text(GetColorantFamily(a)), text(GetColorantFamily(b)));
}

// Colour info of the shading model.

bool ODL_TBase::FillColorInfo(int32_t n, ZRMColorInfo& info) const {
  std::vector<int32_t> distinct;  // the first index of each colorant met so far
  int32_t colorants[ODL_COLOR_ENTRIES + 1];
  double values[ODL_COLOR_ENTRIES + 1];
  // Only colorants this component knows can be found equal under two indices: a component that
  // keeps no definitions reads every name as empty, and merging on that would fold all the
  // colorants of a shading into its first.
  auto sameColorant = [this](int32_t a, int32_t b) {
    return a == b || (ColorantDefinition(a) && ColorantDefinition(b) && ColorantCompare(a, b) == 0);
  };
  // The list of distinct colorants spans the slots, so a colorant gets one number throughout. If
  // slot 1 uses colorant 3 and slot 2 uses colorant 9 with the same name and family, slot 2 is
  // passed on with 3.
  for (int32_t m = 1; m <= n; ++m) {
    // A count beyond ODL_COLOR_SLOTS also ends here. The earlier slots are already in info by
    // then, so the caller must not use it after false.
    if (!GetColorComponents(m, colorants, values)) return false;
    for (int32_t i = 0; colorants[i] != 0; ++i) {
      // Zero can stand for not found because it ends the colorant list and so does not get into
      // the distinct list.
      int32_t same = 0;
      for (int32_t d : distinct)
        if (sameColorant(d, colorants[i])) {
          same = d;
          break;
        }
      if (same == 0)
        distinct.push_back(colorants[i]);
      else
        colorants[i] = same;
    }
    info.SetColor(m, colorants, values);
  }
  return true;
}

// Converts a shading with the colours now in the component's slots, so those must be set before
// the call. A missing argument, an unresolved colour or a std::exception gives null, the last with
// a message. A null matrix stands for the identity.
std::shared_ptr<const ZRMGROVignetteParams> ODL_MakeDeviceShading(ODL_TBase* component, const ZRMShading* shading,
                                                                  const double matrix[6]) {
  if (!component || !shading) return nullptr;
  ZRMColorInfo info;
  try {
    if (!component->FillColorInfo(shading->GetNumberOfColorComponents(), info)) return nullptr;
    static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
    return std::shared_ptr<const ZRMGROVignetteParams>(
        ZRMGROVignetteParamsFromShading(*shading, info, matrix ? matrix : kIdentity).release());
  } catch (const std::exception& e) {
    ODL_Report(component->Environment(), component->ClassName(), "odl_utilities", __LINE__, ODL_LEVEL_ERROR,
               "SHADVIGPAR", "%s", e.what());
    return nullptr;
  }
}
