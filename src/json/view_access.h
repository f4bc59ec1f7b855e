// Internals shared by the files of the JSON value: what a view looks at, the
// kind a tape tag stands for, and the scan for bytes that JSON escapes. Not
// for use outside src/json/.
#pragma once

#include <cstddef>

#include "json/document.h"
#include "json/value.h"

namespace vesk_crypto::json::detail {

JsonKind kind_of(Tag tag);

struct ViewAccess {
  // The parsed text a view looks into, or nullptr for an owned value.
  static const Document* document(JsonView view) { return view.document_; }
  static std::size_t index(JsonView view) { return view.index_; }
  // Whether the view is of an owned string marked as needing no escape.
  static bool escape_free(JsonView view) {
    if (view.owned_ == nullptr) return false;
    const auto* text = std::get_if<WipedString>(&view.owned_->data_);
    return text != nullptr && text->escape_free();
  }
};

}  // namespace vesk_crypto::json::detail
