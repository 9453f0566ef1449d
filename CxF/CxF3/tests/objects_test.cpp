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
    // The check on a collection asks only for at least one object. The one appended here is still
    // blank when the answer turns to true.
    cc::ObjectCollection oc;
    EXPECT_FALSE(oc.HasRequiredMembers());
    cc::Object& o = oc.AppendObject();
    EXPECT_TRUE(oc.HasRequiredMembers());
    o.SetName(u"n");
    o.GetColorValues().GetItems(0).GetReflectanceSpectrum().AppendValue(0.5);
    o.AppendTagCollection();
    o.AppendTagCollection();
    o.AppendTagCollection();
    // The copy is made while the object holds a name, a spectrum value and three tag collections,
    // so the checks below cover nested data. A rename in the copy must not reach the source, and
    // the tag collections must have their own addresses.
    cc::ObjectCollection copy(oc);
    EXPECT_TRUE(copy == oc);
    copy.GetObject(0).SetName(u"changed");
    EXPECT_EQ(oc.GetObject(0).GetName(), u"n");
    EXPECT_NE(&copy.GetObject(0).GetTagCollection(0), &oc.GetObject(0).GetTagCollection(0));
    const cc::ObjectCollection& cref = oc;
    // A try block is used instead of EXPECT_THROW because the message text is checked too.
    try {
        cref.GetObject(1);
        FAIL() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    }
    // Item access for change of the object collection's list grows nothing; setting an item
    // from an object does.
    EXPECT_THROW(oc.GetObject(1), std::out_of_range);
    EXPECT_EQ(oc.CountObject(), 1u);
    // The lists of the profile, spectrum, illuminant and custom resources classes: read-only
    // access past the end raises, access for change appends new empty items up to the index.
    cc::ProfileType profile;
    const cc::ProfileType& pref = profile;
    EXPECT_THROW(pref.GetParameters(2), std::out_of_range);
    EXPECT_EQ(profile.CountParameters(), 0u);
    // Asking for index 2 of an empty list appends items 0, 1 and 2, hence the count of 3. Setting
    // index 4 later adds a blank item 3 and puts the copy of named at 4.
    EXPECT_FALSE(profile.GetParameters(2).IsSetName());
    ASSERT_EQ(profile.CountParameters(), 3u);
    EXPECT_TRUE(profile.GetParameters(0).HasValueChoice());  // each new item with its empty choice
    cc::Parameters named;
    named.SetName(u"k");
    profile.SetParameters(4, named);
    EXPECT_EQ(profile.CountParameters(), 5u);
    EXPECT_EQ(profile.GetParameters(4).GetName(), u"k");
    EXPECT_FALSE(profile.GetParameters(3).IsSetName());
    {
        // Id, direction and choice are filled in so that the three blank parameters are what is
        // left to stop the writing.
        cc::Profile written;
        written.SetId(u"p");
        written.SetDirectionEnum(1);
        written.GetProfileChoice().SetProfileURI(u"u");
        written.GetParameters(2);
        std::string text;
        EXPECT_EQ(written.MarshalToString(text), 46);  // the new parameters are incomplete
    }
    cc::CustomResources custom;
    const cc::CustomResources& cref_custom = custom;
    EXPECT_THROW(cref_custom.Get(0), std::out_of_range);
    EXPECT_EQ(custom.Size(), 0u);
    EXPECT_FALSE(custom.Get(1).IsComplete());
    EXPECT_EQ(custom.Size(), 2u);
    cc::CustomSpectrum spectrum;
    spectrum.GetSpectralPoint(1).SetWL(400);
    EXPECT_EQ(spectrum.CountSpectralPoint(), 2u);
    cc::CustomIlluminant illuminant;
    illuminant.GetSpectralPoint(0).SetValue(1);
    EXPECT_EQ(illuminant.CountSpectralPoint(), 1u);
    cc::ProfileCollection profiles;
    profiles.GetProfile(1).SetId(u"b");
    EXPECT_EQ(profiles.CountProfile(), 2u);
    EXPECT_TRUE(profile.HasProfileChoice());  // created with the object
    // The profile still holds five parameters, four of them without a name, yet it counts as
    // complete once Id and direction are set. IsComplete does not look into the list, while
    // writing does.
    profile.SetId(u"p");
    profile.SetDirectionEnum(1);
    EXPECT_TRUE(profile.IsComplete());
    cc::Profile p2;
    cc::ProfileType* base = &p2;
    // The call goes through a base pointer, and the clone must still be a Profile. The caller owns
    // the result.
    std::unique_ptr<cc::ProfileType> clone(base->Clone());
    EXPECT_NE(dynamic_cast<cc::Profile*>(clone.get()), nullptr);
    cc::anon_Illuminant choice;
    choice.GetCustomIlluminant().SetName(u"c");
    // Assigning null hands the present object to the caller, who must delete it. The choice stays
    // on the same alternative, and the next access for change supplies a new, blank object.
    std::unique_ptr<cc::CustomIlluminant> released(choice.AssignCustomIlluminant(nullptr));
    EXPECT_EQ(released->GetName(), u"c");
    EXPECT_EQ(choice.Index(), cc::anon_Illuminant::kCustomIlluminant);
    EXPECT_FALSE(choice.GetCustomIlluminant().IsSetName());
    qd::c_VelmoraLive vl;
    EXPECT_EQ(vl.GetQDLibrary().CountQDColor(), 0u);
}

TEST(Cxf3Objects, CustomIlluminantListOperations) {
    cc::CustomIlluminant ci;
    // Setting index 3 of an empty list fills the positions before it with the same value, so all
    // four items are 0.5.
    ci.SetSPDListItem(3, 0.5);
    EXPECT_EQ(ci.CountSPDList(), 4u);
    EXPECT_EQ(ci.GetSPDListAt(0), 0.5);
    ci.InsertSPDList(0, 2.0);
    // A position past the end inserts at the end: with five items present, 99 becomes index 5.
    ci.InsertSPDList(99, 3.0);
    EXPECT_EQ(ci.GetSPDListAt(0), 2.0);
    EXPECT_EQ(ci.GetSPDListAt(5), 3.0);
    ci.SetListIncrement(-10);  // no sign check when set
    EXPECT_EQ(ci.GetList_Increment(), -10);
    std::string text;
    ASSERT_EQ(ci.MarshalToString(text), 0);
    EXPECT_NE(text.find("<cc:SPDList>2 0.5 0.5 0.5 0.5 3</cc:SPDList>"), std::string::npos) << text;
    // A custom illuminant with nothing set can be written, and comes out as a single self-closing
    // element.
    cc::CustomIlluminant empty;
    ASSERT_EQ(empty.MarshalToString(text), 0);
    EXPECT_NE(text.find("XMLSchema-instance\"/>"), std::string::npos) << text;
}

}  // namespace
