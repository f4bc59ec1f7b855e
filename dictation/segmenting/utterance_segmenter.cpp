// UtteranceSegmenter: voice activity, provisional results from the live
// decoder, final results from whole decodes of windows of utterances.
#include "segmenting/utterance_segmenter.h"

#include <algorithm>
#include <utility>

namespace vesk_dictation::segmenting {
namespace {

std::string joined(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + " " + second;
}

// `samples` rounded back to the frame grid (windows begin on it).
std::size_t on_grid(std::size_t samples) { return samples - samples % kFrameSamples; }

constexpr auto kEndAllowanceSamples = static_cast<std::uint64_t>(kEndAllowanceSeconds * kSegmenterRate);

}  // namespace

UtteranceSegmenter::UtteranceSegmenter(UtteranceDecoder& live, WindowDecodes& decodes, Report report)
    : live_(live), decodes_(decodes), report_(std::move(report)) {}

bool UtteranceSegmenter::begin() { return live_.start_utterance(); }

bool UtteranceSegmenter::take(std::span<const std::int16_t> samples) {
  if (!live_.process(samples)) return false;
  reckoning_.advance(reckoning_.position() + samples.size());
  const bool speech = live_.in_speech();
  if (!window_.audio.empty()) {
    window_.audio.insert(window_.audio.end(), samples.begin(), samples.end());
  } else if (speech) {
    // Voice activity turned on within this buffer, often a little after the
    // first sound: the window starts with the quiet kept since the last one
    // ended.
    window_.lead_in = lead_in_.size();
    window_.audio = std::move(lead_in_);
    lead_in_.clear();
    window_.audio.insert(window_.audio.end(), samples.begin(), samples.end());
  } else {
    keep_lead_in(samples);
  }

  if (speech) {
    if (!open_) utterance_from_ = window_.audio.size() - samples.size();
    open_ = true;
    show_provisional();
  } else if (open_) {
    if (!close_utterance()) return false;
  } else if (window_.last && window_.audio.size() - window_.last->samples > kLongestLeadInSamples) {
    // A long pause ends the window at its last close: the next one takes no
    // more of the pause than the longest lead-in.
    end_window(window_.last->samples);
  }
  return report_ready(false);
}

bool UtteranceSegmenter::end() {
  // The live decoder's words are not needed any more: its utterance is left
  // open, and ended only if the decoder is lent for a whole decode.
  if (!window_.audio.empty()) {
    // Speech up to the end: the window ends with the input. Otherwise it
    // ends at its last close, and the quiet after it is not decoded.
    if (open_ || !window_.last) add_candidate(window_, window_.audio.size());
    ended_.push_back(std::move(window_));
    window_ = Window{};
  }
  open_ = false;
  // From here on the live decoder takes whole decodes too.
  reckoning_.end_input();
  for (Window& window : ended_) decide(window, true);
  return report_ready(true);
}

bool UtteranceSegmenter::close_utterance() {
  open_ = false;
  const bool has_words = !live_.hypothesis().empty();
  if (has_words && window_.live_words.empty()) window_.words_from = utterance_from_;
  add_candidate(window_, on_grid(window_.audio.size()));
  // Decoded from now on: the window may end here, or the input in the pause.
  // Launched before the live decoder ends the utterance: the whole decode
  // never waits for the live decoder's end of an utterance, whatever that
  // decoder runs there.
  launched(window_, *window_.last);
  if (has_words) {
    // Only an utterance with words is ended in the live decoder.
    if (!live_.end_utterance()) return false;
    window_.live_words = joined(window_.live_words, live_.hypothesis());
    if (!live_.start_utterance()) return false;
  }
  // Noise before the first words does not fill a window; a window of
  // nothing but noise fills all the same, so that noise alone never holds
  // audio for long.
  if (window_.audio.size() - window_.words_from.value_or(window_.lead_in) >= kWindowSamples) {
    end_window(window_.last->samples);
  }
  return true;
}

void UtteranceSegmenter::add_candidate(Window& window, std::size_t at) {
  forget(window.before_last);
  window.before_last = window.last;
  window.last = Candidate{at, std::nullopt};
}

WindowDecodes::Job UtteranceSegmenter::launched(const Window& window, Candidate& candidate) {
  if (!candidate.job) {
    const auto end = window.audio.begin() + static_cast<std::ptrdiff_t>(candidate.samples);
    candidate.job = launch(std::vector<std::int16_t>(window.audio.begin(), end), takes(window, candidate));
  }
  return *candidate.job;
}

std::uint64_t UtteranceSegmenter::takes(const Window& window, const Candidate& candidate) {
  return DecodeReckoning::takes(candidate.samples, window.lead_in);
}

WindowDecodes::Job UtteranceSegmenter::launch(std::vector<std::int16_t> samples, std::uint64_t takes) {
  const WindowDecodes::Job job = decodes_.launch(std::move(samples));
  reckoning_.launch(job, takes);
  return job;
}

void UtteranceSegmenter::end_window(std::size_t at) {
  // What follows the end begins the next window's lead-in.
  lead_in_.clear();
  keep_lead_in(std::span<const std::int16_t>(window_.audio).subspan(at));
  window_.audio.resize(at);
  ended_.push_back(std::move(window_));
  window_ = Window{};
}

bool UtteranceSegmenter::decide(Window& window, bool at_end) {
  if (!window.final_jobs.empty()) return true;
  Candidate& whole = *window.last;
  const std::uint64_t whole_ends =
      whole.job ? reckoning_.end_of(*whole.job) : reckoning_.end_if_launched(takes(window, whole));
  const auto decode_whole = [&] {
    window.final_jobs = {launched(window, whole)};
    forget(window.before_last);
    window.before_last.reset();
    return true;
  };
  const std::uint64_t now = reckoning_.position();
  if (!window.before_last || whole_ends <= now + kEndAllowanceSamples) return decode_whole();
  // Cut, its words would be those of the decode up to the last pause, then
  // those of the rest, which begins where that part ends, with what is left
  // of the pause as its lead-in.
  Candidate& first = *window.before_last;
  const std::size_t from = first.samples;
  const std::uint64_t rest_takes = DecodeReckoning::takes(whole.samples - from, 0);
  if (!at_end) {
    // Whenever the input ends, the rest could not be decoded sooner than
    // from now: once the whole decode ends before that, it stays the choice.
    return whole_ends <= now + rest_takes && decode_whole();
  }
  const std::uint64_t first_ends =
      first.job ? reckoning_.end_of(*first.job) : reckoning_.end_if_launched(takes(window, first));
  if (whole_ends <= std::max(first_ends, reckoning_.end_if_launched(rest_takes))) return decode_whole();
  std::vector<std::int16_t> rest(window.audio.begin() + static_cast<std::ptrdiff_t>(from),
                                 window.audio.begin() + static_cast<std::ptrdiff_t>(whole.samples));
  const WindowDecodes::Job up_to_pause = launched(window, first);
  window.final_jobs = {up_to_pause, launch(std::move(rest), rest_takes)};
  forget(window.last);
  window.last.reset();
  return true;
}

void UtteranceSegmenter::forget(const std::optional<Candidate>& candidate) {
  if (!candidate || !candidate->job) return;
  const WindowDecodes::Job job = *candidate->job;
  decodes_.forget(job);
  reckoning_.forget(job);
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
    reckoning_.settled(job);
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
  // The lead-in ends where the input is now and begins on the frame grid:
  // it holds at most the longest lead-in that does, however it grew (buffer
  // by buffer, or from one span longer than that).
  const std::size_t past_grid = reckoning_.position() % kFrameSamples;
  const std::size_t longest = kLongestLeadInSamples - (kFrameSamples - past_grid) % kFrameSamples;
  const std::size_t taken = std::min(samples.size(), longest);
  lead_in_.insert(lead_in_.end(), samples.end() - static_cast<std::ptrdiff_t>(taken), samples.end());
  if (lead_in_.size() > longest) {
    lead_in_.erase(lead_in_.begin(), lead_in_.end() - static_cast<std::ptrdiff_t>(longest));
  }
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

}  // namespace vesk_dictation::segmenting
