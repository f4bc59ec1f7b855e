/*
 * Checks the JSON lexer one token at a time. The lex_all helper calls Lexer::next until it gets an
 * End token or a failure, and keeps each token along with its own copy of the token's text.
 * Table-driven tests then check strings, numbers, punctuation, the literal words and white space,
 * for both acceptance and decoded content. The last test checks that after one failed call to
 * next, later calls also fail and failed() reports it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/digest.h"
#include "json/lexer.h"

namespace vesk_crypto::json {
namespace {

// Lexes the whole input; returns the tokens, or nothing when a token failed.
bool lex_all(std::string_view input, std::vector<Token>& tokens, std::vector<std::string>& texts) {
  Lexer lexer(as_bytes(input));
  for (;;) {
    Token token;
    // On failure the tokens pushed so far stay in the vectors, so callers use fresh vectors or
    // clear them before each input.
    if (!lexer.next(token)) return false;
    // The End token is never stored, so an input holding a single value leaves exactly one token.
    if (token.kind == TokenKind::End) return true;
    tokens.push_back(token);
    texts.emplace_back(token.text);  // the view dies with the next token
  }
}

struct StringCase {
  std::string input;     // a JSON string literal, quotes included
  bool accepted;
  std::string expected;  // decoded text, as lowercase hex
};

TEST(JsonLexer, Strings) {
  const StringCase cases[] = {
      {R"("")", true, ""},
      {R"("abc")", true, "616263"},
      {R"("\"\\\/\b\f\n\r\t")", true, "225c2f080c0a0d09"},
      {R"("\u0041\u00e9\u00E9")", true, "41c3a9c3a9"},
      {R"("\u0000")", true, "00"},
      {R"("\ud83d\ude00")", true, "f09f9880"},  // surrogate pair: U+1F600
      {"\"\xc3\xa9\x7f/\"", true, "c3a97f2f"},  // raw UTF-8, DEL and solidus need no escape
      {"\"\xf4\x8f\xbf\xbf\"", true, "f48fbfbf"},  // U+10FFFF
      {R"("a\u0062c")", true, "616263"},         // text around an escape is kept
      {R"("\ud83d")", false, ""},                 // lone high surrogate
      {R"("\ud83dx")", false, ""},
      {R"("\ud83d\u0041")", false, ""},           // high surrogate then no low one
      {R"("\ude00")", false, ""},                 // lone low surrogate
      {R"("\x")", false, ""},                     // unknown escape
      {R"("\u12")", false, ""},                   // short \u
      {R"("\u12g4")", false, ""},
      {"\"\x1f\"", false, ""},                    // raw control byte
      {"\"\t\"", false, ""},
      {"\"\n\"", false, ""},
      {"\"\xc0\x80\"", false, ""},                // overlong NUL
      {"\"\xe0\x80\x80\"", false, ""},            // overlong
      {"\"\xed\xa0\x80\"", false, ""},            // UTF-8 encoded surrogate
      {"\"\xf4\x90\x80\x80\"", false, ""},        // above U+10FFFF
      {"\"\xe2\x82\"", false, ""},                // truncated sequence
      {"\"\xc3\x28\"", false, ""},                // bad continuation byte
      {"\"\x80\"", false, ""},                    // lone continuation byte
      {"\"\xff\"", false, ""},
      {R"("abc)", false, ""},                     // unterminated
      {R"("abc\)", false, ""},
      {R"("abc\")", false, ""},
  };
  for (const auto& c : cases) {
    std::vector<Token> tokens;
    std::vector<std::string> texts;
    const bool accepted = lex_all(c.input, tokens, texts);
    EXPECT_EQ(accepted, c.accepted) << c.input;
    // The texts are compared only when both sides accept the input; a mismatch in acceptance has
    // already been reported on the line above.
    if (accepted && c.accepted) {
      ASSERT_EQ(tokens.size(), 1u) << c.input;
      EXPECT_EQ(tokens[0].kind, TokenKind::String);
      EXPECT_EQ(to_lower_hex(as_bytes(texts[0])), c.expected) << c.input;
    }
  }
}

struct NumberCase {
  std::string input;
  bool accepted;
  NumberKind kind;
  // Only the value field that matches kind is checked; the other field is left at zero and
  // ignored.
  std::uint64_t unsigned_value;
  std::int64_t negative_value;
};

TEST(JsonLexer, NumbersAndTheirKinds) {
  const NumberCase cases[] = {
      {"0", true, NumberKind::Unsigned, 0, 0},
      {"255", true, NumberKind::Unsigned, 255, 0},
      {"18446744073709551615", true, NumberKind::Unsigned, 18446744073709551615ULL, 0},
      {"18446744073709551616", true, NumberKind::Float, 0, 0},  // too large for 64 bits
      {"99999999999999999999999", true, NumberKind::Float, 0, 0},
      {"-1", true, NumberKind::Negative, 0, -1},
      {"-9223372036854775808", true, NumberKind::Negative, 0, INT64_MIN},
      {"-9223372036854775809", true, NumberKind::Float, 0, 0},
      {"-0", true, NumberKind::Float, 0, 0},
      {"1.0", true, NumberKind::Float, 0, 0},
      {"1e0", true, NumberKind::Float, 0, 0},
      {"1E+2", true, NumberKind::Float, 0, 0},
      {"-2.5e-3", true, NumberKind::Float, 0, 0},
      {"01", false, NumberKind::Float, 0, 0},  // leading zero
      {"-01", false, NumberKind::Float, 0, 0},
      {"+1", false, NumberKind::Float, 0, 0},
      {"-", false, NumberKind::Float, 0, 0},
      {"1.", false, NumberKind::Float, 0, 0},
      {".5", false, NumberKind::Float, 0, 0},
      {"1.e5", false, NumberKind::Float, 0, 0},
      {"1e", false, NumberKind::Float, 0, 0},
      {"1e+", false, NumberKind::Float, 0, 0},
      {"NaN", false, NumberKind::Float, 0, 0},
      {"Infinity", false, NumberKind::Float, 0, 0},
      {"-Infinity", false, NumberKind::Float, 0, 0},
      {"0x10", false, NumberKind::Float, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<Token> tokens;
    std::vector<std::string> texts;
    // Requiring exactly one token means an input such as "01" cannot pass by lexing as a number 0
    // followed by a number 1.
    const bool accepted = lex_all(c.input, tokens, texts) && tokens.size() == 1;
    EXPECT_EQ(accepted, c.accepted) << c.input;
    // Rejected cases have no token to inspect, so the loop stops here for them.
    if (!accepted || !c.accepted) continue;
    EXPECT_EQ(tokens[0].kind, TokenKind::Number);
    EXPECT_EQ(tokens[0].number_kind, c.kind) << c.input;
    // A number token's text is the raw input, unlike a string token's text, which is decoded.
    EXPECT_EQ(texts[0], c.input);
    // For example, "18446744073709551615" fits in 64 bits and expects Unsigned, but one more,
    // "18446744073709551616", expects Float, so its unsigned_value is never read.
    if (c.kind == NumberKind::Unsigned) {
      EXPECT_EQ(tokens[0].unsigned_value, c.unsigned_value) << c.input;
    }
    if (c.kind == NumberKind::Negative) {
      EXPECT_EQ(tokens[0].negative_value, c.negative_value) << c.input;
    }
  }
}

TEST(JsonLexer, PunctuationLiteralsAndWhiteSpace) {
  std::vector<Token> tokens;
  std::vector<std::string> texts;
  // White space comes before, between and after the tokens, so all four white-space bytes are
  // tried in each position.
  ASSERT_TRUE(lex_all(" \t\r\n{ } [ ] : , true false null \t\r\n", tokens, texts));
  const TokenKind expected[] = {TokenKind::BeginObject, TokenKind::EndObject, TokenKind::BeginArray,
                                TokenKind::EndArray,    TokenKind::Colon,     TokenKind::Comma,
                                TokenKind::True,        TokenKind::False,     TokenKind::Null};
  ASSERT_EQ(tokens.size(), std::size(expected));
  for (std::size_t i = 0; i < tokens.size(); ++i) EXPECT_EQ(tokens[i].kind, expected[i]) << i;

  // Only space, tab, line feed and carriage return are white space; other
  // bytes and misspelt literals fail.
  const std::string refused[] = {"\f", "\v", std::string(1, '\0'), "\xc2\xa0", "tru", "nul", "True", "nulL",
                                 "'a'", "/* */", "// x"};
  for (const auto& input : refused) {
    tokens.clear();
    texts.clear();
    // The input is shown in hex because some of the refused inputs are control bytes or NUL.
    EXPECT_FALSE(lex_all(input, tokens, texts)) << to_lower_hex(as_bytes(input));
  }
}

TEST(JsonLexer, FailureIsSticky) {
  // "@" cannot start any token, while "1" would lex on its own. The second failing call therefore
  // shows the lexer does not skip ahead after an error.
  Lexer lexer(as_bytes("@ 1"));
  Token token;
  EXPECT_FALSE(lexer.next(token));
  EXPECT_FALSE(lexer.next(token));
  EXPECT_TRUE(lexer.failed());
}

}  // namespace
}  // namespace vesk_crypto::json
