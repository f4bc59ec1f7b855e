// private to src/durable
// RecordAad: the record associated data of one device,
//   "vesk/device-database/v1/" [ [identity bytes as numbers], "namespace", "id" ]
// with its fixed start (the label and the identity's numbers) written once,
// so that each record's associated data only appends its namespace and id.
// The loader and the commit build one per pass over the rows.
#pragma once

#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace vesk_crypto::durable {

class RecordAad {
 public:
  explicit RecordAad(ByteView identity);

  // The associated data of the record (namespace, id).
  Bytes of(std::string_view name_space, std::string_view id) const;

 private:
  Bytes start_;
};

// The record associated data of (identity, namespace, id).
Bytes record_associated_data(ByteView identity, std::string_view name_space, std::string_view id);

}  // namespace vesk_crypto::durable
