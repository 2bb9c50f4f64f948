/*
 * Prints the recovery log as text: a header built from the queue manager's attributes, one block
 * per record, then a finishing line. DumpLog finds the first LSN through StartLsn and hands
 * LogRead a callback that formats each row with RecordText and writes it at once. The helpers only
 * build strings and share no state. Their widths make up the column layout, so changing one shifts
 * the fields after it.
 */
#include "qmlite/log/log_dump.h"

#include <algorithm>
#include <vector>

#include "qmlite/core/qmgr_attrs.h"
#include "qmlite/core/store_log.h"
#include "qmlite/log/log_format.h"

namespace qmlite {
namespace {

constexpr size_t kBytesPerLine = 16;

std::string Label(const char* name, const std::string& value) {
  std::string line(name);
  line.resize(16, ' ');
  return line + ": " + value + "\n";
}

// Two labelled values on one line, the second's ':' at `colon`.
std::string Pair(const char* first, int64_t a, const char* second, int64_t b, size_t colon) {
  // Reuses Label for the left half, without its line end. With Data.Locn 64 that half is 20 long;
  // for Data.Length at colon 55 it grows to 55 - 11 = 44, so the label fills columns 44 to 54. A
  // long first value still gets one blank after it, and the colon then moves right.
  std::string line = Label(first, std::to_string(a));
  line.pop_back();
  const std::string label(second);
  line.resize(std::max(line.size() + 1, colon - label.size()), ' ');
  return line + label + ": " + std::to_string(b) + "\n";
}

std::string Tran(int64_t tran) {
  return tran == 0 ? "TranType: NULL"
                   : "TranType: MQI TranNum{High 0, Low " + std::to_string(tran) + "}";
}

size_t LengthColon(int type) { return type == kLogPutPart ? 58 : 55; }

std::string Header(Store& s, const std::string& path) {
  const QmgrDef qm = QmgrLoad(s);
  std::string out = "LOG FILE HEADER\n***************\n\n";
  out += Label("QueueManager", qm.name);
  out += Label("LogPath", path);
  out += Label("LogType", "CIRCULAR");
  out += Label("LogRecordSize", std::to_string(qm.Int(QmAttr::LogRecSz)));
  out += Label("LogSize", std::to_string(qm.Int(QmAttr::LogSize)) + " MB");
  return out;
}

// The LSN a dump starts at.
int64_t StartLsn(Store& s, const DumpRange& range) {
  // An explicit start wins over from_base, and 0 counts as given because only a negative means
  // unset.
  if (range.start >= 0) return range.start;
  // This lies below kFirstLsn, so the dump begins with the oldest record kept.
  if (range.from_base) return 0;
  return LogLastOf(s, kLogStartCheckpoint);
}

std::string DumpLines(const std::vector<unsigned char>& data) {
  std::string out;
  char hex[8];
  for (size_t at = 0; at < data.size(); at += kBytesPerLine) {
    const size_t n = std::min(kBytesPerLine, data.size() - at);
    std::snprintf(hex, sizeof hex, "%05X", static_cast<unsigned>(at));
    std::string line = std::string(hex) + ":  ", text;
    for (size_t i = 0; i < n; ++i) {
      const unsigned char b = data[at + i];
      std::snprintf(hex, sizeof hex, "%02X ", b);
      line += hex;
      text += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
    }
    // A last line of 3 bytes is 8 + 9 = 17 long here; padding to 56 keeps its characters at column
    // 57.
    line.resize(8 + 3 * kBytesPerLine, ' ');
    out += line + " " + text + "\n";
  }
  return out;
}

std::string RecordText(const LogRow& r) {
  std::string out = "LOG RECORD - LSN " + LsnText(r.lsn) + "\n**********\n\n";
  out +=
      "HLG Header: lrecsize " + std::to_string(r.size) + ", version 1, rmid 0, eyecatcher HLRH\n\n";
  out +=
      Label("LogRecdType", std::string(LogTypeName(r.type)) + " (" + std::to_string(r.type) + ")");
  out += Label("XTranid", Tran(r.tran));
  if (!r.qname.empty()) out += Label("QueueName", r.qname);
  // Commit, backout and checkpoint records are written with qid 0 and have no such line.
  if (r.qid != 0) out += Label("Qid", "{Hash " + std::to_string(r.qid) + ", Counter 0}");
  out += Label("ThisLSN", LsnText(r.lsn));
  out += Label("PrevLSN", LsnText(r.prev));
  out += Label("Version", std::to_string(r.type == kLogPutMessage ? kPutHeaderVersion : 1));
  out += Label("SpcIndex", "1");
  out += Pair("PrevLink.Locn", 0, "PrevLink.Length", 0, LengthColon(r.type));
  const auto len = static_cast<int64_t>(r.data.size());
  out += Pair("Data.Locn", len ? kRecordHeader : 0, "Data.Length", len, LengthColon(r.type));
  out += Label("Data  . . . . .", std::to_string(len) + " bytes");
  return out + DumpLines(r.data) + "\n";
}

} // namespace

MQLONG DumpLog(Store& s, const std::string& path, const DumpRange& range, std::FILE* out) {
  std::fputs("AMQ7701: DMPMQLOG command is starting.\n\n", out);
  std::fputs(Header(s, path).c_str(), out);
  std::fputs("\n", out);
  const MQLONG rc = LogRead(s, StartLsn(s, range), range.end,
                            [out](const LogRow& r) { std::fputs(RecordText(r).c_str(), out); });
  // Records read before the failure are already in the output; without the AMQ7702 line the dump
  // is incomplete.
  if (rc != MQRC_NONE) return rc;
  std::fputs("AMQ7702: DMPMQLOG command has finished successfully.\n", out);
  return MQRC_NONE;
}

} // namespace qmlite
