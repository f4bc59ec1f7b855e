// private to src/json
// walk_value: reads one complete JSON value from a Lexer without recursion,
// checking the grammar of arrays and objects and reporting each step to a
// handler. The host's JSON values are built with it, and the record reader
// skips unknown members with it.
//
// The open arrays and objects are kept on an explicit stack; a value nested
// deeper than `max_depth` arrays and objects is refused. The walk stops right
// after the value's last token, so the caller decides what may follow.
//
// Handler interface (each returns false to stop the walk with a failure):
//   bool begin_object();  bool end_object();
//   bool begin_array();   bool end_array();
//   bool key(std::string_view name);          // decoded member name
//   bool scalar(const Token& token);          // string, number, true, false, null
#pragma once

#include <cstddef>
#include <vector>

#include "json/lexer.h"

namespace vesk_crypto::json {

template <class Handler>
bool walk_value(Lexer& lexer, const Token& first, Handler& handler, std::size_t max_depth) {
  enum class Expect { Value, ValueOrEnd, Key, KeyOrEnd, Colon, CommaOrEnd };
  std::vector<bool> open_is_object;  // one entry per open container
  Token token = first;
  Expect expect = Expect::Value;
  for (;;) {
    bool value_done = false;
    switch (expect) {
      case Expect::ValueOrEnd:
        if (token.kind == TokenKind::EndArray) {  // "[]"
          open_is_object.pop_back();
          if (!handler.end_array()) return false;
          value_done = true;
          break;
        }
        [[fallthrough]];
      case Expect::Value:
        switch (token.kind) {
          case TokenKind::BeginObject:
            if (open_is_object.size() >= max_depth) return false;
            open_is_object.push_back(true);
            if (!handler.begin_object()) return false;
            expect = Expect::KeyOrEnd;
            break;
          case TokenKind::BeginArray:
            if (open_is_object.size() >= max_depth) return false;
            open_is_object.push_back(false);
            if (!handler.begin_array()) return false;
            expect = Expect::ValueOrEnd;
            break;
          case TokenKind::String:
          case TokenKind::Number:
          case TokenKind::True:
          case TokenKind::False:
          case TokenKind::Null:
            if (!handler.scalar(token)) return false;
            value_done = true;
            break;
          default:
            return false;
        }
        break;
      case Expect::KeyOrEnd:
        if (token.kind == TokenKind::EndObject) {  // "{}"
          open_is_object.pop_back();
          if (!handler.end_object()) return false;
          value_done = true;
          break;
        }
        [[fallthrough]];
      case Expect::Key:
        if (token.kind != TokenKind::String) return false;
        if (!handler.key(token.text)) return false;
        expect = Expect::Colon;
        break;
      case Expect::Colon:
        if (token.kind != TokenKind::Colon) return false;
        expect = Expect::Value;
        break;
      case Expect::CommaOrEnd: {
        const bool in_object = open_is_object.back();
        if (token.kind == TokenKind::Comma) {
          expect = in_object ? Expect::Key : Expect::Value;
        } else if (token.kind == TokenKind::EndObject && in_object) {
          open_is_object.pop_back();
          if (!handler.end_object()) return false;
          value_done = true;
        } else if (token.kind == TokenKind::EndArray && !in_object) {
          open_is_object.pop_back();
          if (!handler.end_array()) return false;
          value_done = true;
        } else {
          return false;
        }
        break;
      }
    }
    if (value_done) {
      if (open_is_object.empty()) return true;  // the whole value has been read
      expect = Expect::CommaOrEnd;
    }
    if (!lexer.next(token)) return false;
  }
}

}  // namespace vesk_crypto::json
