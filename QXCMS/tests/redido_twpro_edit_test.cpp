// Editing the tree of a Tonewright strategy through path IDs.
#include "ccurve_api_dgc.h"
#include "ccurve_api_tree.h"
#include "ccurve_twpro.h"
#include "ccurve_vocab.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace CCurve;

namespace {

// Separates the fields of a path ID: a node reads as "<", its type letter, each value after one of
// these characters, and ">". It stays a string of its own because a hex escape takes in all hex
// digits that follow: "\x0BCyan" would begin with the escape \x0BC, not with a separator and a C.
const std::string VT = "\x0B";

// Puts two curve files into the scratch root before each test, because a strategy leaf that names
// a file loads it as soon as the leaf is set.
class TwproEditTest : public qxtest::CurveLibTest {
protected:
    void SetUp() override
    {
        // The base SetUp stops itself on a failed ASSERT, but that return ends only the base
        // function. This wrapper ends the derived SetUp too, so the loop below never runs with a
        // null lib_.
        ASSERT_NO_FATAL_FAILURE(qxtest::CurveLibTest::SetUp());
        for (const char *name : {"cyan", "rest"}) {
            CCurve_TResource *r = CCurve_NewDgc(lib_, name);
            // One measured point per curve: 50 gives 70 for "cyan" and 60 for "rest", so the two
            // files differ.
            const double n[] = {50}, m[] = {name[0] == 'c' ? 70.0 : 60.0};
            CCurve_AddDgcMeasuredValues(lib_, r, 1, n, m, 0);
            ASSERT_EQ(CCurve_SaveDgc(lib_, r, name), 0);
            CCurve_FreeResource(lib_, r);
        }
    }
    std::vector<std::string> Children(DGC_TTWProStrategy &s, const std::string &path)
    {
        std::vector<std::string> out;
        DGC_TTWProStrategy::NodeInfo info;
        for (int i = 0; s.GetChildInfo(path, i, &info) == 0; ++i)
            out.push_back(std::string(1, info.type) + ":" + info.value1 + "/" + info.value2 + "=" + info.curveName);
        return out;
    }
};

// The steps build on one another: each path returned by an insertion selects the node for the
// next, and the checks after reloading count on the nodes left by the earlier removals.
TEST_F(TwproEditTest, BuildsATreeNodeByNode)
{
    DGC_TTWProStrategy s(lib_);
    ASSERT_EQ(s.status, 0);
    DGC_TTWProStrategy::NodeInfo info;
    ASSERT_EQ(s.GetRootInfo(&info), 0);
    EXPECT_EQ(info.type, 'T');
    EXPECT_STREQ(info.curveName, "<none>");
    EXPECT_EQ(s.GetInsertionTypes(""), "IDLAC");

    // A first ink makes the ink level and its catch-all node.
    std::string path;
    // An empty path selects the root, so the ink becomes a child of it. The returned path names
    // the new node, not the catch-all made with it.
    ASSERT_EQ(s.InsertNode("", 'I', "process", "Magenta", "", &path), 0);
    EXPECT_EQ(path, "<I" + VT + "process" + VT + "Magenta>");
    EXPECT_EQ(s.modified, 1);
    // The selected node is itself an ink, so the new ink becomes its sibling at the same level,
    // not its child. Children("") below shows both directly under the root.
    ASSERT_EQ(s.InsertNode(path, 'I', "process", "Cyan", "", &path), 0);
    // Book and name are matched without regard to case, so PROCESS/cyan counts as the existing
    // process/Cyan.
    EXPECT_EQ(s.InsertNode(path, 'I', "PROCESS", "cyan", "", nullptr), DGC_TTWProStrategy::kInkExists);
    ASSERT_EQ(s.InsertNode("", 'I', "", "", "", &path), 0); // defaults: no book, after the others
    EXPECT_EQ(Children(s, ""), (std::vector<std::string>{"I:process/Cyan=<none>", "I:process/Magenta=<none>",
                                                         "I:/Other Inks=<none>", "I:/undefined=<none>"}));
    // The catch-all cannot go; an ordinary ink can.
    EXPECT_EQ(s.RemoveNode("<I" + VT + VT + "Other Inks>"), DGC_TTWProStrategy::kKeepOtherInks);
    EXPECT_EQ(s.RemoveNode("<I" + VT + VT + "undefined>"), 0);

    // Leaves name curves, which load at once.
    const std::string cyan = "<I" + VT + "process" + VT + "Cyan>";
    // The node keeps its own book and name here, which is not taken for a duplicate of itself;
    // only the leaf changes and the path stays the same.
    ASSERT_EQ(s.SetNodeDgc(cyan, "process", "Cyan", "", "cyan.dgcx", &path), 0);
    EXPECT_EQ(path, cyan);
    EXPECT_EQ(s.GetLeafKind(cyan), 1);
    ASSERT_EQ(s.SetNodeDgc("<I" + VT + VT + "Other Inks>", "", "Other Inks", "", "rest.dgcx", nullptr), 0);
    ASSERT_EQ(s.GetChildInfo("", 0, &info), 0);
    EXPECT_STREQ(info.loaded, "true");
    CCurve_TContext c;
    c.inkName = "Cyan";
    c.inkBookName = "process";
    std::string file;
    EXPECT_EQ(s.GetCompensationFileName(&file, &c), 0);
    EXPECT_EQ(file, "cyan.dgcx");
    // Only the name changes and the book stays "process". No node matches process/Black, so the
    // lookup falls back to the leaf of "Other Inks".
    c.inkName = "Black";
    EXPECT_EQ(s.GetCompensationFileName(&file, &c), 0);
    EXPECT_EQ(file, "rest.dgcx");

    // A ruling level below Cyan, then a sibling ruling with the next standard value.
    EXPECT_EQ(s.GetInsertionTypes(cyan), "IDLAC");
    // The selected node is an ink and the type is a ruling, so a new level opens below Cyan. The
    // curve of Cyan moves down to the new node, which the check after reloading confirms for
    // ruling 100.
    ASSERT_EQ(s.InsertNode(cyan, 'L', "", "", "", &path), 0);
    EXPECT_EQ(path, cyan + "<L" + VT + "100>");
    // Ink is missing from the letters because an ink already stands above this node. Its own type
    // L stays, since that adds a sibling.
    EXPECT_EQ(s.GetInsertionTypes(path), "DLAC");
    ASSERT_EQ(s.InsertNode(path, 'L', "", "", "", &path), 0);
    EXPECT_EQ(path, cyan + "<L" + VT + "110>");
    EXPECT_EQ(s.InsertNode(path, 'L', "110", "", "", nullptr), DGC_TTWProStrategy::kRulingExists);
    EXPECT_EQ(s.GetLeafKind(path), 1); // the copy keeps the leaf
    // CT/LW pairs: inserting one makes both; removing one removes the level.
    ASSERT_EQ(s.InsertNode(path, 'C', "CT", "", "", &path), 0);
    // Ink and ruling stand above, and C is gone because the CT/LW pair is already complete, which
    // leaves dot shape and angle.
    EXPECT_EQ(s.GetInsertionTypes(path), "DA");
    EXPECT_EQ(s.RemoveNode(path), 0);
    EXPECT_EQ(s.FindNode(path), nullptr);
    EXPECT_EQ(s.InsertNode(cyan, 'Q', "", "", "", nullptr), -1);
    EXPECT_TRUE(Saw("No insertion of this type allowed for the selected node"));
    EXPECT_EQ(s.RemoveNode(""), -1);
    EXPECT_TRUE(Saw("The root node cannot be removed"));
    // Empties the list so that the message looked for next can only come from the SetExpanded
    // call, not from an earlier search for a missing path.
    ClearMessages();
    EXPECT_EQ(s.SetExpanded("<D" + VT + "x>", 0), -1);
    EXPECT_TRUE(Saw("No matching node found for path ID: "));
    EXPECT_EQ(s.SetExpanded(cyan, 0), 0);

    // The edited tree is saved and reads back valid.
    auto *res = CCurve_TResource::Adopt(lib_, "edited", new DGC_TTWProStrategy(s));
    // The resource holds a heap copy of the strategy, since s is a local object that dies with the
    // test. Saving takes the bare name and the file is then opened with its extension.
    ASSERT_EQ(CCurve_SaveResource(lib_, res, "edited"), 0);
    CCurve_FreeResource(lib_, res);
    res = CCurve_OpenResource(lib_, "edited.twpro");
    ASSERT_NE(res, nullptr);
    auto *back = static_cast<DGC_TTWProStrategy *>(res->GetCurve());
    EXPECT_EQ(back->GetLeafKind(cyan + "<L" + VT + "100>"), 1);
    ASSERT_EQ(back->GetChildInfo("", 0, &info), 0);
    // The collapsed state set before saving is part of the file. The two children are the rulings
    // 100 and 110; the CT/LW level below 110 was removed again.
    EXPECT_STREQ(info.expanded, "false");
    EXPECT_EQ(info.childCount, 2);
    CCurve_FreeResource(lib_, res);
}

TEST_F(TwproEditTest, ChangesValuesAndLeaves)
{
    DGC_TTWProStrategy s(lib_);
    std::string path;
    ASSERT_EQ(s.InsertNode("", 'D', "Round", "", "", &path), 0);
    ASSERT_EQ(s.InsertNode(path, 'D', "Ellipse", "", "", &path), 0);
    // Ellipse was added after Round but sorts before it, and the catch-all made with the first dot
    // shape stays behind both.
    EXPECT_EQ(Children(s, ""),
              (std::vector<std::string>{"D:Ellipse/=<none>", "D:Round/=<none>", "D:Other Dotshapes/=<none>"}));
    // path names Ellipse here. Renaming it to "round" collides with Round, as case is ignored, and
    // the refused change leaves the node as it was for the next call.
    EXPECT_EQ(s.ChangeNode(path, "round", "", "", Vocab::kNONE, {"<none>"}, nullptr), DGC_TTWProStrategy::kDotExists);
    ASSERT_EQ(s.ChangeNode(path, "Square", "", "", Vocab::kCVCurve, {"D", "50", "0.0000000", "1.0000000"}, &path), 0);
    EXPECT_EQ(path, "<D" + VT + "Square>");
    EXPECT_EQ(s.GetLeafKind(path), 3);
    // The rename also sorts the node anew: Ellipse stood at index 0, Square now stands at 1
    // between Round and the catch-all. The curve name is empty because a Curvallo leaf names no
    // file.
    EXPECT_EQ(Children(s, "").at(1), "D:Square/=");
    EXPECT_EQ(s.RemoveNode("<D" + VT + "Other Dotshapes>"), DGC_TTWProStrategy::kKeepOtherDotshapes);
    // Angles count on: 7.5 gives 22.5.
    ASSERT_EQ(s.InsertNode(path, 'A', "", "", "", &path), 0);
    // With no angle below Square yet, the level starts at 7.5; the next call selects that angle
    // and so adds a sibling.
    EXPECT_EQ(path, "<D" + VT + "Square><A" + VT + "7.5>");
    ASSERT_EQ(s.InsertNode(path, 'A', "", "", "", &path), 0);
    EXPECT_EQ(path, "<D" + VT + "Square><A" + VT + "22.5>");
    // Removing the only remaining child of a level moves its children up.
    EXPECT_EQ(s.RemoveNode("<D" + VT + "Square><A" + VT + "7.5>"), 0);
    // path still names the 22.5 node, now the last of its level. Removing it hands its leaf back
    // to Square, whose leaf kind is 3 again.
    EXPECT_EQ(s.RemoveNode(path), 0);
    EXPECT_EQ(s.GetLeafKind("<D" + VT + "Square>"), 3);
}

// Calls the helpers behind the tree edits directly, on elements built by hand, so a wrong order or
// default shows here without a whole tree around it.
TEST_F(TwproEditTest, NodeTypeTableSortOrderAndDefaults)
{
    DGC_TTWProStrategy s(lib_);
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(DGC_TTWProStrategy::TypeOfElement("ink"), 'I');
    EXPECT_EQ(DGC_TTWProStrategy::TypeOfElement("screenAngle"), 'A');
    EXPECT_EQ(DGC_TTWProStrategy::TypeOfElement("dgc"), '\0');
    // Rows follow the letters I, D, L, A, C from 0, so ct_lw is 4 and the ruling 2. The blocked
    // array further down uses the same numbering.
    EXPECT_EQ(DGC_TTWProStrategy::RowOfElement("ct_lw"), 4);
    EXPECT_EQ(DGC_TTWProStrategy::RowOfElement("Ink"), -1); // exact names only
    EXPECT_EQ(DGC_TTWProStrategy::RowOfType('L'), 2);
    EXPECT_EQ(DGC_TTWProStrategy::RowOfType('Q'), -1);

    // Elements are created by the document of the strategy but hang in no tree until they are
    // appended, so they don't alter the strategy itself.
    DOMDocument *d = s.Document();
    auto element = [&](const char *name, std::initializer_list<std::pair<const char *, const char *>> attrs) {
        DOMElement *e = d->createElement(WideName(name));
        for (const auto &[n, v] : attrs)
            SetAttributeText(e, n, v);
        return e;
    };
    auto ink = [&](const char *book, const char *name) {
        return element("ink", {{"inkBookName", book}, {"inkName", name}});
    };
    // Inks: process (cyan before yellow), the designer book, other books, no book last.
    DOMElement *cyan = ink("process", "Cyan"), *yellow = ink("PROCESS", "yellow"), *spot = ink("designer", "Spot");
    DOMElement *other = ink("myBook", "Red"), *rest = ink("", "Other Inks");
    EXPECT_LT(s.CompareInks(cyan, yellow), 0);
    EXPECT_GT(s.CompareInks(yellow, cyan), 0);
    EXPECT_LT(s.CompareInks(yellow, spot), 0);
    EXPECT_LT(s.CompareInks(spot, other), 0);
    EXPECT_LT(s.CompareInks(other, rest), 0);
    EXPECT_GT(s.CompareInks(rest, spot), 0);
    // Inks without a book tie whatever their names are, so the comparison alone does not order
    // them among themselves.
    EXPECT_EQ(s.CompareInks(rest, ink("", "x")), 0);
    // Dot shapes: ordinary names, then "Other Dotshapes", then "undefined".
    DOMElement *round = element("dotshape", {{"name", "Round"}});
    DOMElement *others = element("dotshape", {{"name", "Other Dotshapes"}});
    DOMElement *undef = element("dotshape", {{"name", "undefined"}});
    EXPECT_LT(DGC_TTWProStrategy::CompareDotShapes(round, others), 0);
    EXPECT_LT(DGC_TTWProStrategy::CompareDotShapes(others, undef), 0);
    EXPECT_GT(DGC_TTWProStrategy::CompareDotShapes(undef, round), 0);
    EXPECT_EQ(DGC_TTWProStrategy::CompareDotShapes(undef, element("dotshape", {{"name", "UNDEFINED"}})), 0);
    // Numbers within 1e-4 are equal; CT before LW.
    EXPECT_EQ(DGC_TTWProStrategy::CompareRulings(element("screenRuling", {{"lpi", "150"}}),
                                                 element("screenRuling", {{"lpi", "150.00005"}})),
              0);
    // The values compare as numbers; as text, "15" would come before "7.5".
    EXPECT_LT(DGC_TTWProStrategy::CompareAngles(element("screenAngle", {{"degrees", "7.5"}}),
                                                element("screenAngle", {{"degrees", "15"}})),
              0);
    // The mixed case matters: by plain character codes "ct" would sort after "LW", so this holds
    // only if case is ignored.
    EXPECT_LT(DGC_TTWProStrategy::CompareCtLw(element("ct_lw", {{"value", "ct"}}), element("ct_lw", {{"value", "LW"}})),
              0);
    // Sorted insertion uses those comparisons; an unknown letter is refused.
    DOMElement *parent = element("colDgc", {});
    // The inks go in out of order, so the expected list can only come from the sorting.
    for (DOMElement *e : {rest, spot, cyan, yellow})
        ASSERT_EQ(s.InsertSorted(e, 'I', parent), 0);
    std::vector<std::string> order;
    for (DOMElement *c = parent->getFirstElementChild(); c; c = c->getNextElementSibling())
        order.push_back(GetAttributeText(c, "inkName"));
    EXPECT_EQ(order, (std::vector<std::string>{"Cyan", "yellow", "Spot", "Other Inks"}));
    EXPECT_EQ(s.InsertSorted(other, 'Q', parent), -1);

    // Defaults of a new level, and the successors of the last sibling.
    std::string v1 = "x", v2 = "x", v3 = "x";
    // The strings start as "x" to show that all three outputs are overwritten, also those that end
    // up empty.
    DGC_TTWProStrategy::GetDefaultValues(&v1, &v2, &v3, nullptr, 'I');
    EXPECT_EQ(v1 + "|" + v2 + "|" + v3, "|undefined|undefined");
    DGC_TTWProStrategy::GetDefaultValues(&v1, &v2, &v3, nullptr, 'C');
    EXPECT_EQ(v1 + "|" + v2 + "|" + v3, "CT||");
    DGC_TTWProStrategy::GetDefaultValues(&v1, &v2, &v3, parent, 'L'); // parent's children are inks
    EXPECT_EQ(v1, "100");
    // Builds a parent with two children of one type, the first always 1, and returns the value
    // proposed for a third. The answers must follow the last child, not the first.
    auto successor = [&](const char *element_name, const char *attr, const char *last, char letter) {
        DOMElement *p = element("ink", {});
        p->appendChild(element(element_name, {{attr, "1"}}));
        p->appendChild(element(element_name, {{attr, last}}));
        std::string a, b, c;
        DGC_TTWProStrategy::GetDefaultValues(&a, &b, &c, p, letter);
        return a;
    };
    EXPECT_EQ(successor("screenAngle", "degrees", "7.5", 'A'), "22.5");
    EXPECT_EQ(successor("screenAngle", "degrees", "15", 'A'), "45");
    EXPECT_EQ(successor("screenAngle", "degrees", "30", 'A'), "60");
    // Past the standard values the successor is simply one more: 60 gives 61, 82.5 gives 83.5, and
    // ruling 175 gives 176.
    EXPECT_EQ(successor("screenAngle", "degrees", "60", 'A'), "61");
    EXPECT_EQ(successor("screenAngle", "degrees", "82.5", 'A'), "83.5");
    EXPECT_EQ(successor("screenRuling", "lpi", "133", 'L'), "150");
    EXPECT_EQ(successor("screenRuling", "lpi", "175", 'L'), "176");
    DOMElement *cts = element("ink", {});
    cts->appendChild(element("ct_lw", {{"value", "CT"}}));
    DGC_TTWProStrategy::GetDefaultValues(&v1, &v2, &v3, cts, 'C');
    EXPECT_EQ(v1, ""); // never next to C nodes

    // Blocked types: the letters of the first children, two levels down and further.
    DOMElement *top = element("colDgc", {});
    // The first ink stays without children and the ruling and angle hang below the second, so the
    // walk must look into each child and not stop at the first.
    DOMElement *i1 = ink("process", "Cyan"), *i2 = ink("process", "Magenta");
    top->appendChild(i1);
    top->appendChild(i2);
    i2->appendChild(element("screenRuling", {{"lpi", "150"}}));
    i2->getFirstElementChild()->appendChild(element("screenAngle", {{"degrees", "15"}}));
    bool blocked[5] = {false, false, false, false, false};
    DGC_TTWProStrategy::MarkDescendantTypes(top, blocked);
    EXPECT_TRUE(blocked[0] && blocked[2] && blocked[3]);
    EXPECT_FALSE(blocked[1] || blocked[4]);
    // Releasing an element frees its whole subtree, and Xerces refuses to release a node that
    // still has a parent. So only the tops are listed: cyan, yellow, spot and rest go with parent,
    // i1 and i2 with top. other was refused by InsertSorted and stands alone.
    for (DOMElement *e : {top, parent, round, others, undef, other})
        e->release();
}

TEST_F(TwproEditTest, LeavesAreReplacedAndTheirAttributesSet)
{
    DGC_TTWProStrategy s(lib_);
    DOMDocument *d = s.Document();
    DOMElement *node = d->createElement(WideName("ink"));
    DOMElement *leaf = d->createElement(WideName("dgc"));
    SetAttributeText(leaf, "fileName", "a.dgcx");
    node->appendChild(leaf);
    // Without create only present attributes change.
    EXPECT_EQ(DGC_TTWProStrategy::SetLeafAttributes(leaf, "dgc", {"b.dgcx"}, false), 0);
    EXPECT_EQ(GetAttributeText(leaf, "fileName"), "b.dgcx");
    // The element has none of the CVCurve attributes, so nothing is written and the call still
    // answers 0.
    EXPECT_EQ(DGC_TTWProStrategy::SetLeafAttributes(leaf, "CVCurve", {"D", "50", "0.1", "0.9"}, false), 0);
    EXPECT_FALSE(HasAttributeNamed(leaf, "series"));
    // The same leaf type keeps the element; another type replaces it, "<none>" makes NONE.
    EXPECT_EQ(s.ReplaceLeaf(node, leaf, "dgc", "dgc", {"c.dgcx"}), 0);
    // Keeping the element means that pointers to the leaf stay valid as long as its type does not
    // change.
    EXPECT_EQ(node->getFirstElementChild(), leaf);
    EXPECT_EQ(GetAttributeText(leaf, "fileName"), "c.dgcx");
    const std::vector<std::string> eight = {"D", "50", "0.1000000", "0.9000000", "1", "0.5", "1", "0.5"};
    EXPECT_EQ(s.ReplaceLeaf(node, leaf, "dgc", "CVCurve", eight), 0);
    // The change of type put a new element in place of the leaf, so it must be fetched again; the
    // check for a next sibling shows that the old one is gone.
    DOMElement *cv = node->getFirstElementChild();
    ASSERT_NE(cv, nullptr);
    EXPECT_EQ(ElementTag(cv), "CVCurve");
    EXPECT_EQ(cv->getNextElementSibling(), nullptr);
    EXPECT_EQ(GetAttributeText(cv, "series"), "D");
    EXPECT_EQ(GetAttributeText(cv, "maximum"), "0.9000000");
    EXPECT_EQ(GetAttributeText(cv, "shapeSH"), "0.5");
    EXPECT_EQ(s.ReplaceLeaf(node, cv, "CVCurve", "dgc", {"<none>"}), 0);
    DOMElement *none = node->getFirstElementChild();
    EXPECT_EQ(ElementTag(none), "NONE");
    EXPECT_EQ(s.ReplaceLeaf(node, none, "NONE", "dgc", {"<none>"}), 0);
    EXPECT_EQ(node->getFirstElementChild(), none); // nothing changes
    ClearMessages();
    EXPECT_EQ(s.ReplaceLeaf(node, none, "NONE", "dgc", {""}), -1);
    EXPECT_TRUE(Saw("Corrupt strategy tree structure"));
    EXPECT_EQ(node->getFirstElementChild(), none);
    // A node with selector children keeps them: its leaf is not replaced.
    DOMElement *top = s.TopNode();
    std::string path;
    ASSERT_EQ(s.InsertNode("", 'I', "process", "Cyan", "", &path), 0);
    // The call answers 0 although it sets nothing, so a caller can't take 0 as proof that the leaf
    // changed.
    EXPECT_EQ(s.SetLeaf(top, "dgc", {"a.dgcx"}), 0);
    EXPECT_EQ(ElementTag(top->getFirstElementChild()), "ink");
    // node was never appended to the tree, so it is released by hand.
    node->release();
}

} // namespace

namespace {

TEST_F(TwproEditTest, CInterface)
{
    CCurve_TResource *res = CCurve_NewStrategy(lib_, "s");
    ASSERT_NE(res, nullptr);
    char path[259];
    ASSERT_EQ(CCurve_InsertNode(lib_, res, "", 'I', "process", "Cyan", path, sizeof path), 0);
    EXPECT_EQ(std::string(path), "<I" + VT + "process" + VT + "Cyan>");
    char small[4];
    // The path needs 18 characters and a terminator, which don't fit into 4 bytes. The answer is
    // -1, yet the ink is in the tree: the child count below includes it.
    EXPECT_EQ(CCurve_InsertNode(lib_, res, path, 'I', "process", "Yellow", small, sizeof small), -1);
    // A midpoint out of range is written but loads no curve: the reload answers -52.
    EXPECT_EQ(CCurve_ChangeNodeCurvalloCurve(lib_, res, path, "process", "Cyan", 'D', 5, 0, 1, path, sizeof path), -52);
    // The leaf kind is already 3, so the failed load did not undo the change to the tree.
    EXPECT_EQ(CCurve_GetNodeLeafKind(res, path), 3);
    // A midpoint of 50 loads, which the value lookup below needs.
    ASSERT_EQ(CCurve_ChangeNodeCurvalloCurve(lib_, res, path, "process", "Cyan", 'D', 50, 0, 1, path, sizeof path), 0);
    EXPECT_EQ(CCurve_GetNodeLeafKind(res, path), 3);
    double v = 0;
    ASSERT_EQ(CCurve_GetCompensationValue(lib_, res, 50, &v, "Cyan", "process", "", 0, 0, 1), 0);
    CCurve_TNodeInfo info;
    ASSERT_EQ(CCurve_GetRootNodeInfo(lib_, res, &info), 0);
    // Cyan, Yellow and the catch-all, which sorts last at index 2.
    EXPECT_EQ(info.childCount, 3);
    ASSERT_EQ(CCurve_GetChildNodeInfo(lib_, res, "", 2, &info), 0);
    EXPECT_STREQ(info.value2, "Other Inks");
    EXPECT_EQ(CCurve_SetNodeExpanded(lib_, res, path, 0), 0);
    char types[8];
    ASSERT_EQ(CCurve_GetInsertionTypes(lib_, res, path, types, sizeof types), 0);
    EXPECT_STREQ(types, "IDLAC");
    EXPECT_EQ(CCurve_RemoveNode(lib_, res, path), 0);

    CCurve_TResource *dgc = CCurve_NewDgc(lib_, "d");
    ClearMessages();
    // A plain curve has no tree, so the node functions check the kind of resource and answer -1.
    EXPECT_EQ(CCurve_RemoveNode(lib_, dgc, ""), -1);
    EXPECT_TRUE(Saw("Impossible to remove a node for a non-dgcstrategy resourceHandle"));
    EXPECT_EQ(CCurve_GetInsertionTypes(lib_, dgc, "", types, sizeof types), -1);
    CCurve_FreeResource(lib_, dgc);
    CCurve_FreeResource(lib_, res);
}

TEST_F(TwproEditTest, NewStrategyWithInks)
{
    const char *books[] = {"process", "designer"};
    const char *inks[] = {"Cyan", "Orange"};
    const char *dgcs[] = {"cyan.dgcx", "<none>"};
    // The three arrays run in parallel, with the count before them; the last argument is the curve
    // of the catch-all.
    CCurve_TResource *res = CCurve_NewStrategyWithInks(lib_, "inks", 2, books, inks, dgcs, "rest.dgcx");
    ASSERT_NE(res, nullptr);
    char name[64];
    ASSERT_EQ(CCurve_GetDgcName(lib_, res, name, sizeof name, "Cyan", "process", "", 0, 0, 1), 0);
    EXPECT_STREQ(name, "cyan.dgcx");
    ASSERT_EQ(CCurve_GetDgcName(lib_, res, name, sizeof name, "Orange", "designer", "", 0, 0, 1), 0);
    EXPECT_STREQ(name, "<none>");
    ASSERT_EQ(CCurve_GetDgcName(lib_, res, name, sizeof name, "Green", "", "", 0, 0, 1), 0);
    EXPECT_STREQ(name, "rest.dgcx");
    std::vector<DOMElement *> leaves;
    // Leaves without a curve are left out, so Orange does not count. The pointers lead into the
    // tree of res and must not be used after it is freed.
    EXPECT_EQ(CCurve_CollectStrategyDgcLeaves(res, leaves), 2); // Cyan and Other Inks
    EXPECT_EQ(GetAttributeText(leaves[0], "fileName"), "cyan.dgcx");
    CCurve_FreeResource(lib_, res);
    ClearMessages();
    const char *missing[] = {"gone.dgcx", "<none>"};
    // One curve that can't be loaded makes the whole creation fail, so no half-filled strategy
    // comes back and there is nothing to free.
    EXPECT_EQ(CCurve_NewStrategyWithInks(lib_, "inks", 2, books, inks, missing, ""), nullptr);
    EXPECT_TRUE(Saw("Error while setting dgc name for ink nodes"));
}

} // namespace
