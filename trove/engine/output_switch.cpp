// The switch from one output file of a series to the next under a unit of
// work. A unit never spans two files: were a file ended with its end line
// while messages in it were still uncommitted, a backout (a failure in the
// next file) or a crash would put them back on their queue and leave them
// in a file that loads as complete, twice in all.
#include "engine/output_switch.h"

#include <algorithm>
#include <limits>

#include "files/file_names.h"
#include "ground/run_context.h"
#include "mq/queue_io.h"

namespace {

// The current message was got destructively in the open unit before its
// file was prepared (a selection browses first and gets it only after).
bool TakenInUnit(const run_context* rc) {
  return rc->use_syncpoint && (rc->opts & GET) && !(rc->opts & SELECTING);
}

} // namespace

int CloseFilledFile(run_context* rc) {
  // The commit comes before the end line: a crash between the two leaves a
  // file that reads as cut short, its messages off the queue, never a
  // complete file of messages still on it.
  if (rc->out_fp && rc->use_syncpoint && rc->unit_used) {
    int status = FlushOutputFile(rc);
    if (status == 0) status = CommitUnit(rc);
    if (status) return status;
  }
  return CloseOutputFile(rc);
}

int SwitchBeforeWrite(run_context* rc) {
  if (!TakenInUnit(rc)) return CloseFilledFile(rc);
  // Committing now would commit the message in hand too, before it is
  // written anywhere.
  if (rc->uncommitted_written == 0) return CloseOutputFile(rc);
  rc->out_full = 1;
  return 0;
}

int RoomForNextGet(run_context* rc, MQLONG* most) {
  *most = -1;
  // A converted message may grow past a bound that its stored length
  // keeps: it is written past the room instead (out_full).
  if (!rc->out_fp || !TakenInUnit(rc) || rc->uncommitted_written == 0 || (rc->opts & CONVERT))
    return 0;
  std::int64_t room = OutputRoomFor(rc);
  if (room < 0) return CloseFilledFile(rc);
  *most = static_cast<MQLONG>(std::min<std::int64_t>(room, std::numeric_limits<MQLONG>::max()));
  return 0;
}
