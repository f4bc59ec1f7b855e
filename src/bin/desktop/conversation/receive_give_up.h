// Giving up the device's own pending membership changes of a conversation.
// Once another device's commit or bootstrap is the next delivery, none of this
// device's own prepared commits for that group can ever be merged: the group
// moves to an epoch they were not made for. A pending own bootstrap is worse:
// its group stands in the way of the other device's group, so every later
// delivery of the conversation would fail. Every such change is therefore
// discarded, together with the front end's app records that refer to it.
// Used only by receive_operation.cpp.
#pragma once

#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "durable/device_database.h"

namespace vesk_crypto::host {

// Gives up every own pending membership change of the group: each is
// discarded, then its "request:<client id>" app record and the
// conversation's "membership-intent:<conversation>" app record are deleted.
// The "membership" records of all groups are looked at, a page of 100 at a
// time (the most the listing returns), each page starting after the last id
// of the one before, so a change is found however many changes of other
// groups sort before it. The first failure is returned; changes given up
// before it stay given up.
Status give_up_own_changes(durable::DeviceDatabase& database, ByteView group_id, std::string_view conversation);

}  // namespace vesk_crypto::host
