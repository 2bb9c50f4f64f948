// Queue definitions in the store: find, create, change, delete, list.
// Callers hold a transaction when several steps must agree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qmlite/core/queue_attrs.h"
#include "qmlite/core/store.h"

namespace qmlite {

// 0 with `out` filled, or MQRC_UNKNOWN_OBJECT_NAME.
MQLONG QueueFind(Store& s, std::string_view name, QueueDef& out);
MQLONG QueueLoad(Store& s, int64_t id, QueueDef& out);

// Inserts `q` (its id is set); MQRC_OBJECT_ALREADY_EXISTS when the name is taken.
MQLONG QueueInsert(Store& s, QueueDef& q);
// Writes every attribute of `q` back.
MQLONG QueueUpdate(Store& s, const QueueDef& q);
// Deletes the definition and its messages.
MQLONG QueueRemove(Store& s, int64_t id);
// Deletes the messages of a queue that are not in a unit of work; sets depth.
MQLONG QueueClear(Store& s, const QueueDef& q);

// Definitions whose name matches the MQSC generic name (a trailing '*').
std::vector<QueueDef> QueueList(Store& s, std::string_view generic);

// Number of handles open on the queue for input and for output.
void OpenCounts(Store& s, int64_t qid, int64_t& input, int64_t& output);

// The current date and time as MQ shows them: "YYYY-MM-DD", "HH.MM.SS".
std::string TodayText();
std::string NowText();

} // namespace qmlite
