// The CxF3 element objects: copies, lists, completeness, custom illuminant lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "cxf3_test_support.h"

namespace fs = std::filesystem;
using lmx::elmx_error;

namespace {

using namespace cxf3_test;

// ---------------------------------------------------------------------------------------
// Objects: copying, lists, completeness.

TEST(Cxf3Objects, CopiesListsAndCompleteness) {
    cc::ObjectCollection oc;
    EXPECT_FALSE(oc.HasRequiredMembers());
    cc::Object& o = oc.AppendObject();
    EXPECT_TRUE(oc.HasRequiredMembers());
    o.SetName(u"n");
    o.GetColorValues().GetItems(0).GetReflectanceSpectrum().AppendValue(0.5);
    o.AppendTagCollection();
    o.AppendTagCollection();
    o.AppendTagCollection();
    cc::ObjectCollection copy(oc);
    EXPECT_TRUE(copy == oc);
    copy.GetObject(0).SetName(u"changed");
    EXPECT_EQ(oc.GetObject(0).GetName(), u"n");
    EXPECT_NE(&copy.GetObject(0).GetTagCollection(0), &oc.GetObject(0).GetTagCollection(0));
    const cc::ObjectCollection& cref = oc;
    try {
        cref.GetObject(1);
        FAIL() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    }
    // Item access of a list of element objects grows nothing, for change neither; setting
    // an item from an object does.
    cc::ProfileType profile;
    EXPECT_THROW(profile.GetParameters(2), std::out_of_range);
    EXPECT_EQ(profile.CountParameters(), 0u);
    cc::Parameters named;
    named.SetName(u"k");
    profile.SetParameters(2, named);
    EXPECT_EQ(profile.CountParameters(), 3u);
    EXPECT_EQ(profile.GetParameters(2).GetName(), u"k");
    EXPECT_FALSE(profile.GetParameters(0).IsSetName());
    cc::CustomResources custom;
    EXPECT_THROW(custom.Get(0), std::out_of_range);
    EXPECT_EQ(custom.Size(), 0u);
    EXPECT_TRUE(profile.HasProfileChoice());  // created with the object
    profile.SetId(u"p");
    profile.SetDirectionEnum(1);
    EXPECT_TRUE(profile.IsComplete());
    cc::Profile p2;
    cc::ProfileType* base = &p2;
    std::unique_ptr<cc::ProfileType> clone(base->Clone());
    EXPECT_NE(dynamic_cast<cc::Profile*>(clone.get()), nullptr);
    cc::anon_Illuminant choice;
    choice.GetCustomIlluminant().SetName(u"c");
    std::unique_ptr<cc::CustomIlluminant> released(choice.AssignCustomIlluminant(nullptr));
    EXPECT_EQ(released->GetName(), u"c");
    EXPECT_EQ(choice.Index(), cc::anon_Illuminant::kCustomIlluminant);
    EXPECT_FALSE(choice.GetCustomIlluminant().IsSetName());
    qd::c_VelmoraLive vl;
    EXPECT_EQ(vl.GetQDLibrary().CountQDColor(), 0u);
}

TEST(Cxf3Objects, CustomIlluminantListOperations) {
    cc::CustomIlluminant ci;
    ci.SetSPDListItem(3, 0.5);
    EXPECT_EQ(ci.CountSPDList(), 4u);
    EXPECT_EQ(ci.GetSPDListAt(0), 0.5);
    ci.InsertSPDList(0, 2.0);
    ci.InsertSPDList(99, 3.0);
    EXPECT_EQ(ci.GetSPDListAt(0), 2.0);
    EXPECT_EQ(ci.GetSPDListAt(5), 3.0);
    ci.SetListIncrement(-10);  // no sign check when set
    EXPECT_EQ(ci.GetList_Increment(), -10);
    std::string text;
    ASSERT_EQ(ci.MarshalToString(text), 0);
    EXPECT_NE(text.find("<cc:SPDList>2 0.5 0.5 0.5 0.5 3</cc:SPDList>"), std::string::npos) << text;
    cc::CustomIlluminant empty;
    ASSERT_EQ(empty.MarshalToString(text), 0);
    EXPECT_NE(text.find("XMLSchema-instance\"/>"), std::string::npos) << text;
}

}  // namespace
