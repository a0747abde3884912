// Timing helpers shared by the benchmark programs.
//
// The machine these run on is shared and its speed drifts, so a figure is
// only worth quoting beside a baseline measured in the same run: two pieces
// of work run in turn (A B A B ...), each pair gives one ratio, and the
// median ratio is the figure; a wide spread of ratios says the machine was
// busy. Absolute times are printed too, as medians.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace corvane::bench {

inline double WallMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of the whole process (every thread), in milliseconds.
inline double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Summary {
  double min = 0, median = 0, p90 = 0, p99 = 0, mean = 0, max = 0;
  size_t n = 0;
};

// Nearest-rank percentiles of the samples.
inline Summary Summarize(std::vector<double> v) {
  Summary s;
  s.n = v.size();
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  auto rank = [&](double p) {
    size_t k = static_cast<size_t>(p * static_cast<double>(v.size()) + 0.999999);
    return v[std::clamp<size_t>(k, 1, v.size()) - 1];
  };
  s.min = v.front();
  s.max = v.back();
  s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  s.p90 = rank(0.9);
  s.p99 = rank(0.99);
  double sum = 0;
  for (double x : v) sum += x;
  s.mean = sum / static_cast<double>(v.size());
  return s;
}

// Wall time of one call, in milliseconds.
inline double TimeMs(const std::function<void()>& work) {
  double start = WallMs();
  work();
  return WallMs() - start;
}

struct Paired {
  std::vector<double> a_ms, b_ms, ratio;  // ratio = a / b, pair by pair
  Summary a() const { return Summarize(a_ms); }
  Summary b() const { return Summarize(b_ms); }
  Summary r() const { return Summarize(ratio); }
};

// One unmeasured pair first (caches, lazy set-up), then `pairs` pairs, A
// before B in even pairs and B before A in odd ones so that neither always
// runs on the other's warm caches. untimed runs before each timed call,
// outside the measurement (dropping what the previous call returned).
inline Paired Interleave(int pairs, const std::function<void()>& a, const std::function<void()>& b,
                         const std::function<void()>& untimed = {}) {
  auto timed = [&](const std::function<void()>& work) {
    if (untimed) untimed();
    return TimeMs(work);
  };
  a();
  b();
  Paired p;
  for (int i = 0; i < pairs; ++i) {
    double ta, tb;
    if (i % 2 == 0) {
      ta = timed(a);
      tb = timed(b);
    } else {
      tb = timed(b);
      ta = timed(a);
    }
    p.a_ms.push_back(ta);
    p.b_ms.push_back(tb);
    p.ratio.push_back(tb > 0 ? ta / tb : 0);
  }
  return p;
}

// The one-minute load average and the processor count, for judging how quiet
// the machine was while the figures were taken.
inline std::string MachineLoad() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) < 0) return "load unknown";
  char buf[96];
  std::snprintf(buf, sizeof buf, "load average %.2f %.2f %.2f", load[0], load[1], load[2]);
  return buf;
}

inline const char* Verdict(bool met) { return met ? "met" : "NOT MET"; }

// Runs per figure: CORVANE_BENCH_PAIRS overrides (quick checks use fewer).
inline int PairsFromEnv(int fallback) {
  const char* env = std::getenv("CORVANE_BENCH_PAIRS");
  int n = env != nullptr ? std::atoi(env) : 0;
  return n > 0 ? n : fallback;
}

}  // namespace corvane::bench
