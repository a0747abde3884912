// Reader HTML preparation beside a bare Gumbo parse-and-free of the same
// bodies (the floor under any preparation that parses), in the same run.
//
// First the hostile markup that the bounding keeps in check, each timed as
// the median of five with the program's peak resident memory after it (run
// before anything else is loaded): 100,000 nested <div>, which must take
// well under a second, and 20,000 paragraphs that each reopen every earlier
// bold element (29 KB of them made the bare parser build 750 MB).
//
// Then 200 generated newsletters of 5 KiB to 2 MiB (newsletter_corpus.h),
// prepared whole (trackers and remote images blocked) and parsed whole in
// interleaved pairs (CORVANE_BENCH_PAIRS overrides the 7); the figures are
// medians and the ratio is the median of the per-pair ratios of the rates.
// Goal: the preparation costs at most twice the bare parse (ratio at least
// 0.5).
#include <gumbo.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "newsletter_corpus.h"
#include "services/reader/reader_html.h"
#include "support/timing.h"

namespace {

using corvane::bench::Summarize;

// The program's peak resident memory so far, in MiB.
double PeakResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

size_t sink = 0;

void Prepare(const corvane::models::MailMessage& m) {
  auto r = corvane::services::PrepareReaderHTML(true, true, m);
  sink += r.html.size();
}

void Hostile(const char* title, const std::string& html, double limit_ms) {
  corvane::models::MailMessage m;
  m.HTMLBody = html;
  std::vector<double> ms;
  for (int i = 0; i < 5; ++i) ms.push_back(corvane::bench::TimeMs([&] { Prepare(m); }));
  const auto s = Summarize(ms);
  std::printf("%s (%.0f KB): %.1f ms (median of 5, max %.1f), peak resident %.0f MiB", title,
              static_cast<double>(html.size()) / 1e3, s.median, s.max, PeakResidentMiB());
  if (limit_ms > 0) std::printf(" — under %.0f ms: %s", limit_ms, corvane::bench::Verdict(s.max < limit_ms));
  std::printf("\n");
}

}  // namespace

int main() {
  std::printf("%s\n\n", corvane::bench::MachineLoad().c_str());

  std::string nested;
  for (int i = 0; i < 100000; ++i) nested += "<div>";
  Hostile("100,000 nested <div>", nested, 1000);
  std::string reopened;
  for (int i = 0; i < 20000; ++i) reopened += "<p><b id=" + std::to_string(i) + ">x";
  Hostile("20,000 paragraphs reopening bold", reopened, 0);

  const auto corpus = corvane::bench::GenerateNewsletters(200);
  size_t bytes = 0;
  for (const auto& m : corpus) bytes += m.HTMLBody.size();
  const double mb = static_cast<double>(bytes) / 1e6;
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // as the preparation parses
  const int pairs = corvane::bench::PairsFromEnv(7);
  auto p = corvane::bench::Interleave(
      pairs,
      [&] {
        for (const auto& m : corpus) Prepare(m);
      },
      [&] {
        for (const auto& m : corpus) {
          GumboOutput* out = gumbo_parse_with_options(&options, m.HTMLBody.data(), m.HTMLBody.size());
          sink += out->root != nullptr;
          gumbo_destroy_output(&options, out);
        }
      });
  std::vector<double> speed;  // the preparation's rate over the parse's, pair by pair
  for (double r : p.ratio) speed.push_back(r > 0 ? 1 / r : 0);
  const auto s = Summarize(speed);
  std::printf("\nnewsletters: %zu, %.1f MB of HTML, %d interleaved pairs\n", corpus.size(), mb, pairs);
  std::printf("  PrepareReaderHTML: %6.1f MB/s (median)\n", mb / (p.a().median / 1000));
  std::printf("  Gumbo parse only:  %6.1f MB/s (median)\n", mb / (p.b().median / 1000));
  std::printf("  ratio (PrepareReaderHTML / parse), per pair: median %.2f, min %.2f, max %.2f — at least 0.50: %s\n",
              s.median, s.min, s.max, corvane::bench::Verdict(s.median >= 0.5));
  return sink == 0 ? 1 : 0;
}
