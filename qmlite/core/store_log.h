// The recovery log's table in the store: records appended, trimmed and
// read back (their layout and meaning: qmlite/log/).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qmlite/core/store.h"

namespace qmlite {

// One record as the log table holds it.
struct LogRow {
  int64_t lsn = 0, size = 0;
  int type = 0;
  int64_t tran = 0, qid = 0;
  std::string qname;
  int64_t prev = 0;
  std::vector<unsigned char> data;
};

// The queue manager's log attributes as they stand.
struct LogSettings {
  bool logging = false;
  int64_t record_size = 0; // LOGRECSZ: the most data bytes of one record
  int64_t log_size = 0;    // LOGSIZE: megabytes kept
};

// The settings, the next LSN and the queue names are kept while the
// database is as they were read from it: no other connection has committed
// since (PRAGMA data_version) and this one has rolled nothing back nor set
// an attribute (Store::attr_changes) or a queue definition (queue_changes,
// for the names).  Each write transaction then reads only the version.
// Outside a write transaction each call reads them.
LogSettings LogSettingsNow(Store& s);
void EndLogCache(Store& s);

// Where the next record starts: after the last, or `first` in an empty log.
int64_t LogNextLsn(Store& s, int64_t first);
// Appends a record whose data is `data` (the rest as the row's fields).
MQLONG LogAppend(Store& s, int64_t lsn, int64_t size, int type, int64_t tran, int64_t qid,
                 std::string_view qname, int64_t prev, std::span<const unsigned char> data);
// Drops the records that start before `lsn`, but never the newest: the
// next LSN follows it, and the message it holds stays whole.
MQLONG LogTrimBefore(Store& s, int64_t lsn);
// The name of queue `qid`, or "" when there is none.
std::string LogQueueName(Store& s, int64_t qid);
// Whether message row `msg_row` is one whose removal is logged (it is
// persistent); its MsgId and queue name then.
bool LoggedMessage(Store& s, int64_t msg_row, std::vector<unsigned char>& msgid,
                   std::string& qname);
// The start of the newest record of `type`, or 0.
int64_t LogLastOf(Store& s, int type);
// Calls `each` for every record from `from` to `to` (-1: the end), in order.
MQLONG LogRead(Store& s, int64_t from, int64_t to, const std::function<void(const LogRow&)>& each);

} // namespace qmlite
