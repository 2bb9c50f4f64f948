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

module.exports = { call };
