// private to src/json
// Lexer: a bounded, non-recursive JSON tokenizer (RFC 8259) over a byte view.
//
// It is the one place where untrusted JSON bytes are read; the record reader
// and the host's JSON values both consume its tokens. The grammar is strict:
// white space is space, tab, line feed and carriage return only; strings must
// be valid UTF-8 with every byte below 0x20 escaped and \u escapes forming
// valid code points (surrogates in pairs); numbers follow the JSON grammar
// exactly (no '+', no leading zeros, no NaN or Infinity); no comments.
//
// next() fails on the first malformed token and stays failed. Nothing is read
// beyond the token asked for, and nothing is allocated beyond one scratch
// buffer that holds the decoded text of an escaped string (never longer than
// the string in the input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "base/secret.h"

namespace vesk_crypto::json {

enum class TokenKind : std::uint8_t {
  End,           // no more input after white space
  BeginObject,   // {
  EndObject,     // }
  BeginArray,    // [
  EndArray,      // ]
  Colon,         // :
  Comma,         // ,
  String,
  Number,
  True,
  False,
  Null,
};

// How a number literal was written.
enum class NumberKind : std::uint8_t {
  // An integer literal without sign, fraction or exponent that fits 64 bits.
  Unsigned,
  // An integer literal with a minus sign, no fraction or exponent, that fits
  // a signed 64-bit integer and is not "-0".
  Negative,
  // Everything else: a fraction, an exponent, "-0", or an integer too large
  // for the two kinds above. Only the literal text is kept.
  Float,
};

struct Token {
  TokenKind kind = TokenKind::End;
  // String: the decoded text (escapes resolved, valid UTF-8).
  // Number: the literal as written.
  // The view stays valid until the next call of Lexer::next.
  std::string_view text;
  NumberKind number_kind = NumberKind::Float;
  std::uint64_t unsigned_value = 0;  // NumberKind::Unsigned
  std::int64_t negative_value = 0;   // NumberKind::Negative
};

class Lexer {
 public:
  explicit Lexer(ByteView input) : input_(input) {}

  // Skips white space and reads one token into `token`. At the end of the
  // input the token is TokenKind::End. Returns false for malformed input; the
  // failure is sticky.
  bool next(Token& token);

  // The elements of an array of byte values, read straight from the text
  // when the array's '[' was the last token: unsigned integer literals of at
  // most 255 separated by commas, white space allowed between tokens, up to
  // and including the closing ']'. Anything else fails (and stays failed),
  // exactly where reading the array token by token and requiring each
  // element to be such a number would fail.
  bool read_byte_values(Bytes& out);
  bool read_byte_values(SecretBytes& out);

  bool failed() const { return failed_; }
  // Offset of the first byte not yet read.
  std::size_t position() const { return position_; }

 private:
  bool fail();
  bool read_string(Token& token);
  bool read_number(Token& token);
  bool read_literal(std::string_view literal, TokenKind kind, Token& token);
  // Reads a \uXXXX escape's four digits (position at the first digit).
  bool read_hex4(std::uint32_t& out);
  // Checks one UTF-8 sequence starting at position_ (a byte >= 0x80,
  // text/utf8.h) and advances past it.
  bool skip_utf8_sequence();
  template <class Buffer>
  bool read_byte_values_into(Buffer& out);

  ByteView input_;
  std::size_t position_ = 0;
  bool failed_ = false;
  // Decoded text of the last escaped string. Strings may carry key material
  // (base64 keys), so the buffer is wiped when it is released or regrown.
  SecretBytes scratch_;
};

}  // namespace vesk_crypto::json
