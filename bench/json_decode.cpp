// Cost of decoding one payload against its number of members: the reader of the
// front-end (parse_json) beside an ordered object built by inserting one member
// after the other (the library's own parser into ordered_json, the decoder used
// before), whose every insert scans the members before it. One line per size:
//
//   bench_json_decode [--runs=3] [--max-ordered=60000]
//
// Objects larger than --max-ordered skip the ordered insert (minutes at 300 000
// members). Times are the best of the runs (the ordered insert: one run).
#include "bench_util.h"

#include "common/json_text.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string object_of(int members) {
  std::string out = "{";
  for (int i = 0; i < members; ++i) {
    out += i ? ",\"m" : "\"m";
    out += std::to_string(i);
    out += "\":";
    out += std::to_string(i);
  }
  return out + "}";
}

// Many small objects in a list: the shape of config.json's entries.
std::string list_of_objects(int entries) {
  std::string out = "[";
  for (int i = 0; i < entries; ++i) {
    out += i ? R"(,{"name":"P)" : R"({"name":"P)";
    out += std::to_string(i);
    out += R"(","fname":"Parameter","unit":"rpm","show":1})";
  }
  return out + "]";
}

template <typename F>
double best_ms(int runs, F&& decode) {
  std::vector<double> ms;
  for (int r = 0; r < runs; ++r) {
    const int64_t t0 = bench::now_ns();
    decode();
    ms.push_back(double(bench::now_ns() - t0) / 1e6);
  }
  return *std::min_element(ms.begin(), ms.end());
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Args args(argc, argv);
  const int runs = int(args.number("runs", 3));
  const long long max_ordered = args.number("max-ordered", 60000);
  std::printf("%-22s %9s %10s %14s %14s\n", "payload", "members", "bytes", "parse_json ms", "ordered ms");
  auto row = [&](const char* shape, int members, int largest_object, const std::string& text) {
    const double ours = best_ms(runs, [&] {
      if (!diag::parse_json(text)) std::abort();
    });
    double ordered = -1;
    if (largest_object <= max_ordered)
      ordered = best_ms(1, [&] {
        if (diag::Json::parse(text, nullptr, false).is_discarded()) std::abort();
      });
    char ordered_text[32] = "-";
    if (ordered >= 0) std::snprintf(ordered_text, sizeof ordered_text, "%.1f", ordered);
    std::printf("%-22s %9d %10zu %14.2f %14s\n", shape, members, text.size(), ours, ordered_text);
    bench::report("json_decode", {{"members", members},
                                  {"bytes", double(text.size())},
                                  {"parse_json_ms", ours},
                                  {"ordered_ms", ordered}});
  };
  for (int n : {7500, 15000, 30000, 60000, 300000}) row("one object", n, n, object_of(n));
  for (int n : {15000, 60000}) row("list of small objects", n * 5, 4, list_of_objects(n));
  return 0;
}
