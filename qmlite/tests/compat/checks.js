"use strict";
// What the binding's samples leave out, each step printed with the reason
// it got, so that the whole output can be compared: a unit of work backed
// out (BackoutCount), truncation (2080, then 2079), a wait running out,
// matching by CorrelId and MsgId, a full queue (2053), the counts MQSTAT
// gives for asynchronous puts, and what a queue manager without topics and
// a connection never started answer through the binding.
//   node checks.js QMGR
const mq = require("ibmmq");
const MQC = mq.MQC;
const { call, reason } = require("./sync");

const qmgrName = process.argv[2] || "QM1";
let hConn;

function open(name, options) {
  const od = new mq.MQOD();
  od.ObjectName = name;
  od.ObjectType = MQC.MQOT_Q;
  return call(mq.OpenSync, hConn, od, options);
}

function put(hObj, text, { pmoOptions = MQC.MQPMO_NO_SYNCPOINT, correlId } = {}) {
  const md = new mq.MQMD();
  md.Format = MQC.MQFMT_STRING;
  if (correlId) md.CorrelId = Buffer.from(correlId.padEnd(24, "\0"));
  const pmo = new mq.MQPMO();
  pmo.Options = pmoOptions | MQC.MQPMO_NEW_MSG_ID;
  const rc = reason(() => call(mq.PutSync, hObj, md, pmo, Buffer.from(text)));
  return { rc, md };
}

// One get: its reason, the data received and its length, the descriptor.
function get(hObj, { options = MQC.MQGMO_NO_SYNCPOINT, size = 100, wait = 0, match, md } = {}) {
  md = md || new mq.MQMD();
  const gmo = new mq.MQGMO();
  gmo.Options = options | (wait ? MQC.MQGMO_WAIT : MQC.MQGMO_NO_WAIT);
  gmo.WaitInterval = wait;
  gmo.MatchOptions = match === undefined ? MQC.MQMO_NONE : match;
  const buf = Buffer.alloc(size);
  let rc = 0;
  let len = 0;
  mq.GetSync(hObj, md, gmo, buf, (err, n) => {
    rc = err ? err.mqrc : 0;
    len = n;
  });
  const text = rc === 0 || rc === MQC.MQRC_TRUNCATED_MSG_ACCEPTED ?
    buf.subarray(0, Math.min(len, size)).toString() : "";
  return { rc, len, text, md };
}

function show(what, value) {
  console.log("%s: %s", what, typeof value === "string" ? value : JSON.stringify(value));
}

function unitOfWork() {
  const q = open("COMPAT.BACKOUT", MQC.MQOO_INPUT_AS_Q_DEF | MQC.MQOO_OUTPUT);
  show("put", put(q, "unit").rc);
  const first = get(q, { options: MQC.MQGMO_SYNCPOINT });
  show("get under syncpoint", [first.rc, first.text, first.md.BackoutCount]);
  show("other connection sees", depthSeenElsewhere("COMPAT.BACKOUT"));
  show("back out", reason(() => call(mq.Back, hConn)));
  const again = get(q, { options: MQC.MQGMO_SYNCPOINT });
  show("get again", [again.rc, again.text, again.md.BackoutCount]);
  show("commit", reason(() => call(mq.Cmit, hConn)));
  show("then", get(q).rc);
  call(mq.CloseSync, q, 0);
}

// The depth another connection reads through MQINQ.
function depthSeenElsewhere(name) {
  const other = call(mq.ConnxSync, qmgrName, new mq.MQCNO());
  const od = new mq.MQOD();
  od.ObjectName = name;
  const q = call(mq.OpenSync, other, od, MQC.MQOO_INQUIRE);
  const attrs = [new mq.MQAttr(MQC.MQIA_CURRENT_Q_DEPTH)];
  mq.Inq(q, attrs);
  call(mq.CloseSync, q, 0);
  call(mq.DiscSync, other);
  return attrs[0].value;
}

function truncation() {
  const q = open("COMPAT.Q", MQC.MQOO_INPUT_AS_Q_DEF | MQC.MQOO_OUTPUT);
  put(q, "0123456789");
  const refused = get(q, { size: 4 });
  show("short buffer", [refused.rc, refused.len]);
  const accepted = get(q, { size: 4, options: MQC.MQGMO_NO_SYNCPOINT | MQC.MQGMO_ACCEPT_TRUNCATED_MSG });
  show("accepting truncation", [accepted.rc, accepted.len, accepted.text]);
  show("then", get(q).rc);
  call(mq.CloseSync, q, 0);
}

function waiting() {
  const q = open("COMPAT.Q", MQC.MQOO_INPUT_AS_Q_DEF);
  const start = Date.now();
  const r = get(q, { wait: 700 });
  const waited = Date.now() - start;
  // Generous bounds: the interval was waited, and not much more.
  show("wait on an empty queue", [r.rc, waited >= 600 && waited < 20000 ? "waited" : waited + " ms"]);
  call(mq.CloseSync, q, 0);
}

function matching() {
  const q = open("COMPAT.Q", MQC.MQOO_INPUT_AS_Q_DEF | MQC.MQOO_OUTPUT);
  const ids = [];
  for (const c of ["A", "B", "C"]) ids.push(put(q, "msg " + c, { correlId: "CORREL." + c }).md.MsgId);
  const byCorrel = new mq.MQMD();
  byCorrel.CorrelId = Buffer.from("CORREL.B".padEnd(24, "\0"));
  show("by CorrelId", get(q, { match: MQC.MQMO_MATCH_CORREL_ID, md: byCorrel }).text);
  const byMsgId = new mq.MQMD();
  byMsgId.MsgId = Buffer.from(ids[2]);
  show("by MsgId", get(q, { match: MQC.MQMO_MATCH_MSG_ID, md: byMsgId }).text);
  const gone = new mq.MQMD();
  gone.MsgId = Buffer.from(ids[2]);
  show("by MsgId again", get(q, { match: MQC.MQMO_MATCH_MSG_ID, md: gone }).rc);
  show("left", get(q).text);
  call(mq.CloseSync, q, 0);
}

function fullQueue() {
  const q = open("COMPAT.SMALL", MQC.MQOO_INPUT_AS_Q_DEF | MQC.MQOO_OUTPUT);
  show("puts to a queue of MAXDEPTH 2", ["1", "2", "3"].map((t) => put(q, t).rc));
  show("drained", [get(q).text, get(q).text, get(q).rc]);
  call(mq.CloseSync, q, 0);
}

function asyncPuts() {
  const q = open("COMPAT.SMALL", MQC.MQOO_OUTPUT);
  const async = { pmoOptions: MQC.MQPMO_NO_SYNCPOINT | MQC.MQPMO_ASYNC_RESPONSE };
  show("asynchronous puts", ["1", "2", "3"].map((t) => put(q, t, async).rc));
  const sts = call(mq.Stat, hConn, MQC.MQSTAT_TYPE_ASYNC_ERROR);
  show("MQSTAT", [sts.PutSuccessCount, sts.PutWarningCount, sts.PutFailureCount, sts.CompCode,
    sts.Reason, sts.ObjectName]);
  const again = call(mq.Stat, hConn, MQC.MQSTAT_TYPE_ASYNC_ERROR);
  show("MQSTAT again", [again.PutSuccessCount, again.PutFailureCount, again.Reason]);
  call(mq.CloseSync, q, 0);
}

function limits() {
  show("MQCTL SUSPEND, never started", reason(() => call(mq.Ctl, hConn, MQC.MQOP_SUSPEND)));
  show("MQCTL RESUME, never started", reason(() => call(mq.Ctl, hConn, MQC.MQOP_RESUME)));
  const sd = new mq.MQSD();
  sd.ObjectString = "dev/";
  sd.Options = MQC.MQSO_CREATE | MQC.MQSO_NON_DURABLE | MQC.MQSO_MANAGED;
  show("MQSUB", reason(() => call(mq.SubSync, hConn, null, sd)));
  const od = new mq.MQOD();
  od.ObjectString = "dev/";
  od.ObjectType = MQC.MQOT_TOPIC;
  show("MQOPEN of a topic", reason(() => call(mq.OpenSync, hConn, od, MQC.MQOO_OUTPUT)));
  const sts = call(mq.Stat, hConn, MQC.MQSTAT_TYPE_RECONNECTION);
  show("MQSTAT of reconnection", [sts.CompCode, sts.Reason]);
}

hConn = call(mq.ConnxSync, qmgrName, new mq.MQCNO());
for (const check of [unitOfWork, truncation, waiting, matching, fullQueue, asyncPuts, limits]) {
  console.log("== " + check.name);
  try {
    check();
  } catch (err) {
    console.log("failed: " + err.message);
  }
}
call(mq.DiscSync, hConn);
