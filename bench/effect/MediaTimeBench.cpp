// The play time of a movie input on an object of 1,000 sections with a speed per section (the media
// facts read once, then kept), against a plain sum of the same section lengths up to the frame, in the
// same run. "ratio" is the median time of getPlayTime over the median time of the plain sum; the frames
// sweep the whole object, so both walk 500 sections on average.

#include "Median.h"

#include "edit/model/Object.h"
#include "effect/input/MediaInputs.h"
#include "effect/movement/MovementBase.h"
#include "media/cache/InputFile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kEvaluations = 20000;
constexpr int32_t kSections = 1000;
constexpr int32_t kSectionFrames = 30;

class OneFile : public Effect::MediaFileAccess {
public:
    OneFile() {
        file->flag = Plugin::InputFile::kVideo;
        file->videoFrameNum = 1 << 24;
        file->rate = 30;
        file->scale = 1;
        Effect::setMediaFileAccess(this);
    }
    ~OneFile() override { Effect::setMediaFileAccess(nullptr); }
    std::shared_ptr<Plugin::InputFile> getFile(const std::string&, int32_t) override { return file; }
    int32_t getGeneration() const override { return 1; }
    std::shared_ptr<Plugin::InputFile> file = std::make_shared<Plugin::InputFile>();
};

int64_t plainSum(const std::vector<int32_t>& lengths, int32_t frame) {
    int64_t sum = 0;
    int32_t passed = 0;
    for (int32_t length : lengths) {
        if (passed + length > frame)
            break;
        sum += length;
        passed += length;
    }
    return sum + (frame - passed);
}

void BM_PlayTime(benchmark::State& state) {
    OneFile files;
    Effect::LinearMove linear;
    Edit::Object object(nullptr);
    object.end = kSections * kSectionFrames;
    std::vector<int32_t> lengths;
    for (int32_t i = 1; i < kSections; ++i)
        object.boundaries.push_back(i * kSectionFrames);
    lengths.assign(kSections, kSectionFrames);
    Effect::MovieLoad input;
    input.file.path = "/bench/movie.avi";
    input.speed.movement = &linear;
    input.speed.keyValues.clear();
    for (int32_t i = 0; i <= kSections; ++i)
        input.speed.keyValues.push_back(i % 2 == 0 ? 10000 : 15000);
    input.updateMediaInfo();
    Effect::PlayContext context;
    context.layout = Effect::ObjectLayout::of(object);

    std::vector<double> playTimes;
    std::vector<double> plainTimes;
    for (auto _ : state) {
        auto start = Clock::now();
        double sum = 0;
        for (int i = 0; i < kEvaluations; ++i) {
            context.time = (i * 7919) % object.end;
            sum += input.getPlayTime(context);
        }
        benchmark::DoNotOptimize(sum);
        playTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());

        start = Clock::now();
        int64_t total = 0;
        for (int i = 0; i < kEvaluations; ++i) {
            int32_t frame = (i * 7919) % object.end;
            benchmark::DoNotOptimize(frame);
            total += plainSum(lengths, frame);
        }
        benchmark::DoNotOptimize(total);
        plainTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["ratio"] = Bench::median(playTimes) / Bench::median(plainTimes);
    state.counters["ns_per_call"] = Bench::median(playTimes) * 1e9 / kEvaluations;
}

BENCHMARK(BM_PlayTime)->Unit(benchmark::kMillisecond);

} // namespace
