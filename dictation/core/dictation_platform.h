// DictationPlatform: everything the dictation controller uses from the world
// around it, handed over as one bundle. The Linux layer fills it with the
// real implementations; tests fill it with scripted doubles.
#pragma once

#include <memory>

#include "core/speech_engines.h"
#include "platform/audio_converter.h"
#include "platform/audio_engine.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/main_queue.h"
#include "platform/microphone_access.h"
#include "platform/process.h"

namespace vesk_dictation {

struct DictationPlatform {
  std::shared_ptr<platform::MainQueue> main_queue;
  std::shared_ptr<platform::Clock> clock;
  std::shared_ptr<platform::MicrophoneAccess> microphone;
  std::shared_ptr<platform::LocalePreferences> locales;
  std::shared_ptr<SpeechEngines> engines;
  std::shared_ptr<platform::AudioEngine> audio;
  std::shared_ptr<platform::AudioConverterFactory> converters;
  std::shared_ptr<platform::StandardOutput> output;
  std::shared_ptr<platform::ProcessExit> process;
};

}  // namespace vesk_dictation
