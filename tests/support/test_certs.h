// A throw-away certificate authority and server certificate for TLS tests.
//
// The server certificate names DNS:localhost, IP:127.0.0.1 and IP:::1, so a
// client that trusts ca_pem (SSL_CERT_FILE) verifies a loopback peer by name
// or by address, and fails for any other name.
#pragma once

#include <string>

namespace corvane::testing {

struct TestCerts {
  std::string ca_pem;      // path of the CA certificate
  std::string cert_pem;    // path of the server certificate
  std::string key_pem;     // path of the server key
  std::string other_ca_pem;  // a CA that signed nothing here (for "untrusted")
};

// Writes the files into dir (made by the caller) with the openssl tool;
// aborts the test program on failure.
TestCerts MakeTestCerts(const std::string& dir);

}  // namespace corvane::testing
