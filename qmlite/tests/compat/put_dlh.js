"use strict";
// Puts one message behind an MQDLH made by the binding (its CodedCharSetId
// MQCCSI_INHERIT), synchronously, so that the dead-letter sample that
// runs next finds it whatever the timing of its own asynchronous put.
//   node put_dlh.js QUEUE QMGR
const mq = require("ibmmq");
const MQC = mq.MQC;

const [qName, qmgrName] = process.argv.slice(2);
const ok = (what) => (err) => console.log(err ? what + " failed: " + err.message : what + " successful");

mq.ConnxSync(qmgrName, new mq.MQCNO(), (err, hConn) => {
  ok("MQCONN")(err);
  const od = new mq.MQOD();
  od.ObjectName = qName;
  mq.OpenSync(hConn, od, MQC.MQOO_OUTPUT, (err, hObj) => {
    ok("MQOPEN")(err);
    const md = new mq.MQMD();
    md.Format = MQC.MQFMT_STRING;
    const dlh = new mq.MQDLH(md);
    dlh.Reason = MQC.MQRC_Q_FULL;
    dlh.DestQName = "FULL.QUEUE";
    dlh.DestQMgrName = qmgrName;
    const pmo = new mq.MQPMO();
    pmo.Options = MQC.MQPMO_NO_SYNCPOINT;
    const data = Buffer.concat([dlh.getBuffer(), Buffer.from("a dead letter")]);
    mq.PutSync(hObj, md, pmo, data, ok("MQPUT"));
    mq.CloseSync(hObj, 0, ok("MQCLOSE"));
    mq.DiscSync(hConn, ok("MQDISC"));
  });
});
