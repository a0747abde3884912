// A token endpoint on loopback for sign-in and refresh tests: records every
// request and answers what the test set.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/base64.h"
#include "support/loopback_http_server.h"

namespace corvane::testing {

class FakeTokenEndpoint {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    bool hold = false;  // answer only when the test ends (a slow endpoint)
  };
  struct Seen {
    std::string content_type;
    std::string body;
    std::multimap<std::string, std::string> form;
    std::string Value(const std::string& name) const {
      auto it = form.find(name);
      return it == form.end() ? std::string() : it->second;
    }
    bool Has(const std::string& name) const { return form.count(name) > 0; }
  };

  FakeTokenEndpoint() {
    peer_.server().Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
      Answer a;
      {
        std::lock_guard lock(mu_);
        seen_.push_back({req.get_header_value("Content-Type"), req.body, {req.params.begin(), req.params.end()}});
        a = answer_;
      }
      if (a.hold) peer_.Hold();
      res.status = a.status;
      res.set_content(a.body, "application/json");
    });
    peer_.Start();
  }

  std::string URL() const { return peer_.URL("/token"); }
  void SetAnswer(Answer a) {
    std::lock_guard lock(mu_);
    answer_ = std::move(a);
  }
  std::vector<Seen> Requests() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  std::mutex mu_;
  Answer answer_;
  std::vector<Seen> seen_;
  LoopbackHttpServer peer_;  // last: stopped before the state its handler uses
};

// An unsigned ID token with this JSON payload.
inline std::string MakeIDToken(const std::string& payload_json) {
  return "eyJhbGciOiJub25lIn0." + base64::Encode(payload_json, base64::Alphabet::kURL, false) + ".c2ln";
}

}  // namespace corvane::testing
