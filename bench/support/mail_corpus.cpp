/*
 * Makes up repeatable mail for benchmarks: subjects, plain and HTML bodies, people, flags and
 * attachments, with words and senders drawn by rank so that a few are frequent and many are rare.
 * The constructor builds the vocabulary and both rank tables first, since the later draws index
 * into them. Message then assembles one mail from Text, CJK, Html and Bytes, which share a single
 * random engine. Adding, removing or reordering a draw therefore changes the mail that follows.
 * The same mail comes back only for the same seed, shape and sequence of calls, and with the same
 * standard library, whose distributions are its own.
 */
#include "support/mail_corpus.h"

#include <cmath>

#include "common/utf8.h"
#include "models/ids.h"

namespace corvane::bench {

namespace {

// The commonest English words first, so that they take the top ranks.
const char* const kCommon[] = {
    "the", "of", "and", "to", "a", "in", "is", "you", "that", "it", "for", "on", "are", "with", "as", "this",
    "be", "at", "have", "from", "or", "by", "we", "your", "can", "will", "please", "thanks", "meeting",
    "invoice", "report", "project", "update", "review", "attached", "schedule", "budget", "quarter",
    "tomorrow", "regards", "order", "shipping", "account", "team", "release", "design", "contract",
    "travel", "support", "customer", "payment", "delivery", "week", "monday", "friday", "office", "call",
    "question", "draft", "final", "notes", "agenda", "plan", "launch", "survey", "feedback", "offer"};

// Common Chinese characters and Japanese kana for the mail in those scripts.
const char* const kHanzi =
    "的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学对可她里后小么心多天而能"
    "好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头面公同三已老从动两长知民样现分将外但身些与高意进"
    "把法此实回二理美点月明其种声全工己话儿者向情部正名定女问力机给等几很业最间新什打便位因重被走电四第门相次东政海口使"
    "教西再平真听世气信北少关并内加化由却代军产入先山五太水万市眼体别处总才场师书比住员九笑性通目华报立马命张活难神数件"
    "安表原车白应路期叫死常提感金何更反合放做系计或司利受光王果亲界及今京务制解各任至清物台象记边共风战干接它许八特觉望"
    "直服毛林题建南度统色字请交爱让认算论百吃义科怎元社术结六功指思非流每青管夫连远资队跟带花快条院变联言权往展该领传近"
    "留红治决周保达办运武半候七必城父强步完革深区即求品士转量空甚众技轻程告江语英基派满式李息写呢识极令黄德收脸钱党倒未"
    "持取设始版双历越史商千片容研像找友孩站广改议形委早房音火际则首单据导影失拿网香似斯专石若兵弟谁校读志飞观争究包组造"
    "落视济喜离虽坏兴交易发票会议请查收附件回复意见本周项目进度报告お世話になっておりますの資料を送付いたしますよろしくお願"
    "い申し上げます";

// A pseudo-word of two to four syllables.
std::string MadeUpWord(std::mt19937& rng) {
  static const char* const kOnsets[] = {"b", "c", "d", "f", "g", "h", "j", "k", "l", "m", "n", "p", "r", "s",
                                        "t", "v", "w", "z", "br", "cr", "dr", "fl", "gr", "pl", "pr", "sh",
                                        "st", "th", "tr", "ch", "sp", "qu"};
  static const char* const kVowels[] = {"a", "e", "i", "o", "u", "ai", "ea", "ee", "io", "ou", "y"};
  // The empty string stands three times to weight it: 3 of 13 words end on their last vowel.
  static const char* const kCodas[] = {"", "", "", "n", "r", "s", "t", "l", "m", "nd", "st", "ck", "x"};
  std::string w;
  int syllables = 2 + static_cast<int>(rng() % 3);
  for (int i = 0; i < syllables; ++i) {
    w += kOnsets[rng() % std::size(kOnsets)];
    w += kVowels[rng() % std::size(kVowels)];
    if (i + 1 == syllables) w += kCodas[rng() % std::size(kCodas)];
  }
  return w;
}

// Weight of rank i, counted from 0, is 1 / (i + 1)^s. With s = 1 the first entry is drawn twice as
// often as the second and ten times as often as the tenth. The weights need not sum to 1, as
// discrete_distribution normalises them.
std::vector<double> ZipfWeights(size_t n, double s) {
  std::vector<double> w(n);
  for (size_t i = 0; i < n; ++i) w[i] = 1.0 / std::pow(static_cast<double>(i + 1), s);
  return w;
}

// Splits UTF-8 text into one string per character, keeping repeats, so a character listed twice is
// drawn twice as often. A decoded length of 0 ends the loop, which could not advance otherwise.
std::vector<std::string> CodePoints(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    size_t len = utf8::Decode(text).second;
    if (len == 0) break;
    out.emplace_back(text.substr(0, len));
    text.remove_prefix(len);
  }
  return out;
}

constexpr const char* kFirstNames[] = {"Anna", "Ben", "Chen", "Dora", "Emil", "Fatima", "Georg", "Hana", "Ivan",
                                       "Julia", "Kenji", "Lena", "Marco", "Nora", "Oskar", "Priya", "Quentin",
                                       "Rosa", "Sven", "Tomoko", "Umar", "Vera", "Wei", "Xenia", "Yusuf", "Zoe"};
constexpr const char* kDomains[] = {"example.com", "example.org", "mail.example.net", "lists.example.com",
                                    "shop.example.com", "corp.example.co.uk", "example.cn", "example.jp"};

}  // namespace

MailCorpus::MailCorpus(uint32_t seed, CorpusShape shape) : shape_(shape), rng_(seed) {
  for (const char* w : kCommon) words_.emplace_back(w);
  std::mt19937 vocab(7);  // the same vocabulary for every seed
  while (words_.size() < 20000) words_.push_back(MadeUpWord(vocab));
  // Taken once the vocabulary is full: the distribution answers indexes into words_, and words
  // added later would never be drawn.
  auto weights = ZipfWeights(words_.size(), 1.0);
  word_rank_ = std::discrete_distribution<size_t>(weights.begin(), weights.end());
  // The smaller exponent flattens the curve: the second sender writes about 0.57 times as often as
  // the first, where the second word comes 0.5 times as often.
  auto senders = ZipfWeights(static_cast<size_t>(shape_.senders), 0.8);
  sender_rank_ = std::discrete_distribution<int>(senders.begin(), senders.end());
}

const std::string& MailCorpus::Word() { return words_[word_rank_(rng_)]; }

// Adds whole characters until the size is reached, so the result is never cut inside one and may
// run a few bytes over. The table is split once, on the first call.
std::string MailCorpus::CJK(size_t bytes) {
  static const std::vector<std::string> chars = CodePoints(kHanzi);
  std::string out;
  while (out.size() < bytes) {
    out += chars[rng_() % chars.size()];
    if (rng_() % 25 == 0) out += "。\n";
    else if (rng_() % 12 == 0) out += "，";
  }
  return out;
}

// One text in ten is entirely CJK; the others are words with punctuation and numbers. The size is
// a lower bound, as the last word is kept whole.
std::string MailCorpus::Text(size_t min_bytes, size_t max_bytes) {
  size_t target = Uniform(min_bytes, max_bytes);
  if (Percent(10)) return CJK(target);
  std::string out;
  // The longest word has 18 bytes (four syllables of 4 and a coda of 2) and the longest separator
  // 7, so the text ends at most 24 bytes past target and never outgrows the reserve.
  out.reserve(target + 32);
  bool sentence_start = true;
  while (out.size() < target) {
    std::string w = Word();
    if (sentence_start && !w.empty() && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 'a' + 'A');
    out += w;
    sentence_start = false;
    // One roll per word: 3 in 40 end a sentence, about every 13 words, and one of those three also
    // ends the paragraph.
    switch (rng_() % 40) {
      case 0:
        out += ".\n\n";
        sentence_start = true;
        break;
      case 1:
      case 2:
        out += ". ";
        sentence_start = true;
        break;
      case 3:
        out += ", ";
        break;
      case 4:
        out += ' ';
        out += std::to_string(rng_() % 100000);
        out += ' ';
        break;
      default:
        out += ' ';
    }
  }
  return out;
}

std::string MailCorpus::Bytes(size_t min_bytes, size_t max_bytes) {
  std::string out(Uniform(min_bytes, max_bytes), '\0');
  for (auto& c : out) c = static_cast<char>(rng_());
  return out;
}

// Fills a page with paragraphs of text, starting over when it runs out. The text must not be
// empty, or the loop would never reach its target. It goes in unescaped, which works because Text
// produces no markup characters.
std::string MailCorpus::Html(const std::string& text, size_t min_bytes, size_t max_bytes) {
  size_t target = Uniform(min_bytes, max_bytes);
  std::string out =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>body{font-family:Arial,sans-serif}"
      "td{padding:8px}.btn{background:#0a66c2;color:#fff}</style></head><body><table width=\"100%\" "
      "cellpadding=\"0\" cellspacing=\"0\"><tr><td>";
  size_t from = 0;
  while (out.size() < target) {
    // The last paragraph takes what is left: of 500 bytes, a first cut of 300 leaves 200, and the
    // next paragraph starts again at 0.
    size_t para = std::min(text.size() - from, Uniform(200, 800));
    if (para == 0) {
      from = 0;
      continue;
    }
    // Cut on a character boundary.
    while (from + para < text.size() && (static_cast<unsigned char>(text[from + para]) & 0xC0) == 0x80) ++para;
    out += "<p style=\"margin:0 0 12px 0;color:#333333;font-size:14px;line-height:20px\">";
    out.append(text, from, para);
    out += "</p>\r\n";
    if (rng_() % 4 == 0) {
      out += "<a class=\"btn\" href=\"https://www.example.com/track?id=" + std::to_string(rng_()) +
             "&amp;u=" + std::to_string(rng_()) + "\">" + Word() + "</a><br>\r\n";
    }
    from += para;
    if (from >= text.size()) from = 0;
  }
  return out + "</td></tr></table></body></html>";
}

models::MailMessage MailCorpus::Message(const models::MailFolder& folder, uint32_t uid, int64_t date_unix) {
  const int serial = ++serial_;
  models::MailMessage m;
  m.ID = models::ids::MessageID(folder.ID, uid);
  m.AccountID = folder.AccountID;
  m.FolderID = folder.ID;
  m.FolderRole = folder.Role;
  m.UID = uid;
  m.MessageIDHeader = "<" + std::to_string(serial) + "." + std::to_string(rng_()) + "@mail.example.org>";
  // Text turns to CJK by itself in a tenth of the cases, so about 17% of subjects are CJK (8% +
  // 92% * 10%).
  std::string topic = Percent(8) ? CJK(Uniform(12, 40)) : Text(20, 70);
  // A subject is one line, while both generators may put in line breaks. Text always starts with a
  // word or character, so the cut never leaves it empty.
  if (size_t nl = topic.find('\n'); nl != std::string::npos) topic.resize(nl);
  int prefix = static_cast<int>(rng_() % 100);
  if (prefix < 20) {
    m.Subject = "Re: " + topic;
    // These ids carry a word after the number where MessageIDHeader has a random number, so they
    // match no generated message.
    m.InReplyTo = "<" + std::to_string(serial - 1) + ".reply@mail.example.org>";
    m.References = "<" + std::to_string(serial - 7) + ".first@mail.example.org> " + m.InReplyTo;
  } else if (prefix < 25) {
    m.Subject = "Fwd: " + topic;
  } else {
    m.Subject = topic;
  }
  // Name and address follow from the sender's number alone, so a sender looks the same in every
  // message. Sender 30 gets first name 4 (30 % 26), word 130 and domain 6 (30 % 8). The offset of
  // 100 skips the common words, and the modulo keeps the index within the vocabulary.
  const int sender = sender_rank_(rng_);
  const char* first = kFirstNames[sender % std::size(kFirstNames)];
  m.From = {std::string(first) + " " + words_[100 + static_cast<size_t>(sender) % 5000],
            std::string(first) + "." + std::to_string(sender) + "@" + kDomains[sender % std::size(kDomains)]};
  // Chosen by number, not by a draw, so a sender either always or never has a display name.
  if (sender % 11 == 0) m.From.Name.clear();
  std::vector<models::EmailAddress> to{{"Me", folder.AccountID + "@example.org"}};
  for (int i = static_cast<int>(rng_() % 3); i > 0; --i) {
    int other = static_cast<int>(rng_() % 5000);
    to.push_back({words_[200 + static_cast<size_t>(other)], "user" + std::to_string(other) + "@example.org"});
  }
  m.To = std::move(to);
  // Cc is set even when nobody is in it, which also gives the next line a list to add to.
  m.Cc = std::vector<models::EmailAddress>{};
  if (Percent(25)) m.Cc->push_back({"Team \"Ops\"", "team@example.org"});
  m.Date = Time::FromUnix(date_unix);
  std::string text = Text(500, 4000);
  std::string html;
  if (Percent(shape_.html_percent)) html = Html(text, 3000, 20000);
  // The HTML and the snippet are made from text before it is moved into TextBody below.
  m.Snippet = std::string(utf8::Prefix(text, 180));
  for (char& c : m.Snippet) {
    if (c == '\n') c = ' ';
  }
  // A message without a loaded body keeps its snippet, but both bodies stay empty.
  m.IsBodyLoaded = Percent(shape_.body_loaded_percent);
  if (m.IsBodyLoaded) {
    m.TextBody = std::move(text);
    m.HTMLBody = std::move(html);
  }
  m.IsRead = !Percent(20);
  m.IsStarred = Percent(5);
  if (Percent(2)) m.Label = "follow-up";
  if (Percent(1)) m.Note = "call back about " + Word();
  if (Percent(1)) m.SnoozeUntil = Time::FromUnix(date_unix + 86400 * 3);
  if (Percent(shape_.attachment_percent)) {
    models::MailAttachment a;
    a.ID = models::ids::AttachmentID(m.ID, 1);
    a.Filename = Word() + "-" + std::to_string(serial) + (Percent(70) ? ".pdf" : ".png");
    // Read back from the file name, so that type and extension agree.
    a.MIMEType = a.Filename.ends_with(".pdf") ? "application/pdf" : "image/png";
    a.RawData = Bytes(shape_.attachment_min_bytes, shape_.attachment_max_bytes);
    a.Size = static_cast<int64_t>(a.RawData.size());
    a.IsInline = Percent(shape_.inline_attachment_percent);
    if (a.IsInline) a.ContentID = "img" + std::to_string(serial) + "@mail.example.org";
    m.Attachments.push_back(std::move(a));
    // Set for inline attachments too.
    m.HasAttachments = true;
  }
  // Measured on the message's own bodies, as the local strings may have been moved from. Bodies of
  // 1000 and 5000 bytes give 8000, an unloaded message 2000; attachment bytes are not counted.
  m.Size = static_cast<int64_t>(m.TextBody.size() + m.HTMLBody.size() + 2000);
  return m;
}

}  // namespace corvane::bench
