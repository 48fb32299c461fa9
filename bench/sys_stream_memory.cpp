// Memory while live data streams for minutes: the real Live page (the form's page_3
// in the real window, 60 shown parameters) with the trend panel open on it, the
// trends fed and a recording appended per report, as a Live page with its panel
// and a recording runs. A worker thread hands payloads to the real bridge at the
// rate (decoded there, queued to the GUI thread, as the bus thread does); the
// resident set is sampled every --sample-s seconds. Run it under the offscreen
// platform.
//   --rate=N --seconds=S  reports per second and how long
//   --prefill             the trends start with ten minutes of values (3000 points
//                         per parameter), so that the ring buffers are full from the
//                         first sample on; without it they fill as the data comes
// The trends keep one point per 200 ms slot for 10 minutes whatever the rate, so
// what they can hold is fixed: the bound printed is the points' memory at full
// size. Prints the first, last and largest samples, the growth from the first
// sample, the growth from the first sample taken with full buffers, and that every
// report was delivered and written.
#include "live_rig.h"
#include "trend_common.h"

#include <malloc.h>

#include <algorithm>

namespace {

qint64 now_ms() { return bench::now_ns() / 1000000; }
double mib(long kib) { return kib / 1024.0; }

// What the points of every series take once full. A ring grows by push_back up to
// MAX_POINTS, so its capacity is the first power of two at or above it.
double points_bound_mib(size_t params) {
  size_t capacity = 1;
  while (capacity < diag::LiveSeries::MAX_POINTS) capacity *= 2;
  return double(params * capacity * sizeof(diag::LiveSeries::Point)) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // As the front-end's start-up sets it: the allocator's behaviour is part of
  // what is measured.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  const bench::Args args(argc, argv);
  const int rate = int(args.number("rate", 5));
  const int seconds = int(args.number("seconds", 600));
  const int sample_s = int(args.number("sample-s", 10));
  const bool prefill = args.flag("prefill");

  bench::LiveRig rig;
  if (!rig.build("bench_sys_stream_memory")) return 3;

  diag::LiveTrends trends;
  if (prefill)
    bench::fill_trends(trends, now_ms());
  else
    trends.reset(bench::live_params(), now_ms());
  bench::RecordedLive recorded(*rig.live, rig.form.page_3, trends, rig.dir.filePath("recordings"));
  if (!recorded.start(now_ms())) return 4;

  struct Sample {
    int at_s;
    long rss_kib;
    bool full;
  };
  std::vector<Sample> samples;
  bench::LiveStream stream(rate, seconds);
  QTimer sampler;
  const int64_t start = bench::now_ns();
  auto sample = [&] {
    const int at = int((bench::now_ns() - start + 500000000LL) / 1000000000LL);
    samples.push_back({at, bench::rss_kib(), trends.series(0).size() == diag::LiveSeries::MAX_POINTS});
  };
  QObject::connect(&sampler, &QTimer::timeout, sample);
  sampler.start(sample_s * 1000);

  stream.run(&rig.window, [&](const diag::BusMessage& m, int64_t t) { recorded.apply(m, t); });
  sample();  // at the end

  const std::vector<double> lags = stream.lags().all;

  long max_kib = 0;
  for (const Sample& s : samples) max_kib = std::max(max_kib, s.rss_kib);
  const auto first_full = std::find_if(samples.begin(), samples.end(), [](const Sample& s) { return s.full; });
  std::vector<std::pair<std::string, double>> values = {
      {"rate", double(rate)},
      {"seconds", double(seconds)},
      {"params", double(trends.size())},
      {"points", double(trends.series(0).size())},
      {"bound_mib", points_bound_mib(trends.size())},
      {"first_mib", mib(samples.front().rss_kib)},
      {"last_mib", mib(samples.back().rss_kib)},
      {"max_mib", mib(max_kib)},
      {"growth_mib", mib(max_kib - samples.front().rss_kib)},
      {"sent", double(stream.total())},
      {"delivered", double(lags.size())},
      {"rows", double(recorded.ran_throughout() ? recorded.rows() : -1)},
      {"lag_p99_ms", bench::percentile(lags, 99)},
  };
  if (first_full != samples.end()) {
    long full_max = 0;
    for (auto s = first_full; s != samples.end(); ++s) full_max = std::max(full_max, s->rss_kib);
    values.push_back({"full_at_s", double(first_full->at_s)});
    values.push_back({"full_first_mib", mib(first_full->rss_kib)});
    values.push_back({"growth_full_mib", mib(full_max - first_full->rss_kib)});
  }
  bench::report("stream_memory", values);
  for (const Sample& s : samples) std::printf("BENCH-NOTE rss at %d s: %.2f\n", s.at_s, mib(s.rss_kib));
  std::fflush(stdout);
  return 0;
}
