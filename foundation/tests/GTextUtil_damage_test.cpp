// Random and crafted outside input to the parsers of the library: every call ends
// with a result or one of the library's exceptions, and nothing is read out of
// bounds (the tests run under AddressSanitizer).
#include "foundation/GException.h"
#include "foundation/GInStream.h"
#include "foundation/GLocalizedString.h"
#include "foundation/GPathName.h"
#include "foundation/GTextUtil.h"
#include "foundation/GTokenizer.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <random>
#include <string>

TEST(Robustness, RandomTextForms)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 500; ++round) {
        GBuffer text = RandomBytes(rng, int(rng() % 60), "sSiplm 0123456789-.e");
        GLocalizedString m = GLocalizedString::FromText(GString(text, GASCIIEncoding::GetInstance()));
        GString back;
        m.ToText(back);
        (void)m.Hash();
        GString out;
        GBuffer raw = RandomBytes(rng, int(rng() % 40));
        (void)raw.DecodeText(out, nullptr);
        GBufferArray list;
        GParseListText(raw, list);
        GBuffer unesc;
        unesc.Unescape(raw);
        GPathName p;
        p.SetHFSPath(GString(RandomBytes(rng, int(rng() % 20), ":/a."), GASCIIEncoding::GetInstance()));
        p.SetNativePath(GString(RandomBytes(rng, int(rng() % 20), "\\/?:UNCa."), GASCIIEncoding::GetInstance()));
        (void)p.GetParent();
        (void)p.GetDepth();
    }
}
