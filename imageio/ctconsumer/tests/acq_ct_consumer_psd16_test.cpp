// The CT consumer at the end of a pipe over an ImageMagick Photoshop file of 16 bits per
// channel: it takes 8-bit planes only, so the pipe as the module delivers it is refused with its
// message and leaves no file; with the narrowing filter in front every sample is ImageMagick's
// 16-bit sample rounded to 8 bits.
#include "ctconsumer/acq_ct_consumer.h"

#include <acquire/acq_pipe.h>
#include <acqfilters/acqf_optional.h>
#include <psd/psd_acq.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "libgro/ctlp.h"
#include "libgro/grofio.h"

TEST(ConsumerOfSixteenBits, RefusedAsTheModuleDeliversItWrittenWhenNarrowed) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_PSD_IMODULE__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQFILTERS__());
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_ACQ_CT_CONSUMER__());
  const std::string dir = std::string(QX_TEST_TMP_DIR) + "/ctconsumer16-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string psd = dir + "/gray16.psd", ct = dir + "/gray16.ct", raw = dir + "/gray16.raw";
  const int w = 30, h = 12;
  ASSERT_EQ(std::system(("convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                         " gradient:'#1a1a1a'-'#e5e5e5' -depth 16 -colorspace Gray -type Grayscale -compress RLE '" +
                         psd + "' && convert '" + psd + "[0]' -depth 16 -endian MSB gray:'" + raw + "'")
                            .c_str()),
            0);
  std::ifstream in(raw, std::ios::binary);
  const std::vector<unsigned char> wide((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(wide.size(), std::size_t{w} * h * 2);
  auto url = [](const std::string& p) { return QX_TURL::FromLocalName(QX_TString(p.c_str())); };
  auto pipe = [&](ACQ_TPipeFactory& pipes) {
    ACQ_ProducerRequest request;
    ACQ_InitProducerRequest(request, pipes.GetFactory()->PixelDataFlags(), 0);
    return pipes.CreatePixelData(request, 1, 0);
  };
  {
    ACQ_TPipeFactory pipes(url(psd), 1);
    pipe(pipes);
    ACQ_TCTConsumer consumer(url(ct), true);
    try {
      consumer.AddPipe(pipes, 18, QX_TString(""));
      ADD_FAILURE() << "a 16-bit pipe was written";
    } catch (const ACQ_ECTConsumer& e) {
      EXPECT_EQ(std::string(e.GetMessage().ToUTF8()), "Images must have 8 bpp!");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(ct));
  {
    ACQ_TPipeFactory pipes(url(psd), 1);
    const QX_TUInt8 index = pipe(pipes);
    pipes.CreateFilter(index, QX_TString("ACQF_TNarrow16"), QX_TDict(), 1);
    ACQ_TCTConsumer consumer(url(ct), true);
    consumer.AddPipe(pipes, 18, QX_TString(""));
  }
  int32_t columns = 0, planes = 0;
  ASSERT_EQ(ct_lp_open(ct.c_str(), &columns, &planes, 0), 2);
  ASSERT_EQ(columns, w);
  ASSERT_EQ(planes, 1);
  ASSERT_EQ(gro_header_int(kGRO_hNROWS), h);
  std::vector<QX_TUInt8> line(static_cast<std::size_t>(w));
  std::size_t differ = 0;
  for (int y = 0; y < h; ++y) {
    ASSERT_EQ(ct_lp_read_line(line.data(), columns), 0);
    for (int x = 0; x < w; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 2;
      const unsigned v = wide[at] << 8 | wide[at + 1];
      // Grey is stored as ink amounts: the light of ImageMagick's sample complemented.
      differ += line[x] != 255 - (v * 255 + 32767) / 65535;
    }
  }
  ct_lp_close();
  EXPECT_EQ(differ, 0u);
  std::filesystem::remove_all(dir);
}
