// What the read loop does with each driver result, per read: the one pass over the text of a whole
// result as the driver writes it for a raw colour read, against the way through the parsed document
// (parse, write back, side kind and the selections) that every read took before. Run it under
// callgrind for instruction counts that do not depend on the machine's load:
//   valgrind --tool=callgrind build/out/kdx_driver_result_bench --benchmark_min_time=0.01
#include <benchmark/benchmark.h>
#include "hal/scanner/driver_result.h"
#include "support/msxml6_store_stl.h"

namespace {

constexpr char16_t kRawColourRead[] =
    u"<Result><Address><Page>1</Page><Image>1</Image><Side>Front</Side><ScanMode>Simplex</ScanMode>"
    u"<OverScan>Off</OverScan><LineOffset>0</LineOffset><NumberOfLines>34</NumberOfLines><ByteOffset>0"
    u"</ByteOffset><NumberOfBytes>260304</NumberOfBytes><DocumentSource>ADF</DocumentSource><ImageSource>"
    u"Front1</ImageSource><ImageSourceFrontSide/><ImageSourceBackSide/><Stream>Color1</Stream>"
    u"<StreamFrontSide/><StreamBackSide/><LinesPerSide>16</LinesPerSide><SideOrder>0</SideOrder>"
    u"<ImageFromTheStream>1</ImageFromTheStream><ScannerInterface>USB</ScannerInterface><USB_VID>E9D2"
    u"</USB_VID><USB_PID>04E1</USB_PID><USB_MI>00</USB_MI></Address><Format><Pixels>RGB</Pixels><Interleave>"
    u"Pixel</Interleave><Alignment>1</Alignment><Compression>None</Compression><LineOrder>TopDown</LineOrder>"
    u"<PixelOrder>LeftRight</PixelOrder><PixelGender>BlackIsZero</PixelGender><BitOrder>MSBFirst</BitOrder>"
    u"<BytesPerLine>7656</BytesPerLine><BitsPerPixel>24</BitsPerPixel></Format><ImageDimensions><Top>0</Top>"
    u"<Left>0</Left><Width>2552</Width><Length>0</Length><AddLines>0</AddLines></ImageDimensions>"
    u"<Resolutions><X>300</X><Y>200</Y></Resolutions><EstimateLength>2208</EstimateLength>"
    u"<EstimateImageSize>16904448</EstimateImageSize><ImageSize>0</ImageSize><GammaApplied>0</GammaApplied>"
    u"</Result>";

void BM_OnePass(benchmark::State& state) {
    DriverResult result;
    MSXML6StoreSTL store;
    for (auto _ : state)
        benchmark::DoNotOptimize(result.Read(kRawColourRead, store));
    if (!result.ReadPlain(kRawColourRead)) state.SkipWithError("the driver's text is not read in one pass");
}
BENCHMARK(BM_OnePass);

void BM_ThroughTheDocument(benchmark::State& state) {
    DriverResult result;
    MSXML6StoreSTL store;
    for (auto _ : state)
        benchmark::DoNotOptimize(result.ReadDocument(kRawColourRead, store));
}
BENCHMARK(BM_ThroughTheDocument);

}  // namespace

BENCHMARK_MAIN();
