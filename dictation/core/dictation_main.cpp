// Main: wiring of the controller, standard input and the main queue.
#include "core/dictation_main.h"

#include "core/input_line.h"

namespace vesk_dictation {

std::shared_ptr<DesktopDictation> Main::launch(const DictationPlatform& platform, platform::StandardInput& input) {
  auto dictation = DesktopDictation::create(platform);
  auto queue = platform.main_queue;
  auto process = platform.process;
  input.read_line_in_background([queue, process, dictation](platform::InputLine line) {
    // is_stop_command runs on the reading thread as the task is built; only its result crosses to
    // the main thread, where stop() or the exit happens.
    queue->post([process, dictation, stop = is_stop_command(line)] {
      if (stop) {
        dictation->stop();
      } else {
        process->exit_now();
      }
    });
  });
  // Posted, not called, so start() runs on the main thread once the queue is run.
  queue->post([dictation] { dictation->start(); });
  return dictation;
}

}  // namespace vesk_dictation
