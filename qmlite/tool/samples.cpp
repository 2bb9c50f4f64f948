// amqsput, amqsget and amqsbcg: the sample programs, written against the
// MQI like any application, with options for tests and benchmarks.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "qmlite/listing/browse_listing.h"
#include "qmlite/tool/tool.h"

namespace qmlite {
namespace {

// Options of the sample programs, each read from the value of one letter.
struct SampleOptions {
  std::string queue, qmgr;
  // The negative default selects another mode: amqsput reads lines from standard input, and
  // amqsget has no limit. A count of 0 puts or gets nothing.
  long count = -1;                               // -n: generated messages (put) or at most N (get)
  long size = 1024;                              // -s: size of generated messages
  long priority = MQPRI_PRIORITY_AS_Q_DEF;       // -p
  long persistence = MQPER_PERSISTENCE_AS_Q_DEF; // -P 0|1
  std::string format = "MQSTR";                  // -f
  std::string msgid, correlid;                   // -m, -c
  std::string context = "default";               // -C default|none|setid|setall
  std::string identity, appl;                    // -i UserIdentifier, -a PutApplName
  long expiry = MQEI_UNLIMITED;                  // -e tenths of a second
  // At 0 or below, messages are put and got outside syncpoint and no commit is made.
  long batch = 0;                                // -t: syncpoint, commit every N
  long wait = 15;                                // -w seconds (get)
  double rate = 0;                               // -r messages per second (get)
  std::string user, password;                    // -u, -k
};

// Where the value of each sample option goes.
struct sample_field {
  char letter;
  // Exactly one of the three member pointers is set in each entry, and it decides how Options
  // converts the text.
  long SampleOptions::*number;
  std::string SampleOptions::*text;
  double SampleOptions::*real;
};

using S = SampleOptions;
// One table serves both amqsput and amqsget, so a letter they share, such as -n or -t, must mean
// the same field in both.
constexpr sample_field kSampleFields[] = {
    {'n', &S::count, nullptr, nullptr},    {'s', &S::size, nullptr, nullptr},
    {'p', &S::priority, nullptr, nullptr}, {'P', &S::persistence, nullptr, nullptr},
    {'f', nullptr, &S::format, nullptr},   {'m', nullptr, &S::msgid, nullptr},
    {'c', nullptr, &S::correlid, nullptr}, {'C', nullptr, &S::context, nullptr},
    {'i', nullptr, &S::identity, nullptr}, {'a', nullptr, &S::appl, nullptr},
    {'e', &S::expiry, nullptr, nullptr},   {'t', &S::batch, nullptr, nullptr},
    {'w', &S::wait, nullptr, nullptr},     {'r', nullptr, nullptr, &S::rate},
    {'u', nullptr, &S::user, nullptr},     {'k', nullptr, &S::password, nullptr},
};

// The options and operands the command's row accepted, in their fields.
SampleOptions Options(const tool_args& args) {
  SampleOptions o;
  // Options are applied in the order given, so the last of a repeated letter wins. Text that is
  // not a number becomes 0 through atol or atof, without an error.
  for (const auto& [letter, value] : args.options) {
    for (const sample_field& f : kSampleFields) {
      if (f.letter != letter) continue;
      if (f.number) o.*f.number = std::atol(value);
      if (f.text) o.*f.text = value;
      if (f.real) o.*f.real = std::atof(value);
    }
  }
  o.queue = args.operands[0];
  o.qmgr = args.Operand(1, "");
  return o;
}

// Fills a fixed-length MQI field, which carries no terminating null. "MQSTR" in the 8-byte Format
// becomes "MQSTR" and three blanks; a longer value is cut at len.
void Field(char* field, size_t len, const std::string& v, char pad) {
  std::memset(field, pad, len);
  std::memcpy(field, v.data(), std::min(len, v.size()));
}

// An empty queue manager name becomes all blanks, which in the MQI stands for the default queue
// manager. A warning counts as connected; only MQCC_FAILED yields a reason.
MQLONG Connect(const SampleOptions& o, MQHCONN& h) {
  MQCHAR48 name;
  Field(name, sizeof name, o.qmgr, ' ');
  MQCNO cno = MQCNO_DEFAULT;
  MQCSP csp = MQCSP_DEFAULT;
  // A password without a user is ignored. The structure points into the strings of o and is itself
  // a local, so both must last until MQCONNX returns.
  if (!o.user.empty()) {
    csp.AuthenticationType = MQCSP_AUTH_USER_ID_AND_PWD;
    csp.CSPUserIdPtr = const_cast<char*>(o.user.data());
    csp.CSPUserIdLength = static_cast<MQLONG>(o.user.size());
    csp.CSPPasswordPtr = const_cast<char*>(o.password.data());
    csp.CSPPasswordLength = static_cast<MQLONG>(o.password.size());
    // The MQI reads SecurityParmsPtr only from version 5 of MQCNO on, so without this line the
    // credentials would go unnoticed.
    cno.Version = MQCNO_VERSION_5;
    cno.SecurityParmsPtr = &csp;
  }
  MQLONG cc, rc;
  MQCONNX(name, &cno, &h, &cc, &rc);
  return cc == MQCC_FAILED ? rc : MQRC_NONE;
}

MQLONG Open(MQHCONN h, const SampleOptions& o, MQLONG options, MQHOBJ& obj) {
  MQOD od = MQOD_DEFAULT;
  Field(od.ObjectName, sizeof od.ObjectName, o.queue, ' ');
  MQLONG cc, rc;
  MQOPEN(h, &od, options, &obj, &cc, &rc);
  return cc == MQCC_FAILED ? rc : MQRC_NONE;
}

// Setting context takes two matching rights: the open option on the queue and the put option on
// each message. The pairs must stay in step, or the MQI refuses the put.
MQLONG ContextOptions(const std::string& c, MQLONG& open, MQLONG& put) {
  open = MQOO_OUTPUT | MQOO_FAIL_IF_QUIESCING;
  if (c == "default")
    put = MQPMO_DEFAULT_CONTEXT;
  else if (c == "none")
    put = MQPMO_NO_CONTEXT;
  else if (c == "setid")
    put = MQPMO_SET_IDENTITY_CONTEXT, open |= MQOO_SET_IDENTITY_CONTEXT;
  else if (c == "setall")
    put = MQPMO_SET_ALL_CONTEXT, open |= MQOO_SET_ALL_CONTEXT;
  else
    return MQRC_OPTIONS_ERROR;
  return MQRC_NONE;
}

MQMD PutDescriptor(const SampleOptions& o) {
  MQMD md = MQMD_DEFAULT;
  md.Version = MQMD_VERSION_2;
  md.Priority = static_cast<MQLONG>(o.priority);
  md.Persistence = static_cast<MQLONG>(o.persistence);
  md.Expiry = static_cast<MQLONG>(o.expiry);
  Field(md.Format, sizeof md.Format, o.format, ' ');
  // Under the MQI the queue manager keeps UserIdentifier only with setid or setall, and
  // PutApplName only with setall. With the other contexts it supplies its own values.
  if (!o.identity.empty()) Field(md.UserIdentifier, sizeof md.UserIdentifier, o.identity, ' ');
  if (!o.appl.empty()) Field(md.PutApplName, sizeof md.PutApplName, o.appl, ' ');
  return md;
}

// Puts one message; commits every `batch` puts under syncpoint.
MQLONG PutOne(MQHCONN h, MQHOBJ obj, const SampleOptions& o, const MQMD& tmpl, MQPMO& pmo,
              const std::string& data, long n) {
  // MQPUT writes into the descriptor, including the message identifier it generated. A fresh copy
  // of the template each time stops one message's identifier from being reused for the next.
  MQMD md = tmpl;
  // The identifier is the option's raw characters, not hexadecimal, zero-padded or cut to 24
  // bytes.
  if (!o.msgid.empty()) Field(reinterpret_cast<char*>(md.MsgId), 24, o.msgid, '\0');
  if (!o.correlid.empty()) Field(reinterpret_cast<char*>(md.CorrelId), 24, o.correlid, '\0');
  MQLONG cc, rc;
  MQPUT(h, obj, &md, &pmo, static_cast<MQLONG>(data.size()), const_cast<char*>(data.data()), &cc,
        &rc);
  if (cc == MQCC_FAILED) return rc;
  // n counts from 0, so a batch of 3 commits after n = 2, 5 and 8. The commit overwrites cc and
  // rc, so its failure is returned like that of a put.
  if (o.batch > 0 && (n + 1) % o.batch == 0) MQCMIT(h, &cc, &rc);
  return cc == MQCC_FAILED ? rc : MQRC_NONE;
}

MQLONG PutAll(MQHCONN h, MQHOBJ obj, const SampleOptions& o, MQLONG put_options) {
  MQPMO pmo = MQPMO_DEFAULT;
  pmo.Options = put_options | (o.batch > 0 ? MQPMO_SYNCPOINT : MQPMO_NO_SYNCPOINT);
  const MQMD tmpl = PutDescriptor(o);
  MQLONG rc = MQRC_NONE;
  if (o.count >= 0) {
    std::string data(static_cast<size_t>(o.size), 'x');
    for (long n = 0; n < o.count && rc == MQRC_NONE; ++n) {
      std::snprintf(data.data(), data.size(), "%ld", n); // vary the start of each message
      // snprintf leaves a null after the digits, and this puts an 'x' back over it. With size 10
      // and n = 42 the data is "42xxxxxxxx". The min covers a size too short for the number: size
      // 2 and n = 123 give "1x".
      if (!data.empty()) data[std::min<size_t>(data.size() - 1, std::to_string(n).size())] = 'x';
      rc = PutOne(h, obj, o, tmpl, pmo, data, n);
    }
  } else {
    std::string line;
    for (long n = 0; rc == MQRC_NONE && std::getline(std::cin, line); ++n)
      rc = PutOne(h, obj, o, tmpl, pmo, line, n);
  }
  MQLONG cc, r;
  // Commits the remainder of an unfinished batch: 5 messages with a batch of 2 are committed after
  // the second, the fourth and here.
  if (rc == MQRC_NONE && o.batch > 0) MQCMIT(h, &cc, &r);
  return rc;
}

void Disconnect(MQHCONN h, MQHOBJ obj) {
  MQLONG cc, rc;
  // The handle is still unusable when the open failed, and then only the connection is ended.
  if (obj != MQHO_UNUSABLE_HOBJ) MQCLOSE(h, &obj, MQCO_NONE, &cc, &rc);
  MQDISC(&h, &cc, &rc);
}

// Gets until the queue stays empty for the wait, or `count` messages.
MQLONG GetAll(MQHCONN h, MQHOBJ obj, const SampleOptions& o) {
  std::vector<char> buf(4 * 1024 * 1024);
  const auto start = std::chrono::steady_clock::now();
  MQLONG rc = MQRC_NONE, cc;
  long n = 0;
  for (; o.count < 0 || n < o.count; ++n) {
    // Each get is timed from the start, not from the previous get, so delays do not add up: at 50
    // a second, get n = 10 is due 200,000 microseconds in. A loop that has fallen behind does not
    // sleep until it has caught up.
    if (o.rate > 0)
      std::this_thread::sleep_until(
          start + std::chrono::microseconds(static_cast<int64_t>(n * 1e6 / o.rate)));
    // MQGET returns the message's identifiers in the descriptor, and a later get would by default
    // match on them. Starting from the defaults each time accepts any message.
    MQMD md = MQMD_DEFAULT;
    MQGMO gmo = MQGMO_DEFAULT;
    gmo.Options = MQGMO_WAIT | MQGMO_FAIL_IF_QUIESCING | MQGMO_ACCEPT_TRUNCATED_MSG |
                  (o.batch > 0 ? MQGMO_SYNCPOINT : MQGMO_NO_SYNCPOINT);
    gmo.WaitInterval = static_cast<MQLONG>(o.wait * 1000);
    MQLONG len = 0;
    MQGET(h, obj, &md, &gmo, static_cast<MQLONG>(buf.size()), buf.data(), &len, &cc, &rc);
    if (cc == MQCC_FAILED) break;
    // For a truncated message len is the full length, which can exceed the buffer, so the write is
    // capped at the buffer's size.
    std::fwrite(buf.data(), 1,
                static_cast<size_t>(std::min<MQLONG>(len, static_cast<MQLONG>(buf.size()))),
                stdout);
    std::fputc('\n', stdout);
    if (o.batch > 0 && (n + 1) % o.batch == 0) MQCMIT(h, &cc, &rc);
    // A truncated message leaves a warning reason in rc. Clearing it keeps that from being
    // reported as a failure when the loop ends by count.
    rc = MQRC_NONE;
  }
  // Both outputs go to cc so that rc keeps the reason that ended the loop, which is tested next.
  if (o.batch > 0) MQCMIT(h, &cc, &cc);
  if (rc == MQRC_NO_MSG_AVAILABLE) {
    std::fprintf(stderr, "no more messages\n");
    rc = MQRC_NONE;
  }
  return rc;
}

} // namespace

int RunAmqsput(const tool_args& args) {
  const SampleOptions o = Options(args);
  MQLONG open = 0, put = 0;
  // An unknown context name is rejected before any connection exists, so there is nothing to undo.
  if (ContextOptions(o.context, open, put) != MQRC_NONE) return Usage(args);
  MQHCONN h = MQHC_UNUSABLE_HCONN;
  MQHOBJ obj = MQHO_UNUSABLE_HOBJ;
  MQLONG rc = Connect(o, h);
  if (rc != MQRC_NONE) return ReportMqi("amqsput", "MQCONNX", rc);
  rc = Open(h, o, open, obj);
  if (rc != MQRC_NONE) {
    Disconnect(h, obj);
    return ReportMqi("amqsput", ("MQOPEN(" + o.queue + ")").c_str(), rc);
  }
  rc = PutAll(h, obj, o, put);
  Disconnect(h, obj);
  return rc == MQRC_NONE ? 0 : ReportMqi("amqsput", ("MQPUT(" + o.queue + ")").c_str(), rc);
}

int RunAmqsget(const tool_args& args) {
  const SampleOptions o = Options(args);
  MQHCONN h = MQHC_UNUSABLE_HCONN;
  MQHOBJ obj = MQHO_UNUSABLE_HOBJ;
  MQLONG rc = Connect(o, h);
  if (rc != MQRC_NONE) return ReportMqi("amqsget", "MQCONNX", rc);
  rc = Open(h, o, MQOO_INPUT_AS_Q_DEF | MQOO_FAIL_IF_QUIESCING, obj);
  if (rc != MQRC_NONE) {
    Disconnect(h, obj);
    return ReportMqi("amqsget", ("MQOPEN(" + o.queue + ")").c_str(), rc);
  }
  rc = GetAll(h, obj, o);
  Disconnect(h, obj);
  return rc == MQRC_NONE ? 0 : ReportMqi("amqsget", ("MQGET(" + o.queue + ")").c_str(), rc);
}

// The browse listing of IBM MQ's amqsbcg sample (qmlite/listing): each
// message's descriptor and at most the first 64 KB of its data, a longer
// one browsed with its truncation warning as the sample does.
int RunAmqsbcg(const tool_args& args) {
  const SampleOptions o = Options(args);
  MQHCONN h = MQHC_UNUSABLE_HCONN;
  MQHOBJ obj = MQHO_UNUSABLE_HOBJ;
  MQLONG rc = Connect(o, h), cc = MQCC_OK;
  if (rc != MQRC_NONE) return ReportMqi("amqsbcg", "MQCONNX", rc);
  std::fputs(ListingStart(o.queue).c_str(), stdout);
  rc = Open(h, o, MQOO_BROWSE, obj);
  std::vector<unsigned char> buf(kListingBuffer);
  long n = 1;
  // cc is still MQCC_OK after a failed open, so that case skips the loop. The test on cc lets
  // browsing go on after a truncated message, whose rc is not MQRC_NONE.
  for (; rc == MQRC_NONE || cc == MQCC_WARNING; ++n) {
    MQMD md = MQMD_DEFAULT;
    md.Version = MQMD_VERSION_2;
    MQGMO gmo = MQGMO_DEFAULT;
    // Without MQGMO_WAIT the browse ends as soon as no further message is there, with
    // MQRC_NO_MSG_AVAILABLE as its normal end.
    gmo.Options = MQGMO_BROWSE_NEXT | MQGMO_ACCEPT_TRUNCATED_MSG;
    MQLONG len = 0;
    MQGET(h, obj, &md, &gmo, kListingBuffer, buf.data(), &len, &cc, &rc);
    if (cc == MQCC_FAILED) break;
    const MQLONG shown = std::min(len, kListingBuffer);
    std::fputs(ListingMessage(n, cc, rc, md, buf.data(), shown, len).c_str(), stdout);
  }
  if (rc == MQRC_NO_MSG_AVAILABLE) std::fputs(ListingEnd().c_str(), stdout);
  // Flushing here puts the listing out before ReportMqi writes any error to standard error.
  std::fflush(stdout);
  Disconnect(h, obj);
  if (rc == MQRC_NO_MSG_AVAILABLE) return 0;
  // Disconnect took obj by value, so this copy still tells whether the open succeeded, even after
  // the close.
  const char* verb = obj == MQHO_UNUSABLE_HOBJ ? "MQOPEN" : "MQGET";
  return ReportMqi("amqsbcg", (std::string(verb) + "(" + o.queue + ")").c_str(), rc);
}

} // namespace qmlite
