// Parse throughput over one generated corpus of 2,000 received messages:
// ParseRawMessage against GMime 3 doing the same work (headers decoded,
// addresses and date read, every leaf part transfer-decoded, text parts
// converted to UTF-8). Prints MB/s of raw message bytes for both and the
// ratio.
#include <benchmark/benchmark.h>
#include <gmime/gmime.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/base64.h"
#include "message_corpus.h"
#include "protocols/mime/message_parser.h"
#include "protocols/quote/quote_markup.h"

namespace {

const std::vector<std::string>& Corpus() {
  static const std::vector<std::string> corpus = corvane::bench::GenerateCorpus(2000);
  return corpus;
}

int64_t CorpusBytes() {
  int64_t n = 0;
  for (const auto& m : Corpus()) n += static_cast<int64_t>(m.size());
  return n;
}

void BM_ParseRawMessage(benchmark::State& state) {
  const auto& corpus = Corpus();
  for (auto _ : state) {
    for (const auto& raw : corpus) {
      auto parsed = corvane::protocols::mime::ParseRawMessage("INBOX::1", raw);
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetBytesProcessed(state.iterations() * CorpusBytes());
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

void BM_GMime(benchmark::State& state) {
  const auto& corpus = Corpus();
  std::vector<GByteArray*> arrays;
  for (const auto& raw : corpus) {
    GByteArray* a = g_byte_array_new();
    g_byte_array_append(a, reinterpret_cast<const guint8*>(raw.data()), static_cast<guint>(raw.size()));
    arrays.push_back(a);
  }
  for (auto _ : state) {
    for (GByteArray* a : arrays) {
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
      benchmark::DoNotOptimize(work.bytes);
    }
  }
  for (GByteArray* a : arrays) g_byte_array_unref(a);
  state.SetBytesProcessed(state.iterations() * CorpusBytes());
}

// One 50 MiB message: a Base64 attachment (arg 0) or an HTML-only body (arg 1).
void BM_ParseLargeMessage(benchmark::State& state) {
  std::string raw = "Subject: large\r\nContent-Type: multipart/mixed; boundary=L\r\n\r\n--L\r\n";
  const size_t target = 50u << 20;
  if (state.range(0) == 0) {
    raw += "Content-Type: application/zip; name=big.zip\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    // 57 bytes make one full 76-character line.
    const std::string line = corvane::base64::Encode(std::string(57, '\x5a')) + "\r\n";
    while (raw.size() < target) raw += line;
  } else {
    raw += "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body>";
    while (raw.size() < target) raw += "<div class=row><p>Line of newsletter text &amp; more</p></div>\r\n";
  }
  raw += "\r\n--L--\r\n";
  for (auto _ : state) {
    auto parsed = corvane::protocols::mime::ParseRawMessage("INBOX::1", raw);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(raw.size()));
}

// Quoting a hostile 2 MB HTML body: 40,000 distinct style blocks in the head
// and 40,000 more in the body, each head block tested against the content.
void BM_ExtractEmbeddableHTML(benchmark::State& state) {
  std::string doc = "<html><head>";
  for (int i = 0; i < 40000; ++i) doc += "<style>a" + std::to_string(i) + "{}</style>";
  doc += "</head><body>";
  for (int i = 0; i < 40000; ++i) doc += "<style>b{}</style><p>x</p>";
  doc += "</body></html>";
  for (auto _ : state) {
    auto html = corvane::protocols::quote::ExtractEmbeddableHTML(doc);
    benchmark::DoNotOptimize(html);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}

BENCHMARK(BM_ParseRawMessage)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ParseLargeMessage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractEmbeddableHTML)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GMime)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Prints the usual table, then both rates in MB/s and their ratio.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      const std::string& name = r.run_name.function_name;
      if (r.iterations > 0 && r.real_accumulated_time > 0 && (name == "BM_ParseRawMessage" || name == "BM_GMime")) {
        rates_[name] =
            static_cast<double>(CorpusBytes()) * static_cast<double>(r.iterations) / r.real_accumulated_time / 1e6;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (!rates_.count("BM_ParseRawMessage") && !rates_.count("BM_GMime")) return;
    double ours = rates_["BM_ParseRawMessage"], theirs = rates_["BM_GMime"];
    std::printf("\ncorpus: %zu messages, %.1f MB\n", Corpus().size(), static_cast<double>(CorpusBytes()) / 1e6);
    std::printf("ParseRawMessage: %.1f MB/s\nGMime 3:         %.1f MB/s\n", ours, theirs);
    if (theirs > 0) std::printf("ratio (ParseRawMessage / GMime): %.2f\n", ours / theirs);
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  g_mime_init();
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  g_mime_shutdown();
  return 0;
}
