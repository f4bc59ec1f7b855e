// LinuxDictation: the real platform bundle.
#include "platform_linux/linux_platform.h"

#include "platform_linux/alsa_audio_engine.h"
#include "platform_linux/alsa_microphone_access.h"
#include "platform_linux/environment_locale.h"
#include "platform_linux/posix_process.h"
#include "platform_linux/samplerate_converter.h"
#include "platform_linux/sphinx_analysis.h"
#include "platform_linux/sphinx_decoder.h"
#include "platform_linux/sphinx_recognition.h"
#include "platform_linux/system_clock.h"

namespace vesk_dictation::linux_layer {

// The silencing and signal set-up run before anything else is built, so no later construction can
// write to standard error first.
LinuxDictation make_linux_dictation() {
  // Nothing may reach standard error, and a closed output must not kill us.
  silence_alsa_errors();
  silence_recognizer_logging();
  ignore_broken_pipe_signal();

  // The same model description goes to both the analysis and the recognition platforms.
  const SphinxModel model = SphinxModel::installed_default();
  LinuxDictation linux_dictation;
  // A single main queue is shared by the bundle, the platform and the speech engines, so they all
  // use the same queue.
  linux_dictation.main_queue = std::make_shared<ThreadMainQueue>();
  // Standard input is kept outside the platform struct and is reached only through the bundle.
  linux_dictation.input = std::make_shared<FdStandardInput>();

  DictationPlatform& platform = linux_dictation.platform;
  platform.main_queue = linux_dictation.main_queue;
  platform.clock = std::make_shared<SystemClock>();
  platform.microphone = std::make_shared<AlsaMicrophoneAccess>();
  platform.locales = std::make_shared<EnvironmentLocalePreferences>();
  // The speech engines combine the two pocketsphinx platforms with the shared main queue.
  platform.engines = std::make_shared<FrameworkSpeechEngines>(std::make_shared<SphinxAnalysisPlatform>(model),
                                                              std::make_shared<SphinxRecognitionPlatform>(model),
                                                              linux_dictation.main_queue);
  // The microphone check and the audio engine each use their own default capture device.
  platform.audio = std::make_shared<AlsaAudioEngine>();
  platform.converters = std::make_shared<SamplerateConverterFactory>();
  platform.output = std::make_shared<FdStandardOutput>();
  platform.process = std::make_shared<ExitProcess>();
  return linux_dictation;
}

}  // namespace vesk_dictation::linux_layer
