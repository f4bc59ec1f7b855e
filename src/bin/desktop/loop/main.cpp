// vesk-desktop-crypto ROOT: the encryption core's host process. Serves JSON
// requests on standard input until an end condition and exits with status 0.
// Without an argument it reads nothing and exits at once; further arguments
// are ignored.
#include "bin/desktop/loop/request_loop.h"

int main(int argc, char** argv) {
  if (argc < 2) return 0;
  vesk_crypto::host::serve_requests(argv[1]);
  return 0;
}
