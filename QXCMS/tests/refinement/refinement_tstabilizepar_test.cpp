// Stabilisation settings: defaults per strategy kind, their items in a resource file, rule
// validation and proposals, comparison and the required file version.
#include "tstabilizepar.h"

#include <reuse/rdb.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

// Writing, reading and looking up items all go by this topic name, so they have to share one
// constant.
const char *kTopic = "Stabilize Color Builds Settings";

// An empty argument gives a topic that exists but holds no items, which is a different case from a
// text without the topic.
std::string topic_text(const std::string &items) { return std::string("[") + kTopic + "]\n" + items; }

// Writes the settings into a new resource file and gives back the file's text.
std::string written_text(const TStabilizePar &par)
{
    // The process id separates test processes running at the same time, and removing the file
    // before returning lets the next test create it anew.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("stabpar_" + std::to_string(::getpid()) + ".res");
    int fileno = 0;
    RDB *h = rdb_create(path.c_str(), &fileno);
    EXPECT_NE(h, nullptr);
    // The function returns a string, so a fatal gtest check is not available; the early return
    // keeps a null handle away from the calls below.
    if (!h)
        return {};
    EXPECT_EQ(rdb_add_topic(h, fileno, kTopic, ""), 1);
    EXPECT_EQ(par.Write(h, kTopic), 0);
    // Brings the items to the file before it is read back through a separate stream.
    EXPECT_EQ(rdb_flush(h), 1);
    rdb_close(h);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::filesystem::remove(path);
    return ss.str();
}

std::string value_of(const std::string &text, const char *item)
{
    // One byte more than the longest value, for the terminating zero.
    char value[RDB_VALUE_MAX + 1] = {};
    rdb_text_reset();
    // A marker text keeps an item that was not found apart from one stored with an empty value.
    if (!rdb_text_get_value(text.c_str(), kTopic, item, value))
        return "<absent>";
    return value;
}

} // namespace

TEST(StabilizePar, DefaultsDependOnKind)
{
    for (int32_t kind : {1, 2, 3}) {
        TStabilizePar p(kind);
        const bool extended = kind == 2;
        EXPECT_EQ(p.forceSolid, extended);
        EXPECT_EQ(p.dropBlack, extended);
        EXPECT_EQ(p.dropMin, extended);
        EXPECT_EQ(p.rulesMode, extended ? ClassicSolvane : Generic);
        EXPECT_TRUE(p.IsDefault(kind));
        // Compares against a kind with different defaults. Kinds 1 and 3 agree in all the fields
        // checked above, so comparing those two with each other would not show a difference here.
        EXPECT_EQ(p.IsDefault(kind == 2 ? 1 : 2), false);
        EXPECT_FALSE(p.HasRules());
    }
    // The explicit-value form keeps the rules mode of kind 2.
    TStabilizePar e(1, 3.0, true, 3, 1.0, false, 1, 2.0, 95.0, false, 0, 2.0, 0.0, false, 0, 2.0, 0.0, true, 0, 100);
    EXPECT_EQ(e.rulesMode, ClassicSolvane);
    EXPECT_EQ(e.differenceFunction, 1);
    EXPECT_EQ(e.forceSolidPercentage, 95.0);
}

TEST(StabilizePar, ReadingAnEmptyTopicGivesTheExtendedGamutDefaults)
{
    // Built as kind 1, whose three switches are off, so finding them on afterwards proves that
    // Read replaced the old settings and did not just leave them alone.
    TStabilizePar p(1);
    EXPECT_EQ(p.Read(topic_text("").c_str(), kTopic), 0);
    EXPECT_TRUE(p.forceSolid && p.dropBlack && p.dropMin);
    EXPECT_EQ(p.rulesMode, ClassicSolvane);
    EXPECT_FALSE(p.HasRules());
    // A missing text or topic reads the same defaults.
    TStabilizePar q(3);
    EXPECT_EQ(q.Read(nullptr, kTopic), 0);
    EXPECT_TRUE(q.IsDefault(2));
}

TEST(StabilizePar, RuleItemsReadByExactNames)
{
    // Names must match in case and in full: "singleink" falls back to AllInks, and "Cyanide" is
    // not taken for Cyan. Target and ink are judged separately, so a bad target does not spoil a
    // good ink, as with "singleink" and "Orange".
    struct Case {
        const char *target, *ink;
        RuleTarget wantTarget;
        int32_t wantInk;
    } cases[] = {
        {"SingleInk", "Cyan", SingleInk, InkCyan},    {"AllInks", "Violet", AllInks, InkViolet},
        {"allinks", "cyan", AllInks, InkUnknown},     {"singleink", "Orange", AllInks, InkOrange},
        {"whatever", "Cyanide", AllInks, InkUnknown}, {"SingleInk", "NrInks", SingleInk, NrInks},
    };
    for (const Case &c : cases) {
        TStabilizePar p(2);
        const std::string text = topic_text(std::string("NumDropForceRules = 1\nDropForceRule0_Target = ") + c.target +
                                            "\nDropForceRule0_Ink = " + c.ink + "\n");
        p.Read(text.c_str(), kTopic);
        ASSERT_EQ(p.dropForceRules.size(), 1u) << c.target;
        EXPECT_EQ(p.dropForceRules[0].Target, c.wantTarget) << c.target;
        EXPECT_EQ(p.dropForceRules[0].Ink, c.wantInk) << c.ink;
    }
    // An unknown ink is written back as "Unknown".
    TStabilizePar p(2);
    p.Read(topic_text("NumDropForceRules = 1\nDropForceRule0_Ink = cyan\n").c_str(), kTopic);
    // The lowercase name was not recognised on reading, and the original spelling is not kept, so
    // writing the settings out changes the item.
    EXPECT_EQ(value_of(written_text(p), "DropForceRule0_Ink"), "Unknown");
}

TEST(StabilizePar, MissingRuleItemsKeepRuleDefaultsAndCountsAreBounded)
{
    TStabilizePar p(2);
    p.Read(topic_text("NumDropForceRules = 2\nDropForceRule1_Target = SingleInk\nDropForceRule1_Ink = Green\n"
                      "DropForceRule1_ApplyDrop = 1\nDropForceRule1_DropPercentage = 4.5\n")
               .c_str(),
           kTopic);
    ASSERT_EQ(p.dropForceRules.size(), 2u);
    // Rule 0 has no items of its own, but the count of 2 still creates it, with the values of a
    // default-constructed rule. Rule 1 keeps its position and does not move up.
    EXPECT_EQ(p.dropForceRules[0], DropForceRule{});
    EXPECT_EQ(p.dropForceRules[1].Ink, InkGreen);
    EXPECT_TRUE(p.dropForceRules[1].ApplyDrop);
    EXPECT_DOUBLE_EQ(p.dropForceRules[1].DropPercentage, 4.5);

    // A damaged count neither allocates without bound nor goes negative.
    for (const char *count : {"2147483647", "-5", "99999999999"}) {
        TStabilizePar q(2);
        q.Read(topic_text(std::string("NumDropForceRules = ") + count + "\nNumAvoidCombinationRules = " + count + "\n")
                   .c_str(),
               kTopic);
        EXPECT_LE(q.dropForceRules.size(), size_t(STABILIZE_MAX_RULES)) << count;
        EXPECT_LE(q.avoidCombinationRules.size(), size_t(STABILIZE_MAX_RULES)) << count;
    }
}

TEST(StabilizePar, WriteFormatsAndRoundTrip)
{
    TStabilizePar p(1);
    p.totalDeltaE = 2;
    p.SetMaxInks(true, 3, 1.25);
    p.SetBlueBlack(false, 5, 80);
    p.rulesMode = Generic;
    // Values away from the defaults, and the two rules differ in every field, so a swapped or
    // skipped item cannot pass the comparison after reading.
    p.dropForceRules = {{SingleInk, InkOrange, true, 3.0, true, 97.5}, {AllInks, NrInks, true, 1.0, false, 100.0}};
    p.avoidCombinationRules = {{InkViolet, InkBlack, true, 10.0, 90.0}};
    const std::string text = written_text(p);
    // Numbers are written with three decimals, switches as 1 or 0, and modes, targets and inks by
    // name.
    EXPECT_EQ(value_of(text, "Total DeltaE"), "2.000");
    EXPECT_EQ(value_of(text, "Force Solid Percentage"), "100.000");
    EXPECT_EQ(value_of(text, "Use Maximum Number of Inks"), "1");
    EXPECT_EQ(value_of(text, "StabilizeRulesMode"), "Generic");
    EXPECT_EQ(value_of(text, "DropForceRule0_Target"), "SingleInk");
    EXPECT_EQ(value_of(text, "DropForceRule0_Ink"), "Orange");
    EXPECT_EQ(value_of(text, "AvoidCombinationRule0_SecondInk"), "Black");
    // Keys come out in the documented order.
    EXPECT_LT(text.find("Difference Function"), text.find("Total DeltaE"));
    EXPECT_LT(text.find("NumDropForceRules"), text.find("DropForceRule0_Target"));
    EXPECT_LT(text.find("DropForceRule1_ForceSolidPercentage"), text.find("NumAvoidCombinationRules"));

    // Starts from another kind than the one written, so settings that Read failed to carry over
    // would keep differing defaults.
    TStabilizePar back(3);
    back.Read(text.c_str(), kTopic);
    EXPECT_TRUE(back.Equals(p));
    // Equals passes over settings that have no effect, so the rules and some single values are
    // compared directly as well.
    EXPECT_EQ(back.dropForceRules, p.dropForceRules);
    EXPECT_EQ(back.maxInks, 3);
    EXPECT_DOUBLE_EQ(back.blueBlackMaxPercentage, 80.0);
    EXPECT_EQ(p.Write(nullptr, kTopic), -1);
}

TEST(StabilizePar, RuleListsAreValidatedAsAWhole)
{
    TStabilizePar p(2);
    // One rule for all inks may stand beside rules for single inks, as long as no ink has two.
    const std::vector<DropForceRule> good = {{AllInks, NrInks, true, 2, false, 100},
                                             {SingleInk, InkCyan, true, 2, true, 98},
                                             {SingleInk, InkMagenta, true, 2, true, 98}};
    EXPECT_EQ(p.SetDropForceRules(good), 0);
    // The two rules do different things, one dropping and one forcing solid, yet a second rule for
    // all inks is still refused. The same holds for two rules on one ink.
    const std::vector<DropForceRule> twoAll = {{AllInks, NrInks, true, 2, false, 100},
                                               {AllInks, NrInks, false, 0, true, 98}};
    const std::vector<DropForceRule> twoCyan = {{SingleInk, InkCyan, true, 2, false, 100},
                                                {SingleInk, InkCyan, false, 0, true, 98}};
    EXPECT_EQ(p.SetDropForceRules(twoAll), -1);
    EXPECT_EQ(p.SetDropForceRules(twoCyan), -1);
    // A refused list is not taken over in part: the rules set before remain as they were.
    EXPECT_EQ(p.dropForceRules, good);

    // Cyan with orange and orange with cyan are one pair here, and the different bands do not make
    // them distinct. A duplicate gives 1 in this method, where SetDropForceRules gives -1.
    EXPECT_EQ(p.SetAvoidRules({{InkCyan, InkOrange, true, 2, 98}, {InkOrange, InkCyan, false, 0, 100}}), 1);
    EXPECT_TRUE(p.avoidCombinationRules.empty());
    EXPECT_EQ(p.SetAvoidRules({{InkCyan, InkOrange, true, 2, 98}, {InkViolet, InkBlack, true, 10, 90}}), 0);
    EXPECT_EQ(p.avoidCombinationRules.size(), 2u);
    // Unordered pairs with the same band are the same rule.
    EXPECT_EQ((AvoidCombinationRule{InkCyan, InkOrange, true, 2, 98}),
              (AvoidCombinationRule{InkOrange, InkCyan, true, 2, 98}));
}

TEST(StabilizePar, FindDropForceRulePrefersTheInksOwnRule)
{
    TStabilizePar p(2);
    // The rule for all inks comes first in the list, so getting 5 for green shows that the ink's
    // own rule wins by kind and not by position.
    p.SetDropForceRules({{AllInks, NrInks, true, 1, false, 100}, {SingleInk, InkGreen, true, 5, false, 100}});
    DropForceRule r;
    ASSERT_EQ(p.FindDropForceRule(InkGreen, &r), 0);
    EXPECT_EQ(r.DropPercentage, 5);
    ASSERT_EQ(p.FindDropForceRule(InkCyan, &r), 0);
    EXPECT_EQ(r.Target, AllInks);
    // The rule for all inks covers known inks only; an unknown ink gets no rule even though one
    // for all inks is set.
    EXPECT_EQ(p.FindDropForceRule(InkUnknown, &r), -1);
    TStabilizePar none(2);
    EXPECT_EQ(none.FindDropForceRule(InkCyan, &r), -1);
}

TEST(StabilizePar, RequiredVersion)
{
    TStabilizePar p(1);
    // The argument alone makes the difference here: the same settings need 13020 for 3 and 710 for
    // 1.
    EXPECT_EQ(p.RequiredVersion(3), 13020);
    EXPECT_EQ(p.RequiredVersion(1), 710);
    // Forbidding the build over the full band from 0 to 100 raises the requirement to 1200; moving
    // either end of the band, to 5 or to 90, raises it to 1202.
    p.SetBlueBlack(false, 0, 100);
    EXPECT_EQ(p.RequiredVersion(1), 1200);
    p.SetBlueBlack(false, 5, 100);
    EXPECT_EQ(p.RequiredVersion(1), 1202);
    p.SetBlueBlack(false, 0, 90);
    EXPECT_EQ(p.RequiredVersion(1), 1202);
}

TEST(StabilizePar, Proposals)
{
    // The order matters, because the proposals below go to the first ink, or the first pair, that
    // has no rule yet.
    const std::vector<int32_t> cmyk = {InkCyan, InkMagenta, InkYellow, InkBlack};
    TStabilizePar p(2);
    DropForceRule r;
    EXPECT_EQ(p.ProposeDropForceRuleForTypes(cmyk, {}, &r), 0);
    EXPECT_EQ(r.Target, AllInks);
    EXPECT_EQ(r.Ink, NrInks);
    EXPECT_TRUE(r.ApplyDrop && r.ApplyForceSolid);
    EXPECT_EQ(r.DropPercentage, 2.0);
    EXPECT_EQ(r.ForceSolidPercentage, 98.0);
    // Both rules have their steps switched off but still occupy their inks, so the proposal moves
    // on to yellow. Once there are rules for single inks, it is a single-ink rule and not one for
    // all inks.
    const std::vector<DropForceRule> cm = {{SingleInk, InkCyan, false, 0, false, 100},
                                           {SingleInk, InkMagenta, false, 0, false, 100}};
    p.ProposeDropForceRuleForTypes(cmyk, cm, &r);
    EXPECT_EQ(r.Target, SingleInk);
    EXPECT_EQ(r.Ink, InkYellow);

    AvoidCombinationRule a;
    // A pair needs two inks, so a single one leaves nothing to propose and the answer is 1.
    EXPECT_EQ(p.ProposeAvoidRuleForTypes({InkCyan}, {}, &a), 1);
    EXPECT_EQ(p.ProposeAvoidRuleForTypes(cmyk, {}, &a), 0);
    EXPECT_EQ(a.FirstInk, InkCyan);
    EXPECT_EQ(a.SecondInk, InkMagenta);
    EXPECT_TRUE(a.ApplyRange);
    // The existing rule names the pair the other way round and still rules out cyan with magenta,
    // so cyan with yellow comes next.
    EXPECT_EQ(p.ProposeAvoidRuleForTypes(cmyk, {{InkMagenta, InkCyan, true, 2, 98}}, &a), 0);
    EXPECT_EQ(a.FirstInk, InkCyan);
    EXPECT_EQ(a.SecondInk, InkYellow);
    std::vector<AvoidCombinationRule> all;
    // Builds each unordered pair once, six for four inks, so that no free pair is left.
    for (size_t i = 0; i < cmyk.size(); ++i)
        for (size_t j = i + 1; j < cmyk.size(); ++j)
            all.push_back({InkKind(cmyk[i]), InkKind(cmyk[j]), true, 2, 98});
    EXPECT_EQ(p.ProposeAvoidRuleForTypes(cmyk, all, &a), 1);
}

TEST(StabilizePar, EqualsLooksOnlyAtSettingsThatMatter)
{
    TStabilizePar a(2), b(2);
    EXPECT_TRUE(a.Equals(b));
    // The delta E of a percentage step does not matter.
    a.forceSolidOption = b.forceSolidOption = ByPercentage;
    a.forceSolidDeltaE = 5;
    EXPECT_TRUE(a.Equals(b));
    a.forceSolidPercentage = 90;
    EXPECT_FALSE(a.Equals(b));
    // Settings of a step that is off do not matter.
    TStabilizePar c(1), d(1);
    // Kind 1 leaves both the dropping of small amounts and the ink limit switched off, so these
    // two numbers have no effect.
    c.dropMinPercentage = 7;
    c.maxInks = 2;
    EXPECT_TRUE(c.Equals(d));
    c.rulesMode = ClassicSolvane;
    EXPECT_FALSE(c.Equals(d));
    // Blue-black bands count when both forbid the build.
    TStabilizePar e(1), f(1);
    // The first argument says whether blue-black builds are allowed. While they are forbidden the
    // band limits what is forbidden, so 80 against 100 counts; once allowed, the band has no
    // meaning.
    e.SetBlueBlack(false, 0, 80);
    f.SetBlueBlack(false, 0, 100);
    EXPECT_FALSE(e.Equals(f));
    e.SetBlueBlack(true, 0, 80);
    f.SetBlueBlack(true, 0, 100);
    EXPECT_TRUE(e.Equals(f));
}

TEST(StabilizePar, InkKindNames)
{
    EXPECT_STREQ(InkKindName(InkViolet), "Violet");
    // NrInks has a name of its own because rules for all inks carry it as their ink and have to
    // survive being written and read.
    EXPECT_STREQ(InkKindName(NrInks), "NrInks");
    EXPECT_STREQ(InkKindName(-1), "Unknown");
    EXPECT_STREQ(InkKindName(42), "Unknown");
    EXPECT_EQ(InkKindFromName("Red"), InkRed);
    // The trailing space is not trimmed, so the name does not match; a null name gives the same
    // answer.
    EXPECT_EQ(InkKindFromName("Red "), -1);
    EXPECT_EQ(InkKindFromName(nullptr), -1);
}
