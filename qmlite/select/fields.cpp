/*
 * Finds the value of a selector's identifier in one message. LookupField tries the Root.MQMD.
 * prefix first, then the JMS header names, then the message properties, and the first group that
 * recognises the name decides, even if its value is NULL. Properties are parsed on first need and
 * kept in the MessageView, so a view must not be reused for another message.
 */
#include "qmlite/select/fields.h"

#include <cstddef>
#include <cstring>
#include <ctime>

#include "qmlite/select/properties.h"

namespace qmlite {
namespace {

// Descriptor fields a selector names as Root.MQMD.<name>.  Character
// fields compare without their trailing blanks and NULs; byte fields
// (MsgId, CorrelId, GroupId, AccountingToken) compare with nothing.
enum class FieldKind { Long, Chars, Bytes };
// Says where a field lies in MQMD and how MdValue is to read it.
struct MdField {
  const char* name;
  size_t offset, length;
  FieldKind kind;
};

#define LONG_FIELD(f)                                                                              \
  { #f, offsetof(MQMD, f), 4, FieldKind::Long }
#define CHAR_FIELD(f)                                                                              \
  { #f, offsetof(MQMD, f), sizeof(MQMD::f), FieldKind::Chars }
#define BYTE_FIELD(f)                                                                              \
  { #f, offsetof(MQMD, f), sizeof(MQMD::f), FieldKind::Bytes }
// Names come from the macro argument, so they match the MQMD members exactly, including case.
constexpr MdField kMdFields[] = {
    LONG_FIELD(Report),          LONG_FIELD(MsgType),          LONG_FIELD(Expiry),
    LONG_FIELD(Feedback),        LONG_FIELD(Encoding),         LONG_FIELD(CodedCharSetId),
    CHAR_FIELD(Format),          LONG_FIELD(Priority),         LONG_FIELD(Persistence),
    BYTE_FIELD(MsgId),           BYTE_FIELD(CorrelId),         LONG_FIELD(BackoutCount),
    CHAR_FIELD(ReplyToQ),        CHAR_FIELD(ReplyToQMgr),      CHAR_FIELD(UserIdentifier),
    BYTE_FIELD(AccountingToken), CHAR_FIELD(ApplIdentityData), LONG_FIELD(PutApplType),
    CHAR_FIELD(PutApplName),     CHAR_FIELD(PutDate),          CHAR_FIELD(PutTime),
    CHAR_FIELD(ApplOriginData),  BYTE_FIELD(GroupId),          LONG_FIELD(MsgSeqNumber),
    LONG_FIELD(Offset),          LONG_FIELD(MsgFlags),         LONG_FIELD(OriginalLength),
};
#undef LONG_FIELD
#undef CHAR_FIELD
#undef BYTE_FIELD

Value Long(int64_t v) { return Value{Value::Int, false, v, 0, {}}; }
Value Text(std::string s) { return Value{Value::Text, false, 0, 0, std::move(s)}; }

// The field need not end in a NUL, so its length is passed. Blanks inside the text stay, and a
// field of only blanks and NULs becomes an empty string, not NULL.
std::string Chars(const char* p, size_t n) {
  std::string s(p, n);
  // The length 2 is needed: without it the string would end at the NUL and only blanks would be
  // trimmed.
  const size_t end = s.find_last_not_of(std::string(" \0", 2));
  return s.substr(0, end == std::string::npos ? 0 : end + 1);
}

Value MdValue(const MQMD& md, const MdField& f) {
  const char* p = reinterpret_cast<const char*>(&md) + f.offset;
  MQLONG v;
  switch (f.kind) {
  case FieldKind::Long:
    std::memcpy(&v, p, sizeof v);
    return Long(v);
  case FieldKind::Chars:
    return Text(Chars(p, f.length));
  default:
    // The Bytes kind makes every comparison Unknown, but the value is not NULL, so IS NOT NULL is
    // true for it.
    return Value{Value::Bytes, false, 0, 0, std::string(p, f.length)};
  }
}

// `id` must point to at least MQ_CORREL_ID_LENGTH bytes; all zeros means that no id was set.
bool NoId(const MQBYTE* id) {
  static const MQBYTE kZero[MQ_CORREL_ID_LENGTH] = {};
  return std::memcmp(id, kZero, sizeof kZero) == 0;
}

// JMS writes a byte id as "ID:" and its bytes in lower-case hex.
std::string JmsId(const MQBYTE* id) {
  static const char kHex[] = "0123456789abcdef";
  std::string s = "ID:";
  for (size_t i = 0; i < MQ_MSG_ID_LENGTH; ++i) {
    s += kHex[id[i] >> 4];
    s += kHex[id[i] & 15];
  }
  return s;
}

// PutDate and PutTime (UTC) as milliseconds since the epoch.
Value Timestamp(const MQMD& md) {
  std::tm tm{};
  int hundredths = 0;
  const std::string date = Chars(md.PutDate, 8), time = Chars(md.PutTime, 8);
  // All seven numbers must be read, so a blank date or time gives NULL. A time of 12345678 is
  // 12:34:56 and 78 hundredths, which adds 780 milliseconds.
  if (std::sscanf(date.c_str(), "%4d%2d%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday) != 3 ||
      std::sscanf(time.c_str(), "%2d%2d%2d%2d", &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &hundredths) !=
          4)
    return {};
  // std::tm counts years from 1900 and months from 0, so 2024 becomes 124 and January 0.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return Long(static_cast<int64_t>(timegm(&tm)) * 1000 + hundredths * 10);
}

// The pointer refers into the view's own map, which is filled once, so it stays valid as long as
// the view does.
const Value* Property(MessageView& m, const std::string& name) {
  if (!m.props_read) {
    m.props = MessageProperties(m.md, m.data, m.stored);
    m.props_read = true;
  }
  const auto it = m.props.find(name);
  return it == m.props.end() ? nullptr : &it->second;
}

Value PropertyOrNull(MessageView& m, const std::string& name) {
  const Value* v = Property(m, name);
  return v ? *v : Value{};
}

// The JMS header fields IBM MQ lets a selector name, from the descriptor
// (and, for JMSCorrelationID and JMSType, the MQRFH2 jms and mcd folders).
bool JmsField(MessageView& m, const std::string& name, Value& out) {
  const MQMD& md = m.md;
  // For JMSCorrelationID the jms.Cid property wins over the descriptor's CorrelId, and with
  // neither the value is NULL. JMSXDeliveryCount counts the current delivery too: a BackoutCount
  // of 2 gives 3.
  if (name == "JMSPriority")
    out = Long(md.Priority);
  else if (name == "JMSDeliveryMode")
    out = Text(md.Persistence == MQPER_PERSISTENT ? "PERSISTENT" : "NON_PERSISTENT");
  else if (name == "JMSMessageID")
    out = Text(JmsId(md.MsgId));
  else if (name == "JMSCorrelationID")
    out = Property(m, "jms.Cid") ? *Property(m, "jms.Cid")
          : NoId(md.CorrelId)    ? Value{}
                                 : Text(JmsId(md.CorrelId));
  else if (name == "JMSTimestamp")
    out = Timestamp(md);
  else if (name == "JMSType")
    out = PropertyOrNull(m, "mcd.Type");
  else if (name == "JMSXUserID")
    out = Text(Chars(md.UserIdentifier, sizeof md.UserIdentifier));
  else if (name == "JMSXAppID")
    out = Text(Chars(md.PutApplName, sizeof md.PutApplName));
  else if (name == "JMSXDeliveryCount")
    out = Long(int64_t{md.BackoutCount} + 1);
  else if (name == "JMSXGroupSeq")
    out = Long(md.MsgSeqNumber);
  else
    return false;
  // True means the name is taken, even if `out` is NULL: without an mcd.Type property, JMSType
  // stays NULL and LookupField does not go on to usr.JMSType.
  return true;
}

} // namespace

Value LookupField(MessageView& m, const std::string& name) {
  static const std::string kRoot = "Root.MQMD.";
  if (name.starts_with(kRoot)) {
    // The rest of the name must match a whole field name. An unknown field is NULL and is not
    // looked up as a property.
    for (const MdField& f : kMdFields)
      if (name.compare(kRoot.size(), std::string::npos, f.name) == 0) return MdValue(m.md, f);
    return {};
  }
  Value v;
  if (JmsField(m, name, v)) return v;
  // A plain name is a user property (the usr folder); a qualified one
  // names its folder.
  if (name.find('.') == std::string::npos) return PropertyOrNull(m, "usr." + name);
  // The name already includes its folder, as in "mcd.Type", so it is looked up unchanged.
  return PropertyOrNull(m, name);
}

} // namespace qmlite
