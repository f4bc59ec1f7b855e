// reuse_freed_memory: the allocator keeps what one request frees for the
// next. By default glibc maps each large buffer (a request line, an
// attachment, a reply of many megabytes) afresh and gives the heap back after
// every request, so every request pays a page fault for every page it writes,
// which costs far more than the writing. With it, buffers up to 32 MiB come
// from the heap, and up to 128 MiB of freed heap is kept. Every buffer that
// held a secret is wiped before it is freed, so nothing of a request stays in
// the kept memory. Called once, before the first request; where the C library
// is not glibc it does nothing.
#pragma once

namespace vesk_crypto::host {

void reuse_freed_memory();

}  // namespace vesk_crypto::host
