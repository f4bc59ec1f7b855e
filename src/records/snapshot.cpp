/*
 * Reads a Snapshot through the shared kSnapshotFields table, either from a reader or from one
 * whole text.
 */
#include "records/snapshot.h"

namespace vesk_crypto {

Result<Snapshot> Snapshot::deserialize(json::RecordReader& reader) { return json::read_fields(reader, kSnapshotFields); }

Result<Snapshot> Snapshot::from_json(ByteView text) { return json::read_whole_text(text, &Snapshot::deserialize); }

}  // namespace vesk_crypto
