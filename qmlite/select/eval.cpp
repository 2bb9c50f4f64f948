// Evaluation of a selector with SQL's three-valued logic: a comparison
// with NULL, or of unlike types, is UNKNOWN, and only TRUE selects.
#include <cmath>
#include <cstdint>

#include "qmlite/select/fields.h"
#include "qmlite/select/selector.h"
#include "qmlite/select/syntax.h"

namespace qmlite {
namespace {

// The result of a condition while it is being combined. Between nodes it travels as a Value: a
// Bool, or Null for Unknown.
enum class Truth { False, True, Unknown };

// Declared ahead because Eval and Predicate call each other, recursing as deep as the selector is
// nested.
Value Eval(const Node& n, MessageView& m);

// Anything but a boolean is Unknown, so a selector that is just a number or a string selects
// nothing.
Truth TruthOf(const Value& v) {
  if (v.kind != Value::Bool) return Truth::Unknown;
  return v.b ? Truth::True : Truth::False;
}

Value FromTruth(Truth t) {
  if (t == Truth::Unknown) return {};
  return Value{Value::Bool, t == Truth::True, 0, 0, {}};
}

Truth Not(Truth t) {
  return t == Truth::Unknown ? t : t == Truth::True ? Truth::False : Truth::True;
}

// False wins over Unknown, so one failed condition decides the result even when the other operand
// is NULL.
Truth And(Truth a, Truth b) {
  if (a == Truth::False || b == Truth::False) return Truth::False;
  return a == Truth::True && b == Truth::True ? Truth::True : Truth::Unknown;
}

Truth Or(Truth a, Truth b) {
  if (a == Truth::True || b == Truth::True) return Truth::True;
  return a == Truth::False && b == Truth::False ? Truth::False : Truth::Unknown;
}

bool Numeric(const Value& v) { return v.kind == Value::Int || v.kind == Value::Real; }
double AsReal(const Value& v) { return v.kind == Value::Int ? static_cast<double>(v.i) : v.d; }

// -1, 0, 1, or 2 when the values do not compare.
int Compare(const Value& a, const Value& b) {
  // Integers are compared as integers because a double cannot tell 9007199254740993 from
  // 9007199254740992. Subtracting the two tests gives the sign without the overflow that a.i - b.i
  // could have.
  if (a.kind == Value::Int && b.kind == Value::Int) return (a.i > b.i) - (a.i < b.i);
  if (Numeric(a) && Numeric(b)) {
    const double x = AsReal(a), y = AsReal(b);
    return std::isnan(x) || std::isnan(y) ? 2 : (x > y) - (x < y);
  }
  if (a.kind != b.kind) return 2;
  if (a.kind == Value::Text) return a.s == b.s ? 0 : (a.s < b.s ? -1 : 1);
  if (a.kind == Value::Bool) return a.b == b.b ? 0 : 3; // equal or not; no order
  return 2;
}

// Turns the result of Compare into a truth value. Unknown is settled first, so `<>` against NULL
// is Unknown, not True.
Truth Relation(Op op, const Value& a, const Value& b) {
  const int c = Compare(a, b);
  if (c == 2) return Truth::Unknown;
  // Checking `a` alone is enough: values that compare are either both numeric or of the same kind.
  const bool ordered = a.kind != Value::Text && a.kind != Value::Bool;
  switch (op) {
  case Op::Eq:
    return c == 0 ? Truth::True : Truth::False;
  case Op::Ne:
    return c == 0 ? Truth::False : Truth::True;
  default:
    break;
  }
  if (!ordered) return Truth::Unknown; // strings and booleans: only = and <>
  const bool r = op == Op::Lt ? c < 0 : op == Op::Le ? c <= 0 : op == Op::Gt ? c > 0 : c >= 0;
  return r ? Truth::True : Truth::False;
}

// Two integers give an integer, so 7 / 2 is 3; if either is real the result is real, so 7 / 2.0 is
// 3.5. An operand that is not numeric makes the result NULL.
Value Arithmetic(Op op, const Value& a, const Value& b) {
  if (!Numeric(a) || !Numeric(b)) return {};
  if (a.kind == Value::Int && b.kind == Value::Int) {
    // Exact arithmetic wraps as Java's long does; division by zero is NULL.
    const uint64_t x = static_cast<uint64_t>(a.i), y = static_cast<uint64_t>(b.i);
    Value r{Value::Int, false, 0, 0, {}};
    if (op == Op::Div && b.i == 0) return {};
    // INT64_MIN / -1 does not fit in an int64_t and is undefined in C++, so division by -1 is done
    // as an unsigned negation, which wraps back to INT64_MIN.
    if (op == Op::Div)
      r.i = b.i == -1 ? static_cast<int64_t>(0 - x) : a.i / b.i;
    else
      r.i = static_cast<int64_t>(op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y);
    return r;
  }
  const double x = AsReal(a), y = AsReal(b);
  Value r{Value::Real, false, 0, 0, {}};
  // Real division by zero is not turned into NULL here, but a NaN from 0.0 / 0 becomes Unknown
  // once Compare sees it.
  r.d = op == Op::Add ? x + y : op == Op::Sub ? x - y : op == Op::Mul ? x * y : x / y;
  return r;
}

// SQL LIKE: '_' any one character, '%' any run; `escape` makes either literal.
bool Like(std::string_view s, std::string_view p, char escape) {
  size_t i = 0, j = 0, star_j = std::string_view::npos, star_i = 0;
  while (i < s.size()) {
    if (j < p.size() && escape && p[j] == escape && j + 1 < p.size() && p[j + 1] == s[i]) {
      i += 1;
      j += 2;
    } else if (j < p.size() && p[j] == '%' && !(escape && p[j] == escape)) {
      // Remembers this '%' and lets it match nothing at first. On a later mismatch it takes one
      // more character and matching resumes after it. With "abcbd" and "a%bd", the first 'b' fails
      // at 'c', the '%' grows to "bc", and "bd" then matches. Only the latest '%' needs retrying.
      star_j = j++;
      star_i = i;
    } else if (j < p.size() && (p[j] == '_' || p[j] == s[i]) && !(escape && p[j] == escape)) {
      ++i;
      ++j;
    } else if (star_j != std::string_view::npos) {
      j = star_j + 1;
      i = ++star_i;
    } else {
      return false;
    }
  }
  // The text is used up, so whatever is left of the pattern must be able to match nothing.
  while (j < p.size() && p[j] == '%')
    ++j;
  return j == p.size();
}

Truth Negate(bool negated, Truth t) { return negated ? Not(t) : t; }

Truth Predicate(const Node& n, MessageView& m) {
  const Value v = Eval(n.kids[0], m);
  switch (n.op) {
  case Op::IsNull:
    return Negate(n.negated, v.kind == Value::Null ? Truth::True : Truth::False);
  case Op::Between:
    // The bounds are combined with And, so a NULL bound does not always give Unknown: for 9
    // BETWEEN NULL AND 5 the upper test is False, the whole is False, and NOT BETWEEN is True.
    return Negate(n.negated, And(Relation(Op::Ge, v, Eval(n.kids[1], m)),
                                 Relation(Op::Le, v, Eval(n.kids[2], m))));
  case Op::In: {
    // Returned before Negate, so a message without the property is not selected by NOT IN either.
    if (v.kind != Value::Text) return Truth::Unknown;
    bool found = false;
    for (size_t i = 1; i < n.kids.size(); ++i)
      found = found || n.kids[i].value.s == v.s;
    return Negate(n.negated, found ? Truth::True : Truth::False);
  }
  case Op::Like:
    if (v.kind != Value::Text) return Truth::Unknown;
    return Negate(n.negated, Like(v.s, n.kids[1].value.s, n.escape) ? Truth::True : Truth::False);
  default:
    return Relation(n.op, v, Eval(n.kids[1], m));
  }
}

Value Eval(const Node& n, MessageView& m) {
  switch (n.op) {
  case Op::Literal:
    return n.value;
  case Op::Ident:
    return LookupField(m, n.name);
  case Op::Or:
    // Both operands are evaluated every time; there is no short circuit.
    return FromTruth(Or(TruthOf(Eval(n.kids[0], m)), TruthOf(Eval(n.kids[1], m))));
  case Op::And:
    return FromTruth(And(TruthOf(Eval(n.kids[0], m)), TruthOf(Eval(n.kids[1], m))));
  case Op::Not:
    return FromTruth(Not(TruthOf(Eval(n.kids[0], m))));
  case Op::Neg: {
    Value v = Eval(n.kids[0], m);
    if (v.kind == Value::Int) v.i = -v.i;
    if (v.kind == Value::Real) v.d = -v.d;
    return Numeric(v) ? v : Value{};
  }
  case Op::Add:
  case Op::Sub:
  case Op::Mul:
  case Op::Div:
    return Arithmetic(n.op, Eval(n.kids[0], m), Eval(n.kids[1], m));
  // The comparisons, BETWEEN, IN, LIKE and IS NULL end up here.
  default:
    return FromTruth(Predicate(n, m));
  }
}

} // namespace

bool Selects(const Selector& s, const MQMD& md, std::span<const unsigned char> data,
             std::span<const unsigned char> stored) {
  // The view lasts for this call only, so properties are parsed at most once per message tested,
  // and not at all if no identifier needs them.
  MessageView m{md, data, stored, false, {}};
  return TruthOf(Eval(s.root, m)) == Truth::True;
}

} // namespace qmlite
