// The durable records of the device database: the device metadata
// (metadata.h), the two prepared packets (prepared_packets.h), and the outbox
// entry of a sent message, the membership change in flight and the history
// entry that tells the front end a history record is waiting
// (pending_records.h). This header declares nothing of its own.
#pragma once

#include "durable/metadata.h"
#include "durable/pending_records.h"
#include "durable/prepared_packets.h"
