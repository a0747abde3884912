// Sentinel errors of the network layer. Callers test them with Error::Is;
// the texts that reach users carry the operation and address in front
// ("read tcp 127.0.0.1:993: i/o timeout").
#pragma once

#include "common/error.h"

namespace corvane::protocols::net {

// A per-step deadline set on the connection passed.
const Error& ErrTimeout();  // "i/o timeout"
// The connection was closed (by Close or ForceClose) before or during the call.
const Error& ErrClosed();  // "use of closed network connection"
// The peer ended the stream.
const Error& ErrEOF();  // "EOF"
// A line grew past the reader's limit before its line feed arrived.
const Error& ErrLineTooLong();  // "line too long"

}  // namespace corvane::protocols::net
