// UtteranceSegmenter: voice activity, provisional results from the live
// decoder, final results from whole decodes of windows of utterances.
#include "platform_linux/utterance_segmenter.h"

#include <algorithm>
#include <utility>

namespace vesk_dictation::linux_layer {
namespace {

std::string joined(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + " " + second;
}

}  // namespace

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
    show_provisional(joined(window_words_, live_.hypothesis()));
    return true;
  }
  return open_ ? close_utterance() : true;
}

bool UtteranceSegmenter::end() {
  if (!live_.end_utterance()) return false;
  open_ = false;
  return window_.empty() ? true : finish_window();
}

bool UtteranceSegmenter::close_utterance() {
  open_ = false;
  const std::string words = live_.hypothesis();
  if (!words.empty()) {
    // Only an utterance with words is ended in the live decoder.
    if (!live_.end_utterance()) return false;
    window_words_ = joined(window_words_, live_.hypothesis());
    if (!live_.start_utterance()) return false;
  }
  // A window in which the live decoder heard no words is decoded at once:
  // most often it is noise, and waiting would only hold its audio.
  return window_words_.empty() || window_.size() >= kWindowSamples ? finish_window() : true;
}

bool UtteranceSegmenter::finish_window() {
  const auto words = whole_.decode_whole(window_);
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
  window_words_.clear();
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
