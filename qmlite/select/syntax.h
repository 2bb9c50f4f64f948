// The parsed form of a message selector, shared by the parser and the
// evaluator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qmlite {

// A value in a selector: a literal, a property, a descriptor field or the
// result of an expression.  Bytes (bin.hex properties) compare with nothing.
struct Value {
  enum Kind { Null, Bool, Int, Real, Text, Bytes } kind = Null;
  bool b = false;
  int64_t i = 0;
  double d = 0;
  std::string s;
};

enum class Op {
  Literal, // value
  Ident,   // name
  Or,
  And,
  Not,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Add,
  Sub,
  Mul,
  Div,
  Neg,
  Between, // kids: tested, low, high
  In,      // kids: the identifier, then the string literals
  Like,    // kids: identifier, pattern literal; escape
  IsNull,  // kids: identifier
};

struct Node {
  Op op = Op::Literal;
  bool negated = false; // NOT BETWEEN, NOT IN, NOT LIKE, IS NOT NULL
  Value value;
  std::string name;
  char escape = 0; // LIKE ... ESCAPE
  std::vector<Node> kids;
};

struct Selector {
  Node root;
};

} // namespace qmlite
