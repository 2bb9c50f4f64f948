"use strict";
// A Sync verb of the binding, whose result comes to its callback before
// it returns: the result, or the failure thrown.
function call(verb, ...args) {
  let failure = null;
  let result;
  verb(...args, (err, value) => {
    failure = err;
    result = value;
  });
  if (failure) throw failure;
  return result;
}

// The reason an MQI call failed with, 0 when it did not.
function reason(fn) {
  try {
    fn();
    return 0;
  } catch (err) {
    if (err.mqrc === undefined) throw err;
    return err.mqrc;
  }
}

module.exports = { call, reason };
