// Parse throughput of the received-mail reader beside GMime 3 doing the same
// work (headers decoded, addresses and date read, every leaf part
// transfer-decoded, text parts converted to UTF-8), in the same run.
//
// Two corpora (message_corpus.h): 2,000 messages of every shape, and 300
// HTML-only newsletters, reported as a figure of their own since turning
// HTML into text is work GMime does not do. Each is parsed whole by both
// readers in interleaved pairs (CORVANE_BENCH_PAIRS overrides the 15); the
// figures are medians, and the ratio is the median of the per-pair ratios.
// Then two 50 MiB messages, a Base64 attachment and an HTML-only body: time
// and the memory the parse takes beyond its input, from a count of the
// program's own allocations.
#include <gmime/gmime.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "common/base64.h"
#include "message_corpus.h"
#include "protocols/mime/message_parser.h"
#include "protocols/quote/quote_markup.h"
#include "support/timing.h"

// Live and peak bytes of everything allocated with operator new (our code,
// the standard library, RE2, Gumbo's C++ callers; not GMime, which uses
// g_malloc).
namespace {
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

void* Allocate(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  int64_t live = g_live.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) + static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}
void Release(void* p) {
  if (p == nullptr) return;
  g_live.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}
}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace {

using corvane::bench::Summarize;

int64_t Bytes(const std::vector<std::string>& corpus) {
  int64_t n = 0;
  for (const auto& m : corpus) n += static_cast<int64_t>(m.size());
  return n;
}

void ParseAll(const std::vector<std::string>& corpus) {
  for (const auto& raw : corpus) {
    auto parsed = corvane::protocols::mime::ParseRawMessage("INBOX::1", raw);
    if (parsed.Subject.empty() && parsed.TextBody.empty()) std::abort();  // keeps the work
  }
}

struct GMimeWork {
  size_t bytes = 0;
};

void VisitPart(GMimeObject* /*parent*/, GMimeObject* part, gpointer data) {
  auto* work = static_cast<GMimeWork*>(data);
  if (GMIME_IS_TEXT_PART(part)) {
    char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
    if (text) work->bytes += strlen(text);
    g_free(text);
    return;
  }
  if (GMIME_IS_PART(part)) {
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    const char* name = g_mime_part_get_filename(GMIME_PART(part));
    const char* cid = g_mime_object_get_content_id(part);
    work->bytes += (name ? 1 : 0) + (cid ? 1 : 0);
    if (content) {
      GMimeStream* out = g_mime_stream_mem_new();
      g_mime_data_wrapper_write_to_stream(content, out);
      work->bytes += static_cast<size_t>(g_mime_stream_length(out));
      g_object_unref(out);
    }
  }
}

class GMimeReader {
 public:
  explicit GMimeReader(const std::vector<std::string>& corpus) {
    for (const auto& raw : corpus) {
      GByteArray* a = g_byte_array_new();
      g_byte_array_append(a, reinterpret_cast<const guint8*>(raw.data()), static_cast<guint>(raw.size()));
      arrays_.push_back(a);
    }
  }
  ~GMimeReader() {
    for (GByteArray* a : arrays_) g_byte_array_unref(a);
  }

  void ParseAll() {
    for (GByteArray* a : arrays_) {
      GMimeStream* stream = g_mime_stream_mem_new_with_byte_array(a);
      g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
      GMimeParser* parser = g_mime_parser_new_with_stream(stream);
      GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
      GMimeWork work;
      if (message) {
        const char* subject = g_mime_message_get_subject(message);
        work.bytes += subject ? strlen(subject) : 0;
        for (InternetAddressList* list : {g_mime_message_get_from(message), g_mime_message_get_to(message),
                                          g_mime_message_get_cc(message)}) {
          if (list) work.bytes += static_cast<size_t>(internet_address_list_length(list));
        }
        GDateTime* date = g_mime_message_get_date(message);
        work.bytes += date ? 1 : 0;
        const char* id = g_mime_message_get_message_id(message);
        work.bytes += id ? 1 : 0;
        g_mime_message_foreach(message, VisitPart, &work);
        g_object_unref(message);
      }
      g_object_unref(parser);
      g_object_unref(stream);
      sink_ += work.bytes;
    }
  }

 private:
  std::vector<GByteArray*> arrays_;
  size_t sink_ = 0;
};

void Throughput(const char* title, const std::vector<std::string>& corpus, int pairs) {
  GMimeReader gmime(corpus);
  const double mb = static_cast<double>(Bytes(corpus)) / 1e6;
  auto p = corvane::bench::Interleave(pairs, [&] { ParseAll(corpus); }, [&] { gmime.ParseAll(); });
  std::vector<double> speed;  // ours over GMime's rate, pair by pair
  for (double r : p.ratio) speed.push_back(r > 0 ? 1 / r : 0);
  const auto s = Summarize(speed);
  std::printf("\n%s: %zu messages, %.1f MB, %d interleaved pairs\n", title, corpus.size(), mb, pairs);
  std::printf("  ParseRawMessage: %7.1f MB/s (median)\n", mb / (p.a().median / 1000));
  std::printf("  GMime 3:         %7.1f MB/s (median)\n", mb / (p.b().median / 1000));
  std::printf("  ratio (ParseRawMessage / GMime), per pair: median %.2f, min %.2f, max %.2f\n", s.median, s.min, s.max);
}

std::string LargeMessage(bool html) {
  std::string raw = "Subject: large\r\nContent-Type: multipart/mixed; boundary=L\r\n\r\n--L\r\n";
  const size_t target = 50u << 20;
  raw.reserve(target + 4096);
  if (!html) {
    raw += "Content-Type: application/zip; name=big.zip\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    // 57 bytes make one full 76-character line.
    const std::string line = corvane::base64::Encode(std::string(57, '\x5a')) + "\r\n";
    while (raw.size() < target) raw += line;
  } else {
    raw += "Content-Type: text/html; charset=utf-8\r\n\r\n<html><head><style>p{margin:0}</style></head><body>";
    while (raw.size() < target) raw += "<div class=row><p>Line of newsletter text &amp; more</p></div>\r\n";
  }
  raw += "\r\n--L--\r\n";
  return raw;
}

// Time (median of five) and the parse's peak allocation beyond what was
// live before it (the input itself is live before).
void Large(bool html) {
  const std::string raw = LargeMessage(html);
  std::vector<double> ms, extra;
  for (int i = 0; i < 5; ++i) {
    const int64_t before = g_live.load();
    g_peak.store(before);
    ms.push_back(corvane::bench::TimeMs([&] {
      auto parsed = corvane::protocols::mime::ParseRawMessage("INBOX::1", raw);
      if (parsed.Subject.empty()) std::abort();
    }));
    extra.push_back(static_cast<double>(g_peak.load() - before) / static_cast<double>(raw.size()));
  }
  const double x = Summarize(extra).median;
  std::printf("  %-34s %8.1f ms  %6.1f MB/s  extra memory %.2f times the input", html ? "50 MiB HTML-only body" : "50 MiB Base64 attachment",
              Summarize(ms).median, static_cast<double>(raw.size()) / 1e6 / (Summarize(ms).median / 1000), x);
  if (html) std::printf(" (goal: at most 2: %s)", corvane::bench::Verdict(x <= 2));
  std::printf("\n");
}

// Quoting a hostile 2 MB HTML body: 40,000 distinct style blocks in the head
// and 40,000 more in the body, each head block tested against the content.
void ExtractEmbeddable() {
  std::string doc = "<html><head>";
  for (int i = 0; i < 40000; ++i) doc += "<style>a" + std::to_string(i) + "{}</style>";
  doc += "</head><body>";
  for (int i = 0; i < 40000; ++i) doc += "<style>b{}</style><p>x</p>";
  doc += "</body></html>";
  std::vector<double> ms;
  for (int i = 0; i < 5; ++i) {
    ms.push_back(corvane::bench::TimeMs([&] {
      auto html = corvane::protocols::quote::ExtractEmbeddableHTML(doc);
      if (html.empty()) std::abort();
    }));
  }
  std::printf("\nExtractEmbeddableHTML of a hostile %.1f MB body: %.1f ms (median of 5)\n",
              static_cast<double>(doc.size()) / 1e6, Summarize(ms).median);
}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  g_mime_init();
  const int pairs = corvane::bench::PairsFromEnv(15);
  std::printf("MIME parsing: %s at start\n", corvane::bench::MachineLoad().c_str());
  Throughput("Every shape", corvane::bench::GenerateCorpus(2000), pairs);
  Throughput("HTML-only newsletters", corvane::bench::GenerateHtmlOnlyCorpus(300), pairs);
  std::printf("\nOne large message (median of 5)\n");
  Large(false);
  Large(true);
  ExtractEmbeddable();
  std::printf("\n%s at end\n", corvane::bench::MachineLoad().c_str());
  g_mime_shutdown();
  return 0;
}
