// The queue manager's running state (the qmgr table's STATUS row), read by
// every MQI call and changed a few times in the queue manager's life.
//
// Readers outside a transaction answer from the value they read last while
// two counts in the file `status` of the queue manager's directory say that
// no change has been made since: status writes begun and writes ended,
// shared by every process through one mapped page.  A writer counts itself
// in before its write and out once the transaction holding it has ended, so
// a reader that sees the two counts equal and unmoved knows its value is
// the committed one.  A writer that died between the two leaves the counts
// apart, and then every read goes to the database, as it would without the
// file.
#pragma once

#include "qmlite/core/store.h"

namespace qmlite {

// The stored value, `dflt` when there is none.
int StatusRead(Store& s, int dflt);
// Writes the value (in the open transaction, if any).  Refused with 2102
// (MQRC_RESOURCE_PROBLEM) when the counts cannot be reached: readers that
// answer from their last value would never learn of the change.
MQLONG StatusWrite(Store& s, int value);

// For the store module itself: StoreOpen maps the counts (making the file
// when it is missing), the end of a transaction (Commit, Rollback,
// StoreClose) counts its writes out, StoreClose lets the counts go.
void OpenStatusCounts(Store& s);
void EndStatusWrites(Store& s);
void CloseStatusCounts(Store& s);

} // namespace qmlite
