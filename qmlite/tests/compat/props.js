"use strict";
// Message properties both ways through the binding, on one queue per
// PROPCTL value: properties set with MQSETMP and got without a handle
// (as an MQRFH2 in the data, or not at all), and an MQRFH2 the program
// builds itself got into a message handle (and out of the data).
//   node props.js QMGR
const mq = require("ibmmq");
const MQC = mq.MQC;
const { call } = require("./sync");

const qmgrName = process.argv[2] || "QM1";
const PROPCTLS = ["COMPAT", "NONE", "ALL", "FORCE", "V6COMPAT"];

// An MQRFH2 (native, little-endian) holding `folders`, then `body` (MQSTR, 1208).
function rfh2(folders, body) {
  const padded = folders.map((f) => Buffer.from(f.padEnd(Math.ceil(f.length / 4) * 4, " ")));
  const length = 36 + padded.reduce((n, f) => n + 4 + f.length, 0);
  const h = Buffer.alloc(36);
  h.write("RFH ", 0, "latin1");
  h.writeInt32LE(2, 4);
  h.writeInt32LE(length, 8);
  h.writeInt32LE(546, 12);
  h.writeInt32LE(1208, 16);
  h.write("MQSTR   ", 20, "latin1");
  h.writeInt32LE(0, 28);
  h.writeInt32LE(1208, 32);
  const parts = [h];
  for (const f of padded) {
    const len = Buffer.alloc(4);
    len.writeInt32LE(f.length, 0);
    parts.push(len, f);
  }
  parts.push(Buffer.from(body));
  return Buffer.concat(parts);
}

// What a getter received: its format and, for each MQRFH2 at the start,
// the folders; then the body.
function describe(md, data) {
  const out = ["format " + md.Format.trim()];
  let format = md.Format;
  let at = 0;
  while (format.startsWith("MQHRF2") && data.length - at >= 36 &&
         data.toString("latin1", at, at + 4) === "RFH ") {
    const length = data.readInt32LE(at + 8);
    const folders = [];
    for (let p = at + 36; p + 4 <= at + length;) {
      const n = data.readInt32LE(p);
      folders.push(data.toString("utf8", p + 4, p + 4 + n).trimEnd());
      p += 4 + n;
    }
    out.push("MQRFH2 " + JSON.stringify(folders) + " then " + data.toString("latin1", at + 20, at + 28).trim());
    format = data.toString("latin1", at + 20, at + 28);
    at += length;
  }
  out.push("body " + JSON.stringify(data.toString("utf8", at)));
  return out.join("; ");
}

function properties(hConn, mh) {
  const found = [];
  const impo = new mq.MQIMPO();
  const pd = new mq.MQPD();
  const buf = Buffer.alloc(256);
  impo.Options = MQC.MQIMPO_CONVERT_VALUE | MQC.MQIMPO_INQ_FIRST;
  for (;;) {
    let done = false;
    mq.InqMp(hConn, mh, impo, pd, "%", buf, (err, name, value, len, type) => {
      if (err) {
        if (err.mqrc !== MQC.MQRC_PROPERTY_NOT_AVAILABLE) found.push("reason " + err.mqrc);
        done = true;
      } else {
        found.push(name + "=" + (Buffer.isBuffer(value) ? value.subarray(0, len).toString("hex") : value) +
                   " (type " + type + ")");
      }
    });
    if (done) return found;
    impo.Options = MQC.MQIMPO_CONVERT_VALUE | MQC.MQIMPO_INQ_NEXT;
  }
}

function get(hObj, mh, options) {
  const md = new mq.MQMD();
  const gmo = new mq.MQGMO();
  gmo.Options = MQC.MQGMO_NO_SYNCPOINT | MQC.MQGMO_NO_WAIT | options;
  if (mh) gmo.MsgHandle = mh;
  const buf = Buffer.alloc(1024);
  const len = call(mq.GetSync, hObj, md, gmo, buf);
  return describe(md, buf.subarray(0, len));
}

const hConn = call(mq.ConnxSync, qmgrName, new mq.MQCNO());
for (const propctl of PROPCTLS) {
  console.log("== PROPCTL(%s)", propctl);
  const od = new mq.MQOD();
  od.ObjectName = "COMPAT.PROPS." + propctl;
  const hObj = call(mq.OpenSync, hConn, od, MQC.MQOO_OUTPUT | MQC.MQOO_INPUT_AS_Q_DEF);

  const mh = call(mq.CrtMh, hConn, new mq.MQCMHO());
  mq.SetMp(hConn, mh, new mq.MQSMPO(), "color", new mq.MQPD(), "red");
  mq.SetMp(hConn, mh, new mq.MQSMPO(), "n", new mq.MQPD(), 7);
  mq.SetMp(hConn, mh, new mq.MQSMPO(), "ok", new mq.MQPD(), true);
  const md = new mq.MQMD();
  md.Format = MQC.MQFMT_STRING;
  const pmo = new mq.MQPMO();
  pmo.Options = MQC.MQPMO_NO_SYNCPOINT;
  pmo.OriginalMsgHandle = mh;
  call(mq.PutSync, hObj, md, pmo, "set with MQSETMP");
  console.log("handle put, no handle get: %s", get(hObj, null, 0));

  const own = new mq.MQMD();
  own.Format = MQC.MQFMT_RF_HEADER_2;
  own.CodedCharSetId = 1208;
  const data = rfh2(["<usr><color>blue</color><size dt='i4'>3</size></usr>",
                     "<psc><Command>none</Command></psc>"], "an MQRFH2 put");
  call(mq.PutSync, hObj, own, new mq.MQPMO(), data);
  const into = call(mq.CrtMh, hConn, new mq.MQCMHO());
  console.log("MQRFH2 put, handle get: %s", get(hObj, into, 0));
  console.log("  handle: %s", JSON.stringify(properties(hConn, into)));
  call(mq.DltMh, hConn, mh, new mq.MQDMHO());
  call(mq.DltMh, hConn, into, new mq.MQDMHO());
  call(mq.CloseSync, hObj, 0);
}
// A message with amqsprop's properties for the amqsprop runs after this
// program, so that the message each of them gets is one put before it.
{
  const od = new mq.MQOD();
  od.ObjectName = "DEV.PROPS.Q";
  const hObj = call(mq.OpenSync, hConn, od, MQC.MQOO_OUTPUT);
  const mh = call(mq.CrtMh, hConn, new mq.MQCMHO());
  mq.SetMp(hConn, mh, new mq.MQSMPO(), "PROP1STRING", new mq.MQPD(), "helloStringProperty");
  mq.SetMp(hConn, mh, new mq.MQSMPO(), "PROP2INT", new mq.MQPD(), 42);
  mq.SetMp(hConn, mh, new mq.MQSMPO(), "PROP3BOOL", new mq.MQPD(), true);
  mq.SetMp(hConn, mh, new mq.MQSMPO(), "PROP4BYTEARRAY", new mq.MQPD(), Buffer.from("defghi"));
  mq.SetMp(hConn, mh, new mq.MQSMPO(), "PROP5NULL", new mq.MQPD());
  const md = new mq.MQMD();
  md.Format = MQC.MQFMT_STRING;
  const pmo = new mq.MQPMO();
  pmo.Options = MQC.MQPMO_NO_SYNCPOINT;
  pmo.OriginalMsgHandle = mh;
  call(mq.PutSync, hObj, md, pmo, "seeded by props.js");
  call(mq.DltMh, hConn, mh, new mq.MQDMHO());
  call(mq.CloseSync, hObj, 0);
}
call(mq.DiscSync, hConn);
console.log("done");
