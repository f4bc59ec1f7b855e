// reuse_freed_memory: sets two glibc allocation thresholds, once, before the
// first request. Buffers up to 32 MiB (a request line, an attachment, a
// reply) then come from the heap instead of a mapping of their own, and up to
// 128 MiB of free heap is kept instead of being given back to the system, so
// that a request writes into pages the previous one freed rather than into
// freshly mapped ones. Setting the thresholds also stops glibc from moving
// them by itself. It changes nothing about what a buffer holds when it is
// freed: secrets are wiped by their own buffers (SecretBytes). Where the C
// library is not glibc it does nothing.
#pragma once

namespace vesk_crypto::host {

void reuse_freed_memory();

}  // namespace vesk_crypto::host
