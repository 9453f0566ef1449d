// Settings of ink-set stabilisation: how a colour build on a multi-ink process may be
// simplified (inks forced to solid, black or small amounts dropped, the number of inks
// limited, chosen ink pairs avoided) and how much colour difference each step may cost.
//
// Plain data with defaults that depend on the strategy kind (1 proof, 2 extended gamut,
// 3 digital printing). Percentages run from 0 to 100; delta E values are in the units of the
// chosen difference formula.
#pragma once

#include <cstdint>
#include <vector>

struct RDB;

// Colour class of an ink; the names are the ones stored in files.
enum InkKind : int32_t {
    InkUnknown = -1,
    InkCyan = 0,
    InkMagenta = 1,
    InkYellow = 2,
    InkBlack = 3,
    InkRed = 4,
    InkOrange = 5,
    InkGreen = 6,
    InkBlue = 7,
    InkViolet = 8,
    NrInks = 9, // no particular ink
};

enum RuleTarget : int32_t { SingleInk = 0, AllInks = 1 };
enum StabilizeRulesMode : int32_t { ClassicSolvane = 0, Generic = 1 };
// Criterion of the force-solid, drop-black and drop-minimum steps.
enum StabilizeOption : int32_t { ByDeltaE = 0, ByPercentage = 1 };

// "Cyan" ... "NrInks", "Unknown" for -1 and every value outside 0..9.
const char *InkKindName(int32_t kind);
// The kind whose name is exactly text (case and length), -1 otherwise.
int32_t InkKindFromName(const char *text);

struct DropForceRule {
    RuleTarget Target = AllInks;
    InkKind Ink = NrInks;
    bool ApplyDrop = false;
    double DropPercentage = 0.0;
    bool ApplyForceSolid = false;
    double ForceSolidPercentage = 100.0;
    bool operator==(const DropForceRule &other) const;
};

struct AvoidCombinationRule {
    InkKind FirstInk = NrInks;
    InkKind SecondInk = NrInks;
    bool ApplyRange = false;
    double DropPercentage = 0.0;
    double ForceSolidPercentage = 100.0;
    // The same rule: equal unordered ink pair, ApplyRange and both percentages.
    bool operator==(const AvoidCombinationRule &other) const;
};

// Most rules a settings topic may declare; a larger count is read as this many.
inline constexpr int32_t STABILIZE_MAX_RULES = 256;

class TStabilizePar {
public:
    explicit TStabilizePar(int32_t kind);
    // Explicit values; everything else at the defaults of kind 2.
    TStabilizePar(int32_t differenceFunction, double totalDeltaE, bool useMaxInks, int32_t maxInks,
                  double maxInksDeltaE, bool forceSolid, int32_t forceSolidOption, double forceSolidDeltaE,
                  double forceSolidPercentage, bool dropBlack, int32_t dropBlackOption, double dropBlackDeltaE,
                  double dropBlackPercentage, bool dropMin, int32_t dropMinOption, double dropMinDeltaE,
                  double dropMinPercentage, bool allowBlueBlack, double blueBlackMinPercentage,
                  double blueBlackMaxPercentage);
    TStabilizePar(const TStabilizePar &other) = default;
    TStabilizePar &operator=(const TStabilizePar &other) = default;
    virtual ~TStabilizePar() = default;

    void SetDefaults(int32_t kind);
    // Reads the settings from topic of a resource-file text held in memory; absent keys keep
    // the defaults of kind 2. 0.
    int32_t Read(const char *text, const char *topic);
    // Adds the settings as items of topic (the caller adds the topic). 0, or -1 when the
    // handle refuses an item.
    int32_t Write(RDB *file, const char *topic) const;

    bool Equals(const TStabilizePar &other) const;
    bool IsDefault(int32_t kind) const;
    bool HasRules() const { return !dropForceRules.empty() || !avoidCombinationRules.empty(); }
    int32_t RequiredVersion(int32_t kind) const;

    // The rule governing an ink of that kind (its SingleInk rule, else the AllInks rule). 0 or -1.
    int32_t FindDropForceRule(int32_t inkKind, DropForceRule *rule) const;
    void GetDropForceRules(std::vector<DropForceRule> &out) const { out = dropForceRules; }
    int32_t SetDropForceRules(const std::vector<DropForceRule> &rules);
    static int32_t ValidateDropForceRules(const std::vector<DropForceRule> &rules);
    void GetAvoidRules(std::vector<AvoidCombinationRule> &out) const { out = avoidCombinationRules; }
    // 1 (nothing changed) when the list names one unordered pair twice, else 0.
    int32_t SetAvoidRules(const std::vector<AvoidCombinationRule> &rules);
    static int32_t ValidateAvoidRules(const std::vector<AvoidCombinationRule> &rules);
    int32_t ProposeDropForceRule(int32_t inkSetId, const std::vector<DropForceRule> &rules, DropForceRule *rule) const;
    int32_t ProposeAvoidRule(int32_t inkSetId, const std::vector<AvoidCombinationRule> &rules,
                             AvoidCombinationRule *rule) const;
    // The same proposals for an ink set given by its ink types (InkKind values, in order).
    int32_t ProposeDropForceRuleForTypes(const std::vector<int32_t> &types, const std::vector<DropForceRule> &rules,
                                         DropForceRule *rule) const;
    int32_t ProposeAvoidRuleForTypes(const std::vector<int32_t> &types, const std::vector<AvoidCombinationRule> &rules,
                                     AvoidCombinationRule *rule) const;

    bool GetBlueBlack(double *minimum, double *maximum) const;
    void SetBlueBlack(bool allow, double minimum, double maximum);
    void SetMaxInks(bool use, int32_t limit, double deltaE);

    int32_t differenceFunction = 0;
    double totalDeltaE = 2.0;
    bool useMaxInks = false;
    int32_t maxInks = 4;
    double maxInksDeltaE = 0.0;
    bool forceSolid = false;
    int32_t forceSolidOption = ByDeltaE;
    double forceSolidDeltaE = 2.0;
    double forceSolidPercentage = 100.0;
    bool dropBlack = false;
    int32_t dropBlackOption = ByDeltaE;
    double dropBlackDeltaE = 2.0;
    double dropBlackPercentage = 0.0;
    bool dropMin = false;
    int32_t dropMinOption = ByDeltaE;
    double dropMinDeltaE = 2.0;
    double dropMinPercentage = 0.0;
    bool allowBlueBlack = true;
    double blueBlackMinPercentage = 0.0;
    double blueBlackMaxPercentage = 100.0;
    StabilizeRulesMode rulesMode = Generic;
    std::vector<DropForceRule> dropForceRules;
    std::vector<AvoidCombinationRule> avoidCombinationRules;
};
