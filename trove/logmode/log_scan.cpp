// The record scan: from one "LOG RECORD" line to the next, decoding the
// put records and storing the parts until a message of the chosen queue
// is rebuilt.
#include <cstring>

#include "ground/run_context.h"
#include "logmode/log_parts.h"
#include "logmode/log_record.h"
#include "logmode/log_source.h"
#include "runtime/os_compress.h"
#include "runtime/os_file.h"

namespace {

constexpr std::size_t kLsnColumn = 17;
constexpr std::size_t kTypeColumn = 18;

int EndScan(run_context* rc, int status) {
  EndLogStatus(rc);
  return status;
}

// Where the dump ended because its file failed (compressed data damaged or
// cut short, a read error), the messages of its lost end are not silently
// missing: 2208 with the reason, 0 at a true end.
int InputFailed(run_context* rc) {
  int err = rc->in_fp != nullptr ? OsFileError(rc->in_fp) : 0;
  if (err == 0) return 0;
  const char* why = OsFileFailure(rc->in_fp);
  return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "Can not read file '%s': %s\n", rc->log_file,
              why != nullptr ? why : std::strerror(err));
}

// Decodes the record whose "LogRecdType" line is in line_buf when it is a
// put record (*decoded); *found is set when it rebuilt a message of the
// chosen queue.
int DecodeRecord(run_context* rc, bool* decoded, int* found) {
  *found = 0;
  *decoded = true;
  const char* type = LogColumn(rc->line_buf, kTypeColumn);
  if (LogLineStarts(type, "AQM Put Message")) {
    ++rc->log_scan.messages_seen;
    return ParseLogMessage(rc, found);
  }
  if (LogLineStarts(type, "AQM Put Part")) return ParseLogPart(rc);
  *decoded = false;
  return 0;
}

// A record that a stop broke off is not rebuilt: the run says so rather
// than what the decoder made of the record's missing end.
int RecordInterrupted(run_context* rc) {
  if (rc->log_from_file)
    return Fail(rc, MQRC_FILE_SYSTEM_ERROR, "Interrupted while reading line %u of file '%s'",
                rc->line_no, rc->log_file);
  return Fail(rc, MQRC_FILE_SYSTEM_ERROR,
              "Interrupted while reading line %u of the dmpmqlog output", rc->line_no);
}

} // namespace

int SkipToNextRecord(run_context* rc) {
  // A decoder may already stand on the next record's first line.
  while (!LogLineStarts(rc->line_buf, "LOG RECORD"))
    if (!ReadLogLine(rc)) return 0;
  return ParseLsn(rc, LogColumn(rc->line_buf, kLsnColumn), rc->log_scan.current_lsn);
}

int ReadLogMessage(run_context* rc) {
  int pending = 0;
  if (rc->log_scan.parts_pending) {
    pending = ReportLeftoverParts(rc);
    rc->log_scan.parts_pending = 0;
  }
  for (;;) {
    ShowLogStatus(rc);
    if (!ReadLogLine(rc)) {
      rc->stop_flag = 1;
      int failed = InputFailed(rc);
      return EndScan(rc, failed != 0 ? failed : pending);
    }
    if (!LogLineStarts(rc->line_buf, "LogRecdType")) continue;
    ++rc->log_scan.records_seen;
    bool decoded;
    int found;
    int status = DecodeRecord(rc, &decoded, &found);
    if (status && rc->log_scan.cut_by_stop) status = RecordInterrupted(rc);
    if (status) return EndScan(rc, status);
    if (decoded) pending = 0; // the leftover report's result lasts until a put record
    SkipToNextRecord(rc);     // a bad LSN here was reported; the scan goes on
    if (found) return 0;
  }
}
