/*
 * Builds and reads the word tape that document.h lays out. The push_* calls append tagged words in
 * text order, and a value too large for the 56-bit payload gets a second, raw word. open() returns
 * a container's index, and close() later writes the end index into that word. Readers step from
 * sibling to sibling with after(). Growing the tape copies it and wipes the old copy, and the
 * destructor wipes the written words.
 */
#include "json/document.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/secret.h"

namespace vesk_crypto::json::detail {

namespace {

constexpr std::uint64_t kInlineLimit = std::uint64_t{1} << 56;  // payloads are 56 bits

// Rounds up to whole words: 9 bytes need 2 words, 0 bytes need none.
std::size_t words_for(std::size_t bytes) { return bytes / 8 + (bytes % 8 != 0 ? 1 : 0); }

}  // namespace

// At least one word is allocated even for a zero capacity.
Document::Document(std::size_t word_capacity)
    // Left uninitialised on purpose: untouched words cost no resident memory.
    : words_(new std::uint64_t[std::max<std::size_t>(word_capacity, 1)]),
      capacity_(std::max<std::size_t>(word_capacity, 1)) {}

Document::Document(std::size_t word_capacity, SecretBytes source) : Document(word_capacity) {
  source_ = std::move(source);
}

Document::~Document() { secure_wipe(words_.get(), size_ * sizeof(std::uint64_t)); }

void Document::reserve_more(std::size_t words) {
  if (capacity_ - size_ >= words) return;
  // At least doubles: capacity 4, size 4 and 3 more words needed give max(8, 7) = 8.
  const std::size_t capacity = std::max(capacity_ * 2, size_ + words);
  std::unique_ptr<std::uint64_t[]> larger(new std::uint64_t[capacity]);
  std::memcpy(larger.get(), words_.get(), size_ * sizeof(std::uint64_t));
  // Only the first size_ words were ever written, so only they are wiped before the old block is
  // freed.
  secure_wipe(words_.get(), size_ * sizeof(std::uint64_t));
  words_ = std::move(larger);
  capacity_ = capacity;
}

void Document::push_raw(std::uint64_t word) {
  reserve_more(1);
  words_[size_++] = word;
}

void Document::push(Tag tag, std::uint64_t payload) { push_raw(static_cast<std::uint64_t>(tag) | payload << 8); }

void Document::push_null() { push(Tag::Null, 0); }

void Document::push_bool(bool value) { push(value ? Tag::True : Tag::False, 0); }

void Document::push_unsigned(std::uint64_t value) {
  // Below 2^56 the value fits the payload, since push shifts it left by 8 past the tag.
  if (value < kInlineLimit) return push(Tag::Unsigned, value);
  push(Tag::WideUnsigned, 0);
  push_raw(value);
}

void Document::push_negative(std::int64_t value) {
  // Unsigned negation is defined for every input: -2^63 gives magnitude 2^63, which takes the wide
  // form holding the raw two's-complement bits.
  const std::uint64_t magnitude = 0 - static_cast<std::uint64_t>(value);
  if (magnitude < kInlineLimit) return push(Tag::Negative, magnitude);
  push(Tag::WideNegative, 0);
  push_raw(static_cast<std::uint64_t>(value));
}

void Document::push_float(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  // 0.5 (0x3FE0000000000000) has a zero low byte and fits one word. 0.1 (low byte 0x9A) takes two.
  if ((bits & 0xFF) == 0) return push(Tag::Float, bits >> 8);
  push(Tag::WideFloat, 0);
  push_raw(bits);
}

void Document::push_string(std::string_view text) {
  const std::size_t data_words = words_for(text.size());
  // Reserving header and data together means the memcpy target below already exists.
  reserve_more(1 + data_words);
  push(Tag::String, text.size());
  if (data_words == 0) return;
  // Zeroing the last word first leaves its unused tail bytes as zero padding after the copy.
  words_[size_ + data_words - 1] = 0;  // padding of the last word
  std::memcpy(words_.get() + size_, text.data(), text.size());
  size_ += data_words;
}

void Document::push_source_string(std::size_t offset, std::size_t length) {
  push(Tag::SourceString, length);
  push_raw(offset);
}

std::size_t Document::open(Tag container) {
  const std::size_t index = size_;
  push(container, 0);
  return index;
}

void Document::close(std::size_t container) {
  // Keeps the tag and replaces the payload with the current size_, so this must run after the
  // container's last element is pushed.
  words_[container] = static_cast<std::uint64_t>(tag(container)) | static_cast<std::uint64_t>(size_) << 8;
}

std::size_t Document::after(std::size_t index) const {
  switch (tag(index)) {
    case Tag::WideUnsigned:
    case Tag::WideNegative:
    case Tag::WideFloat:
    case Tag::SourceString:
      return index + 2;
    case Tag::String:
      // A 10-byte string spans 1 + 2 words.
      return index + 1 + words_for(static_cast<std::size_t>(payload(index)));
    case Tag::Array:
    case Tag::Object:
      return end_of(index);
    default:
      return index + 1;
  }
}

std::uint64_t Document::unsigned_value(std::size_t index) const {
  return tag(index) == Tag::WideUnsigned ? words_[index + 1] : payload(index);
}

std::int64_t Document::negative_value(std::size_t index) const {
  if (tag(index) == Tag::WideNegative) return static_cast<std::int64_t>(words_[index + 1]);
  return static_cast<std::int64_t>(0 - payload(index));
}

double Document::float_value(std::size_t index) const {
  // An inline float was stored shifted right by 8, so shifting back restores a zero low byte.
  const std::uint64_t bits = tag(index) == Tag::WideFloat ? words_[index + 1] : payload(index) << 8;
  return std::bit_cast<double>(bits);
}

std::string_view Document::text(std::size_t index) const {
  const auto length = static_cast<std::size_t>(payload(index));
  if (tag(index) == Tag::SourceString) {
    return std::string_view(reinterpret_cast<const char*>(source_.data() + words_[index + 1]), length);
  }
  return std::string_view(reinterpret_cast<const char*>(words_.get() + index + 1), length);
}

std::vector<std::size_t> Document::member_names_in_order(std::size_t object) const {
  std::vector<std::size_t> names;
  const std::size_t end = end_of(object);
  // Each member is a name then a value, so two after() calls reach the next name.
  for (std::size_t name = object + 1; name < end; name = after(after(name))) names.push_back(name);
  // A stable sort keeps equal names in text order, so the last of each run is
  // the one kept.
  std::stable_sort(names.begin(), names.end(), [&](std::size_t a, std::size_t b) { return text(a) < text(b); });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // With names a(1), a(5), b after sorting, a(1) is skipped and a(5), b are kept.
    if (i + 1 < names.size() && text(names[i]) == text(names[i + 1])) continue;
    names[kept++] = names[i];
  }
  names.resize(kept);
  return names;
}

}  // namespace vesk_crypto::json::detail
