// Generated mail for the store benchmarks, shaped like a real mailbox: text
// bodies of 0.5 to 4 KiB in a vocabulary of some twenty thousand words drawn
// by a Zipf law (so the text has as many distinct words and letter triples
// as real prose), six in ten messages with an HTML body of 3 to 20 KiB, a
// tenth in Chinese or Japanese, replies and forwards with their prefixes and
// references, a few thousand senders of whom some write far more than
// others. The same seed gives the same mail.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "models/records.h"

namespace corvane::bench {

struct CorpusShape {
  int body_loaded_percent = 100;  // the others are headers only, as a header sync leaves them
  int html_percent = 60;
  int attachment_percent = 10;
  size_t attachment_min_bytes = 8 * 1024;
  size_t attachment_max_bytes = 120 * 1024;
  int inline_attachment_percent = 0;  // of the attachments
  int senders = 2000;
};

class MailCorpus {
 public:
  explicit MailCorpus(uint32_t seed, CorpusShape shape = {});

  // One message of the folder, fully built, dated date_unix.
  models::MailMessage Message(const models::MailFolder& folder, uint32_t uid, int64_t date_unix);

  // Prose of about the given size (whole words, so a little more).
  std::string Text(size_t min_bytes, size_t max_bytes);
  std::string Bytes(size_t min_bytes, size_t max_bytes);
  std::mt19937& rng() { return rng_; }

 private:
  const std::string& Word();
  std::string CJK(size_t bytes);
  std::string Html(const std::string& text, size_t min_bytes, size_t max_bytes);
  size_t Uniform(size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng_); }
  bool Percent(int p) { return static_cast<int>(rng_() % 100) < p; }

  CorpusShape shape_;
  std::mt19937 rng_;
  std::vector<std::string> words_;
  std::discrete_distribution<size_t> word_rank_;
  std::discrete_distribution<int> sender_rank_;
  int serial_ = 0;
};

}  // namespace corvane::bench
