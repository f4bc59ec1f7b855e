/*
 * Turns a byte view of JSON into tokens by moving one cursor, position_, forward through the
 * input. next() skips white space and picks a reader from the first byte: read_string, read_number
 * or read_literal. Any failure goes through fail(), which sets a flag that every later call checks
 * first, so once reading fails it stays failed. A string with no escapes is returned as a view
 * into the input. The first escape switches to decoding into scratch_. read_byte_values lets a
 * caller that has just read '[' take a whole array of small integers in one pass.
 */
#include "json/lexer.h"

#include <cstring>
#include <limits>

#include "text/utf8.h"

namespace vesk_crypto::json {

namespace {

bool is_white_space(std::uint8_t byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; }
bool is_digit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

int hex_digit_value(std::uint8_t byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

// Encodes one code point as one to four bytes of UTF-8, for example U+00E9 becomes 0xC3 0xA9.
// read_string passes only values below 0x110000 that are not surrogates, so every call ends in one
// of these four branches.
void append_utf8(SecretBytes& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<std::uint8_t>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<std::uint8_t>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<std::uint8_t>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<std::uint8_t>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<std::uint8_t>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<std::uint8_t>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<std::uint8_t>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<std::uint8_t>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<std::uint8_t>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<std::uint8_t>(0x80 | (code_point & 0x3F)));
  }
}

// Needs begin <= end <= input.size(), and every caller checks this first.
std::string_view view_text(ByteView input, std::size_t begin, std::size_t end) {
  return as_text(input.subspan(begin, end - begin));
}

// The end of the run of plain bytes from `at`: printable ASCII other than
// the quotation mark and the backslash, read eight bytes at a time. Such a
// byte needs no check beyond its own value; the byte at the end of the run
// (if any) is the string loop's to look at.
std::size_t plain_run_end(ByteView input, std::size_t at) {
  // Each lane of these constants is one byte of the eight-byte word.
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  // High bit of a lane set where a byte is zero (possibly in lanes above it
  // too, never without one): exact for "any".
  const auto any_zero = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighBits; };
  // A tail shorter than eight bytes is left to read_string's loop, which checks one byte at a
  // time.
  while (input.size() - at >= 8) {
    std::uint64_t word;
    // memcpy reads the bytes without any alignment rule. Byte order does not matter here, because
    // a match in any lane stops the scan.
    std::memcpy(&word, input.data() + at, sizeof word);
    // Subtracting 0x20 from every lane borrows into the high bit of any byte below 0x20. The mask
    // with ~word drops bytes that already had the high bit set, and the next line catches those on
    // their own.
    const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHighBits;
    const std::uint64_t special = control | (word & kHighBits) | any_zero(word ^ (kOnes * '"')) |
                                  any_zero(word ^ (kOnes * '\\'));
    // Stopping leaves `at` at the start of this word, so the string loop reads all eight bytes
    // again, one by one.
    if (special != 0) break;
    at += 8;
  }
  return at;
}

}  // namespace

// Returns false so that a caller can write `return fail();` and set the sticky flag in the same
// step.
bool Lexer::fail() {
  failed_ = true;
  return false;
}

template <class Buffer>
bool Lexer::read_byte_values_into(Buffer& out) {
  if (failed_) return false;
  const std::uint8_t* const begin = input_.data();
  const std::uint8_t* const end = begin + input_.size();
  // Works on a local pointer and writes position_ back only on success.
  const std::uint8_t* place = begin + position_;
  const auto skip_white_space = [&] {
    while (place != end && is_white_space(*place)) ++place;
  };
  const auto is_digit = [](std::uint8_t byte) { return byte >= '0' && byte <= '9'; };
  skip_white_space();
  // An empty array "[]" closes here, before any element is read. After a ',' the loop requires a
  // digit, so "[1,]" fails.
  bool closed = place != end && *place == ']';
  while (!closed) {
    skip_white_space();
    // One literal: "0" or a digit 1-9 and more digits; no sign, fraction or
    // exponent, so nothing but a digit, white space, ',' or ']' may follow.
    if (place == end || !is_digit(*place)) return fail();
    const std::uint8_t* const start = place;
    unsigned value = 0;
    while (place != end && is_digit(*place)) {
      value = value * 10 + static_cast<unsigned>(*place - '0');
      // Checked after each digit, so the value never grows past 2559. For example "256" reaches 25
      // and then fails at 256.
      if (value > 255) return fail();
      ++place;
    }
    // Applied after the digit loop. This rejects "01" and also a long run of zeros, whose value
    // stays 0 throughout.
    if (*start == '0' && place - start > 1) return fail();
    out.push_back(static_cast<std::uint8_t>(value));
    skip_white_space();
    if (place == end) return fail();
    if (*place == ']') {
      closed = true;
    } else if (*place == ',') {
      ++place;
    } else {
      return fail();
    }
  }
  // `place` points at the ']'.
  position_ = static_cast<std::size_t>(place - begin) + 1;  // past the ']'
  return true;
}

bool Lexer::read_byte_values(Bytes& out) { return read_byte_values_into(out); }

bool Lexer::read_byte_values(SecretBytes& out) { return read_byte_values_into(out); }

bool Lexer::next(Token& token) {
  // Reset first so that no text or number field from the previous token is left over.
  token = Token{};
  if (failed_) return false;
  while (position_ < input_.size() && is_white_space(input_[position_])) ++position_;
  // At the end of the input, each further call returns End again.
  if (position_ == input_.size()) {
    token.kind = TokenKind::End;
    return true;
  }
  switch (input_[position_]) {
    case '{':
      token.kind = TokenKind::BeginObject;
      ++position_;
      return true;
    case '}':
      token.kind = TokenKind::EndObject;
      ++position_;
      return true;
    case '[':
      token.kind = TokenKind::BeginArray;
      ++position_;
      return true;
    case ']':
      token.kind = TokenKind::EndArray;
      ++position_;
      return true;
    case ':':
      token.kind = TokenKind::Colon;
      ++position_;
      return true;
    case ',':
      token.kind = TokenKind::Comma;
      ++position_;
      return true;
    case '"':
      return read_string(token);
    case 't':
      return read_literal("true", TokenKind::True, token);
    case 'f':
      return read_literal("false", TokenKind::False, token);
    case 'n':
      return read_literal("null", TokenKind::Null, token);
    default:
      // Any other byte fails here, including '+' and the first byte of a NaN or Infinity.
      if (input_[position_] == '-' || is_digit(input_[position_])) return read_number(token);
      return fail();
  }
}

bool Lexer::read_literal(std::string_view literal, TokenKind kind, Token& token) {
  // Checks the length before taking the view, so a cut-off literal such as "tru" fails without
  // reading past the end.
  if (input_.size() - position_ < literal.size()) return fail();
  if (view_text(input_, position_, position_ + literal.size()) != literal) return fail();
  position_ += literal.size();
  token.kind = kind;
  return true;
}

// number = [ minus ] int [ frac ] [ exp ]
// int    = zero / ( digit1-9 *DIGIT )
// frac   = decimal-point 1*DIGIT
// exp    = e [ minus / plus ] 1*DIGIT                      (RFC 8259 section 6)
bool Lexer::read_number(Token& token) {
  const std::size_t start = position_;
  const bool negative = input_[position_] == '-';
  // The sign is not copied anywhere. `start` still covers it, so the token text keeps the '-'.
  if (negative) ++position_;
  if (position_ == input_.size()) return fail();
  if (input_[position_] == '0') {
    ++position_;
    // "0" must stand alone, so "01" and "-01" fail.
    if (position_ < input_.size() && is_digit(input_[position_])) return fail();  // leading zero
  } else if (is_digit(input_[position_])) {
    while (position_ < input_.size() && is_digit(input_[position_])) ++position_;
  } else {
    return fail();
  }
  const std::size_t integer_end = position_;
  bool integer_literal = true;
  if (position_ < input_.size() && input_[position_] == '.') {
    ++position_;
    // "1." and "1.e5" fail, because a fraction needs at least one digit.
    if (position_ == input_.size() || !is_digit(input_[position_])) return fail();
    while (position_ < input_.size() && is_digit(input_[position_])) ++position_;
    integer_literal = false;
  }
  if (position_ < input_.size() && (input_[position_] == 'e' || input_[position_] == 'E')) {
    ++position_;
    if (position_ < input_.size() && (input_[position_] == '+' || input_[position_] == '-')) ++position_;
    // "1e" and "1e+" fail, because an exponent needs at least one digit.
    if (position_ == input_.size() || !is_digit(input_[position_])) return fail();
    while (position_ < input_.size() && is_digit(input_[position_])) ++position_;
    integer_literal = false;
  }

  token.kind = TokenKind::Number;
  token.text = view_text(input_, start, position_);
  // Float is the default. Only an integer literal that fits the checks below is changed to another
  // kind.
  token.number_kind = NumberKind::Float;
  if (!integer_literal) return true;

  // Magnitude of the integer digits, or overflow.
  std::uint64_t magnitude = 0;
  bool overflow = false;
  // Starting past the '-' means only digits are summed. The loop stops at integer_end, which for
  // an integer literal is also the end of the token.
  for (std::size_t i = start + (negative ? 1 : 0); i < integer_end && !overflow; ++i) {
    const std::uint64_t digit = input_[i] - '0';
    // Tests whether magnitude * 10 + digit would exceed the maximum, without computing it. For
    // example 18446744073709551615 fits, while 18446744073709551616 overflows and stays Float.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      overflow = true;
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  if (overflow) return true;  // too large: a floating-point number
  if (!negative) {
    token.number_kind = NumberKind::Unsigned;
    token.unsigned_value = magnitude;
    return true;
  }
  constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;  // |INT64_MIN|
  // A magnitude of exactly 2^63 is allowed, because its negative is INT64_MIN.
  if (magnitude == 0 || magnitude > kMinMagnitude) return true;    // "-0" or too large
  token.number_kind = NumberKind::Negative;
  // Negating 2^63 as a signed value would overflow, so that one case takes the minimum directly.
  token.negative_value = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                    : -static_cast<std::int64_t>(magnitude);
  return true;
}

bool Lexer::read_hex4(std::uint32_t& out) {
  if (input_.size() - position_ < 4) return fail();
  out = 0;
  for (int i = 0; i < 4; ++i) {
    // Digits are shifted in most significant first, so "00e9" gives 0xE9. position_ moves only
    // after all four digits are valid.
    const int value = hex_digit_value(input_[position_ + i]);
    if (value < 0) return fail();
    out = out << 4 | static_cast<std::uint32_t>(value);
  }
  position_ += 4;
  return true;
}

bool Lexer::skip_utf8_sequence() {
  const std::size_t length = vesk_text::utf8_sequence_length(input_.subspan(position_));
  // A length of zero from utf8_sequence_length counts as an invalid sequence.
  if (length == 0) return fail();
  position_ += length;
  return true;
}

bool Lexer::read_string(Token& token) {
  ++position_;  // opening quotation mark
  const std::size_t start = position_;
  // Used only once the string has an escape: the bytes from run_start up to the current position
  // are copied to scratch_ as one block.
  std::size_t run_start = start;  // first byte not yet copied to scratch_
  bool escaped = false;
  for (;;) {
    if (position_ == input_.size()) return fail();  // unterminated
    const std::uint8_t byte = input_[position_];
    if (byte == '"') {
      if (escaped) {
        append(scratch_, input_.subspan(run_start, position_ - run_start));
        // The view points into scratch_, and scratch_ is cleared at the first escape of a later
        // string, so the text lasts only until then.
        token.text = text_of(scratch_);
      } else {
        // No escapes: the text is the input itself, without a copy.
        token.text = view_text(input_, start, position_);
      }
      ++position_;
      token.kind = TokenKind::String;
      return true;
    }
    if (byte == '\\') {
      if (!escaped) {
        // Cleared only at a string's first escape. Later escapes in the same string keep adding to
        // what is already there.
        scratch_.clear();
        escaped = true;
      }
      append(scratch_, input_.subspan(run_start, position_ - run_start));
      // The backslash needs at least one byte after it, the kind of escape.
      if (input_.size() - position_ < 2) return fail();
      const std::uint8_t kind = input_[position_ + 1];
      position_ += 2;
      switch (kind) {
        case '"':
        case '\\':
        case '/':
          scratch_.push_back(kind);
          break;
        case 'b':
          scratch_.push_back(0x08);
          break;
        case 'f':
          scratch_.push_back(0x0C);
          break;
        case 'n':
          scratch_.push_back(0x0A);
          break;
        case 'r':
          scratch_.push_back(0x0D);
          break;
        case 't':
          scratch_.push_back(0x09);
          break;
        case 'u': {
          std::uint32_t code_point = 0;
          // read_hex4 has already called fail(), so returning false is enough.
          if (!read_hex4(code_point)) return false;
          if (code_point >= 0xDC00 && code_point <= 0xDFFF) return fail();  // lone low surrogate
          if (code_point >= 0xD800 && code_point <= 0xDBFF) {
            // A high surrogate must be followed by an escaped low surrogate.
            if (input_.size() - position_ < 2 || input_[position_] != '\\' || input_[position_ + 1] != 'u') {
              return fail();
            }
            position_ += 2;
            std::uint32_t low = 0;
            if (!read_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail();
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(scratch_, code_point);
          break;
        }
        default:
          return fail();
      }
      // The next plain run starts after the escape that was just decoded.
      run_start = position_;
      continue;
    }
    if (byte < 0x20) return fail();  // control characters must be escaped
    if (byte < 0x80) {
      // This byte has already passed every check, so the run scan starts at the byte after it. The
      // scan stops at the next byte that needs the checks above.
      position_ = plain_run_end(input_, position_ + 1);
    } else if (!skip_utf8_sequence()) {
      return false;
    }
  }
}

}  // namespace vesk_crypto::json
