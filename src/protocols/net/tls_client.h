// OpenSSL client sessions with the verification every mail connection uses.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

typedef struct ssl_st SSL;

namespace corvane::protocols::net {

// A client SSL over fd: TLS 1.2 at least, peer verification against the
// default trust store (which honours SSL_CERT_FILE / SSL_CERT_DIR), and the
// certificate bound to server_name: a DNS name is checked against the
// subject alternative names and sent as SNI; an IP literal is checked
// against the IP entries and no SNI is sent.
Result<SSL*> NewClientSSL(int fd, std::string_view server_name);

// The reason a TLS call failed, for error texts: the verification result
// when the chain or name was refused, else OpenSSL's error queue (which is
// emptied).
std::string TlsFailureText(SSL* ssl);

}  // namespace corvane::protocols::net
