// The selector grammar IBM MQ documents for message selection (the JMS
// message selector syntax): a conditional expression of comparisons,
// AND/OR/NOT, BETWEEN, IN, LIKE ... ESCAPE, IS [NOT] NULL and arithmetic
// over literals and identifiers.  Anything else fails the open with 2459.
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "qmlite/select/selector.h"
#include "qmlite/select/syntax.h"

namespace qmlite {
namespace {

// A default Token has kind End and empty text, which Tokenize uses as its end marker. Word holds
// keywords only, so the parser can compare `text` with an upper-case spelling, while Ident keeps
// the case as written.
struct Token {
  enum Kind { End, Ident, Word, Text, Number, Symbol } kind = End;
  std::string text; // identifier, upper-cased keyword, string content, symbol
  Value number;
};

constexpr const char* kKeywords[] = {"AND", "OR",     "NOT",  "BETWEEN", "LIKE", "IN",
                                     "IS",  "ESCAPE", "NULL", "TRUE",    "FALSE"};

// Takes unsigned char because std::isalpha is undefined for negative values. Bytes from 0x80 up
// count as letters, so UTF-8 names stay in one piece.
bool IdentStart(unsigned char ch) {
  return std::isalpha(ch) || ch == '_' || ch == '$' || ch >= 0x80;
}
// A dot continues a name but cannot start one, so usr.color is a single Ident token.
bool IdentPart(unsigned char ch) { return IdentStart(ch) || std::isdigit(ch) || ch == '.'; }

// Keywords match in any case but only as whole words: "between" becomes Word BETWEEN, while
// "between.x" stays an Ident.
bool ReadWord(std::string_view in, size_t& i, Token& t) {
  const size_t start = i;
  while (i < in.size() && IdentPart(static_cast<unsigned char>(in[i])))
    ++i;
  t.text.assign(in.substr(start, i - start));
  std::string upper = t.text;
  for (char& ch : upper)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  t.kind = Token::Ident;
  for (const char* k : kKeywords)
    if (upper == k) {
      t.kind = Token::Word;
      t.text = upper;
    }
  return true;
}

// 'text', where '' stands for one quote.
bool ReadString(std::string_view in, size_t& i, Token& t) {
  t.kind = Token::Text;
  for (++i; i < in.size(); ++i) {
    if (in[i] != '\'') {
      t.text += in[i];
    } else if (i + 1 < in.size() && in[i + 1] == '\'') {
      t.text += '\'';
      // Steps onto the second quote of the pair, and the loop's own ++i then passes it: 'it''s'
      // yields it's.
      ++i;
    } else {
      ++i;
      return true;
    }
  }
  return false; // no closing quote
}

size_t Digits(std::string_view in, size_t i) {
  while (i < in.size() && std::isdigit(static_cast<unsigned char>(in[i])))
    ++i;
  return i;
}

// Exact numbers are digits only; a point or an exponent makes them
// approximate (7., .5, -57.9E2, 7E3).
bool ReadNumber(std::string_view in, size_t& i, Token& t) {
  const size_t start = i;
  size_t end = Digits(in, i);
  bool real = false;
  if (end < in.size() && in[end] == '.') {
    real = true;
    end = Digits(in, end + 1);
  }
  // A lone "." has no digit on either side; "7." and ".5" are two characters or more and pass.
  if (end - start == 1 && in[start] == '.') return false;
  if (end < in.size() && (in[end] == 'e' || in[end] == 'E')) {
    real = true;
    size_t e = end + 1;
    if (e < in.size() && (in[e] == '+' || in[e] == '-')) ++e;
    const size_t exp_end = Digits(in, e);
    // "7E" and "7E+" have no exponent digits and fail here.
    if (exp_end == e) return false;
    end = exp_end;
  }
  // Refuses 7abc as a whole; otherwise it would split into the number 7 and the identifier abc.
  if (end < in.size() && IdentStart(static_cast<unsigned char>(in[end]))) return false;
  const std::string text(in.substr(start, end - start));
  i = end;
  t.kind = Token::Number;
  if (real) {
    t.number.kind = Value::Real;
    t.number.d = std::strtod(text.c_str(), nullptr);
    return true;
  }
  t.number.kind = Value::Int;
  // The text is one or more digits with no sign, so the only failure left is a value beyond
  // int64_t, which becomes a syntax error.
  const auto r = std::from_chars(text.data(), text.data() + text.size(), t.number.i);
  return r.ec == std::errc();
}

bool ReadSymbol(std::string_view in, size_t& i, Token& t) {
  static constexpr std::string_view kTwo[] = {"<>", "<=", ">="};
  t.kind = Token::Symbol;
  size_t n = 0;
  // Two-character symbols are tried first, or "<=" would split into "<" and "=". An unknown
  // character leaves n at 0 and fails the whole text.
  for (const std::string_view s : kTwo)
    if (in.substr(i, 2) == s) n = 2;
  if (n == 0 && std::strchr("=<>+-*/(),", in[i])) n = 1;
  std::string symbol(in.substr(i, n));
  t.text.swap(symbol);
  i += n;
  return n > 0;
}

// On success the list ends with one End token. No parse step consumes End, so Peek always has a
// token to return, even for an empty selector.
bool Tokenize(std::string_view in, std::vector<Token>& out) {
  size_t i = 0;
  for (;;) {
    while (i < in.size() && std::isspace(static_cast<unsigned char>(in[i])))
      ++i;
    Token t;
    if (i == in.size()) {
      out.push_back(t);
      return true;
    }
    const unsigned char ch = static_cast<unsigned char>(in[i]);
    bool ok;
    if (IdentStart(ch))
      ok = ReadWord(in, i, t);
    else if (ch == '\'')
      ok = ReadString(in, i, t);
    else if (std::isdigit(ch) || ch == '.')
      ok = ReadNumber(in, i, t);
    else
      ok = ReadSymbol(in, i, t);
    if (!ok) return false;
    out.push_back(std::move(t));
  }
}

// What an expression yields, as far as the text shows: a condition, a
// number, a string, or not known before evaluation (an identifier).
enum class Kind { Cond, Num, Str, Any };

Kind KindOf(const Node& n) {
  switch (n.op) {
  case Op::Ident:
    return Kind::Any;
  case Op::Literal:
    return n.value.kind == Value::Bool   ? Kind::Cond
           : n.value.kind == Value::Text ? Kind::Str
                                         : Kind::Num;
  case Op::Add:
  case Op::Sub:
  case Op::Mul:
  case Op::Div:
  case Op::Neg:
    return Kind::Num;
  default:
    return Kind::Cond;
  }
}

// An identifier passes every kind check, since its type is known only when a message is evaluated.
bool Is(const Node& n, Kind k) { return KindOf(n) == k || KindOf(n) == Kind::Any; }

// `ok` is sticky: a failure does not unwind the parser, it stops the loops and is read once at the
// end by ParseSelector.
struct Parser {
  std::vector<Token> toks;
  size_t pos = 0;
  bool ok = true;
};

const Token& Peek(const Parser& p) { return p.toks[p.pos]; }

// Moves on only when the token matches, so callers can try alternatives one after another.
bool Accept(Parser& p, Token::Kind kind, const char* text) {
  const Token& t = Peek(p);
  if (t.kind != kind || t.text != text) return false;
  ++p.pos;
  return true;
}

bool AcceptWord(Parser& p, const char* w) { return Accept(p, Token::Word, w); }
bool AcceptSym(Parser& p, const char* s) { return Accept(p, Token::Symbol, s); }

// The caller evaluates the argument first, so an Accept inside it consumes its token even when an
// earlier check has already failed.
void Expect(Parser& p, bool ok) { p.ok = p.ok && ok; }

Node Make(Op op, std::vector<Node> kids) {
  Node n;
  n.op = op;
  n.kids = std::move(kids);
  return n;
}

Node OrExpr(Parser& p);
Node Arith(Parser& p);

Node Primary(Parser& p) {
  Node n;
  const Token t = Peek(p);
  if (AcceptSym(p, "(")) {
    n = OrExpr(p);
    Expect(p, AcceptSym(p, ")"));
  } else if (t.kind == Token::Ident) {
    ++p.pos;
    n.op = Op::Ident;
    n.name = t.text;
  } else if (t.kind == Token::Number || t.kind == Token::Text) {
    ++p.pos;
    n.value = t.number;
    if (t.kind == Token::Text) n.value = Value{Value::Text, false, 0, 0, t.text};
  } else if (AcceptWord(p, "TRUE") || AcceptWord(p, "FALSE")) {
    n.value = Value{Value::Bool, t.text == "TRUE", 0, 0, {}};
  } else {
    p.ok = false;
  }
  return n;
}

// Signs nest to the right and bind tighter than * and /, so - -5 becomes Neg(Neg(5)).
Node Unary(Parser& p) {
  if (AcceptSym(p, "+")) return Unary(p);
  if (!AcceptSym(p, "-")) return Primary(p);
  Node n = Make(Op::Neg, {Unary(p)});
  Expect(p, Is(n.kids[0], Kind::Num));
  return n;
}

// Left-associative binary levels: `ops` maps a symbol to its operator.
template <size_t N>
Node Binary(Parser& p, Node (*operand)(Parser&), const std::pair<const char*, Op> (&ops)[N]) {
  Node left = operand(p);
  for (bool more = true; more && p.ok;) {
    more = false;
    for (const auto& [sym, op] : ops)
      if (AcceptSym(p, sym)) {
        // A braced list is evaluated left to right, so the old `left` becomes the first child
        // before the next operand is parsed. 10 - 4 - 3 becomes Sub(Sub(10, 4), 3), which is 3 and
        // not 9.
        left = Make(op, {std::move(left), operand(p)});
        Expect(p, Is(left.kids[0], Kind::Num) && Is(left.kids[1], Kind::Num));
        more = true;
        break;
      }
  }
  return left;
}

Node Term(Parser& p) {
  static constexpr std::pair<const char*, Op> kOps[] = {{"*", Op::Mul}, {"/", Op::Div}};
  return Binary(p, Unary, kOps);
}

// Its operands are whole Terms, which gives * and / precedence: 2 + 3 * 4 becomes Add(2, Mul(3,
// 4)).
Node Arith(Parser& p) {
  static constexpr std::pair<const char*, Op> kOps[] = {{"+", Op::Add}, {"-", Op::Sub}};
  return Binary(p, Term, kOps);
}

// After a failure, here or earlier, the token is left in place and an empty node is returned.
Node StringLiteral(Parser& p) {
  Node n;
  Expect(p, Peek(p).kind == Token::Text);
  if (p.ok) n.value = Value{Value::Text, false, 0, 0, p.toks[p.pos++].text};
  return n;
}

// IN ( 'a', 'b', ... ): string literals only.
void InList(Parser& p, Node& n) {
  Expect(p, AcceptSym(p, "("));
  // The list needs at least one literal, so IN () fails at the closing parenthesis.
  do
    n.kids.push_back(StringLiteral(p));
  while (p.ok && AcceptSym(p, ","));
  Expect(p, AcceptSym(p, ")"));
}

void LikePattern(Parser& p, Node& n) {
  n.kids.push_back(StringLiteral(p));
  if (!AcceptWord(p, "ESCAPE")) return;
  const Node esc = StringLiteral(p);
  // The escape must be exactly one byte, so an empty string or a multi-byte UTF-8 character is
  // refused.
  Expect(p, esc.value.s.size() == 1);
  if (p.ok) n.escape = esc.value.s[0];
}

// The forms that need an identifier on the left: [NOT] IN, [NOT] LIKE, IS [NOT] NULL.
bool IdentPredicate(Parser& p, Node& left, bool negated, Node& out) {
  // Op::Literal serves as "none of these" here, in which case no token has been consumed. IS is
  // not tried after NOT, so x NOT IS NULL is refused.
  const Op op = AcceptWord(p, "IN")               ? Op::In
                : AcceptWord(p, "LIKE")           ? Op::Like
                : !negated && AcceptWord(p, "IS") ? Op::IsNull
                                                  : Op::Literal;
  if (op == Op::Literal) return false;
  Expect(p, left.op == Op::Ident);
  out = Make(op, {std::move(left)});
  out.negated = negated;
  if (op == Op::In) InList(p, out);
  if (op == Op::Like) LikePattern(p, out);
  if (op == Op::IsNull) {
    // For IS the NOT follows the keyword, so it replaces the flag set above.
    out.negated = AcceptWord(p, "NOT");
    Expect(p, AcceptWord(p, "NULL"));
  }
  return true;
}

// Both bounds are Arith, which cannot take an AND. In x BETWEEN 1 AND 5 AND y = 2 the first AND is
// consumed here and the second is left for Logical.
Node Between(Parser& p, Node left, bool negated) {
  Node low = Arith(p);
  Expect(p, AcceptWord(p, "AND"));
  Node n = Make(Op::Between, {std::move(left), std::move(low), Arith(p)});
  n.negated = negated;
  for (const Node& k : n.kids)
    Expect(p, Is(k, Kind::Num));
  return n;
}

Node Comparison(Parser& p, Node left, Op op) {
  Node n = Make(op, {std::move(left), Arith(p)});
  const Kind a = KindOf(n.kids[0]), b = KindOf(n.kids[1]);
  // Strings and booleans compare only with = and <>, and like with like.
  if (op != Op::Eq && op != Op::Ne) Expect(p, Is(n.kids[0], Kind::Num) && Is(n.kids[1], Kind::Num));
  // 'a' = 5 fails as a string against a number, while color = 5 passes because an identifier may
  // hold either.
  Expect(p, a == b || a == Kind::Any || b == Kind::Any);
  return n;
}

Node Predicate(Parser& p) {
  static constexpr std::pair<const char*, Op> kCompare[] = {
      {"=", Op::Eq}, {"<>", Op::Ne}, {"<", Op::Lt}, {"<=", Op::Le}, {">", Op::Gt}, {">=", Op::Ge}};
  Node left = Arith(p);
  // Tokens are compared whole, so trying "<" before "<=" does no harm. Only one comparison is
  // taken: in a = b = c the second "=" is left over and fails the parse.
  for (const auto& [sym, op] : kCompare)
    if (AcceptSym(p, sym)) return Comparison(p, std::move(left), op);
  const bool negated = AcceptWord(p, "NOT");
  if (AcceptWord(p, "BETWEEN")) return Between(p, std::move(left), negated);
  Node out;
  if (IdentPredicate(p, left, negated, out)) return out;
  // A NOT after the operand must lead into BETWEEN, IN or LIKE. Without one, the operand itself is
  // the result, for example a bare identifier or a parenthesised condition.
  Expect(p, !negated);
  return left;
}

// NOT covers a whole predicate but not an AND: NOT a = 1 AND b = 2 becomes And(Not(a = 1), b = 2).
Node NotExpr(Parser& p) {
  if (!AcceptWord(p, "NOT")) return Predicate(p);
  Node n = Make(Op::Not, {NotExpr(p)});
  Expect(p, Is(n.kids[0], Kind::Cond));
  return n;
}

Node Logical(Parser& p, const char* word, Op op, Node (*operand)(Parser&)) {
  Node left = operand(p);
  while (p.ok && AcceptWord(p, word)) {
    left = Make(op, {std::move(left), operand(p)});
    Expect(p, Is(left.kids[0], Kind::Cond) && Is(left.kids[1], Kind::Cond));
  }
  return left;
}

Node AndExpr(Parser& p) { return Logical(p, "AND", Op::And, NotExpr); }
// OR is built from AndExpr operands, so a OR b AND c becomes Or(a, And(b, c)).
Node OrExpr(Parser& p) { return Logical(p, "OR", Op::Or, AndExpr); }

} // namespace

MQLONG ParseSelector(std::string_view text, std::shared_ptr<const Selector>& out) {
  Parser p;
  if (!Tokenize(text, p.toks)) return MQRC_SELECTOR_SYNTAX_ERROR;
  auto s = std::make_shared<Selector>();
  s->root = OrExpr(p);
  // The End check catches leftover tokens, as in a = 1 b. The kind check refuses 1 + 2 but lets a
  // lone identifier through, and `out` is set only when all of them pass.
  if (!p.ok || Peek(p).kind != Token::End || !Is(s->root, Kind::Cond))
    return MQRC_SELECTOR_SYNTAX_ERROR;
  out = std::move(s);
  return MQRC_NONE;
}

} // namespace qmlite
