// The record store under every DeviceDatabase operation, for the operations
// and the tests: the open state (open_state.h: the SQLite connection, the
// Device rebuilt from the file and a copy of the storage key) and the record
// primitives that the operations build on (load_device.h, record_io.h,
// record_aad.h, record_ids.h, commit_state.h). Used only inside the
// operations, with the database's mutex held. This header declares nothing
// of its own.
//
// Table `records`(namespace, id, value): every value is
//   seal(storage key, record associated data, plaintext)
// with the associated data "vesk/device-database/v1/" followed by the compact
// JSON array [identity bytes as numbers, namespace, id]. Every write seals
// afresh. Namespaces, ids and values are bound as parameters, never spliced
// into SQL text.
#pragma once

#include "durable/commit_state.h"
#include "durable/load_device.h"
#include "durable/open_state.h"
#include "durable/record_aad.h"
#include "durable/record_ids.h"
#include "durable/record_io.h"
