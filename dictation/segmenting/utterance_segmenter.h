// UtteranceSegmenter: turns 16 kHz speech into provisional and final results
// as voice activity opens and closes utterances, and decodes the utterances
// of a sentence together, so that a pause inside a sentence costs nothing
// against decoding the speech whole.
//
// The live decoder takes every buffer as it comes: its voice activity opens
// and closes utterances, and its words are the provisional result. Closed
// utterances are not final yet: their audio, with the pauses between them,
// stays in a window. Windows abut: the first begins at the first sample
// taken, each later one where the one before it ended, so that no sample
// that may hold speech is left out of a final decode. The quiet before a
// window's first utterance is its lead-in, of which at most the last
// kLongestLeadInSamples are kept: voice activity may turn on well after the
// first sound (its running normalisation settles only after a second or two
// of quiet), and the recogniser needs quiet in front of the speech to settle
// its own estimates.
//
// Every window begins on the recogniser's frame grid (kFrameSamples,
// counted from the first sample taken), whatever the lengths of the buffers
// and pauses: its closes are rounded back to the grid, and its lead-in holds
// at most the longest lead-in that begins on it, so that a window's frames
// are exactly those of the whole input decoded in one. Frames shifted by a fraction of their step
// change the recogniser's words on near-silent quiet as much as any other
// change to the samples would, while quiet dropped in whole frames seldom
// changes them.
//
// A window ends when an utterance closes and it holds at least
// kWindowSamples from its first utterance with words (from its first
// utterance while it has no words), at its last close once the pause after
// it grows longer than the longest lead-in, or with the input; one whose
// last utterance closed before the end of the input ends at that close: the
// quiet after it is not decoded. Its final result is a whole decode of its audio
// from its first sample, run in the background (WindowDecodes). A decode of
// the window up to each close is launched at that close, so that when the
// window ends there, or the input ends in the pause that follows, its words
// are under way, and when the input ends later, the part before the last
// pause is decoded already. So the utterances of a sentence are decoded with
// the words around them, a short dictation whole, and a long one in windows
// of a few seconds cut at pauses.
//
// The words reported for a window, and every decision behind them, depend on
// the audio and on where the input ends, never on how fast a decode runs:
// results wait for their decodes and are reported in window order.
//
// Decisions follow a fixed reckoning of the decodes instead
// (DecodeReckoning: each takes kDecodeSecondsPerSecond per second of its
// audio, much less for the quiet of a window's lead-in, on the background
// decoder and from the end of the input also on the live one). At the
// end of the input a window is decoded whole when its whole decode is
// reckoned to end at most kEndAllowanceSeconds after the end of the input,
// or no later than cutting it would. Otherwise it is cut at its last pause
// into two windows: the part up to that pause, whose decode is under way,
// and the rest, which begins where that part ends. The same reckoning tells
// when a window ended earlier can no longer be cut, and so when its words
// may be reported.
//
// An utterance in which the live decoder found no words is not ended in the
// live decoder: ending it would move the live decoder's running normalisation
// towards background noise and spoil the speech that follows. It stays in
// its window all the same: it may be the soft start of the words that
// follow, which the whole decode then hears together.
//
// Results after the first committed words start with a space, so that
// appending them reads as text. The provisional result is the live words of
// every window not yet final; a final result replaces it, even an empty one,
// and the live words of the windows after it are shown again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/speech_analysis.h"
#include "segmenting/decode_reckoning.h"
#include "segmenting/utterance_decoder.h"
#include "segmenting/window_decodes.h"

namespace vesk_dictation::segmenting {

// The segmenter takes 16 kHz audio.
inline constexpr double kSegmenterRate = 16000;
// The longest lead-in: the last 2 s of the quiet before a window's first
// utterance, enough for the recogniser to settle and more than voice
// activity lags behind the first sound. Longer quiet in front of the speech
// only costs the whole decode words.
inline constexpr std::size_t kLongestLeadInSamples = 32000;
// The recogniser's frame step: 10 ms at 16 kHz.
inline constexpr std::size_t kFrameSamples = 160;
static_assert(kLongestLeadInSamples % kFrameSamples == 0);
// A window ends once it holds this much audio from its first utterance with
// words when an utterance closes: 4 s at 16 kHz, longer than the first part
// of most sentences with the half second that closes them.
inline constexpr std::size_t kWindowSamples = 64000;
inline constexpr double kEndAllowanceSeconds = 0.5;

class UtteranceSegmenter {
 public:
  using Report = std::function<void(platform::TranscriptionResult result)>;

  UtteranceSegmenter(UtteranceDecoder& live, WindowDecodes& decodes, Report report);

  // Each returns false when a decoder failed; the segmenter is then unusable.
  bool begin();
  bool take(std::span<const std::int16_t> samples);
  // Reports the final words of every window, waiting for their decodes.
  bool end();

 private:
  // Where the window may end: at a close, with its whole decode once launched.
  struct Candidate {
    std::size_t samples = 0;   // the window's audio up to the close
    std::optional<WindowDecodes::Job> job;
  };
  struct Window {
    std::vector<std::int16_t> audio;
    std::size_t lead_in = 0;                // the quiet before voice activity turned on
    std::optional<std::size_t> words_from;  // where its first utterance with words began
    std::string live_words;                 // the live decoder's words of its closed utterances
    std::optional<Candidate> last;         // its last close
    std::optional<Candidate> before_last;  // the close before
    std::vector<WindowDecodes::Job> final_jobs;  // once decided, the decodes whose words are final
  };

  bool close_utterance();
  // A close of `window` after its first `at` samples.
  void add_candidate(Window& window, std::size_t at);
  WindowDecodes::Job launched(const Window& window, Candidate& candidate);
  // A decode's reckoned time, in input samples.
  static std::uint64_t takes(const Window& window, const Candidate& candidate);
  WindowDecodes::Job launch(std::vector<std::int16_t> samples, std::uint64_t takes);
  // Ends the open window after its first `at` samples.
  void end_window(std::size_t at);
  // Fixes the final decodes of an ended window when nothing can change
  // them any more (or `at_end`); true once fixed.
  bool decide(Window& window, bool at_end);
  void forget(const std::optional<Candidate>& candidate);
  bool report_ready(bool wait);
  bool report_final(Window& window);
  UtteranceDecoder* lend_live();
  void keep_lead_in(std::span<const std::int16_t> samples);
  void show_provisional();
  void report(const std::string& words, bool is_final);

  UtteranceDecoder& live_;
  WindowDecodes& decodes_;
  Report report_;
  bool open_ = false;                // voice activity opened an utterance
  std::size_t utterance_from_ = 0;   // where in the open window the open utterance began
  bool live_lent_ = false;           // the input has ended and the live decoder decodes whole windows
  DecodeReckoning reckoning_;        // where the input is, and when decodes end
  Window window_;                    // open once voice activity turned on: the audio since the last window ended
  std::deque<Window> ended_;         // windows whose final words are not reported yet, oldest first
  // While no window is open: the audio since the last one ended, at most the longest lead-in.
  std::vector<std::int16_t> lead_in_;
  bool committed_any_ = false;
  std::string shown_;  // the provisional words shown after the committed ones
};

}  // namespace vesk_dictation::segmenting
