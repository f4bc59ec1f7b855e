#include "json/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <system_error>

#include "json/document.h"
#include "json/lexer.h"
#include "json/string_escape.h"
#include "json/value_walk.h"

namespace vesk_crypto::json {

namespace detail {

// What has been built from a parsed value so far: its whole string or array,
// or the members of an object that find() handed out (all of them once
// `members_complete`). Map nodes never move, so pointers to members stay
// valid while more are added.
struct ParsedCache {
  std::unique_ptr<JsonValue> whole;
  JsonValue::Object members;
  bool members_complete = false;
};

ParsedRef::ParsedRef(std::shared_ptr<const Document> document, std::size_t index)
    : document_(std::move(document)), index_(index) {}
ParsedRef::ParsedRef(const ParsedRef& other) : document_(other.document_), index_(other.index_) {}
ParsedRef::ParsedRef(ParsedRef&& other) noexcept = default;
ParsedRef& ParsedRef::operator=(const ParsedRef& other) {
  if (this != &other) {
    document_ = other.document_;
    index_ = other.index_;
    cache_.reset();
  }
  return *this;
}
ParsedRef& ParsedRef::operator=(ParsedRef&& other) noexcept = default;
ParsedRef::~ParsedRef() = default;

ParsedCache& ParsedRef::cache() const {
  if (!cache_) cache_ = std::make_unique<ParsedCache>();
  return *cache_;
}

// Builds the standard containers of parsed values. Every function is called
// with the lock of cache_lock() held.
struct ParsedAccess {
  static JsonValue child(const ParsedRef& parent, std::size_t index) {
    return JsonValue(ParsedRef(parent.shared_document(), index));
  }

  static std::size_t index_of(const JsonValue& value) { return std::get<ParsedRef>(value.data_).index(); }

  // Calls visit(name_index, value_index) for each member of a parsed object,
  // in text order.
  template <class Visit>
  static void for_each_member(const ParsedRef& object, Visit visit) {
    const Document& document = object.document();
    const std::size_t end = document.end_of(object.index());
    for (std::size_t name = object.index() + 1; name < end;) {
      const std::size_t value = document.after(name);
      visit(name, value);
      name = document.after(value);
    }
  }

  static JsonValue::Array elements(const ParsedRef& array) {
    const Document& document = array.document();
    JsonValue::Array items;
    items.reserve(JsonValue(array).element_count());
    const std::size_t end = document.end_of(array.index());
    for (std::size_t item = array.index() + 1; item < end; item = document.after(item)) {
      items.push_back(child(array, item));
    }
    return items;
  }

  // The member `name` of a parsed object, taken into its cache.
  static const JsonValue* find(const ParsedRef& object, std::string_view name) {
    ParsedCache& cache = object.cache();
    const auto known = cache.members.find(name);
    if (known != cache.members.end()) return &known->second;
    if (cache.members_complete) return nullptr;
    // The later of two equal names wins: keep the last match.
    std::size_t found = 0;
    for_each_member(object, [&](std::size_t member_name, std::size_t value) {
      if (object.document().text(member_name) == name) found = value;
    });
    if (found == 0) return nullptr;  // index 0 is the whole text, never a member
    return &cache.members.emplace(std::string(name), child(object, found)).first->second;
  }

  // Adds every member of a parsed object to its cache. Members handed out
  // before keep their place (they already hold the last value of their name).
  static JsonValue::Object& all_members(const ParsedRef& object) {
    ParsedCache& cache = object.cache();
    if (cache.members_complete) return cache.members;
    for_each_member(object, [&](std::size_t member_name, std::size_t value) {
      auto [place, inserted] = cache.members.try_emplace(std::string(object.document().text(member_name)),
                                                         child(object, value));
      if (!inserted && index_of(place->second) < value) place->second = child(object, value);
    });
    cache.members_complete = true;
    return cache.members;
  }
};

}  // namespace detail

namespace {

using detail::Document;
using detail::ParsedAccess;
using detail::ParsedRef;
using detail::Tag;

// Guards every ParsedCache: building containers from a parsed value is the
// rare path, so one lock for all of them is enough.
std::mutex& cache_lock() {
  static std::mutex lock;
  return lock;
}

JsonValue::Kind kind_of(Tag tag) {
  switch (tag) {
    case Tag::Null:
      return JsonValue::Kind::Null;
    case Tag::False:
    case Tag::True:
      return JsonValue::Kind::Boolean;
    case Tag::Unsigned:
    case Tag::WideUnsigned:
      return JsonValue::Kind::Unsigned;
    case Tag::Negative:
    case Tag::WideNegative:
      return JsonValue::Kind::Negative;
    case Tag::Float:
    case Tag::WideFloat:
      return JsonValue::Kind::Float;
    case Tag::String:
      return JsonValue::Kind::String;
    case Tag::Array:
      return JsonValue::Kind::Array;
    case Tag::Object:
      return JsonValue::Kind::Object;
  }
  return JsonValue::Kind::Null;
}

}  // namespace

JsonValue JsonValue::unsigned_number(std::uint64_t value) {
  JsonValue result;
  result.data_ = value;
  return result;
}

JsonValue JsonValue::signed_number(std::int64_t value) {
  if (value >= 0) return unsigned_number(static_cast<std::uint64_t>(value));
  JsonValue result;
  result.data_ = value;
  return result;
}

JsonValue JsonValue::float_number(double value) {
  JsonValue result;
  result.data_ = value;
  return result;
}

JsonValue::Kind JsonValue::parsed_kind() const {
  const ParsedRef& parsed = std::get<ParsedRef>(data_);
  return kind_of(parsed.document().tag(parsed.index()));
}

const ParsedRef& JsonValue::parsed_of(Kind kind) const {
  if (parsed_kind() != kind) throw std::bad_variant_access();
  return std::get<ParsedRef>(data_);
}

bool JsonValue::as_bool() const {
  if (data_.index() != kParsedIndex) return std::get<bool>(data_);
  const ParsedRef& parsed = parsed_of(Kind::Boolean);
  return parsed.document().boolean(parsed.index());
}

std::uint64_t JsonValue::as_unsigned() const {
  if (data_.index() != kParsedIndex) return std::get<std::uint64_t>(data_);
  const ParsedRef& parsed = parsed_of(Kind::Unsigned);
  return parsed.document().unsigned_value(parsed.index());
}

std::int64_t JsonValue::as_negative() const {
  if (data_.index() != kParsedIndex) return std::get<std::int64_t>(data_);
  const ParsedRef& parsed = parsed_of(Kind::Negative);
  return parsed.document().negative_value(parsed.index());
}

double JsonValue::as_float() const {
  if (data_.index() != kParsedIndex) return std::get<double>(data_);
  const ParsedRef& parsed = parsed_of(Kind::Float);
  return parsed.document().float_value(parsed.index());
}

const std::string& JsonValue::as_string() const {
  if (data_.index() != kParsedIndex) return std::get<detail::WipedString>(data_).get();
  const ParsedRef& parsed = parsed_of(Kind::String);
  const std::lock_guard<std::mutex> hold(cache_lock());
  detail::ParsedCache& cache = parsed.cache();
  if (!cache.whole) {
    cache.whole = std::make_unique<JsonValue>(std::string(parsed.document().text(parsed.index())));
  }
  return cache.whole->as_string();
}

const JsonValue::Array& JsonValue::as_array() const {
  if (data_.index() != kParsedIndex) return std::get<Array>(data_);
  const ParsedRef& parsed = parsed_of(Kind::Array);
  const std::lock_guard<std::mutex> hold(cache_lock());
  detail::ParsedCache& cache = parsed.cache();
  if (!cache.whole) cache.whole = std::make_unique<JsonValue>(ParsedAccess::elements(parsed));
  return std::get<Array>(cache.whole->data_);
}

JsonValue::Array& JsonValue::as_array() {
  if (data_.index() != kParsedIndex) return std::get<Array>(data_);
  const ParsedRef& parsed = parsed_of(Kind::Array);
  Array items;
  {
    const std::lock_guard<std::mutex> hold(cache_lock());
    detail::ParsedCache& cache = parsed.cache();
    // Elements handed out before are moved with their vector, not rebuilt.
    items = cache.whole ? std::move(std::get<Array>(cache.whole->data_)) : ParsedAccess::elements(parsed);
  }
  data_ = std::move(items);
  return std::get<Array>(data_);
}

const JsonValue::Object& JsonValue::as_object() const {
  if (data_.index() != kParsedIndex) return std::get<detail::Box<Object>>(data_).get();
  const ParsedRef& parsed = parsed_of(Kind::Object);
  const std::lock_guard<std::mutex> hold(cache_lock());
  return ParsedAccess::all_members(parsed);
}

JsonValue::Object& JsonValue::as_object() {
  if (data_.index() != kParsedIndex) return std::get<detail::Box<Object>>(data_).get();
  const ParsedRef& parsed = parsed_of(Kind::Object);
  Object members;
  {
    const std::lock_guard<std::mutex> hold(cache_lock());
    // Moving a map keeps its nodes, so members handed out before stay put.
    members = std::move(ParsedAccess::all_members(parsed));
  }
  data_ = detail::Box<Object>(std::move(members));
  return std::get<detail::Box<Object>>(data_).get();
}

std::size_t JsonValue::element_count() const {
  if (data_.index() != kParsedIndex) return is_array() ? std::get<Array>(data_).size() : 0;
  const ParsedRef& parsed = std::get<ParsedRef>(data_);
  const Document& document = parsed.document();
  if (document.tag(parsed.index()) != Tag::Array) return 0;
  std::size_t count = 0;
  const std::size_t end = document.end_of(parsed.index());
  for (std::size_t item = parsed.index() + 1; item < end; item = document.after(item)) ++count;
  return count;
}

Status JsonValue::for_each_element(const std::function<Status(const JsonValue&)>& visit) const {
  if (!is_array()) return ok_status();
  if (data_.index() != kParsedIndex) {
    for (const JsonValue& element : std::get<Array>(data_)) VESK_TRY(visit(element));
    return ok_status();
  }
  const ParsedRef& parsed = std::get<ParsedRef>(data_);
  const Document& document = parsed.document();
  const std::size_t end = document.end_of(parsed.index());
  for (std::size_t item = parsed.index() + 1; item < end; item = document.after(item)) {
    VESK_TRY(visit(JsonValue(ParsedRef(parsed.shared_document(), item))));
  }
  return ok_status();
}

const JsonValue* JsonValue::find(std::string_view name) const {
  if (!is_object()) return nullptr;
  if (data_.index() == kParsedIndex) {
    const std::lock_guard<std::mutex> hold(cache_lock());
    return ParsedAccess::find(std::get<ParsedRef>(data_), name);
  }
  const Object& members = as_object();
  auto found = members.find(name);
  return found == members.end() ? nullptr : &found->second;
}

void JsonValue::set(std::string name, JsonValue value) { as_object().insert_or_assign(std::move(name), std::move(value)); }

void JsonValue::push_back(JsonValue value) { as_array().push_back(std::move(value)); }

namespace {

// Decimal exponent of the first non-zero digit of a JSON number literal that
// the double conversion found out of range: positive means too large, zero or
// negative means too small. The literal is known to match the JSON grammar.
bool literal_overflows(std::string_view literal) {
  std::size_t i = literal.front() == '-' ? 1 : 0;
  const std::size_t integer_start = i;
  while (i < literal.size() && literal[i] >= '0' && literal[i] <= '9') ++i;
  const std::size_t integer_digits = i - integer_start;
  std::int64_t leading = 0;  // exponent of the first non-zero digit, before the 'e'
  if (!(integer_digits == 1 && literal[integer_start] == '0')) {
    leading = static_cast<std::int64_t>(integer_digits) - 1;
  } else {
    leading = -1;
    if (i < literal.size() && literal[i] == '.') {
      ++i;
      while (i < literal.size() && literal[i] == '0') {
        --leading;
        ++i;
      }
    }
  }
  const std::size_t e = literal.find_first_of("eE");
  std::int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::size_t j = e + 1;
    const bool negative = literal[j] == '-';
    if (literal[j] == '-' || literal[j] == '+') ++j;
    for (; j < literal.size(); ++j) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (literal[j] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return leading + exponent > 0;
}

// The double a Float literal stands for; false when it is beyond the range of
// a double. A literal too small for a double becomes zero of its sign.
bool float_from_literal(std::string_view literal, double& out) {
  const auto result = std::from_chars(literal.data(), literal.data() + literal.size(), out);
  if (result.ec == std::errc() && result.ptr == literal.data() + literal.size()) return std::isfinite(out);
  if (result.ec != std::errc::result_out_of_range) return false;
  if (literal_overflows(literal)) return false;
  out = literal.front() == '-' ? -0.0 : 0.0;
  return true;
}

// Builds the tape of a parsed text as walk_value reports it.
class TapeBuilder {
 public:
  explicit TapeBuilder(Document& document) : document_(document) {}

  bool begin_object() {
    open_.push_back(document_.open(Tag::Object));
    return true;
  }
  bool begin_array() {
    open_.push_back(document_.open(Tag::Array));
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string_view name) {
    document_.push_string(name);
    return true;
  }
  bool scalar(const Token& token) {
    switch (token.kind) {
      case TokenKind::String:
        document_.push_string(token.text);
        return true;
      case TokenKind::True:
        document_.push_bool(true);
        return true;
      case TokenKind::False:
        document_.push_bool(false);
        return true;
      case TokenKind::Null:
        document_.push_null();
        return true;
      case TokenKind::Number:
        switch (token.number_kind) {
          case NumberKind::Unsigned:
            document_.push_unsigned(token.unsigned_value);
            return true;
          case NumberKind::Negative:
            document_.push_negative(token.negative_value);
            return true;
          case NumberKind::Float: {
            double value = 0;
            if (!float_from_literal(token.text, value)) return false;
            document_.push_float(value);
            return true;
          }
        }
        return false;
      default:
        return false;
    }
  }

 private:
  bool close() {
    document_.close(open_.back());
    open_.pop_back();
    return true;
  }

  Document& document_;
  std::vector<std::size_t> open_;  // indices of the open containers
};

void write_float(double value, SecretBytes& out) {
  if (!std::isfinite(value)) {
    // Cannot come from parsing; JSON has no form for it.
    append(out, std::string_view("null"));
    return;
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  append(out, text);
  // Keep it a float when read back: "1" would read as an integer.
  if (text.find_first_of(".eE") == std::string_view::npos) append(out, std::string_view(".0"));
}

template <class Integer>
void write_integer(Integer value, SecretBytes& out) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  append(out, std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

// Writes the value at `index` of a parsed text.
void write_parsed(const Document& document, std::size_t index, SecretBytes& out) {
  switch (document.tag(index)) {
    case Tag::Null:
      append(out, std::string_view("null"));
      return;
    case Tag::False:
      append(out, std::string_view("false"));
      return;
    case Tag::True:
      append(out, std::string_view("true"));
      return;
    case Tag::Unsigned:
    case Tag::WideUnsigned:
      write_integer(document.unsigned_value(index), out);
      return;
    case Tag::Negative:
    case Tag::WideNegative:
      write_integer(document.negative_value(index), out);
      return;
    case Tag::Float:
    case Tag::WideFloat:
      write_float(document.float_value(index), out);
      return;
    case Tag::String:
      append_json_string(out, document.text(index));
      return;
    case Tag::Array: {
      out.push_back('[');
      const std::size_t end = document.end_of(index);
      for (std::size_t item = index + 1; item < end; item = document.after(item)) {
        if (item != index + 1) out.push_back(',');
        write_parsed(document, item, out);
      }
      out.push_back(']');
      return;
    }
    case Tag::Object: {
      out.push_back('{');
      bool first = true;
      for (const std::size_t name : document.member_names_in_order(index)) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, document.text(name));
        out.push_back(':');
        write_parsed(document, document.after(name), out);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

Result<JsonValue> parse_json(ByteView text) {
  // Every value takes at most as many tape words as it takes bytes of text.
  auto document = std::make_shared<Document>(text.size());
  Lexer lexer(text);
  Token token;
  if (!lexer.next(token)) return CryptoError::Invalid;
  TapeBuilder builder(*document);
  if (!walk_value(lexer, token, builder, kMaxJsonDepth)) return CryptoError::Invalid;
  // Only white space may follow the value.
  if (!lexer.next(token) || token.kind != TokenKind::End) return CryptoError::Invalid;
  return JsonValue(ParsedRef(std::move(document), 0));
}

void write_compact_json(const JsonValue& value, SecretBytes& out) {
  if (const auto* parsed = std::get_if<detail::ParsedRef>(&value.data_)) {
    write_parsed(parsed->document(), parsed->index(), out);
    return;
  }
  switch (value.kind()) {
    case JsonValue::Kind::Null:
      append(out, std::string_view("null"));
      return;
    case JsonValue::Kind::Boolean:
      append(out, std::string_view(value.as_bool() ? "true" : "false"));
      return;
    case JsonValue::Kind::Unsigned:
      write_integer(value.as_unsigned(), out);
      return;
    case JsonValue::Kind::Negative:
      write_integer(value.as_negative(), out);
      return;
    case JsonValue::Kind::Float:
      write_float(value.as_float(), out);
      return;
    case JsonValue::Kind::String:
      append_json_string(out, value.as_string());
      return;
    case JsonValue::Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const JsonValue& item : value.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        write_compact_json(item, out);
      }
      out.push_back(']');
      return;
    }
    case JsonValue::Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [name, member] : value.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, name);
        out.push_back(':');
        write_compact_json(member, out);
      }
      out.push_back('}');
      return;
    }
  }
}

SecretBytes compact_json(const JsonValue& value) {
  SecretBytes out;
  write_compact_json(value, out);
  return out;
}

}  // namespace vesk_crypto::json
