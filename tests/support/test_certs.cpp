/*
 * Runs openssl to make two self-signed CAs and a localhost certificate signed by the first. The
 * order matters: signing reads the CA pair, the request and the extension file from dir.
 */
#include "support/test_certs.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

void Run(const std::string& cmd) {
  // Hides the tool's output; on failure the message prints cmd without the redirection, so it can
  // be rerun by hand to see the error.
  std::string full = cmd + " >/dev/null 2>&1";
  if (std::system(full.c_str()) != 0) {
    std::fprintf(stderr, "test certificates: command failed: %s\n", cmd.c_str());
    std::abort();
  }
}

// Paths and cn are single-quoted for the shell, so they must not contain a single quote.
void MakeCA(const std::string& dir, const std::string& name, const std::string& cn) {
  Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 -subj '/CN=" + cn +
      "' -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign' -keyout '" +
      dir + "/" + name + ".key' -out '" + dir + "/" + name + ".pem'");
}

}  // namespace

TestCerts MakeTestCerts(const std::string& dir) {
  MakeCA(dir, "ca", "Corvane Test CA");
  MakeCA(dir, "other-ca", "Unrelated Test CA");
  WriteFile(dir + "/server.ext",
            "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n"
            "basicConstraints=CA:FALSE\n"
            "keyUsage=digitalSignature,keyEncipherment\n"
            "extendedKeyUsage=serverAuth\n");
  Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=localhost' -keyout '" + dir +
      "/server.key' -out '" + dir + "/server.csr'");
  // The extensions come from server.ext because x509 -req does not copy them from the request by
  // default.
  Run("openssl x509 -req -days 30 -in '" + dir + "/server.csr' -CA '" + dir + "/ca.pem' -CAkey '" + dir +
      "/ca.key' -CAcreateserial -extfile '" + dir + "/server.ext' -out '" + dir + "/server.pem'");
  return TestCerts{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key", dir + "/other-ca.pem"};
}

}  // namespace corvane::testing
