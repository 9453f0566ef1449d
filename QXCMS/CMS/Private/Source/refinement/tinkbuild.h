// Colour builds of a multi-ink process: the process's inks mapped onto seven colour slots,
// the ink combinations it allows, and one candidate build (the amounts of the inks of one
// combination, which of them are held, the colour they make and its distance to a target)
// with a pattern search over its free inks.
//
// Amounts here are ink fractions: 0 no ink, 1 solid.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class TProc;

// Colour slots: 0 cyan, 1 magenta, 2 yellow, 3 black, 4 orange (and red), 5 green,
// 6 violet (and blue).
inline constexpr int32_t kInkSlots = 7;
inline constexpr int32_t kBlackSlot = 3;
// Ink families: 0 CMYK, 1 orange, 2 green, 3 violet; 4 asks for the automatic choice.
inline constexpr int32_t kInkFamilies = 4;
inline constexpr int32_t kAutoFamily = 4;

enum InkSlotState : int32_t { Free = 0, Absent = 1, Solid = 2 };

struct InkCombination {
    int32_t state[kInkSlots] = {Absent, Absent, Absent, Absent, Absent, Absent, Absent};
    // Number of slots that are not Absent.
    int32_t InkCount() const;
    // True when the amount may stand at the slot (Free; Absent at 0; Solid at 1).
    bool Compatible(int32_t slot, double amount) const;
    bool operator==(const InkCombination &other) const;
};

// The slot of an ink type of the ink database (0..8), -1 for none.
int32_t InkSlotOfType(int32_t type);

// Knows the destination process: slot of each ink, the combinations it allows and the colour
// of a set of amounts.
class ProcInksConverter {
public:
    // Colour of amounts given in process order (fractions), as CIELAB D50.
    using LabFunction = std::function<bool(const double *amounts, double *lab)>;

    // For a process of the colour database: the ink types of its ink set, its ink orders and
    // its own model for the colour.
    explicit ProcInksConverter(TProc *process);
    // For a process described by its ink types (one per ink), its ink orders (one integer per
    // ink: >= 0 used, -1 unused, -2 solid) and a colour model.
    ProcInksConverter(const std::vector<int32_t> &inkTypes, const std::vector<std::vector<int32_t>> &inkOrders,
                      LabFunction model);
    ProcInksConverter(const ProcInksConverter &) = delete;
    ProcInksConverter &operator=(const ProcInksConverter &) = delete;
    virtual ~ProcInksConverter() = default;

    // 0 usable, 4 no colour model, 5 an ink without a slot (or an unknown ink set).
    int32_t GetStatus() const { return status_; }
    int32_t GetInkCount() const { return inkCount_; }
    void SetDifferenceFunction(int32_t code) { differenceFunction_ = code; }
    int32_t GetDifferenceFunction() const { return differenceFunction_; }

    // Narrows the combinations by an ink mask ("-" not to be used, "+" in use) and, when
    // restrict is set, to the first four inks.
    void SelectCombinations(const char *mask, bool restrictToCMYK);
    // Colour of amounts in slot order; false when the model fails (lab then holds paper grey).
    bool LabOf(const double *slotAmounts, double *lab) const;
    int32_t SlotOf(int32_t ink) const;
    int32_t InkKindOf(int32_t ink) const;
    int32_t SlotInk(int32_t slot) const { return slot >= 0 && slot < kInkSlots ? slotInk_[slot] : -1; }
    bool FamilyAvailable(int32_t family) const
    {
        return family >= 0 && family < kInkFamilies && familyAvailable_[family];
    }
    const std::vector<InkCombination> &Combinations() const { return combinations_; }
    const std::vector<InkCombination> &AllowedCombinations() const { return allowed_; }
    // Squared-root colour difference under the current formula (CIE 1976 for unknown codes).
    double Distance(const double *target, const double *lab) const;

private:
    void Build(const std::vector<int32_t> &inkTypes, const std::vector<std::vector<int32_t>> &inkOrders);

    TProc *process_ = nullptr;
    int32_t differenceFunction_ = 0;
    int32_t status_ = 0;
    LabFunction model_;
    int32_t inkCount_ = 0;
    bool familyAvailable_[kInkFamilies] = {};
    int32_t slotInk_[kInkSlots] = {-1, -1, -1, -1, -1, -1, -1};
    std::vector<int32_t> inkTypes_;
    std::vector<InkCombination> combinations_;
    std::vector<InkCombination> allowed_;
};

// One candidate build; a value type copied for every trial.
class InkBuild {
public:
    InkBuild() = default;

    // Fills the family lists from the converter's allowed combinations, then Setup. amounts
    // and held (may be null) are in process order.
    void Init(const ProcInksConverter *converter, const double *targetLab, const double *amounts, const bool *held,
              int32_t family, int32_t combination);
    void Setup(const double *amounts, const bool *held, int32_t family, int32_t combination);
    void Evaluate();
    void SetInk(int32_t active, double amount);
    void FixZeroInks();
    void Optimize();
    bool OptimizeRound();
    bool SwitchCombination(int32_t index);
    bool HasCompatibleCombination(int32_t family) const;
    bool SwitchFamily(int32_t family, int32_t index);
    // An amount for every process ink with a slot (0 for inks that are not active).
    void AmountsInProcessOrder(double *out) const;
    int32_t UsedInkCount() const;
    // Number of active inks at exactly 1.
    int32_t SolidInkCount() const;
    void SetKeepBlack(bool keep, double target);

    double values[kInkSlots] = {-1, -1, -1, -1, -1, -1, -1};
    bool held[kInkSlots] = {true, true, true, true, true, true, true};
    int32_t family = 0;
    int32_t combination = -1;
    int32_t count = 0;
    int32_t activeSlot[kInkSlots] = {-1, -1, -1, -1, -1, -1, -1};
    int32_t activeKind[kInkSlots] = {-1, -1, -1, -1, -1, -1, -1};
    int32_t blackIndex = -1;
    int32_t familyInkIndex = -1;
    bool callerHeldSlots[kInkSlots] = {};
    std::vector<InkCombination> familyLists[kInkFamilies];
    double targetLab[3] = {};
    double currentLab[3] = {};
    double distance = -1;
    int32_t status = 0;
    bool keepBlack = false;
    double targetBlack = -1;
    const ProcInksConverter *converter = nullptr;

    // The combination the build stands on, null when none.
    const InkCombination *Combination() const;

private:
    void SlotAmounts(double *out) const;
    void SlotHolds(bool *out) const;
    // Slot values to process order (a process handled here has at most seven inks).
    void ToProcessOrder(const double *slotValues, const bool *slotHolds, double *amounts, bool *holds) const;
    int32_t ChooseFamily(const double *slotAmounts, const bool *slotHolds) const;
};
