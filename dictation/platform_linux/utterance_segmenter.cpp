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

double seconds_of(std::uint64_t samples) { return static_cast<double>(samples) / kSegmenterRate; }

}  // namespace

UtteranceSegmenter::UtteranceSegmenter(UtteranceDecoder& live, WindowDecodes& decodes, Report report)
    : live_(live), decodes_(decodes), report_(std::move(report)) {
  lead_in_.reserve(kLeadInSamples);
}

bool UtteranceSegmenter::begin() { return live_.start_utterance(); }

bool UtteranceSegmenter::take(std::span<const std::int16_t> samples) {
  if (!live_.process(samples)) return false;
  position_ += samples.size();
  const bool speech = live_.in_speech();
  if (!window_.audio.empty()) {
    window_.audio.insert(window_.audio.end(), samples.begin(), samples.end());
  } else if (speech) {
    // The speech began within this buffer or shortly before: the window
    // starts with the lead-in kept so far.
    window_.audio = std::move(lead_in_);
    lead_in_.clear();
    window_.audio.insert(window_.audio.end(), samples.begin(), samples.end());
  } else {
    keep_lead_in(samples);
  }

  if (speech) {
    open_ = true;
    show_provisional();
  } else if (open_) {
    if (!close_utterance()) return false;
  } else if (window_.last && position_ - window_.last->ended >= kQuietBeforeDecodeSamples) {
    launched(window_, *window_.last);
  }
  return report_ready(false);
}

bool UtteranceSegmenter::end() {
  // The live decoder's words are not needed any more: its utterance is left
  // open, and ended only if the decoder is lent for a whole decode.
  if (!window_.audio.empty()) {
    // Speech up to the end: the window ends with the input. Otherwise it
    // ends at its last close, and the quiet after it is not decoded.
    if (open_ || !window_.last) add_candidate(window_);
    ended_.push_back(std::move(window_));
    window_ = Window{};
  }
  open_ = false;
  for (Window& window : ended_) decide(window, true);
  return report_ready(true);
}

bool UtteranceSegmenter::close_utterance() {
  open_ = false;
  if (!live_.hypothesis().empty()) {
    // Only an utterance with words is ended in the live decoder.
    if (!live_.end_utterance()) return false;
    window_.live_words = joined(window_.live_words, live_.hypothesis());
    if (!live_.start_utterance()) return false;
  }
  if (window_.live_words.empty()) {
    // A window in which the live decoder heard no words ends at once: most
    // often it is noise, and waiting would only hold its audio.
    window_.final_jobs = {decodes_.launch(window_.audio)};
    end_window();
    return true;
  }
  add_candidate(window_);
  if (window_.audio.size() >= kWindowSamples) {
    launched(window_, *window_.last);
    end_window();
  }
  return true;
}

void UtteranceSegmenter::add_candidate(Window& window) {
  forget(window.before_last);
  window.before_last = window.last;
  window.last = Candidate{window.audio.size(), position_, std::nullopt};
}

WindowDecodes::Job UtteranceSegmenter::launched(const Window& window, Candidate& candidate) {
  if (!candidate.job) {
    const auto end = window.audio.begin() + static_cast<std::ptrdiff_t>(candidate.samples);
    candidate.job = decodes_.launch(std::vector<std::int16_t>(window.audio.begin(), end));
  }
  return *candidate.job;
}

void UtteranceSegmenter::end_window() {
  // The quiet end of the window begins the lead-in of the next one.
  const std::size_t carried = std::min(window_.audio.size(), kCarriedOverSamples);
  lead_in_.assign(window_.audio.end() - static_cast<std::ptrdiff_t>(carried), window_.audio.end());
  ended_.push_back(std::move(window_));
  window_ = Window{};
}

bool UtteranceSegmenter::decide(Window& window, bool at_end) {
  if (!window.final_jobs.empty()) return true;
  Candidate& whole = *window.last;
  // How long the whole decode may still run, reckoned from the audio alone
  // (from the end of the window: a decode launched later only wastes less).
  const double left = seconds_of(whole.samples) * kDecodeSecondsPerSecond - seconds_of(position_ - whole.ended);
  if (!window.before_last || left <= kEndAllowanceSeconds) {
    window.final_jobs = {launched(window, whole)};
    forget(window.before_last);
    window.before_last.reset();
    return true;
  }
  if (!at_end) return false;
  // Too long to wait for: the decode up to the last pause, then the rest,
  // with the quiet end of the first part as its lead-in.
  Candidate& first = *window.before_last;
  const std::size_t from = first.samples - std::min(first.samples, kCarriedOverSamples);
  std::vector<std::int16_t> rest(window.audio.begin() + static_cast<std::ptrdiff_t>(from),
                                 window.audio.begin() + static_cast<std::ptrdiff_t>(whole.samples));
  window.final_jobs = {launched(window, first), decodes_.launch(std::move(rest))};
  forget(window.last);
  window.last.reset();
  return true;
}

void UtteranceSegmenter::forget(const std::optional<Candidate>& candidate) {
  if (candidate && candidate->job) decodes_.forget(*candidate->job);
}

bool UtteranceSegmenter::report_ready(bool wait) {
  bool reported = false;
  while (!ended_.empty()) {
    Window& window = ended_.front();
    if (!decide(window, false)) break;
    const bool ready = std::all_of(window.final_jobs.begin(), window.final_jobs.end(),
                                   [&](WindowDecodes::Job job) { return decodes_.finished(job); });
    if (!wait && !ready) break;
    if (!report_final(window)) return false;
    ended_.pop_front();
    reported = true;
  }
  if (reported) show_provisional();
  return true;
}

bool UtteranceSegmenter::report_final(Window& window) {
  std::string words;
  for (const WindowDecodes::Job job : window.final_jobs) {
    const auto decoded = decodes_.wait(job, [this] { return lend_live(); });
    if (!decoded) return false;
    words = joined(words, *decoded);
  }
  // Shown words are always replaced, even by nothing.
  if (!words.empty() || !shown_.empty()) report(words, true);
  if (!words.empty()) committed_any_ = true;
  shown_.clear();
  return true;
}

UtteranceDecoder* UtteranceSegmenter::lend_live() {
  if (!live_lent_) {
    live_lent_ = true;
    if (!live_.end_utterance()) return nullptr;
  }
  return &live_;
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

void UtteranceSegmenter::show_provisional() {
  std::string words;
  for (const Window& window : ended_) words = joined(words, window.live_words);
  words = joined(words, window_.live_words);
  if (open_) words = joined(words, live_.hypothesis());
  if (words.empty() || words == shown_) return;
  report(words, false);
  shown_ = words;
}

void UtteranceSegmenter::report(const std::string& words, bool is_final) {
  std::string text = (committed_any_ && !words.empty()) ? " " + words : words;
  report_(platform::TranscriptionResult{std::move(text), is_final});
}

}  // namespace vesk_dictation::linux_layer
