// Main: the entry point's work. Main::launch creates the one
// DesktopDictation, starts the single read of standard input in the
// background, and queues start() on the main thread; the program then runs
// the main queue for the rest of the process's life.
//
// The line that arrives decides on the main thread: exactly "stop" stops the
// dictation; any other line, an empty one included, or the end of input
// ends the process at once, with no further event.
#pragma once

#include <memory>

#include "core/desktop_dictation.h"
#include "core/dictation_platform.h"
#include "platform/process.h"

namespace vesk_dictation {

struct Main {
  static std::shared_ptr<DesktopDictation> launch(const DictationPlatform& platform, platform::StandardInput& input);
};

}  // namespace vesk_dictation
