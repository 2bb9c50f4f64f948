// The run context: every piece of state of one run, in one record.
//
// main() owns the single instance, clears it, sets the defaults with
// InitRunContext() and passes its address to every operation. Fields keep
// the order and widths the rest of the program (and its documentation)
// refers to; the flag words' bit names follow below the record.
#pragma once

#include <cstdint>
#include <cstdio>

#include "mqi/mqi.h"

struct MqVerbs;      // mq/mq_library.h: bound MQI entry points of one slot
struct queue_entry;  // admin/queue_entry.h: sorted list of generic operations
struct log_part;     // logmode/log_parts.h: stored message parts
struct os_child;     // runtime/os_posix.h: a child process with its pipe
struct file_marks;   // files/file_marks.h: checksums and counts of message files
struct output_stage; // files/output_stage.h: output files put in place together
struct os_event;     // runtime/os_posix.h: an event one thread waits on and another sets
struct os_file;      // runtime/os_file.h: a file the program reads or writes

inline constexpr int MQ_NAME_LEN = 48;

// One queue manager connection. Slot 0 is the first -m (or the default
// queue manager), slot 1 the second -m.
struct qmgr_slot {
  const char* lib_name;            // -l text, points into the command line
  MqVerbs* mqi;                    // bound verb table of this slot
  char qmgr_name[MQ_NAME_LEN + 1]; // -m name
  MQHCONN hconn;                   // -1: not connected
  MQLONG cmd_level;                // inquired after connecting
  MQLONG platform;                 // inquired after connecting
  int connected;                   // nonzero: no (further) connection needed
  const char* user_id;             // -u text
  char* password;                  // -U text or the prompt's buffer
};

// A selection string of -s -S -e -E -x -X: length 0 marks a free entry.
struct search_string {
  std::uint32_t len;
  char text[100]; // at most 99 characters or bytes
};
inline constexpr int MAX_SEARCH_STRINGS = 3;

// A delimiter of delimited input (-n), already unescaped.
struct delimiter {
  char text[100];
  std::uint32_t len;
};

// The bytes a search for a one-byte delimiter stops at, in [at, at + len)
// of the delimited work buffer: that byte, and the brackets when they are
// balanced, one bit a byte, bit i of word w for at[64 * w + i]. A word of
// zeros follows the last. key tells the delimiter byte and whether the
// brackets are marked; len 0: none marked.
struct delim_marks {
  const char* at;
  std::int32_t len;
  std::int32_t key;
  std::uint64_t bits[33];
};

// Per input queue (and per individually opened destination): handle and the
// attributes inquired when it was opened.
struct queue_handle {
  MQHOBJ hobj;
  char queue_name[MQ_NAME_LEN];
  std::int32_t empty_reported; // multi-queue consumption
  std::int32_t active;         // multi-queue consumption
  char backout_queue[MQ_NAME_LEN];
  std::int32_t backout_threshold; // 0 when the requeue name is blank
  MQHOBJ backout_hobj;            // -1 until opened
  std::int32_t max_depth;
  std::int32_t max_msg_len;
  std::int32_t cur_q_file_size;   // MB, from the queue status inquiry
  std::int32_t cur_max_file_size; // MB, from the queue status inquiry
};

// Input and output queue lists. The entries have the layout of MQOR, so
// the output list can be handed to MQOPEN as a distribution list.
struct queue_list_array {
  std::int32_t max_entries;
  std::int32_t used;
  MQRR* responses;       // distribution list response records
  queue_handle* handles; // one per entry once opened
  // Multi-queue consumption bookkeeping.
  std::int32_t empty_count;
  std::int32_t active_count;
  MQOR entries[]; // max_entries of them, allocated with the record
};

// Room for an LSN of log mode and its terminator: at most 49 characters are kept.
inline constexpr int LOG_LSN_SIZE = 50;

// -j: the parts of the log parameter, each one argument of the log dump command.
struct log_arguments {
  char qmgr[MQ_NAME_LEN + 1];
  char file[256];
  char start_lsn[LOG_LSN_SIZE];
  char end_lsn[LOG_LSN_SIZE];
};

// Scan state of the log scan; StartLogMode clears it.
struct log_scan_state {
  char current_lsn[LOG_LSN_SIZE]; // LSN of the record now being read; empty for <0:0:0:0>
  std::uint32_t records_seen;     // log records counted
  std::uint32_t messages_seen;    // put records seen; the message number in diagnostics
  std::uint32_t messages_matched; // put records of the chosen queue
  std::int32_t status_countdown;  // passes left until the status line is refreshed
  std::int32_t status_len;        // characters of the status line on the terminal; 0 = none
  std::int32_t parts_pending;     // a part was stored since the last leftover check
  std::int32_t cut_by_stop;       // the source's last read ended on a stop request
};

// Position of the reader within the current log record's hexadecimal dump.
struct log_dump_state {
  std::int32_t hex_column; // first byte's column on the line; -1: not a dump line
  std::int32_t text_len;   // characters of the line before its line feed
  std::int32_t used;       // bytes taken from the line
  std::int64_t total;      // bytes taken since StartDump
};

// -D r: the message whose put time is the base of the replayed spacing.
struct replay_base {
  std::uint64_t tick; // monotonic milliseconds when it was delivered; 0: not started
  std::int64_t stamp_ms;
};

// What the main thread of a multi-queue consumption and the consumer
// callback share besides the rest of the run context.
struct consume_state {
  os_event* wake;             // with a wait interval: a callback wakes the main thread
  std::int32_t status;        // the first failure a callback ended consumption with
  std::int32_t stop_failures; // failed stops issued by callbacks so far
};

// The attribute lines of the message last written to a message file, kept
// by its writer (files/msgfile_writer.cpp) so that the next message's
// lines of unchanged fields are copied instead of formatted again.
inline constexpr int ATTR_MEMORY_ROWS = 40;
struct attr_lines_memory {
  std::int32_t version; // of the descriptor they show: with -dc, it chooses the rows
  std::int32_t as_char; // -dc
  std::int32_t lines;   // 0: nothing kept
  MQMD md;              // the descriptor they show
  std::uint64_t words[ATTR_MEMORY_ROWS]; // per line: bit i when its field has bytes 8i..8i+7
  std::uint16_t row[ATTR_MEMORY_ROWS];   // per line: its row of the attribute table
  std::uint16_t end[ATTR_MEMORY_ROWS];   // per line: where it ends in text
  char text[4096];
};

inline constexpr int AGE_BUCKETS = 12;
inline constexpr int SIZE_BUCKETS = 8;

struct run_context {
  // Queue manager slots.
  qmgr_slot qm[2];
  std::int32_t in_qm;
  std::int32_t out_qm;

  // Run state and flags.
  std::int32_t stop_flag;
  std::uint32_t opts;
  std::uint32_t opts2;
  std::uint32_t opts3;
  std::uint32_t cfh_flags;
  std::int32_t rolled_back;
  std::uint32_t verbose;
  std::uint32_t debug;
  std::int32_t status_every_msgs;
  std::int32_t status_every_secs;
  std::int32_t status_msgs;
  std::int32_t status_carry;
  std::int64_t status_line_time;
  std::int64_t status_rate_time;
  std::int64_t last_msg_time;
  std::int32_t format_test; // -dxtest: run the file format self-test

  // Output and input.
  char queue_sep;
  char out_qmgr[MQ_NAME_LEN + 1];
  char out_queue[MQ_NAME_LEN + 1];
  void* include_chain; // frame/queue_names.cpp: innermost list file
  queue_list_array* out_list;
  queue_list_array* in_list;
  MQHOBJ out_hobj;
  MQHOBJ depth_hobj;
  char in_file[256];
  std::int32_t files_read;
  std::int32_t files_written;
  char cur_in_file[256];
  char out_file[256];
  char cur_out_file[256];
  char log_file[256];
  std::int32_t log_mode;
  char log_command[300];
  std::uint32_t line_no;
  std::int32_t log_from_file;
  log_part* log_parts;
  log_arguments log_args;
  log_scan_state log_scan;
  log_dump_state log_dump;
  os_file* in_fp;
  std::uint64_t in_file_bytes;
  os_child* log_pipe;
  os_file* out_fp;
  std::int32_t out_null;
  file_marks* marks;       // integrity marks of the files being read and written
  char out_temp_file[256]; // written in place of cur_out_file, renamed over it when complete
  output_stage* out_stage; // generic unload: the queue's files, put in place when all are done
  std::int32_t out_ahead;  // the output file was opened before the first message
  // Where the open output file ended (end: its offset on the disk, -1 when
  // it can not be cut back), its position and the bytes that reached it
  // (OsFileWrittenOut), at its last drain and at the last commit: a
  // backed-out unit is cut off the file at out_kept.
  struct {
    std::int64_t end, pos, out;
  } out_drained, out_kept;
  std::int32_t out_cut;  // the output file was cut back: it ends where it is
  std::int32_t out_full; // the open output file is closed after the message being written
  std::int32_t wait_secs;
  std::int32_t data_width;

  // Selection.
  search_string ascii_search[MAX_SEARCH_STRINGS];
  search_string ascii_not_search[MAX_SEARCH_STRINGS];
  search_string ebcdic_search[MAX_SEARCH_STRINGS];
  search_string ebcdic_not_search[MAX_SEARCH_STRINGS];
  search_string hex_search[MAX_SEARCH_STRINGS];
  search_string hex_not_search[MAX_SEARCH_STRINGS];
  std::int32_t conv_ccsid;
  std::int32_t conv_encoding;
  const char* tok; // token bounds of the descriptor-form reader
  const char* tok_end;
  std::int32_t range_first;
  std::int32_t range_last;
  std::int32_t msg_number;
  std::int32_t msgs_selected;
  std::int32_t txn_limit;
  std::int32_t txn_count;
  std::int32_t unit_used; // the open unit of work holds a get or a put
  std::int32_t use_syncpoint;
  const char* fopen_mode;
  std::int64_t now;
  std::int64_t start_csecs;
  std::int64_t older_than_time;
  std::int64_t younger_than_time;
  std::int32_t older_age_secs;
  std::int32_t younger_age_secs;
  std::int32_t delay;
  std::int32_t buffer_size;
  std::int32_t size_below;
  std::int32_t size_atleast;
  std::int32_t prio_min;
  std::int32_t prio_max;
  MQBYTE sel_msgid[24];
  MQBYTE sel_correlid[24];
  MQBYTE sel_groupid[24];
  char* sql_selector;
  char dlq_qmgr_mask[50];
  char dlq_queue_mask[50];
  std::int32_t dlq_qmgr_mask_len;
  std::int32_t dlq_queue_mask_len;
  std::int32_t dlq_reason;
  std::int32_t no_criteria; // set before each cycle: every message passes the criteria

  // Delimited input.
  delimiter delim_start_msg;
  delimiter delim_end_msg;
  delimiter delim_start_prop;
  delimiter delim_end_prop;
  char* dbuf_base;
  std::int32_t dbuf_size;
  std::int32_t dbuf_end;
  char* dbuf_pos;
  char* dbuf_mark;
  std::int32_t dbuf_eof;
  delim_marks dbuf_marks;

  // Messages, buffers and counters.
  std::int32_t props_count;
  char msg_text[712];
  char* delim_buf;
  std::int32_t delim_buf_size;
  char* msg_buf;
  std::int32_t msg_len;
  std::int32_t msg_expected_len;
  MQMD* cur_msg;
  char* msg_data;
  // The message file writer's attribute lines of the last message.
  attr_lines_memory attr_lines;
  std::int32_t msg_buf_size;
  MQMD msg_desc; // the work descriptor cur_msg points at by default
  char* line_buf;
  char* line_last;
  std::int32_t line_buf_size;
  std::int32_t line_len;
  std::int64_t cur_line;
  std::int32_t msgs_read;
  std::int32_t precount_msgs;
  std::uint64_t bytes_read;
  std::int32_t msgs_written;
  std::uint64_t bytes_written;
  std::int32_t dest_count;
  std::uint64_t dest_bytes;
  std::uint64_t in_done_bytes;
  std::int32_t uncommitted_read;
  std::uint64_t uncommitted_read_bytes;
  std::int32_t uncommitted_written;
  std::uint64_t uncommitted_written_bytes;
  std::int32_t limits_active;
  std::int32_t limit_msgs;
  std::int64_t limit_size;
  std::int64_t limit_age;
  std::int64_t out_file_open_time;
  std::int32_t out_dirty;
  std::int32_t out_file_msgs;
  std::int32_t out_base_msgs;   // msgs_written and bytes_written when the open output file
  std::uint64_t out_base_bytes; // was opened: what a discarded file takes off the totals
  std::int32_t rate;
  std::int32_t rate_guess;
  std::int32_t rate_depth;
  std::int32_t rate_secs;
  std::int64_t rate_end_time;
  std::uint32_t rate_period_start;
  std::int32_t rate_count;
  std::int32_t rate_clamp;
  replay_base replay;
  consume_state consume;

  // Summary statistics.
  std::int64_t youngest_age;
  std::int64_t youngest_age_cs;
  MQBYTE youngest_msgid[24];
  MQBYTE youngest_correlid[24];
  std::int64_t oldest_age;
  std::int64_t oldest_age_cs;
  MQBYTE oldest_msgid[24];
  MQBYTE oldest_correlid[24];
  std::int64_t total_age_cs;
  std::uint64_t total_len; // of the messages summarised, as total_age_cs
  std::int32_t smallest_len;
  MQBYTE smallest_msgid[24];
  MQBYTE smallest_correlid[24];
  std::int32_t biggest_len;
  MQBYTE biggest_msgid[24];
  MQBYTE biggest_correlid[24];
  std::int32_t age_counts[AGE_BUCKETS];
  std::int32_t size_counts[SIZE_BUCKETS];

  std::uint32_t attr_flags;
  MQMD* attr_md; // null, or attr_override once -A gave one
  MQMD attr_override;
  char gen_dir[256];
  char gen_base[256];
  char gen_ext[20];
  std::int32_t gen_ext_len;
  std::int64_t progress_total;
  std::int64_t progress_start;
  std::int32_t progress_pct;
  std::int64_t progress_time;
  // A transfer from a queue shows its counts against the depth at the start.
  std::int32_t progress_queue;
  std::int32_t progress_stride;    // messages between two readings of the clock
  std::int32_t progress_countdown; // messages left before the next reading
  std::int64_t progress_start_ms;  // monotonic milliseconds
  std::int64_t progress_check_ms;  // the last reading
  std::int64_t progress_draw_ms;   // the last update of the line
  queue_entry* file_list;
  queue_entry* queue_list;
};

// Clears the record and gives it the start-of-run defaults.
void InitRunContext(run_context* rc);

// -A override bits of attr_flags.
inline constexpr std::uint32_t ATTR_REPLY_Q = 1;
inline constexpr std::uint32_t ATTR_FORMAT = 2;
inline constexpr std::uint32_t ATTR_MSGTYPE = 4;
inline constexpr std::uint32_t ATTR_CCSID = 8;
inline constexpr std::uint32_t ATTR_PRIORITY = 16;
inline constexpr std::uint32_t ATTR_EXPIRY = 32;

// verbose bits (-v).
inline constexpr std::uint32_t VERBOSE_API = 1;
inline constexpr std::uint32_t VERBOSE_DESTINATIONS = 2;
inline constexpr std::uint32_t VERBOSE_STATUS = 4;
inline constexpr std::uint32_t VERBOSE_RATE = 8;

// debug bits (-V).
inline constexpr std::uint32_t DEBUG_MEMORY = 1;
inline constexpr std::uint32_t DEBUG_TIME = 2;
inline constexpr std::uint32_t DEBUG_TIME_EXAMPLES = 4;
inline constexpr std::uint32_t DEBUG_WORD_SIZE = 8;

// cfh_flags.
inline constexpr std::uint32_t CFH3_PROCESSING = 1;

// Flags word opts.
inline constexpr std::uint32_t QUIET = 0x1;
inline constexpr std::uint32_t GET = 0x2;
inline constexpr std::uint32_t FORCE_OVERWRITE = 0x4;
inline constexpr std::uint32_t CONTEXT_SET_ALL_TIMES = 0x8;
inline constexpr std::uint32_t FMT_ASCII_LINES = 0x10;
inline constexpr std::uint32_t FMT_ASCII_COLS = 0x20;
inline constexpr std::uint32_t CONVERT = 0x40;
inline constexpr std::uint32_t CONTEXT_DEFAULT = 0x80;
inline constexpr std::uint32_t CONTEXT_PASS_ALL = 0x100;
inline constexpr std::uint32_t CONTEXT_PASS_IDENTITY = 0x200;
inline constexpr std::uint32_t CONTEXT_SET_ALL = 0x400;
inline constexpr std::uint32_t CONTEXT_SET_IDENTITY = 0x800;
inline constexpr std::uint32_t CONTEXT_NONE = 0x1000;
inline constexpr std::uint32_t IN_AMQSBCG = 0x10000;
inline constexpr std::uint32_t MSG_INDEX = 0x20000;
inline constexpr std::uint32_t SELECTING = 0x40000;
inline constexpr std::uint32_t PURGE = 0x80000;
inline constexpr std::uint32_t IN_FILE_INSERTS = 0x100000;
inline constexpr std::uint32_t OUT_FILE_INSERTS = 0x200000;
inline constexpr std::uint32_t SHOW_TIME_ON_Q = 0x400000;
inline constexpr std::uint32_t DELAY_RELATIVE = 0x800000;
inline constexpr std::uint32_t STRIP_HEADERS = 0x1000000;
inline constexpr std::uint32_t APPLDATA_CHAR = 0x2000000;
inline constexpr std::uint32_t SUMMARY = 0x4000000;
inline constexpr std::uint32_t SUMMARY_MSGID = 0x8000000;
inline constexpr std::uint32_t SUMMARY_CORRELID = 0x10000000;
inline constexpr std::uint32_t BY_MSGID = 0x20000000;
inline constexpr std::uint32_t BY_CORRELID = 0x40000000;
inline constexpr std::uint32_t BY_GROUPID = 0x80000000;

// Flags word opts2.
inline constexpr std::uint32_t FMT_PRINTABLE = 0x1;
inline constexpr std::uint32_t FMT_TEXT = 0x2;
inline constexpr std::uint32_t NO_MQMD = 0x4;
inline constexpr std::uint32_t NO_HEADER = 0x8;
inline constexpr std::uint32_t READ_AHEAD = 0x10;
inline constexpr std::uint32_t ASYNC_PUT = 0x20;
inline constexpr std::uint32_t NO_FORCE_RFH2 = 0x40;
inline constexpr std::uint32_t INDIVIDUAL_QUEUES = 0x100;
inline constexpr std::uint32_t EXCLUSIVE = 0x200;
inline constexpr std::uint32_t FMT_RAW = 0x400;
inline constexpr std::uint32_t GENERIC = 0x800;
inline constexpr std::uint32_t DLQ_TARGET = 0x1000;
inline constexpr std::uint32_t DLQ_INVERT = 0x2000;
inline constexpr std::uint32_t DLQ_REASON = 0x4000;
inline constexpr std::uint32_t MATCH_CASE = 0x8000;
inline constexpr std::uint32_t DELIMITED = 0x10000;
inline constexpr std::uint32_t DELIM_WHOLE_FILE = 0x20000;
inline constexpr std::uint32_t DELIM_INCLUDE_MSG = 0x40000;
inline constexpr std::uint32_t DELIM_EXCLUDE_MSG = 0x80000;
inline constexpr std::uint32_t DELIM_SAME_OK = 0x100000;
inline constexpr std::uint32_t DELIM_PRECOUNT = 0x200000;
inline constexpr std::uint32_t DELIM_NO_PRECOUNT = 0x400000;
inline constexpr std::uint32_t DELIM_CONFIRMED = 0x800000;
inline constexpr std::uint32_t DELIM_INCLUDE_PROPS = 0x1000000;
inline constexpr std::uint32_t DELIM_EXCLUDE_PROPS = 0x2000000;
inline constexpr std::uint32_t DELIM_KEEP_WHITESPACE = 0x4000000;
inline constexpr std::uint32_t NO_BACKOUT_REQUEUE = 0x8000000;
inline constexpr std::uint32_t COUNT = 0x10000000;
inline constexpr std::uint32_t FULL_DATA = 0x20000000;
inline constexpr std::uint32_t NO_DATA = 0x40000000;
inline constexpr std::uint32_t SUMMARY_NO_QSTATUS = 0x80000000;

// Flags word opts3.
inline constexpr std::uint32_t DELIM_NO_BRACKETS = 0x1;
// A destructive get outside syncpoint: each message is browsed, delivered,
// and only then removed under the browse cursor.
inline constexpr std::uint32_t REMOVE_AFTER_DELIVERY = 0x2;
// -k: a message file whose integrity marks fail is loaded all the same.
inline constexpr std::uint32_t MARKS_IGNORE = 0x40000000;
// -K: input files are only checked against their integrity marks.
inline constexpr std::uint32_t MARKS_CHECK = 0x80000000;

// A run's failure: records the text in msg_text unless an earlier failure
// already left one there (the first cause is the one reported), and
// returns reason, so a site reads `return Fail(rc, MQRC_..., "...", ...);`.
[[gnu::format(printf, 3, 4)]] int Fail(run_context* rc, int reason, const char* fmt, ...);

// Not a reason code: the input series has no next file, its quiet end.
// Returned only where the header says so, and never an exit code.
inline constexpr int SERIES_ENDED = -1;
