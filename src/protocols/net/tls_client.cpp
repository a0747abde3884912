/*
 * Prepares a client SSL that refuses peers whose certificate does not verify, and turns OpenSSL
 * failures into text. NewClientSSL only sets up the session; the handshake is left to the caller,
 * who must free the returned SSL. TlsFailureText reads this thread's error queue, so it has to run
 * before other OpenSSL calls can change it.
 */
#include "protocols/net/tls_client.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "protocols/net/host_port.h"

namespace corvane::protocols::net {

std::string TlsFailureText(SSL* ssl) {
  std::string text;
  if (ssl != nullptr) {
    // A refused certificate says more than the generic queue entry, so it comes first and the
    // queue is dropped.
    long v = SSL_get_verify_result(ssl);
    if (v != X509_V_OK) {
      ERR_clear_error();
      return std::string("tls: certificate verify failed: ") + X509_verify_cert_error_string(v);
    }
  }
  unsigned long code;
  while ((code = ERR_get_error()) != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return "tls: " + (text.empty() ? std::string("handshake failed") : text);
}

Result<SSL*> NewClientSSL(int fd, std::string_view server_name_in) {
  std::string name(StripBrackets(server_name_in));
  if (name.empty()) return Fail("tls: empty server name");
  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return Fail(TlsFailureText(nullptr));
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // Many servers drop the TCP connection without close_notify; the
  // protocols above frame their own data, so that ends the stream as EOF.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);
  if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
    SSL_CTX_free(ctx);
    return Fail(TlsFailureText(nullptr));
  }
  SSL* ssl = SSL_new(ctx);
  SSL_CTX_free(ctx);  // the session keeps its own reference
  if (ssl == nullptr) return Fail(TlsFailureText(nullptr));
  bool ok = SSL_set_fd(ssl, fd) == 1;
  if (ok && IsIPLiteral(name)) {
    ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str()) == 1;
  } else if (ok) {
    // A wildcard has to stand for a whole label: one written as mail* does not match mail1.
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    ok = SSL_set1_host(ssl, name.c_str()) == 1 && SSL_set_tlsext_host_name(ssl, name.c_str()) == 1;
  }
  if (!ok) {
    // No handshake has run yet, so there is no verification result to ask for.
    std::string why = TlsFailureText(nullptr);
    SSL_free(ssl);
    return Fail(why + " (server name " + name + ")");
  }
  return ssl;
}

}  // namespace corvane::protocols::net
