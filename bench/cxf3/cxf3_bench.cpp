// Reading a generated CxF3 document of 5 000 objects with 36-value reflectance spectra,
// beside a plain Xerces-C DOM parse of the same bytes (the floor).
#include <benchmark/benchmark.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <cmath>
#include <string>

#include "cxf3_core.h"

namespace {

// Built once through the object model and written to a string, so both readers get the same bytes
// and no file access is timed.
const std::string& Document() {
    static const std::string doc = [] {
        cc::CxF root;
        // A fixed time rather than the current one keeps the document the same in every run.
        lmx::c_datetime when = lmx::ParseDateTime("2026-01-15T09:30:00Z");
        cc::ObjectCollection& oc = root.GetResources().GetObjectCollection();
        for (int o = 0; o < 5000; ++o) {
            cc::Object& obj = oc.AppendObject();
            obj.SetObjectType(u"Target");
            obj.SetName(u"Patch " + lmx::ToUtf16(std::to_string(o)));
            obj.SetId(lmx::ToUtf16(std::to_string(o)));
            obj.SetCreationDate(when);
            cc::ReflectanceSpectrum& rs = obj.GetColorValues().GetItems(0).GetReflectanceSpectrum();
            rs.SetColorSpecification(u"CS1");
            rs.SetStartWL(380);
            // The sine keeps the values between 0.05 and 0.95, shifted by the object's number so
            // that spectra differ. Rounding to four decimals keeps the text short: o = 0, i = 1
            // gives 0.5894.
            for (int i = 0; i < 36; ++i)
                rs.AppendValue(std::round((0.05 + 0.9 * (0.5 + 0.5 * std::sin(0.2 * i + o))) * 1e4) / 1e4);
        }
        std::string text;
        root.MarshalToString(text);
        return text;
    }();
    return doc;
}

void BM_Cxf3Read(benchmark::State& state) {
    const std::string& doc = Document();
    for (auto _ : state) {
        // Starts as a failure, so a constructor that never sets it is not taken for a success.
        lmx::elmx_error code = -1;
        cc::CxF root(cc::CxF::ConstructFromString, doc, &code);
        if (code != 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_Cxf3Read)->Unit(benchmark::kMillisecond);

void BM_XercesDomFloor(benchmark::State& state) {
    const std::string& doc = Document();
    // Must come before any other use of Xerces.
    xercesc::XMLPlatformUtils::Initialize();
    for (auto _ : state) {
        xercesc::XercesDOMParser parser;
        parser.setDoNamespaces(true);
        // Keeps the parser from fetching an external DTD.
        parser.setLoadExternalDTD(false);
        // The false leaves the buffer with doc, so the source neither copies nor frees it.
        xercesc::MemBufInputSource src(reinterpret_cast<const XMLByte*>(doc.data()), doc.size(), "bench", false);
        parser.parse(src);
        // The document belongs to the parser and is freed with it at the end of each iteration, so
        // that cost is timed too.
        benchmark::DoNotOptimize(parser.getDocument());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_XercesDomFloor)->Unit(benchmark::kMillisecond);

}  // namespace
