// vesk-dictation: the voice-typing process. Main creates the one dictation,
// reads its one line of standard input in the background, starts the
// dictation on the main thread and then serves the main queue until the
// process exits (always with status 0).
#include "core/dictation_main.h"
#include "platform_linux/linux_platform.h"

int main() {
  using namespace vesk_dictation;
  auto linux_dictation = linux_layer::make_linux_dictation();
  Main::launch(linux_dictation.platform, *linux_dictation.input);
  linux_dictation.main_queue->run_forever();
}
