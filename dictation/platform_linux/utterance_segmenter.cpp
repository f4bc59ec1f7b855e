// UtteranceSegmenter: voice activity, provisional results from the live
// decoder, final results from whole-utterance decodes.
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
  if (open_) {
    utterance_.insert(utterance_.end(), samples.begin(), samples.end());
  } else if (speech) {
    // The speech began within this buffer or shortly before: the utterance
    // starts with the lead-in kept so far.
    open_ = true;
    utterance_ = std::move(lead_in_);
    lead_in_.clear();
    utterance_.insert(utterance_.end(), samples.begin(), samples.end());
  } else {
    keep_lead_in(samples);
  }

  if (speech) {
    const std::string words = live_.hypothesis();
    if (!words.empty() && words != last_provisional_) {
      report(words, false);
      last_provisional_ = words;
      reported_provisional_ = true;
    }
    return true;
  }
  return open_ ? close_utterance(false) : true;
}

bool UtteranceSegmenter::end() {
  if (open_) return close_utterance(true);
  return live_.end_utterance();
}

bool UtteranceSegmenter::close_utterance(bool at_end) {
  const auto words = whole_.decode_whole(utterance_);
  if (!words) return false;
  if (!words->empty() || reported_provisional_) report(*words, true);
  if (!words->empty()) committed_any_ = true;

  // Only an utterance with words is ended in the live decoder (and the last
  // one, at the end of the input).
  const bool produced_words = !words->empty() || !live_.hypothesis().empty();
  if (at_end) {
    if (!live_.end_utterance()) return false;
  } else if (produced_words) {
    if (!live_.end_utterance() || !live_.start_utterance()) return false;
  }

  // The quiet end of this utterance begins the lead-in of the next one.
  const std::size_t carried = std::min(utterance_.size(), kCarriedOverSamples);
  lead_in_.assign(utterance_.end() - static_cast<std::ptrdiff_t>(carried), utterance_.end());
  utterance_.clear();
  open_ = false;
  reported_provisional_ = false;
  last_provisional_.clear();
  return true;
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

void UtteranceSegmenter::report(const std::string& words, bool is_final) {
  std::string text = (committed_any_ && !words.empty()) ? " " + words : words;
  report_(platform::TranscriptionResult{std::move(text), is_final});
}

}  // namespace vesk_dictation::linux_layer
