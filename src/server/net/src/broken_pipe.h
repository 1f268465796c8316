#pragma once
// A write to a connection its peer has reset raises SIGPIPE, which ends the process unless it
// is handled. Asio's own sends ask the kernel not to raise it; sendfile cannot, so a client
// that breaks off a download would take the whole console down with it.

namespace lumora::server {

// Blocks SIGPIPE on the calling thread (the services' own threads call it first thing): a
// write to a broken connection then fails with EPIPE, which the caller handles, and the
// process's handling of the signal elsewhere stays as it was.
void BlockBrokenPipeSignal();

}  // namespace lumora::server
