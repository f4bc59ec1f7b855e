// LinuxDictation: the dictation platform of this system, assembled from the
// Linux layer (ALSA capture, libsamplerate conversion, pocketsphinx
// recognition, the locale variables, the process's own streams). Making it
// also silences the libraries' own logging and ignores SIGPIPE.
#pragma once

#include <memory>

#include "core/dictation_platform.h"
#include "platform/process.h"
#include "platform_linux/thread_main_queue.h"

namespace vesk_dictation::linux_layer {

struct LinuxDictation {
  DictationPlatform platform;
  std::shared_ptr<ThreadMainQueue> main_queue;
  std::shared_ptr<platform::StandardInput> input;
};

LinuxDictation make_linux_dictation();

}  // namespace vesk_dictation::linux_layer
