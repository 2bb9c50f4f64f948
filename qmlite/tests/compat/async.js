"use strict";
// Asynchronous consumption through the binding (MQCB and MQCTL under its
// Get, GetDone and Ctl), each step printed with what the consumers were
// given: two queues consumed at once, a suspension and a resumption, a
// consumer removed while the connection runs, a stop and a start again,
// a browsing consumer, one under syncpoint that backs out, options
// refused, a wait that runs out, and MQDISC with consumers registered.
// Messages come from a second connection, so that the consuming one is
// only ever touched through MQCTL and its consumers.
//   node async.js QMGR
const mq = require("ibmmq");
const MQC = mq.MQC;
const { call, reason } = require("./sync");

const qmgrName = process.argv[2] || "QM1";
const hConn = call(mq.ConnxSync, qmgrName, new mq.MQCNO());
const feeder = call(mq.ConnxSync, qmgrName, new mq.MQCNO());
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function open(h, name, options) {
  const od = new mq.MQOD();
  od.ObjectName = name;
  return call(mq.OpenSync, h, od, options);
}

const inputs = {};
function feed(name, ...texts) {
  inputs[name] = inputs[name] || open(feeder, name, MQC.MQOO_OUTPUT | MQC.MQOO_INQUIRE);
  for (const text of texts) {
    const pmo = new mq.MQPMO();
    pmo.Options = MQC.MQPMO_NO_SYNCPOINT;
    call(mq.PutSync, inputs[name], new mq.MQMD(), pmo, text);
  }
}
function depth(name) {
  const attrs = [new mq.MQAttr(MQC.MQIA_CURRENT_Q_DEPTH)];
  mq.Inq(inputs[name], attrs);
  return attrs[0].value;
}

const got = [];
function consume(hObj, tag, options, wait = MQC.MQWI_UNLIMITED, then) {
  const gmo = new mq.MQGMO();
  gmo.Options = options | MQC.MQGMO_WAIT;
  gmo.WaitInterval = wait;
  mq.Get(hObj, new mq.MQMD(), gmo, (err, obj, g, md, buf) => {
    got.push(tag + " " + (err ? err.mqrc : buf.toString() + (md.BackoutCount ? " backout " +
      md.BackoutCount : "")));
    if (then) then(err);
  });
}
function ctl(op) {
  return reason(() => call(mq.Ctl, hConn, op));
}
// Prints `value` and what the consumers were given once `expected` calls
// came (waiting at most 20 s, a loaded machine's bound) and nothing more
// came for 300 ms; a consumer called again and again with the same
// outcome is shown once.
async function show(what, value, expected = 0) {
  for (let waited = 0; got.length < expected && waited < 20000; waited += 20) await sleep(20);
  await sleep(300);
  const v = typeof value === "function" ? value() : value;
  console.log("%s: %s", what, JSON.stringify([v, [...new Set(got.splice(0))].sort()]));
}

const NO_SYNC = MQC.MQGMO_NO_SYNCPOINT;

(async () => {
  console.log("== two queues");
  const a = open(hConn, "DEV.QUEUE.1", MQC.MQOO_INPUT_AS_Q_DEF);
  const b = open(hConn, "DEV.QUEUE.2", MQC.MQOO_INPUT_AS_Q_DEF | MQC.MQOO_BROWSE);
  consume(a, "a", NO_SYNC);
  consume(b, "b", NO_SYNC);
  feed("DEV.QUEUE.1", "a1");
  await show("registered, not started", () => depth("DEV.QUEUE.1"));
  await show("MQOP_START", ctl(MQC.MQOP_START), 1);
  feed("DEV.QUEUE.1", "a2");
  feed("DEV.QUEUE.2", "b1", "b2");
  await show("put while started", () => [depth("DEV.QUEUE.1"), depth("DEV.QUEUE.2")], 3);

  console.log("== suspended");
  const suspended = ctl(MQC.MQOP_SUSPEND);
  feed("DEV.QUEUE.1", "a3");
  await show("MQOP_SUSPEND, then a put", () => [suspended, depth("DEV.QUEUE.1")]);
  await show("MQOP_RESUME", ctl(MQC.MQOP_RESUME), 1);
  await show("MQOP_START while started", ctl(MQC.MQOP_START));

  console.log("== one consumer removed while running");
  await show("GetDone of a", reason(() => mq.GetDone(a)));
  feed("DEV.QUEUE.1", "a4");
  feed("DEV.QUEUE.2", "b3");
  await show("a put to each", () => [depth("DEV.QUEUE.1"), depth("DEV.QUEUE.2")], 1);

  console.log("== stopped and started");
  await show("MQOP_STOP", ctl(MQC.MQOP_STOP));
  feed("DEV.QUEUE.2", "b4");
  await show("a put while stopped", () => depth("DEV.QUEUE.2"));
  await show("MQOP_RESUME while stopped", ctl(MQC.MQOP_RESUME));
  await show("MQOP_START again", ctl(MQC.MQOP_START), 1);
  await show("an unknown operation", ctl(99));

  console.log("== consumers of other kinds");
  // A consumer is registered while the connection is suspended.
  const register = async (title, fn, expected = 0) => {
    const s = ctl(MQC.MQOP_SUSPEND);
    fn();
    await show(title, [s, ctl(MQC.MQOP_RESUME)], expected);
  };
  await register("GetDone of b", () => mq.GetDone(b));
  await register("a browsing consumer", () => consume(b, "browse", MQC.MQGMO_BROWSE_NEXT));
  feed("DEV.QUEUE.2", "b5");
  await show("a put, browsed", () => depth("DEV.QUEUE.2"), 1);
  await register("GetDone of the browser", () => mq.GetDone(b));
  let backedOut = null;
  await register("a consumer under syncpoint", () =>
    consume(b, "unit", MQC.MQGMO_SYNCPOINT, MQC.MQWI_UNLIMITED, (err) => {
      if (err) return;
      if (backedOut === null) backedOut = reason(() => call(mq.Back, hConn));
      else reason(() => call(mq.Cmit, hConn));
    }), 2);
  await show("backed out once, then committed", () => [backedOut, depth("DEV.QUEUE.2")]);
  await register("GetDone of it", () => mq.GetDone(b));
  await register("options refused", () =>
    consume(b, "refused", MQC.MQGMO_SYNCPOINT | MQC.MQGMO_NO_SYNCPOINT), 1);
  // The message left on DEV.QUEUE.1, then the interval running out.
  await register("a wait of 300 ms", () => consume(a, "wait", NO_SYNC, 300), 2);
  await register("GetDone of it", () => mq.GetDone(a));
  const output = open(hConn, "DEV.QUEUE.1", MQC.MQOO_OUTPUT);
  await register("a handle not open for input", () => consume(output, "output", NO_SYNC), 1);

  console.log("== disconnected");
  await register("a consumer again", () => consume(b, "last", NO_SYNC));
  await show("MQDISC with consumers registered", reason(() => call(mq.DiscSync, hConn)));
  feed("DEV.QUEUE.2", "b6");
  await show("a put after it", () => depth("DEV.QUEUE.2"));
  call(mq.DiscSync, feeder);
  // The binding keeps node's event loop alive once Get was called.
  process.exit(0);
})().catch((err) => {
  console.log("failed: " + err.message);
  process.exit(1);
});
