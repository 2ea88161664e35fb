// Image files into GPU buffers and the per-frame YUY2 upload.
// BM_DecodeToGpu: a 3840 x 2160 PNG or JPEG loaded through the image service and uploaded (converted
// to premultiplied half floats) into a GPU buffer, next to the library's own decode of the same bytes
// into memory, after one untimed round; "ratio" is the pass's median time over the library decode's, the
// overhead to track, "median_ms" the pass's median.
// BM_RefuseGifBomb: a 35-byte GIF declaring a 2586 x 65284 screen refused, next to the decode of the same
// file with a 1 x 1 screen; "ratio" is the refusal's median time over the tiny decode's, "refusal_us"
// its median, "peak_rss_growth_mb" what the process's peak resident size grew by over all refusals.
// BM_Yuy2ToRgba16F: a 1920 x 1080 YUY2 frame converted into the render format; "frames/s" and the
// ratio against a memcpy of the frame's bytes.

#include "DrawingServices.h"
#include "Median.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ResourceConvert.h"
#include "media/image/ImageBuffer.h"
#include "media/image/ImageService.h"

#include <benchmark/benchmark.h>

#include <jpeglib.h>
#include <png.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

Bench::DrawingServices& services() {
    static Bench::DrawingServices instance;
    return instance;
}

// A picture with gradients and some detail, as a photograph would have.
std::vector<uint8_t> picture(uint32_t width, uint32_t height) {
    std::vector<uint8_t> pixels(std::size_t{width} * height * 4);
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            noise = noise * 1103515245 + 12345;
            uint8_t* p = &pixels[(std::size_t{y} * width + x) * 4];
            p[0] = uint8_t(x * 255 / width);
            p[1] = uint8_t(y * 255 / height);
            p[2] = uint8_t((x ^ y) + (noise >> 28));
            p[3] = 255;
        }
    return pixels;
}

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void libraryDecodePng(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
    image.format = PNG_FORMAT_RGBA;
    out.resize(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
}

void libraryDecodeJpeg(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    out.resize(std::size_t{info.output_width} * info.output_height * 4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.data() + std::size_t{info.output_width} * 4 * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

void BM_DecodeToGpu(benchmark::State& state) {
    services();
    const bool png = state.range(0) == 0;
    const uint32_t width = 3840, height = 2160;
    const std::vector<uint8_t> pixels = picture(width, height);
    const std::string path =
        std::string(std::getenv("TAVRIN2_APPDATA")) + (png ? "/bench.png" : "/bench.jpg");
    const Media::ImageEncoderOption quality{"ImageQuality", 0.9f};
    Media::ImageService::saveToFile(path, pixels.data(), width, height, width * 4,
                                    Media::ImageSourceFormat::Bgr32,
                                    png ? Media::ImageContainer::Png : Media::ImageContainer::Jpeg, &quality);
    const std::vector<uint8_t> bytes = fileBytes(path);
    std::vector<uint8_t> decoded;
    const auto pass = [&] {
        std::shared_ptr<Media::ImageBuffer> image = Media::ImageService::loadFromFile(path);
        Media::ResourceBuffer buffer(*image, Media::ConvertOptions{});
        glFinish();
    };
    const auto libraryDecode = [&] {
        if (png)
            libraryDecodePng(bytes, decoded);
        else
            libraryDecodeJpeg(bytes, decoded);
        benchmark::DoNotOptimize(decoded.data());
    };
    // The first round faults in the file, the decoders, the conversion shader and the texture pool.
    pass();
    libraryDecode();
    std::vector<double> passTimes, libraryTimes;
    for (auto _ : state) {
        auto start = Clock::now();
        pass();
        auto middle = Clock::now();
        libraryDecode();
        auto end = Clock::now();
        const double passSeconds = std::chrono::duration<double>(middle - start).count();
        passTimes.push_back(passSeconds);
        libraryTimes.push_back(std::chrono::duration<double>(end - middle).count());
        state.SetIterationTime(passSeconds);
    }
    const double ours = Bench::median(passTimes), library = Bench::median(libraryTimes);
    state.SetLabel(png ? "PNG" : "JPEG");
    state.counters["median_ms"] = ours * 1e3;
    state.counters["library/s"] = library > 0 ? 1.0 / library : 0;
    state.counters["ratio"] = library > 0 ? ours / library : 0;
    std::remove(path.c_str());
}

// A GIF of one 1 x 1 image on a screen of the given size.
std::vector<uint8_t> tinyGif(uint16_t width, uint16_t height) {
    std::vector<uint8_t> bytes = {'G', 'I', 'F', '8', '9', 'a', uint8_t(width), uint8_t(width >> 8),
                                  uint8_t(height), uint8_t(height >> 8), 0x80, 0, 0, 255, 255, 255, 255, 0, 0,
                                  // the image: clear, index 1, end in 3-bit codes
                                  0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0, 0x3B};
    return bytes;
}

double peakRssMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_RefuseGifBomb(benchmark::State& state) {
    const std::vector<uint8_t> bomb = tinyGif(2586, 65284), tiny = tinyGif(1, 1);
    const auto refuse = [&] {
        try {
            Media::ImageService::loadFromMemory(bomb.data(), bomb.size());
            state.SkipWithError("the bomb was decoded");
        } catch (const std::exception&) {
        }
    };
    const auto decodeTiny = [&] {
        benchmark::DoNotOptimize(Media::ImageService::loadFromMemory(tiny.data(), tiny.size()));
    };
    refuse();
    decodeTiny();
    const double rssBefore = peakRssMegabytes();
    std::vector<double> refusals, decodes;
    for (auto _ : state) {
        auto start = Clock::now();
        refuse();
        auto middle = Clock::now();
        decodeTiny();
        auto end = Clock::now();
        const double refusal = std::chrono::duration<double>(middle - start).count();
        refusals.push_back(refusal);
        decodes.push_back(std::chrono::duration<double>(end - middle).count());
        state.SetIterationTime(refusal);
    }
    const double ours = Bench::median(refusals), baseline = Bench::median(decodes);
    state.counters["refusal_us"] = ours * 1e6;
    state.counters["ratio"] = baseline > 0 ? ours / baseline : 0;
    state.counters["peak_rss_growth_mb"] = peakRssMegabytes() - rssBefore;
}

void BM_Yuy2ToRgba16F(benchmark::State& state) {
    services();
    const uint32_t width = 1920, height = 1080;
    auto frame = std::make_shared<Media::ImageBuffer>(Media::PixelFormat::YUY2, width, height);
    for (std::size_t i = 0; i < frame->pixels.size(); ++i)
        frame->pixels.data()[i] = uint8_t(16 + i % 200);
    Media::ResourceBuffer target(width, height);
    const std::size_t bytes = std::size_t{frame->pitch} * height;
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    Media::ResourceConvert().convert(*frame, target, {}); // the first call makes what the others reuse
    glFinish();
    std::vector<double> passTimes, copyTimes;
    for (auto _ : state) {
        auto start = Clock::now();
        Media::ResourceConvert().convert(*frame, target, {});
        glFinish();
        auto middle = Clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        auto end = Clock::now();
        const double passSeconds = std::chrono::duration<double>(middle - start).count();
        passTimes.push_back(passSeconds);
        copyTimes.push_back(std::chrono::duration<double>(end - middle).count());
        state.SetIterationTime(passSeconds);
    }
    const double pass = Bench::median(passTimes), copy = Bench::median(copyTimes);
    state.counters["frames/s"] = pass > 0 ? 1.0 / pass : 0;
    state.counters["ratio"] = copy > 0 ? pass / copy : 0;
}

// Seconds per round: a fixed count gives the medians enough rounds where a minimum time would stop at one.
BENCHMARK(BM_DecodeToGpu)->Arg(0)->Arg(1)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseGifBomb)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Yuy2ToRgba16F)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
