// Word error rate: the word-level edit distance (substitutions, insertions,
// deletions) between a reference and a hypothesis, divided by the number of
// reference words. Words are compared in lower case with everything but
// letters, digits and apostrophes removed, so punctuation and capitals do not
// count as errors.
#pragma once

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace vesk_dictation::bench {

inline std::vector<std::string> normalized_words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    std::string kept;
    for (const char c : word) {
      const auto byte = static_cast<unsigned char>(c);
      if (std::isalnum(byte) || c == '\'') kept.push_back(static_cast<char>(std::tolower(byte)));
    }
    if (!kept.empty()) words.push_back(kept);
  }
  return words;
}

// Edits needed to turn `reference` into `hypothesis`.
inline std::size_t word_edit_distance(const std::vector<std::string>& reference,
                                      const std::vector<std::string>& hypothesis) {
  std::vector<std::size_t> previous(hypothesis.size() + 1), current(hypothesis.size() + 1);
  for (std::size_t j = 0; j <= hypothesis.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= reference.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= hypothesis.size(); ++j) {
      const std::size_t substitution = previous[j - 1] + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1);
      current[j] = std::min({substitution, previous[j] + 1, current[j - 1] + 1});
    }
    std::swap(previous, current);
  }
  return previous[hypothesis.size()];
}

// 0 for a perfect hypothesis; can exceed 1 when many words are inserted. An
// empty reference gives 0 for an empty hypothesis and 1 otherwise.
inline double word_error_rate(const std::string& reference, const std::string& hypothesis) {
  const auto ref = normalized_words(reference);
  const auto hyp = normalized_words(hypothesis);
  if (ref.empty()) return hyp.empty() ? 0.0 : 1.0;
  return static_cast<double>(word_edit_distance(ref, hyp)) / static_cast<double>(ref.size());
}

}  // namespace vesk_dictation::bench
