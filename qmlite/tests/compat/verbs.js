"use strict";
// The verbs of the binding driven with options and fields a queue manager
// must refuse or act on, one row a case, each printed with the reason it
// got (0 for none) or what it returned: open options and object types,
// closed and unknown handles, put options and descriptor fields, get
// options (browse, cursor, match options, truncation), MQINQ and MQSET
// selectors, MQSTAT types, connection options, and message handles with
// their property descriptors (the CopyOptions an MQPMO Action follows;
// the binding does not return MQINQMP's descriptor).
//   node verbs.js QMGR
const mq = require("ibmmq");
const MQC = mq.MQC;
const { call } = require("./sync");

const qmgrName = process.argv[2] || "QM1";
const hConn = call(mq.ConnxSync, qmgrName, new mq.MQCNO());

// The value a case returns, or the reason it failed with.
function outcome(fn) {
  try {
    const v = fn();
    return v === undefined ? 0 : v;
  } catch (err) {
    if (err.mqrc === undefined) throw err;
    return err.mqrc;
  }
}

function run(title, cases) {
  console.log("== " + title);
  for (const [name, fn] of cases) console.log("%s: %s", name, JSON.stringify(outcome(fn)));
}

function open(name, options, type = MQC.MQOT_Q) {
  const od = new mq.MQOD();
  od.ObjectName = name;
  od.ObjectType = type;
  return call(mq.OpenSync, hConn, od, options);
}

function openClose(name, options, type) {
  call(mq.CloseSync, open(name, options, type), 0);
}

const q = open("COMPAT.Q", MQC.MQOO_OUTPUT | MQC.MQOO_INPUT_AS_Q_DEF | MQC.MQOO_BROWSE |
  MQC.MQOO_INQUIRE | MQC.MQOO_SET | MQC.MQOO_SAVE_ALL_CONTEXT);

function put(text, { options = 0, md = new mq.MQMD(), pmo = new mq.MQPMO() } = {}) {
  pmo.Options = options | (options & MQC.MQPMO_SYNCPOINT ? 0 : MQC.MQPMO_NO_SYNCPOINT);
  call(mq.PutSync, q, md, pmo, text);
}

function putWith(fill) {
  const md = new mq.MQMD();
  fill(md);
  put("md", { md });
}

// One get from COMPAT.Q: the text got, or the reason.
function get(options, { size = 100, match = MQC.MQMO_NONE, md = new mq.MQMD(), wait = 0 } = {}) {
  const gmo = new mq.MQGMO();
  gmo.Options = options | (wait ? MQC.MQGMO_WAIT : MQC.MQGMO_NO_WAIT);
  gmo.WaitInterval = wait;
  gmo.MatchOptions = match;
  const buf = Buffer.alloc(size);
  let rc = 0;
  let len = 0;
  mq.GetSync(q, md, gmo, buf, (err, n) => {
    rc = err ? err.mqrc : 0;
    len = n;
  });
  if (rc === 0) return buf.subarray(0, len).toString();
  return rc === MQC.MQRC_TRUNCATED_MSG_ACCEPTED ? [rc, len, buf.toString()] : rc;
}

function drain() {
  let n = 0;
  while (typeof get(MQC.MQGMO_NO_SYNCPOINT) === "string") n++;
  return n;
}

run("open and close", [
  ...Object.entries({
    INPUT_SHARED: MQC.MQOO_INPUT_SHARED,
    INPUT_EXCLUSIVE: MQC.MQOO_INPUT_EXCLUSIVE,
    "two input options": MQC.MQOO_INPUT_SHARED | MQC.MQOO_INPUT_EXCLUSIVE,
    "no option": 0,
    "unknown option": 0x40000000,
    "PASS_ALL_CONTEXT without OUTPUT": MQC.MQOO_INQUIRE | MQC.MQOO_PASS_ALL_CONTEXT,
    "SET_ALL_CONTEXT": MQC.MQOO_OUTPUT | MQC.MQOO_SET_ALL_CONTEXT,
  }).map(([name, options]) => ["MQOPEN " + name, () => openClose("COMPAT.Q", options)]),
  ["MQOPEN of an unknown queue", () => openClose("COMPAT.NO.SUCH.Q", MQC.MQOO_OUTPUT)],
  ...["MQOT_NAMELIST", "MQOT_PROCESS", "MQOT_CHANNEL", "MQOT_AUTH_INFO"].map((t) =>
    ["MQOPEN of " + t, () => openClose("COMPAT.Q", MQC.MQOO_INQUIRE, MQC[t])]),
  ["MQCLOSE twice", () => {
    const h = open("COMPAT.Q", MQC.MQOO_OUTPUT);
    call(mq.CloseSync, h, 0);
    return outcome(() => call(mq.CloseSync, h, 0));
  }],
  ["MQPUT on a closed handle", () => {
    const h = open("COMPAT.Q", MQC.MQOO_OUTPUT);
    call(mq.CloseSync, h, 0);
    return outcome(() => call(mq.PutSync, h, new mq.MQMD(), new mq.MQPMO(), "x"));
  }],
  ["MQCLOSE with MQCO_DELETE of a predefined queue", () => {
    const h = open("COMPAT.Q", MQC.MQOO_OUTPUT);
    const rc = outcome(() => call(mq.CloseSync, h, MQC.MQCO_DELETE));
    call(mq.CloseSync, h, 0);
    return rc;
  }],
  ["MQCLOSE with an unknown option", () => {
    const h = open("COMPAT.Q", MQC.MQOO_OUTPUT);
    const rc = outcome(() => call(mq.CloseSync, h, 0x1000));
    call(mq.CloseSync, h, 0);
    return rc;
  }],
  ["a dynamic queue deleted at close", () => {
    const od = new mq.MQOD();
    od.ObjectName = "SYSTEM.DEFAULT.MODEL.QUEUE";
    od.DynamicQName = "COMPAT.DYN.*";
    const h = call(mq.OpenSync, hConn, od, MQC.MQOO_INPUT_AS_Q_DEF);
    call(mq.CloseSync, h, MQC.MQCO_DELETE);
    return outcome(() => openClose(h._name, MQC.MQOO_INQUIRE));
  }],
  ["MQPUT1 to an unknown queue", () => {
    const od = new mq.MQOD();
    od.ObjectName = "COMPAT.NO.SUCH.Q";
    call(mq.Put1Sync, hConn, od, new mq.MQMD(), new mq.MQPMO(), "x");
  }],
]);

run("put options and descriptor fields", [
  ...Object.entries({
    "SYNCPOINT and NO_SYNCPOINT": MQC.MQPMO_SYNCPOINT | MQC.MQPMO_NO_SYNCPOINT,
    "DEFAULT_CONTEXT and NO_CONTEXT": MQC.MQPMO_DEFAULT_CONTEXT | MQC.MQPMO_NO_CONTEXT,
    "SET_ALL_CONTEXT, not opened for it": MQC.MQPMO_SET_ALL_CONTEXT,
    "PASS_ALL_CONTEXT, not opened for it": MQC.MQPMO_PASS_ALL_CONTEXT,
    "an unknown option": 0x40000000,
    "NEW_CORREL_ID": MQC.MQPMO_NEW_CORREL_ID,
  }).map(([name, options]) => ["MQPUT " + name, () => put(name, { options })]),
  ["Persistence 7", () => putWith((md) => { md.Persistence = 7; })],
  ["Priority -5", () => putWith((md) => { md.Priority = -5; })],
  ["Priority 10", () => putWith((md) => { md.Priority = 10; })],
  ["Expiry 0", () => putWith((md) => { md.Expiry = 0; })],
  ["MsgType 0", () => putWith((md) => { md.MsgType = 0; })],
  ["MsgType 1000000000", () => putWith((md) => { md.MsgType = 1000000000; })],
  ["MsgType of an application", () => putWith((md) => { md.MsgType = MQC.MQMT_APPL_FIRST; })],
  ["a request without ReplyToQ", () => putWith((md) => { md.MsgType = MQC.MQMT_REQUEST; })],
  ["a request with ReplyToQ", () => putWith((md) => {
    md.MsgType = MQC.MQMT_REQUEST;
    md.ReplyToQ = "COMPAT.Q";
  })],
  ["a report of arrival without ReplyToQ", () => putWith((md) => { md.Report = MQC.MQRO_COA; })],
  ["an exception report with ReplyToQ", () => putWith((md) => {
    md.Report = MQC.MQRO_EXCEPTION_WITH_DATA;
    md.ReplyToQ = "COMPAT.Q";
  })],
  ["Report options that pass ids, without ReplyToQ", () => putWith((md) => {
    md.Report = MQC.MQRO_PASS_MSG_ID | MQC.MQRO_PASS_CORREL_ID;
  })],
  ["a Report option a queue manager must know", () => putWith((md) => {
    md.Report = 0x00040000;
  })],
  ["MsgFlags unknown to the queue manager", () => putWith((md) => { md.MsgFlags = 0x800; })],
  ["MsgFlags any queue manager may ignore", () => putWith((md) => { md.MsgFlags = 0x00100000; })],
  ["left on the queue", drain],
]);

put("first");
put("second");
put("0123456789");
run("get options", [
  ["browse first", () => get(MQC.MQGMO_BROWSE_FIRST)],
  ["browse next", () => get(MQC.MQGMO_BROWSE_NEXT)],
  ["browse the message under the cursor", () => get(MQC.MQGMO_BROWSE_MSG_UNDER_CURSOR)],
  ["get the message under the cursor", () => get(MQC.MQGMO_MSG_UNDER_CURSOR)],
  ["get it again", () => get(MQC.MQGMO_MSG_UNDER_CURSOR)],
  ["browse and get at once", () => get(MQC.MQGMO_BROWSE_FIRST | MQC.MQGMO_MSG_UNDER_CURSOR)],
  ["browse under syncpoint", () => get(MQC.MQGMO_BROWSE_FIRST | MQC.MQGMO_SYNCPOINT)],
  ["SYNCPOINT and NO_SYNCPOINT", () => get(MQC.MQGMO_SYNCPOINT | MQC.MQGMO_NO_SYNCPOINT)],
  ["two property options", () => get(MQC.MQGMO_NO_PROPERTIES | MQC.MQGMO_PROPERTIES_IN_HANDLE)],
  ["a negative wait", () => get(MQC.MQGMO_NO_SYNCPOINT, { wait: -5 })],
  ["an unknown match option", () => get(MQC.MQGMO_BROWSE_FIRST, { match: 0x1000 })],
  ["match by a MsgId nobody has", () => {
    const md = new mq.MQMD();
    md.MsgId = Buffer.alloc(24, 7);
    return get(MQC.MQGMO_BROWSE_FIRST, { match: MQC.MQMO_MATCH_MSG_ID, md });
  }],
  ["a buffer of 0", () => get(MQC.MQGMO_BROWSE_FIRST, { size: 0 })],
  ["a buffer of 4, truncation accepted", () =>
    get(MQC.MQGMO_NO_SYNCPOINT | MQC.MQGMO_ACCEPT_TRUNCATED_MSG, { size: 4 })],
  ["MQCMIT without a unit", () => call(mq.Cmit, hConn)],
  ["MQBACK without a unit", () => call(mq.Back, hConn)],
  ["left on the queue", drain],
]);

function attrs(selectors) {
  return selectors.map((s) => (Array.isArray(s) ? new mq.MQAttr(s[0], s[1]) : new mq.MQAttr(s)));
}
function inq(h, selectors) {
  const a = attrs(selectors);
  mq.Inq(h, a);
  return a.map((x) => x.value);
}
run("MQINQ and MQSET", [
  ["MQINQ of several", () => inq(q, [MQC.MQCA_Q_NAME, MQC.MQIA_MAX_Q_DEPTH, MQC.MQIA_Q_TYPE,
    MQC.MQIA_INHIBIT_GET, MQC.MQIA_OPEN_INPUT_COUNT, MQC.MQIA_OPEN_OUTPUT_COUNT,
    MQC.MQIA_DEF_PERSISTENCE, MQC.MQIA_PROPERTY_CONTROL, MQC.MQIA_CURRENT_Q_DEPTH])],
  ["MQINQ of an unknown selector", () => inq(q, [99999])],
  ["MQINQ of the queue manager's name on a queue", () => inq(q, [MQC.MQCA_Q_MGR_NAME])],
  ["MQINQ of the queue manager", () => {
    const h = open("", MQC.MQOO_INQUIRE, MQC.MQOT_Q_MGR);
    const v = inq(h, [MQC.MQCA_Q_MGR_NAME, MQC.MQIA_MAX_MSG_LENGTH]);
    call(mq.CloseSync, h, 0);
    return v;
  }],
  ["MQSET inhibits puts", () => mq.Set(q, attrs([[MQC.MQIA_INHIBIT_PUT, MQC.MQQA_PUT_INHIBITED]]))],
  ["then MQPUT", () => put("inhibited")],
  ["MQSET allows them", () => mq.Set(q, attrs([[MQC.MQIA_INHIBIT_PUT, MQC.MQQA_PUT_ALLOWED]]))],
  ["MQSET of a bad value", () => mq.Set(q, attrs([[MQC.MQIA_INHIBIT_PUT, 77]]))],
  ["MQSET of an attribute it cannot change", () => mq.Set(q, attrs([[MQC.MQIA_MAX_Q_DEPTH, 7]]))],
  ["MQSET and MQINQ of trigger data", () => {
    mq.Set(q, attrs([[MQC.MQCA_TRIGGER_DATA, "compat data"]]));
    return inq(q, [MQC.MQCA_TRIGGER_DATA]);
  }],
  ["MQSET, not opened for it", () => {
    const h = open("COMPAT.Q", MQC.MQOO_INQUIRE);
    try {
      mq.Set(h, attrs([[MQC.MQIA_INHIBIT_PUT, MQC.MQQA_PUT_ALLOWED]]));
    } finally {
      call(mq.CloseSync, h, 0);
    }
  }],
  ["MQINQ, not opened for it", () => {
    const h = open("COMPAT.Q", MQC.MQOO_OUTPUT);
    try {
      return inq(h, [MQC.MQIA_CURRENT_Q_DEPTH]);
    } finally {
      call(mq.CloseSync, h, 0);
    }
  }],
  ...[MQC.MQSTAT_TYPE_ASYNC_ERROR, MQC.MQSTAT_TYPE_RECONNECTION,
    MQC.MQSTAT_TYPE_RECONNECTION_ERROR, 99].map((t) => ["MQSTAT type " + t, () => {
    const sts = call(mq.Stat, hConn, t);
    return [sts.CompCode, sts.Reason];
  }]),
]);

function connect(options) {
  const cno = new mq.MQCNO();
  cno.Options = options;
  call(mq.DiscSync, call(mq.ConnxSync, qmgrName, cno));
}
run("connections", [
  ["MQCONN", () => call(mq.DiscSync, call(mq.ConnSync, qmgrName))],
  ["MQCONNX to an unknown queue manager", () => call(mq.ConnxSync, "COMPAT.NO.QM", new mq.MQCNO())],
  ...Object.entries({
    STANDARD_BINDING: MQC.MQCNO_STANDARD_BINDING,
    FASTPATH_BINDING: MQC.MQCNO_FASTPATH_BINDING,
    HANDLE_SHARE_NO_BLOCK: MQC.MQCNO_HANDLE_SHARE_NO_BLOCK,
    "two handle sharing options": MQC.MQCNO_HANDLE_SHARE_BLOCK | MQC.MQCNO_HANDLE_SHARE_NO_BLOCK,
    RECONNECT: MQC.MQCNO_RECONNECT,
    "an unknown option": 0x40000000,
  }).map(([name, options]) => ["MQCONNX " + name, () => connect(options)]),
  ["MQDISC, then its verbs", () => {
    const h = call(mq.ConnxSync, qmgrName, new mq.MQCNO());
    call(mq.DiscSync, h);
    return [() => call(mq.DiscSync, h), () => call(mq.Cmit, h), () => call(mq.Stat, h, 1),
      () => call(mq.CrtMh, h, new mq.MQCMHO()),
      () => call(mq.OpenSync, h, new mq.MQOD(), MQC.MQOO_OUTPUT)].map(outcome);
  }],
]);

function handle() {
  return call(mq.CrtMh, hConn, new mq.MQCMHO());
}
function pd(fields) {
  return Object.assign(new mq.MQPD(), fields);
}
function inqmp(mh, name) {
  let out;
  mq.InqMp(hConn, mh, new mq.MQIMPO(), new mq.MQPD(), name, Buffer.alloc(64), (err, n, value, len, type) => {
    out = err ? err.mqrc : [n, Buffer.isBuffer(value) ? value.subarray(0, len).toString() : value,
      type];
  });
  return out;
}
// The message on COMPAT.Q got into a new handle.
function getIntoHandle() {
  const mh = handle();
  const gmo = new mq.MQGMO();
  gmo.Options = MQC.MQGMO_NO_SYNCPOINT | MQC.MQGMO_NO_WAIT;
  gmo.MsgHandle = mh;
  call(mq.GetSync, q, new mq.MQMD(), gmo, Buffer.alloc(1024));
  return mh;
}
// The names of the properties of the message got from COMPAT.Q.
function gotProperties() {
  const mh = getIntoHandle();
  return ["plain", "forwarded", "replied", "reported", "all", "nowhere"].filter((name) =>
    Array.isArray(inqmp(mh, name)));
}
function putOriginal(mh, action) {
  const pmo = new mq.MQPMO();
  pmo.OriginalMsgHandle = mh;
  pmo.Action = action;
  put("original", { pmo });
}
// A handle with a property of each CopyOptions.
function described() {
  const mh = handle();
  mq.SetMp(hConn, mh, new mq.MQSMPO(), "plain", pd({}), 1);
  mq.SetMp(hConn, mh, new mq.MQSMPO(), "forwarded", pd({ CopyOptions: MQC.MQCOPY_FORWARD }), 2);
  mq.SetMp(hConn, mh, new mq.MQSMPO(), "replied", pd({ CopyOptions: MQC.MQCOPY_REPLY,
    Context: MQC.MQPD_USER_CONTEXT, Support: MQC.MQPD_SUPPORT_REQUIRED_IF_LOCAL }), 3);
  mq.SetMp(hConn, mh, new mq.MQSMPO(), "reported", pd({ CopyOptions: MQC.MQCOPY_REPORT }), 4);
  mq.SetMp(hConn, mh, new mq.MQSMPO(), "all", pd({ CopyOptions: MQC.MQCOPY_ALL }), 5);
  mq.SetMp(hConn, mh, new mq.MQSMPO(), "nowhere", pd({ CopyOptions: MQC.MQCOPY_NONE }), 6);
  return mh;
}
const actions = { NEW: MQC.MQACTP_NEW, FORWARD: MQC.MQACTP_FORWARD, REPLY: MQC.MQACTP_REPLY,
  REPORT: MQC.MQACTP_REPORT };
run("message handles and property descriptors", [
  ["MQDLTMH twice", () => {
    const mh = handle();
    call(mq.DltMh, hConn, mh, new mq.MQDMHO());
    return outcome(() => call(mq.DltMh, hConn, mh, new mq.MQDMHO()));
  }],
  ["MQSETMP on a deleted handle", () => {
    const mh = handle();
    call(mq.DltMh, hConn, mh, new mq.MQDMHO());
    mq.SetMp(hConn, mh, new mq.MQSMPO(), "a", new mq.MQPD(), 1);
  }],
  ["MQSETMP of a bad name", () => mq.SetMp(hConn, handle(), new mq.MQSMPO(), "a..b", pd({}), 1)],
  ["MQINQMP of a name not set", () => inqmp(handle(), "absent")],
  ["MQINQMP into a short buffer", () => {
    const mh = handle();
    mq.SetMp(hConn, mh, new mq.MQSMPO(), "long", pd({}), "a value longer than four");
    let rc;
    mq.InqMp(hConn, mh, new mq.MQIMPO(), new mq.MQPD(), "long", Buffer.alloc(4), (err) => {
      rc = err ? err.mqrc : 0;
    });
    return rc;
  }],
  ["MQINQMP of a string", () => {
    const mh = handle();
    mq.SetMp(hConn, mh, new mq.MQSMPO(), "p", pd({}), "v");
    return inqmp(mh, "p");
  }],
  ...Object.entries({
    "Options 5": { Options: 5 },
    "Support 2": { Support: 2 },
    "Context 7": { Context: 7 },
    "CopyOptions 64": { CopyOptions: 64 },
  }).map(([name, fields]) => ["MQSETMP with " + name, () =>
    mq.SetMp(hConn, handle(), new mq.MQSMPO(), "p", pd(fields), 1)]),
  ...Object.entries(actions).map(([name, action]) =>
    ["an original handle put with MQACTP_" + name, () => {
      putOriginal(described(), action);
      return gotProperties();
    }]),
  // The descriptors go with the message: the handle it is got into is
  // as good an original as the one it was put with.
  ...Object.entries(actions).map(([name, action]) =>
    ["a handle got, put again with MQACTP_" + name, () => {
      putOriginal(described(), MQC.MQACTP_NEW);
      putOriginal(getIntoHandle(), action);
      return gotProperties();
    }]),
  ["an original handle put with Action 9", () => putOriginal(described(), 9)],
  ["left on the queue", drain],
]);

call(mq.CloseSync, q, 0);
call(mq.DiscSync, hConn);
console.log("done");
