/*
 * Runs an SMTP server script as a child process and reads back what it recorded in the fixture's
 * folder. One server is started on first use and shared by its callers. It announces its ports on
 * its output, then keeps a JSON file and an .eml file for a message, and a line in an event log
 * for an event. The queries read those files afresh at each call and cache nothing, so a test
 * takes an event mark before it acts and asks for the events since that mark afterwards.
 */
#include "support/aiosmtpd_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/strings.h"
#include "common/utf8.h"

namespace corvane::testing {

namespace {

// Empty lines are dropped and a last line without a newline still counts: "a\n\nb" gives "a" and
// "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    if (nl > start) out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

std::vector<std::string> Strings(const Json& j, const char* key) {
  std::vector<std::string> out;
  if (j.contains(key) && j[key].is_array()) {
    for (const auto& v : j[key]) out.push_back(v.get<std::string>());
  }
  return out;
}

// The Message-ID of a message's header block, unfolded lines only.
std::string HeaderMessageID(const std::string& data) {
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find("\r\n", pos);
    // The empty line that ends the headers stops the search, so a Message-ID quoted in the body is
    // not taken for the message's own.
    if (end == std::string::npos || end == pos) break;
    std::string line = data.substr(pos, end - pos);
    if (line.size() > 11 && EqualFoldASCII(line.substr(0, 11), "Message-ID:")) {
      return std::string(TrimASCII(line.substr(11)));
    }
    pos = end + 2;
  }
  return "";
}

}  // namespace

AiosmtpdServer* AiosmtpdServer::Shared() {
  // Destroyed at exit, which stops the server and removes its folder.
  static std::unique_ptr<AiosmtpdServer> server = [] {
    std::unique_ptr<AiosmtpdServer> s(new AiosmtpdServer());
    if (!s->Start()) s.reset();
    return s;
  }();
  // A failed start is not tried again: the static stays null, and each later caller gets null and
  // a failure of its own.
  if (!server) ADD_FAILURE() << "the aiosmtpd test server did not start";
  return server.get();
}

bool AiosmtpdServer::Start() {
  std::string script = std::string(CORVANE_SOURCE_DIR) + "/tests/support/aiosmtpd_server.py";
  std::string log = (dir_ / "server.log").string();
  if (!process_.Start({kSystemPython, script, dir_.str()}, log)) return false;
  std::string line = process_.ReadLine(std::chrono::seconds(15));
  auto ports = ParseJson(line);
  if (!ports || !ports->is_object()) {
    ADD_FAILURE() << "aiosmtpd server said: " << line << "\n" << ReadFile(log);
    return false;
  }
  const Json& p = *ports;
  ports_.plain = p.value("plain", 0);
  ports_.plain_alt = p.value("plain_alt", 0);
  ports_.starttls = p.value("starttls", 0);
  ports_.implicit_tls = p.value("implicit_tls", 0);
  ports_.garbage_greeting = p.value("garbage_greeting", 0);
  ports_.garbage_reply = p.value("garbage_reply", 0);
  ports_.silent = p.value("silent", 0);
  // A port absent from the answer stays 0, and only the plain one is required.
  return ports_.plain != 0;
}

std::vector<ReceivedMessage> AiosmtpdServer::Messages() const {
  std::vector<ReceivedMessage> out;
  std::error_code ec;
  std::vector<std::filesystem::path> metas;
  // With ec given, a folder that cannot be opened gives an empty range instead of an exception.
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "messages", ec)) {
    if (e.path().extension() == ".json") metas.push_back(e.path());
  }
  // Directory order is unspecified; sorting makes the result follow the file names.
  std::sort(metas.begin(), metas.end());
  for (const auto& meta_path : metas) {
    auto meta = ParseJson(ReadFile(meta_path));
    if (!meta || !meta->is_object()) continue;
    ReceivedMessage m;
    m.name = meta_path.stem().string();
    m.mail_from = meta->value("mail_from", "");
    m.mail_options = Strings(*meta, "mail_options");
    m.rcpt_tos = Strings(*meta, "rcpt_tos");
    m.user = meta->value("user", "");
    m.tls = meta->value("tls", false);
    m.listener = meta->value("listener", "");
    auto eml = meta_path;
    eml.replace_extension(".eml");
    m.path = eml.string();
    m.data = ReadFile(eml);
    out.push_back(std::move(m));
  }
  return out;
}

std::optional<ReceivedMessage> AiosmtpdServer::FindByMessageID(const std::string& message_id) const {
  for (auto& m : Messages()) {
    // A message without the header yields "", so an empty message_id must be ruled out or it would
    // match that message.
    if (!message_id.empty() && HeaderMessageID(m.data) == message_id) return m;
  }
  return std::nullopt;
}

size_t AiosmtpdServer::EventMark() const { return Lines(ReadFile(dir_ / "events.jsonl")).size(); }

std::vector<Json> AiosmtpdServer::EventsSince(size_t mark) const {
  std::vector<Json> out;
  auto lines = Lines(ReadFile(dir_ / "events.jsonl"));
  // Marks count lines before parsing, so an unreadable line keeps its place: with mark 3 and five
  // lines, those at 3 and 4 are parsed.
  for (size_t i = mark; i < lines.size(); ++i) {
    if (auto j = ParseJson(lines[i])) out.push_back(std::move(*j));
  }
  return out;
}

}  // namespace corvane::testing
