// Real CxF3 documents: read, written and read again; the shared samples; the Argyll peer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "cxf3_test_support.h"

namespace fs = std::filesystem;
using lmx::elmx_error;

namespace {

using namespace cxf3_test;

// ---------------------------------------------------------------------------------------
// Real inputs: every document of the independent implementation's test suite reads, and
// reads back the same after our writer has written it.

TEST(Cxf3RealInputs, ReadWriteReadGivesTheSameTree) {
    // The directory iterator throws when the folder is missing, so a wrong test data path shows up
    // as an error here and not as an empty run.
    fs::path dir = fs::path(QX_TESTDATA_DIR) / "cxf3" / "colour-cxf";
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() != ".cxf") continue;
        ++files;
        SCOPED_TRACE(e.path().filename().string());
        // The code starts at -1, a value that is not success, so the check for 0 below holds only
        // if the constructor has really set it.
        elmx_error code = -1;
        lmx::ErrorDetails d;
        cc::CxF first(cc::CxF::ConstructFromFile, e.path().string(), &code, &d);
        // The details are printed only on failure and point to the item and the line in the
        // document. ASSERT leaves the whole test, so the documents after a failing one are not
        // visited.
        ASSERT_EQ(code, 0) << d.item << " line " << d.xml_line;
        EXPECT_EQ(d.code, 0);
        // A successful read must leave the details in their no-error state: code 0 and the
        // placeholder text for the program file.
        EXPECT_STREQ(d.program_file, "(not set)");
        std::string text;
        ASSERT_EQ(first.MarshalToString(text), 0);
        cc::CxF second(cc::CxF::ConstructFromString, text, &code);
        ASSERT_EQ(code, 0) << text;
        // This compares the two trees with each other, not with the document, so it shows what the
        // writer loses or changes. ContentAsRead checks chosen values against what the documents
        // hold.
        EXPECT_TRUE(first == second);
        // Writing is stable: the second write gives the same text.
        std::string again;
        ASSERT_EQ(second.MarshalToString(again), 0);
        EXPECT_EQ(text, again);
    }
    // Without a lower bound the loop would pass on a folder with no .cxf documents in it, having
    // checked nothing.
    EXPECT_GE(files, 10);
}

TEST(Cxf3RealInputs, ContentAsRead) {
    fs::path dir = fs::path(QX_TESTDATA_DIR) / "cxf3" / "colour-cxf";
    elmx_error code = -1;
    cc::CxF spectra(cc::CxF::ConstructFromFile, (dir / "spectral_data_boundaries.cxf").string(), &code);
    ASSERT_EQ(code, 0);
    const cc::Object& first = spectra.FindResources()->FindObjectCollection()->GetObject(0);
    EXPECT_EQ(first.GetId(), u"extreme1");
    const cc::inner_ColorValues& item = first.FindColorValues()->GetItems(0);
    // Index tells which alternative the item holds. It is asserted, like the pointer after it,
    // before the spectrum is used.
    ASSERT_EQ(item.Index(), cc::inner_ColorValues::kReflectanceSpectrum);
    const cc::ReflectanceSpectrum* rs = item.FindReflectanceSpectrum();
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->GetStartWL(), 360);
    // The count is an ASSERT because the lines below index positions 0 and 4 of the list.
    ASSERT_EQ(rs->CountValue(), 41u);
    // The two values lie above 1 and below 0, so the test also shows that the reader passes
    // measured values on as they are, without clamping them to a reflectance range.
    EXPECT_DOUBLE_EQ(rs->GetValueAt(0), 2.95);
    EXPECT_DOUBLE_EQ(rs->GetValueAt(4), -0.09);

    cc::CxF strings(cc::CxF::ConstructFromFile, (dir / "string_edge_cases.cxf").string(), &code);
    ASSERT_EQ(code, 0);
    const cc::FileInformation* fi = strings.FindFileInformation();
    // Both flags start false and are set only when a tag of the right name is met, so a missing
    // tag fails the test just as a wrong value does. The tags are looked up by name and their
    // order does not matter.
    bool tab = false, unicode = false;
    for (std::size_t i = 0; i < fi->CountTag(); ++i) {
        // XML turns a raw tab inside an attribute value into a blank, while a tab given as a
        // character reference is kept. The comparison therefore needs real tabs in both the name
        // and the value.
        if (fi->GetTag(i).GetName() == u"Tab\tChar") tab = fi->GetTag(i).GetValue() == u"Value\twith\ttabs";
        // U+1F3A8 lies outside the basic plane, so in UTF-16 it is the surrogate pair D83C DFA8.
        // The search succeeds only if the reader has produced both halves in that order.
        if (fi->GetTag(i).GetName() == u"Unicode")
            unicode = fi->GetTag(i).GetValue().find(u"\U0001F3A8") != std::u16string::npos;
    }
    EXPECT_TRUE(tab);
    EXPECT_TRUE(unicode);

    cc::CxF custom(cc::CxF::ConstructFromFile, (dir / "custom_resources.cxf").string(), &code);
    ASSERT_EQ(code, 0);
    const cc::CustomResources* cr = custom.FindCustomResources();
    ASSERT_NE(cr, nullptr);
    ASSERT_EQ(cr->Size(), 5u);
    // The captured name keeps its prefix, while the namespace is held apart from it. The reader
    // further down splits the same kind of name into URI and local part.
    EXPECT_EQ(cr->Get(0).GetElement().name, "custom:VendorExtension");
    EXPECT_EQ(cr->Get(0).GetElement().ns, "http://example.com/custom-namespace");
    // The fragment reads on its own through its namespace context.
    lmx::c_xml_reader_memory r(cr->Get(1).GetElement());
    // The reader starts before the root of the fragment, so one step is needed before the current
    // URI and local name mean anything.
    ASSERT_EQ(r.NextElement(), 0);
    EXPECT_EQ(r.CurrentUri(), "http://vendor.example.com/extensions");
    EXPECT_EQ(r.CurrentLocal(), "ProprietaryData");
}

TEST(Cxf3RealInputs, SharedFolderCopiesMatch) {
    // The committed copies are those of the shared sample folder: SHA256SUMS, made from the
    // samples as published, lists every file of the folder with its digest.
    const fs::path dir = fs::path(QX_TESTDATA_DIR) / "cxf3" / "colour-cxf";
    const std::string sums = ReadFile(dir / "SHA256SUMS");
    // Entries are counted by their newlines, so the last line of SHA256SUMS must end in one too.
    const auto listed = std::count(sums.begin(), sums.end(), '\n');
    long samples = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != "SHA256SUMS") ++samples;
    // sha256sum checks only the files named in the list. Comparing the counts catches a sample
    // that was added to the folder without a digest.
    EXPECT_EQ(listed, samples);
    // The names in the list are relative, so the command first changes into the folder. With
    // --strict a badly formed line in the list makes the check fail as well, and --quiet keeps the
    // names that match out of the output.
    const std::string check = "cd '" + dir.string() + "' && sha256sum --quiet --strict -c SHA256SUMS";
    EXPECT_EQ(std::system(check.c_str()), 0) << check;
}

// ---------------------------------------------------------------------------------------
// Real peer: Argyll's cxf2ti3 reads the reflectance spectra our writer wrote.

TEST(Cxf3Peer, ArgyllReadsOurSpectra) {
    // A machine without the tool skips the test and does not fail it.
    if (std::system("command -v cxf2ti3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "cxf2ti3 not installed";
    std::string dir = TempDir();
    cc::CxF root;
    cc::FileInformation& fi = root.GetFileInformation();
    fi.SetCreator(u"quor tests");
    lmx::c_datetime when = lmx::ParseDateTime("2026-01-15T09:30:00Z");
    fi.SetCreationDate(when);
    cc::ColorSpecification& spec = root.GetResources().GetColorSpecificationCollection().AppendColorSpecification();
    // This id is what the spectra and Lab values below name as their colour specification, so the
    // strings must stay the same.
    spec.SetId(u"CS1");
    cc::TristimulusSpec& ts = spec.GetTristimulusSpec();
    ts.GetIlluminantChoice().GetIlluminant().SetValue(u"D50");
    ts.GetObserver().SetValue(u"2_Degree");
    ts.SetMethod(u"E308_Table5");
    cc::MeasurementSpec& ms = spec.GetMeasurementSpec();
    ms.SetMeasurementType(u"Spectrum_Reflectance");
    // Choosing the single angle comes first; the lines after it fill in the chosen alternative. A
    // geometry choice with no alternative is refused by the writer with code 46.
    ms.GetGeometryChoice().SetSingleAngle(cc::SingleAngleType());
    ms.GetGeometryChoice().GetSingleAngle().SetSingleAngleConfiguration(u"Annular");
    ms.GetGeometryChoice().GetSingleAngle().SetIlluminationAngle(45);
    ms.GetGeometryChoice().GetSingleAngle().SetMeasurementAngle(0);
    // Start 380 and step 10 are the basis of the index sum near the end: 36 values run from 380 to
    // 380 + 35 * 10 = 730.
    ms.GetWavelengthRange().SetStartWL(380);
    ms.GetWavelengthRange().SetIncrement(10);
    std::vector<std::vector<double>> spectra;
    cc::ObjectCollection& oc = root.GetResources().GetObjectCollection();
    for (int o = 0; o < 5; ++o) {
        cc::Object& obj = oc.AppendObject();
        obj.SetObjectType(u"Target");
        obj.SetName(u"Patch " + lmx::ToUtf16(std::to_string(o + 1)));
        obj.SetId(lmx::ToUtf16(std::to_string(o + 1)));
        // The date is not optional: the writer gives code 46 for an object without one.
        obj.SetCreationDate(when);
        cc::ReflectanceSpectrum& rs = obj.GetColorValues().GetItems(0).GetReflectanceSpectrum();
        rs.SetColorSpecification(u"CS1");
        rs.SetStartWL(380);
        std::vector<double> values;
        // The sine keeps the values between 0.05 and 0.95, and the object number shifts its phase,
        // so the patches differ and swapped rows would be noticed. For o = 0 and i = 0 the value
        // is 0.05 + 0.9 * 0.5 = 0.5. Rounding to five decimals stays well below the tolerance used
        // later.
        for (int i = 0; i < 36; ++i)
            values.push_back(std::round((0.05 + 0.9 * (0.5 + 0.5 * std::sin(0.2 * i + o))) * 1e5) / 1e5);
        for (double v : values) rs.AppendValue(v);
        // The values are kept in object order, since row r of the peer's table is compared with
        // entry r.
        spectra.push_back(values);
        cc::ColorCIELab& lab = obj.GetColorValues().GetItems(1).GetColorCIELab();
        lab.SetColorSpecification(u"CS1");
        lab.SetL(50 + o);
        lab.SetA(-10.25);
        lab.SetB(20.5);
    }
    std::string file = dir + "/spectra.cxf";
    ASSERT_EQ(root.MarshalToFile(file), 0);
    std::string cmd = "cd '" + dir + "' && cxf2ti3 spectra.cxf fromcxf >cxf2ti3.log 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFile(dir + "/cxf2ti3.log");
    fs::path out;
    // The tool is given only a base name, so its output is found by prefix; rfind with position 0
    // means "starts with". Neither the input nor the log in this folder begins with that prefix.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("fromcxf", 0) == 0) out = e.path();
    ASSERT_FALSE(out.empty());
    // Parse the CGATS table: fields, then the data rows.
    std::istringstream in(ReadFile(out));
    std::string line;
    std::vector<std::string> fields;
    std::vector<std::vector<std::string>> rows;
    bool inFields = false, inData = false;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string tok;
        // On a blank line the token stays empty, which keeps such a line from becoming a data row.
        ls >> tok;
        if (tok == "BEGIN_DATA_FORMAT") {
            inFields = true;
            continue;
        }
        if (tok == "END_DATA_FORMAT") {
            inFields = false;
            continue;
        }
        if (tok == "BEGIN_DATA") {
            inData = true;
            continue;
        }
        if (tok == "END_DATA") {
            inData = false;
            continue;
        }
        // Names are appended line by line, so a field list that runs over several lines still
        // gives one list in column order.
        if (inFields) {
            std::istringstream fs2(line);
            std::string f;
            while (fs2 >> f) fields.push_back(f);
        } else if (inData && !tok.empty()) {
            // Fields are separated by blanks; quoted strings may hold blanks.
            std::vector<std::string> row;
            std::string cur;
            bool quoted = false;
            // The added blank ends the last cell, which would otherwise stay in cur. A line of 1
            // "Patch 1" 0.5 gives the three cells 1, Patch 1 and 0.5: the quotes are dropped and
            // the blank between them is kept.
            for (char ch : line + " ") {
                if (ch == '"') {
                    quoted = !quoted;
                    continue;
                }
                if ((ch == ' ' || ch == '\t') && !quoted) {
                    if (!cur.empty()) row.push_back(cur);
                    cur.clear();
                } else {
                    cur += ch;
                }
            }
            rows.push_back(row);
        }
    }
    // The row number is used below as an index into spectra, so the counts must agree before the
    // loop starts.
    ASSERT_EQ(rows.size(), spectra.size()) << ReadFile(out);
    int compared = 0;
    for (std::size_t f = 0; f < fields.size(); ++f) {
        if (fields[f].rfind("SPEC_", 0) != 0) continue;
        // The offset 5 skips the prefix SPEC_. SPEC_380 gives 380 and index 0, SPEC_730 gives 730
        // and index 35; the asserts stop a wavelength outside that range from indexing past the
        // values.
        int nm = std::atoi(fields[f].c_str() + 5);
        int idx = (nm - 380) / 10;
        ASSERT_GE(idx, 0);
        ASSERT_LT(idx, 36);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            double theirs = std::atof(rows[r][f].c_str());
            // Argyll keeps reflectance in percent or as a factor depending on its version.
            double ours = spectra[r][idx];
            // With ours at 0.5, a reading of 50 exceeds 0.75 and is taken as percent, while 0.5 is
            // taken as a factor. The tolerance grows with the scale: 0.01 in percent, 0.0001 as a
            // factor.
            double scale = theirs > 1.5 * ours + 1e-9 ? 100.0 : 1.0;
            EXPECT_NEAR(theirs, ours * scale, 1e-4 * scale) << fields[f] << " row " << r;
            ++compared;
        }
    }
    // If no SPEC_ column were found, the loops would compare nothing and pass. The total of 180
    // proves that the full set was compared.
    EXPECT_EQ(compared, 36 * 5) << ReadFile(out);
    // A failed ASSERT returns earlier and leaves the folder in place, with the written document
    // and the log in it.
    fs::remove_all(dir);
}

}  // namespace

namespace {

// Real peer: libxml2's xmllint finds every document our writer writes well-formed XML with
// namespaces, the real inputs rewritten and the extension blocks alike.
TEST(Cxf3Peer, XmllintAcceptsWhatWeWrite) {
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint not installed";
    const std::string dir = cxf3_test::TempDir();
    std::vector<std::string> written;
    const fs::path inputs = fs::path(QX_TESTDATA_DIR) / "cxf3" / "colour-cxf";
    std::vector<fs::path> sources;
    for (const auto& e : fs::directory_iterator(inputs))
        if (e.path().extension() == ".cxf") sources.push_back(e.path());
    sources.push_back(fs::path(QX_TESTDATA_DIR) / "cxf3" / "extensions.cxf");
    for (const fs::path& source : sources) {
        elmx_error code = -1;
        cc::CxF root(cc::CxF::ConstructFromFile, source.string(), &code);
        ASSERT_EQ(code, 0) << source;
        // The output keeps the name of its source, so two sources of the same file name would
        // overwrite each other here.
        const std::string out = dir + "/" + source.filename().string();
        ASSERT_EQ(root.MarshalToFile(out), 0) << source;
        written.push_back(out);
        const cc::CustomResources* cr = root.FindCustomResources();
        // The pointer is null for a document without custom resources; the test in the condition
        // then skips the loop.
        for (std::size_t i = 0; cr && i < cr->Size(); ++i) {
            const lmx::c_any_info& element = cr->Get(i).GetElement();
            // Stem and position make the name unique, such as extensions-0.xml, and the .xml
            // ending keeps it apart from the rewritten documents.
            const std::string block = dir + "/" + source.stem().string() + "-" + std::to_string(i) + ".xml";
            // The comparison includes the prefix as it stands in the document. Blocks of other
            // names are still checked as part of the rewritten document, but get no file of their
            // own.
            if (element.name == "sic:SpotInkCharacterisation") {
                sic::c_SpotInkCharacterisation s(sic::c_SpotInkCharacterisation::ConstructFromCaptured, element, &code);
                ASSERT_EQ(code, 0);
                ASSERT_EQ(s.MarshalToFile(block), 0);
                written.push_back(block);
            } else if (element.name == "qd:VelmoraLive") {
                qd::c_VelmoraLive v(qd::c_VelmoraLive::ConstructFromCaptured, element, &code);
                ASSERT_EQ(code, 0);
                ASSERT_EQ(v.MarshalToFile(block), 0);
                written.push_back(block);
            }
        }
    }
    EXPECT_GE(written.size(), 13u);
    std::string cmd = "xmllint --noout --nonet";
    // The files go to a single xmllint run, which exits with a code other than 0 if one of them is
    // not well-formed. The log then names the file.
    for (const std::string& f : written) cmd += " '" + f + "'";
    cmd += " 2>'" + dir + "/xmllint.log'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadFile(dir + "/xmllint.log");
    fs::remove_all(dir);
}

}  // namespace
