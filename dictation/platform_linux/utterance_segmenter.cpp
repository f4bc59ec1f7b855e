// UtteranceSegmenter: voice activity, provisional results from the live
// decoder, final results from whole decodes of windows of utterances.
#include "platform_linux/utterance_segmenter.h"

#include <algorithm>
#include <utility>

namespace vesk_dictation::linux_layer {
UtteranceSegmenter::UtteranceSegmenter(UtteranceDecoder& live, UtteranceDecoder& whole, Report report)
    : live_(live), whole_(whole), report_(std::move(report)) {
  lead_in_.reserve(kLeadInSamples);
}

bool UtteranceSegmenter::begin() { return live_.start_utterance(); }

bool UtteranceSegmenter::take(std::span<const std::int16_t> samples) {
  if (!live_.process(samples)) return false;
  const bool speech = live_.in_speech();
  if (!window_.empty()) {
    window_.insert(window_.end(), samples.begin(), samples.end());
  } else if (speech) {
    // The speech began within this buffer or shortly before: the window
    // starts with the lead-in kept so far.
    window_ = std::move(lead_in_);
    lead_in_.clear();
    window_.insert(window_.end(), samples.begin(), samples.end());
  } else {
    keep_lead_in(samples);
  }

  if (speech) {
    open_ = true;
    show_provisional(live_.hypothesis());
    return true;
  }
  return open_ ? close_utterance() : true;
}

bool UtteranceSegmenter::end() {
  if (!live_.end_utterance()) return false;
  open_ = false;
  if (window_.empty()) return true;
  if (window_.size() <= kWholeAtEndSamples) return finish_window(whole_.decode_whole(window_));
  // Too long to decode again after the input has ended: the live decoder
  // has heard the whole window, its words are final.
  return finish_window(live_.hypothesis());
}

bool UtteranceSegmenter::close_utterance() {
  open_ = false;
  if (live_.hypothesis().empty()) {
    // No words in the window so far: most often noise. It is decoded at once
    // and let go, and the live utterance stays open.
    return finish_window(whole_.decode_whole(window_));
  }
  if (window_.size() < kWindowSamples) return true;
  if (!live_.end_utterance() || !finish_window(whole_.decode_whole(window_))) return false;
  return live_.start_utterance();
}

bool UtteranceSegmenter::finish_window(const std::optional<std::string>& words) {
  if (!words) return false;
  if (!words->empty() || reported_provisional_) report(*words, true);
  if (!words->empty()) committed_any_ = true;
  let_window_go();
  return true;
}

void UtteranceSegmenter::let_window_go() {
  // The quiet end of the window begins the lead-in of the next one.
  const std::size_t carried = std::min(window_.size(), kCarriedOverSamples);
  lead_in_.assign(window_.end() - static_cast<std::ptrdiff_t>(carried), window_.end());
  window_.clear();
  reported_provisional_ = false;
  last_provisional_.clear();
}

void UtteranceSegmenter::keep_lead_in(std::span<const std::int16_t> samples) {
  if (samples.size() >= kLeadInSamples) {
    lead_in_.assign(samples.end() - static_cast<std::ptrdiff_t>(kLeadInSamples), samples.end());
    return;
  }
  const std::size_t overflow = lead_in_.size() + samples.size();
  if (overflow > kLeadInSamples) {
    lead_in_.erase(lead_in_.begin(), lead_in_.begin() + static_cast<std::ptrdiff_t>(overflow - kLeadInSamples));
  }
  lead_in_.insert(lead_in_.end(), samples.begin(), samples.end());
}

void UtteranceSegmenter::show_provisional(const std::string& words) {
  if (words.empty() || words == last_provisional_) return;
  report(words, false);
  last_provisional_ = words;
  reported_provisional_ = true;
}

void UtteranceSegmenter::report(const std::string& words, bool is_final) {
  std::string text = (committed_any_ && !words.empty()) ? " " + words : words;
  report_(platform::TranscriptionResult{std::move(text), is_final});
}

}  // namespace vesk_dictation::linux_layer
