// AlsaMicrophoneAccess: a trial open of the capture device.
#include "platform_linux/alsa_microphone_access.h"

#include <cerrno>

namespace vesk_dictation::linux_layer {

void AlsaMicrophoneAccess::request_access(std::function<void(bool granted)> answer) {
  snd_pcm_t* pcm = nullptr;
  const int result = snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (result >= 0) snd_pcm_close(pcm);
  answer(result != -EACCES && result != -EPERM);
}

}  // namespace vesk_dictation::linux_layer
