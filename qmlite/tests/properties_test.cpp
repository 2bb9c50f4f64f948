// Message handles and properties: the property verbs, properties put
// through a handle or in an MQRFH2, and what a getter sees of them as the
// get-message options and the queue's PROPCTL decide.
#include <algorithm>
#include <cstring>

#include "qmlite/core/home.h"
#include "qmlite/tests/headers_fixture.h"
#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

// Gives the object's bytes in native order, the form in which SetProp hands over numeric values.
// The template argument fixes the length: Bytes<int32_t>(7) is four bytes, 07 00 00 00 on a
// little-endian machine, while Bytes<int16_t>(3) is two.
template <typename T> std::string Bytes(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// The MQCHARV points at the text: it must outlive the call.
MQCHARV Charv(const char* s, size_t n) {
  // The character set stays at its default here. A test that passes a name in another one sets
  // VSCCSID afterwards, as NamesAndValuesConvert does.
  MQCHARV v = MQCHARV_DEFAULT;
  v.VSPtr = const_cast<char*>(s);
  v.VSLength = static_cast<MQLONG>(n);
  return v;
}
// Takes the length from the string, so embedded zero bytes count. Do not keep the result of a call
// on a temporary string: the pointer dangles once that statement ends.
MQCHARV Charv(const std::string& s) { return Charv(s.data(), s.size()); }
MQCHARV Charv(const char* literal) { return Charv(literal, std::strlen(literal)); }

// A caller that passes rc judges the outcome itself. Without it, a reason other than MQRC_NONE
// fails the test here, so the tests can use the result without a check of their own.
MQHMSG NewHandle(MQHCONN h, MQLONG* rc = nullptr) {
  MQCMHO cmho = MQCMHO_DEFAULT;
  MQHMSG m = MQHM_NONE;
  MQLONG cc, reason;
  MQCRTMH(h, &cmho, &m, &cc, &reason);
  if (rc) *rc = reason;
  EXPECT_TRUE(rc || reason == MQRC_NONE) << reason;
  return m;
}

// The handle is taken by reference because MQDLTMH writes to it: after a successful delete the
// caller's variable holds MQHM_UNUSABLE_HMSG, and a second delete through the same variable passes
// that value.
MQLONG DeleteHandle(MQHCONN h, MQHMSG& m) {
  MQDMHO dmho = MQDMHO_DEFAULT;
  MQLONG cc, rc;
  MQDLTMH(h, &m, &dmho, &cc, &rc);
  return rc;
}

// The value is raw bytes and its size becomes the ValueLength of MQSETMP, whatever the type.
// Numbers therefore come from Bytes, and a mismatch can be provoked on purpose: "abc" as
// MQTYPE_INT32 passes length 3. The reason is returned unchecked so that refusals can be tested
// too.
MQLONG SetProp(MQHCONN h, MQHMSG m, const std::string& name, MQLONG type, const std::string& value,
               MQLONG options = MQSMPO_SET_FIRST) {
  MQSMPO smpo = MQSMPO_DEFAULT;
  smpo.Options = options;
  MQPD pd = MQPD_DEFAULT;
  MQCHARV n = Charv(name);
  MQLONG cc, rc;
  MQSETMP(h, m, &smpo, &n, &pd, type, static_cast<MQLONG>(value.size()),
          const_cast<char*>(value.data()), &cc, &rc);
  return rc;
}

struct Prop {
  std::string name;
  MQLONG type;
  std::string value;
  // Compares name, type and raw value, so comparing two vectors of Prop also checks the order of
  // the properties.
  bool operator==(const Prop&) const = default;
};

// GoogleTest prints a Prop through this when a comparison fails. The value is written as raw
// bytes, so numbers do not appear as readable digits.
std::ostream& operator<<(std::ostream& os, const Prop& p) {
  return os << p.name << "/" << p.type << "/" << p.value;
}

// One MQINQMP; `type` is the type asked for (with MQIMPO_CONVERT_TYPE).
MQLONG Inquire(MQHCONN h, MQHMSG m, const std::string& pattern, MQLONG options, Prop& out,
               MQLONG type = MQTYPE_AS_SET, MQLONG value_len = 256, MQLONG* data_len = nullptr) {
  MQIMPO impo = MQIMPO_DEFAULT;
  impo.Options = options;
  // Names longer than this buffer do not fit, so properties read through Inquire or AllProps need
  // names of at most 64 bytes.
  char name[64];
  impo.ReturnedName.VSPtr = name;
  impo.ReturnedName.VSBufSize = sizeof name;
  MQPD pd = MQPD_DEFAULT;
  MQCHARV n = Charv(pattern);
  // The extra byte keeps the vector non-empty when value_len is 0, so the call still gets a real
  // buffer pointer and the length query is not mixed up with a null-buffer error.
  std::vector<char> value(static_cast<size_t>(value_len) + 1);
  MQLONG len = -1, cc, rc;
  MQINQMP(h, m, &impo, &n, &pd, &type, value_len, value.data(), &len, &cc, &rc);
  // The length is handed out on failure as well, which is how a caller learns the size needed
  // after MQRC_PROPERTY_VALUE_TOO_BIG.
  if (data_len) *data_len = len;
  // On failure `out` keeps what an earlier call put there, so check the reason before reading it.
  // On success `type` has been overwritten with the type returned, and the smaller of the two
  // lengths keeps the copy inside the buffer.
  if (rc == MQRC_NONE)
    out = {std::string(name, static_cast<size_t>(impo.ReturnedName.VSLength)), type,
           std::string(value.data(), static_cast<size_t>(std::min(len, value_len)))};
  return rc;
}

// Every property of the handle, as MQINQMP "%" with MQIMPO_INQ_NEXT lists
// them; the loop must end with 2471.
std::vector<Prop> AllProps(MQHCONN h, MQHMSG m) {
  std::vector<Prop> out;
  Prop p;
  MQLONG rc;
  // The first turn starts from the first property and later turns step on from the cursor, so
  // calling this moves the handle's cursor. The reason is assigned inside the condition, which
  // leaves the one that ended the loop for the check below.
  for (MQLONG o = MQIMPO_INQ_FIRST; (rc = Inquire(h, m, "%", o, p)) == MQRC_NONE;
       o = MQIMPO_INQ_NEXT)
    out.push_back(p);
  // Another failure would end the loop as well. Without this check a list cut short by an error
  // could pass for a complete one.
  EXPECT_EQ(rc, MQRC_PROPERTY_NOT_AVAILABLE);
  return out;
}

// Puts outside syncpoint, so the message can be got at once without a commit. If the caller gives
// no descriptor, a local one marks the data as MQSTR. The reply is returned unchecked, so a
// refused handle can be tested.
Reply PutWith(MQHCONN h, MQHOBJ q, const std::string& data, MQHMSG m, MQMD* md = nullptr) {
  MQMD own = MQMD_DEFAULT;
  std::memcpy(own.Format, MQFMT_STRING, 8);
  MQPMO pmo = MQPMO_DEFAULT;
  // NewMsgHandle belongs to version 3 of the structure; with the default version the handle would
  // not be part of the options passed.
  pmo.Version = MQPMO_VERSION_3;
  pmo.Options = MQPMO_NO_SYNCPOINT;
  pmo.NewMsgHandle = m;
  Reply r;
  MQPUT(h, q, md ? md : &own, &pmo, static_cast<MQLONG>(data.size()),
        const_cast<char*>(data.data()), &r.cc, &r.rc);
  return r;
}

// Gets or browses one message without asking to wait, so an empty queue ends in a failed reply
// rather than a delay. The caller's options say how properties are to be returned, and MQHM_NONE
// makes it a get without a handle.
Reply GetWith(MQHCONN h, MQHOBJ q, std::string& data, MQLONG options, MQHMSG m,
              MQMD* md = nullptr) {
  MQMD own = MQMD_DEFAULT;
  MQGMO gmo = MQGMO_DEFAULT;
  // MsgHandle is a version 4 field, so the version has to be raised even when the handle is
  // MQHM_NONE.
  gmo.Version = MQGMO_VERSION_4;
  gmo.Options = options | MQGMO_NO_SYNCPOINT;
  gmo.MsgHandle = m;
  // Must hold the largest message the tests get. That is the nested one in DamagedHeadersAreData,
  // whose folder alone is 35,012 bytes.
  std::vector<char> buf(65536);
  MQLONG len = 0;
  Reply r;
  MQGET(h, q, md ? md : &own, &gmo, static_cast<MQLONG>(buf.size()), buf.data(), &len, &r.cc,
        &r.rc);
  data.assign(buf.data(), static_cast<size_t>(std::max<MQLONG>(0, len)));
  return r;
}

// An MQSTR message whose data starts with an MQRFH2 of `folders`.
Reply PutRfh2(MQHCONN h, MQHOBJ q, std::initializer_list<std::string> folders,
              const std::string& body) {
  // Two descriptions are in play: this descriptor describes the MQRFH2 itself, while the format
  // and character set passed to Rfh2 go into the header and describe the body behind it.
  MQMD md = MQMD_DEFAULT;
  std::memcpy(md.Format, MQFMT_RF_HEADER_2, 8);
  md.CodedCharSetId = 1208;
  return Put(h, q, Rfh2(folders, body, MQFMT_STRING, 1208), MQPMO_NO_SYNCPOINT, &md);
}

using PropsTest = OneQueueTest;

// The properties of every type, put through one handle and got into
// another: names (user properties without "usr."), types, values and
// order survive, and the data is the application's alone.
TEST_F(PropsTest, EveryTypeRoundTripsThroughHandles) {
  // The numbers sit at the edges of their types or, like 0.1f, have no exact decimal form, so a
  // conversion through text that drops digits would show. The byte string holds a zero byte and
  // markup characters, hence its explicit length of 6.
  const std::vector<Prop> props = {
      {"PROP1STRING", MQTYPE_STRING, "helloStringProperty"},
      {"PROP2INT", MQTYPE_INT32, Bytes<int32_t>(-42)},
      {"PROP3BOOL", MQTYPE_BOOLEAN, Bytes<MQLONG>(1)},
      {"PROP4BYTES", MQTYPE_BYTE_STRING, std::string("\x64\x00\x3c<&\xff", 6)},
      {"PROP5NULL", MQTYPE_NULL, ""},
      {"i8", MQTYPE_INT8, Bytes<int8_t>(-128)},
      {"i16", MQTYPE_INT16, Bytes<int16_t>(32767)},
      {"i64", MQTYPE_INT64, Bytes<int64_t>(INT64_MIN)},
      {"f32", MQTYPE_FLOAT32, Bytes<float>(0.1f)},
      {"f64", MQTYPE_FLOAT64, Bytes<double>(-1.0e-300)},
      {"text", MQTYPE_STRING, "a<b>&'\"c ü"},
      {"empty", MQTYPE_STRING, ""},
      {"mcd.Msd", MQTYPE_STRING, "jms_text"},
      {"jms.Pri", MQTYPE_INT32, Bytes<int32_t>(4)},
  };
  MQHMSG in = NewHandle(h_), out = NewHandle(h_);
  for (const Prop& p : props)
    ASSERT_EQ(SetProp(h_, in, p.name, p.type, p.value), MQRC_NONE) << p.name;
  // Checked before the put as well, so that a later mismatch points to the message path and not to
  // how the handle holds its properties.
  EXPECT_EQ(AllProps(h_, in), props);
  ASSERT_EQ(PutWith(h_, q_, "body", in).rc, MQRC_NONE);
  MQMD md = MQMD_DEFAULT;
  std::string data;
  ASSERT_EQ(GetWith(h_, q_, data, MQGMO_PROPERTIES_IN_HANDLE, out, &md).rc, MQRC_NONE);
  // The body alone and the format MQSTR together show that no header was left in front of the data
  // once the handle had taken the properties.
  EXPECT_EQ(data, "body");
  EXPECT_EQ(Trimmed(md.Format, 8), "MQSTR");
  EXPECT_EQ(AllProps(h_, out), props);
  EXPECT_EQ(DeleteHandle(h_, in), MQRC_NONE);
  EXPECT_EQ(in, MQHM_UNUSABLE_HMSG);
  EXPECT_EQ(DeleteHandle(h_, out), MQRC_NONE);
}

// The property descriptor a property is set with is what MQINQMP returns,
// through a message too: as attributes of its element in the MQRFH2 a
// getter without a handle sees (defaults left out), and read back from an
// application's MQRFH2 into a handle.
TEST_F(PropsTest, DescriptorsGoWithTheProperty) {
  // Each row pairs descriptor values with the exact element they must become. Copy options 8 | 16
  // are written as copy='reply,report', 1 as 'all' and 0 as 'none', while values equal to the
  // defaults add no attribute, as in the first row.
  struct Case {
    const char* name;
    MQLONG support, context, copy;
    const char* element;
  };
  const Case cases[] = {
      {"plain", MQPD_SUPPORT_OPTIONAL, MQPD_NO_CONTEXT, MQCOPY_DEFAULT, "<plain>v</plain>"},
      {"req", MQPD_SUPPORT_REQUIRED, MQPD_NO_CONTEXT, MQCOPY_DEFAULT,
       "<req support='required'>v</req>"},
      {"local", MQPD_SUPPORT_REQUIRED_IF_LOCAL, MQPD_USER_CONTEXT, 8 | 16,
       "<local support='required_if_local' context='user' copy='reply,report'>v</local>"},
      {"none", MQPD_SUPPORT_OPTIONAL, MQPD_NO_CONTEXT, 0, "<none copy='none'>v</none>"},
      {"all", MQPD_SUPPORT_OPTIONAL, MQPD_USER_CONTEXT, 1,
       "<all context='user' copy='all'>v</all>"},
  };
  auto descriptor = [this](MQHMSG m, const char* name) {
    MQIMPO impo = MQIMPO_DEFAULT;
    MQPD pd = MQPD_DEFAULT;
    // None of the rows uses -1, so the three numbers returned must have been written by MQINQMP
    // and cannot be leftovers of the default descriptor.
    pd.Support = pd.Context = pd.CopyOptions = -1;
    MQCHARV n = Charv(name);
    MQLONG type = MQTYPE_AS_SET, len, cc, rc;
    char value[16];
    MQINQMP(h_, m, &impo, &n, &pd, &type, sizeof value, value, &len, &cc, &rc);
    EXPECT_EQ(rc, MQRC_NONE) << name;
    return std::vector<MQLONG>{pd.Support, pd.Context, pd.CopyOptions};
  };
  MQHMSG in = NewHandle(h_);
  std::string folder = "<usr>";
  for (const Case& c : cases) {
    MQSMPO smpo = MQSMPO_DEFAULT;
    MQPD pd = MQPD_DEFAULT;
    pd.Support = c.support;
    pd.Context = c.context;
    pd.CopyOptions = c.copy;
    MQCHARV n = Charv(c.name);
    MQLONG cc, rc;
    MQSETMP(h_, in, &smpo, &n, &pd, MQTYPE_STRING, 1, const_cast<char*>("v"), &cc, &rc);
    ASSERT_EQ(rc, MQRC_NONE) << c.name;
    EXPECT_EQ(descriptor(in, c.name), (std::vector<MQLONG>{c.support, c.context, c.copy}));
    // The expected folder grows in the order the properties are set, so the comparison below also
    // fixes the order of the elements.
    folder += c.element;
  }
  folder += "</usr>";
  ASSERT_EQ(PutWith(h_, q_, "body", in).rc, MQRC_NONE);
  std::string data;
  MQMD md = MQMD_DEFAULT;
  ASSERT_EQ(Get(h_, q_, data, MQGMO_NO_SYNCPOINT, &md).rc, MQRC_NONE);
  // The folder is padded with blanks to a multiple of 4. A length of 30 gives 30 % 4 = 2 and so 2
  // blanks; a length of 32 gives none, because the outer % 4 turns 4 into 0.
  EXPECT_EQ(data, Rfh2({folder + std::string((4 - folder.size() % 4) % 4, ' ')}, "body",
                       MQFMT_STRING, 1208));
  // The way back: the same elements now arrive in an application's header, so the descriptors
  // found in `out` can come only from parsing the attributes.
  ASSERT_EQ(PutRfh2(h_, q_, {folder}, "again").rc, MQRC_NONE);
  MQHMSG out = NewHandle(h_);
  ASSERT_EQ(GetWith(h_, q_, data, MQGMO_PROPERTIES_IN_HANDLE, out).rc, MQRC_NONE);
  EXPECT_EQ(data, "again");
  for (const Case& c : cases)
    EXPECT_EQ(descriptor(out, c.name), (std::vector<MQLONG>{c.support, c.context, c.copy}))
        << c.name;
  EXPECT_EQ(DeleteHandle(h_, in), MQRC_NONE);
  EXPECT_EQ(DeleteHandle(h_, out), MQRC_NONE);
}

// What a get without a handle sees, for each PROPCTL and each way the
// properties came: data compared whole.
TEST_F(PropsTest, PropctlDecidesWhatAGetWithoutAHandleSees) {
  const std::string usr = "<usr><color>red</color><n dt='i4'>7</n></usr>";
  const std::string psc = "<psc><Command>Publish</Command></psc>";
  const std::string as_rfh2 = Rfh2({usr}, "body", MQFMT_STRING, 1208);
  const std::string with_psc = Rfh2({psc, usr}, "body", MQFMT_STRING, 1208);
  const std::string psc_only = Rfh2({psc}, "body", MQFMT_STRING, 1208);
  // How each message is put: through a handle, or as an application's header with usr alone, with
  // psc and usr, or with psc and a folder named my.
  enum How { Handle, InData, InDataWithPsc, NoUserFolder };
  struct Case {
    const char* propctl;
    How how;
    MQLONG options;
    std::string data; // expected
    const char* format;
  } cases[] = {
      {"COMPAT", Handle, 0, as_rfh2, "MQHRF2"},
      {"ALL", Handle, 0, as_rfh2, "MQHRF2"},
      {"FORCE", Handle, 0, as_rfh2, "MQHRF2"},
      {"V6COMPAT", Handle, 0, as_rfh2, "MQHRF2"},
      {"NONE", Handle, 0, "body", "MQSTR"},
      {"COMPAT", InData, 0, as_rfh2, "MQHRF2"},
      {"ALL", InData, 0, as_rfh2, "MQHRF2"},
      {"V6COMPAT", InData, 0, as_rfh2, "MQHRF2"},
      {"NONE", InData, 0, "body", "MQSTR"},
      {"NONE", InDataWithPsc, 0, psc_only, "MQHRF2"},
      {"COMPAT", InDataWithPsc, 0, with_psc, "MQHRF2"},
      // A folder marked as holding properties, none of them COMPAT's.
      {"COMPAT", NoUserFolder, 0, psc_only, "MQHRF2"},
      {"ALL", Handle, MQGMO_NO_PROPERTIES, "body", "MQSTR"},
      {"ALL", InData, MQGMO_NO_PROPERTIES, "body", "MQSTR"},
      {"NONE", Handle, MQGMO_PROPERTIES_FORCE_MQRFH2, as_rfh2, "MQHRF2"},
      {"NONE", Handle, MQGMO_PROPERTIES_COMPATIBILITY, as_rfh2, "MQHRF2"},
  };
  for (const Case& c : cases) {
    // The row number is the distance of `c` from the start of the array, which works because `c`
    // is a reference into it and not a copy.
    SCOPED_TRACE(std::string(c.propctl) + " case " + std::to_string(&c - cases));
    // The queue is not opened again, so each row relies on the new PROPCTL reaching a get through
    // a handle that was opened before the change.
    Mqsc(std::string("ALTER QLOCAL(Q1) PROPCTL(") + c.propctl + ")");
    if (c.how == Handle) {
      MQHMSG m = NewHandle(h_);
      ASSERT_EQ(SetProp(h_, m, "color", MQTYPE_STRING, "red"), MQRC_NONE);
      ASSERT_EQ(SetProp(h_, m, "n", MQTYPE_INT32, Bytes<int32_t>(7)), MQRC_NONE);
      MQMD md = MQMD_DEFAULT;
      std::memcpy(md.Format, MQFMT_STRING, 8);
      // The expected header names 1208 as the character set of its body, so the descriptor of the
      // original message has to say the same for the data to compare equal.
      md.CodedCharSetId = 1208;
      ASSERT_EQ(PutWith(h_, q_, "body", m, &md).rc, MQRC_NONE);
      // The handle is gone before the get, so whatever the getter sees must have travelled with
      // the message.
      DeleteHandle(h_, m);
    } else if (c.how == InData) {
      ASSERT_EQ(PutRfh2(h_, q_, {usr}, "body").rc, MQRC_NONE);
    } else if (c.how == InDataWithPsc) {
      ASSERT_EQ(PutRfh2(h_, q_, {psc, usr}, "body").rc, MQRC_NONE);
    } else {
      // The my folder is not usr, yet content='properties' marks it as one that holds properties.
      // Its row expects psc alone to stay in the data.
      ASSERT_EQ(PutRfh2(h_, q_, {psc, "<my content='properties'><x>1</x></my>"}, "body").rc,
                MQRC_NONE);
    }
    MQMD md = MQMD_DEFAULT;
    std::string data;
    ASSERT_EQ(GetWith(h_, q_, data, c.options, MQHM_NONE, &md).rc, MQRC_NONE);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(Trimmed(md.Format, 8), c.format);
    // With the header taken out, the descriptor has to describe the body itself, so both the
    // format and the character set must be those of the body.
    if (std::string(c.format) == "MQSTR") {
      EXPECT_EQ(md.CodedCharSetId, 1208);
    }
  }
}

// A message cut anywhere in its MQRFH2, or one nesting elements without
// end, is delivered as it is: an incomplete header is data, not
// properties.  A header that is whole gives its properties.
TEST_F(PropsTest, DamagedHeadersAreData) {
  const std::string body = "body";
  const std::string whole = Rfh2({"<usr><color>red</color></usr>"}, body, MQFMT_STRING, 1208);
  // The number of bytes before the body, which is the shortest cut that still leaves the header
  // whole.
  const size_t header = whole.size() - body.size();
  // Both ends count: 0 puts an empty message and whole.size() an undamaged one. Each turn gets the
  // message it put, so the queue is empty again before the next cut.
  for (size_t n = 0; n <= whole.size(); ++n) {
    MQMD md = MQMD_DEFAULT;
    std::memcpy(md.Format, MQFMT_RF_HEADER_2, 8);
    ASSERT_EQ(Put(h_, q_, whole.substr(0, n), MQPMO_NO_SYNCPOINT, &md).rc, MQRC_NONE);
    MQHMSG m = NewHandle(h_);
    std::string data;
    ASSERT_EQ(GetWith(h_, q_, data, 0, m).rc, MQRC_NONE) << n;
    // From here on the header is complete and just the body is cut: n == header leaves empty data
    // and n == header + 2 leaves "bo", with the property read in both cases.
    if (n >= header) {
      EXPECT_EQ(data, body.substr(0, n - header)) << n;
      EXPECT_EQ(AllProps(h_, m), (std::vector<Prop>{{"color", MQTYPE_STRING, "red"}})) << n;
    } else {
      EXPECT_EQ(data, whole.substr(0, n)) << n;
      EXPECT_TRUE(AllProps(h_, m).empty()) << n;
    }
    DeleteHandle(h_, m);
  }
  // Every element is closed again, so the folder is well formed and depth is the one thing wrong
  // with it. A parser that recursed for each level would need 5000 nested calls here.
  std::string deep = "<usr>";
  for (int k = 0; k < 5000; ++k)
    deep += "<a>";
  deep += "x";
  for (int k = 0; k < 5000; ++k)
    deep += "</a>";
  deep += "</usr>";
  const std::string hostile = Rfh2({deep}, body, MQFMT_STRING, 1208);
  ASSERT_EQ(PutRfh2(h_, q_, {deep}, body).rc, MQRC_NONE);
  MQHMSG m = NewHandle(h_);
  std::string data;
  ASSERT_EQ(GetWith(h_, q_, data, 0, m).rc, MQRC_NONE);
  // The whole message comes back, header included, just as for a header cut short.
  EXPECT_EQ(data, hostile);
  EXPECT_TRUE(AllProps(h_, m).empty());
}

// An application's MQRFH2 becomes properties: a handle gets them and the
// data loses them (a folder that holds none stays); V6COMPAT leaves the
// application's header as it was.
TEST_F(PropsTest, RfhPutByTheApplicationReachesTheHandle) {
  const std::string psc = "<psc><Command>Publish</Command></psc>";
  ASSERT_EQ(PutRfh2(h_, q_,
                    {"<mcd><Msd>jms_text</Msd></mcd>",
                     "<usr><color>red</color><deep><x dt='i8'>5</x></deep></usr>", psc},
                    "body")
                .rc,
            MQRC_NONE);
  MQHMSG m = NewHandle(h_);
  MQMD md = MQMD_DEFAULT;
  std::string data;
  // Browsing leaves the message on the queue, so the same message can be got again below under
  // another PROPCTL.
  ASSERT_EQ(GetWith(h_, q_, data, MQGMO_BROWSE_FIRST, m, &md).rc, MQRC_NONE);
  EXPECT_EQ(data, Rfh2({psc}, "body", MQFMT_STRING, 1208));
  // Names come from the path of elements: mcd stays as a prefix, usr is dropped, and nesting adds
  // a dot, as in deep.x. The attribute dt='i8' makes the value a 64-bit integer.
  EXPECT_EQ(AllProps(h_, m), (std::vector<Prop>{{"mcd.Msd", MQTYPE_STRING, "jms_text"},
                                                {"color", MQTYPE_STRING, "red"},
                                                {"deep.x", MQTYPE_INT64, Bytes<int64_t>(5)}}));
  Mqsc("ALTER QLOCAL(Q1) PROPCTL(V6COMPAT)");
  // The browse filled this descriptor, message id included. Resetting it keeps those values from
  // acting as input to the next get.
  md = MQMD_DEFAULT;
  ASSERT_EQ(GetWith(h_, q_, data, 0, m, &md).rc, MQRC_NONE);
  EXPECT_EQ(data, Rfh2({"<mcd><Msd>jms_text</Msd></mcd>",
                        "<usr><color>red</color><deep><x dt='i8'>5</x></deep></usr>", psc},
                       "body", MQFMT_STRING, 1208));
  // The handle still held three properties from the browse, so an empty list shows that a get
  // replaces the contents of the handle and does not add to them.
  EXPECT_TRUE(AllProps(h_, m).empty());
  // Both at once: the handle gets what was set through a handle, the data
  // keeps the application's header as it was.
  MQHMSG in = NewHandle(h_);
  ASSERT_EQ(SetProp(h_, in, "via", MQTYPE_STRING, "handle"), MQRC_NONE);
  const std::string own = Rfh2({"<usr><color>red</color></usr>"}, "body", MQFMT_STRING, 1208);
  md = MQMD_DEFAULT;
  std::memcpy(md.Format, MQFMT_RF_HEADER_2, 8);
  md.CodedCharSetId = 1208;
  ASSERT_EQ(PutWith(h_, q_, own, in, &md).rc, MQRC_NONE);
  md = MQMD_DEFAULT;
  ASSERT_EQ(GetWith(h_, q_, data, 0, m, &md).rc, MQRC_NONE);
  EXPECT_EQ(data, own);
  EXPECT_EQ(Trimmed(md.Format, 8), "MQHRF2");
  // The queue is still under V6COMPAT, so color from the application's header stays in the data
  // and does not join the handle.
  EXPECT_EQ(AllProps(h_, m), (std::vector<Prop>{{"via", MQTYPE_STRING, "handle"}}));
}

// The same header with every integer byte-swapped (big-endian).
std::string Swapped(std::string rfh2, size_t folders) {
  // Reverses the four bytes at one offset, so applying it twice gives the original back.
  auto swap = [&rfh2](size_t at) { std::reverse(rfh2.begin() + at, rfh2.begin() + at + 4); };
  // The offsets of the integers in the fixed part. The gaps at 0 and 20 are the structure id and
  // the Format, which are characters and have no byte order.
  for (const size_t at : {4, 8, 12, 16, 28, 32})
    swap(at);
  // Behind the fixed part each folder is a 4-byte length followed by that many bytes. `folders`
  // must be the exact number of folders: one too many would treat the start of the body as a
  // length.
  size_t pos = MQRFH_STRUC_LENGTH_FIXED_2;
  for (size_t k = 0; k < folders; ++k) {
    int32_t len;
    // The length must be read before it is swapped, because afterwards it no longer gives the
    // distance to the next folder. A folder of 24 bytes moves `pos` on by 28.
    std::memcpy(&len, rfh2.data() + pos, 4);
    swap(pos);
    pos += 4 + static_cast<size_t>(len);
  }
  return rfh2;
}

// Taking the properties out of an application's headers keeps the rest
// of the chain intact: a header left empty goes and what described it
// takes over its Format; the others stay in their own encoding.
TEST_F(PropsTest, StrippingKeepsTheHeaderChain) {
  const std::string usr = "<usr><color>red</color></usr>", psc = "<psc><x>1</x></psc>";
  // The two inner headers already include the body, so passing one as the data of another Rfh2
  // call makes a chain of two headers with the body at the end.
  const std::string inner_psc = Rfh2({psc}, "body", MQFMT_STRING, 1208);
  const std::string inner_usr = Rfh2({usr}, "body", MQFMT_STRING, 1208);
  const std::string outer_psc_only = Rfh2({psc}, "body", MQFMT_STRING, 1208);
  struct Case {
    std::string put;
    MQLONG encoding;
    std::string got;
    const char* format;
  } cases[] = {
      // usr header first, emptied: the descriptor describes the psc header.
      {Rfh2({usr}, inner_psc, MQFMT_RF_HEADER_2, 1208), MQENC_NATIVE, inner_psc, "MQHRF2"},
      // usr header second, emptied: the first header's Format becomes MQSTR.
      {Rfh2({psc}, inner_usr, MQFMT_RF_HEADER_2, 1208), MQENC_NATIVE, outer_psc_only, "MQHRF2"},
      // Big-endian: the header rebuilt without usr is big-endian still.
      {Swapped(Rfh2({psc, usr}, "body", MQFMT_STRING, 1208), 2), MQENC_INTEGER_NORMAL,
       Swapped(Rfh2({psc}, "body", MQFMT_STRING, 1208), 1), "MQHRF2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    MQMD md = MQMD_DEFAULT;
    std::memcpy(md.Format, MQFMT_RF_HEADER_2, 8);
    // This encoding describes the first header in the data. The swapped case needs
    // MQENC_INTEGER_NORMAL here, as its lengths would otherwise be read in the wrong order.
    md.Encoding = c.encoding;
    ASSERT_EQ(Put(h_, q_, c.put, MQPMO_NO_SYNCPOINT, &md).rc, MQRC_NONE);
    MQHMSG m = NewHandle(h_);
    std::string data;
    md = MQMD_DEFAULT;
    ASSERT_EQ(GetWith(h_, q_, data, 0, m, &md).rc, MQRC_NONE);
    EXPECT_EQ(data, c.got);
    EXPECT_EQ(Trimmed(md.Format, 8), c.format);
    // The same property is expected from each chain, wherever the usr folder stood and in
    // whichever byte order it was written.
    EXPECT_EQ(AllProps(h_, m), (std::vector<Prop>{{"color", MQTYPE_STRING, "red"}}));
    DeleteHandle(h_, m);
  }
}

// The round trip an unload and load makes: properties set through a
// handle come out as an MQRFH2, that data put back without a handle gives
// a handle-based getter the same properties, types and body.
TEST_F(PropsTest, UnloadAndLoadKeepProperties) {
  MQHMSG m = NewHandle(h_);
  ASSERT_EQ(SetProp(h_, m, "price", MQTYPE_FLOAT64, Bytes<double>(2.5)), MQRC_NONE);
  ASSERT_EQ(SetProp(h_, m, "flag", MQTYPE_BOOLEAN, Bytes<MQLONG>(0)), MQRC_NONE);
  // The explicit length keeps the leading zero byte, which would otherwise end the literal before
  // its first character. The body below holds a zero byte for the same reason.
  ASSERT_EQ(SetProp(h_, m, "raw", MQTYPE_BYTE_STRING, std::string("\0\1\2", 3)), MQRC_NONE);
  const std::vector<Prop> set = AllProps(h_, m);
  ASSERT_EQ(PutWith(h_, q_, std::string("bo\0dy", 5), m).rc, MQRC_NONE);
  MQMD md = MQMD_DEFAULT;
  std::string unloaded;
  ASSERT_EQ(GetWith(h_, q_, unloaded, MQGMO_PROPERTIES_FORCE_MQRFH2, MQHM_NONE, &md).rc, MQRC_NONE);
  ASSERT_EQ(Trimmed(md.Format, 8), "MQHRF2");
  // Reusing the descriptor from the get keeps the format, encoding and character set that describe
  // the unloaded header. Without them the data put back would not be recognised as an MQRFH2.
  MQMD again = md;
  ASSERT_EQ(Put(h_, q_, unloaded, MQPMO_NO_SYNCPOINT, &again).rc, MQRC_NONE);
  // Without a handle (COMPAT) the loaded message is byte for byte the unloaded one.
  std::string same;
  // A browse, so that the loaded message is still there for the get with a handle below.
  ASSERT_EQ(GetWith(h_, q_, same, MQGMO_BROWSE_FIRST, MQHM_NONE).rc, MQRC_NONE);
  EXPECT_EQ(same, unloaded);
  MQHMSG back = NewHandle(h_);
  std::string body;
  md = MQMD_DEFAULT;
  ASSERT_EQ(GetWith(h_, q_, body, 0, back, &md).rc, MQRC_NONE);
  EXPECT_EQ(body, std::string("bo\0dy", 5));
  EXPECT_EQ(Trimmed(md.Format, 8), "MQSTR");
  EXPECT_EQ(AllProps(h_, back), set);
}

// A message that leaves through a transmission queue carries the
// handle's properties in its data, behind the MQXQH: nothing is lost on
// the way to the other queue manager.
TEST_F(PropsTest, TransmissionQueuesCarryHandleProperties) {
  Mqsc("DEFINE QLOCAL(FAR.XMIT) USAGE(XMITQ)\n"
       "DEFINE QREMOTE(TO.FAR) RNAME(FAR.IN) RQMNAME(FAR) XMITQ(FAR.XMIT)");
  MQHOBJ r, x;
  // TO.FAR holds no messages itself: its definition names FAR.XMIT as the transmission queue, and
  // that is where the test looks for what was put.
  ASSERT_EQ(Open(h_, "TO.FAR", MQOO_OUTPUT, r).rc, MQRC_NONE);
  MQHMSG m = NewHandle(h_);
  ASSERT_EQ(SetProp(h_, m, "color", MQTYPE_STRING, "red"), MQRC_NONE);
  MQMD md = MQMD_DEFAULT;
  std::memcpy(md.Format, MQFMT_STRING, 8);
  md.CodedCharSetId = 1208;
  ASSERT_EQ(PutWith(h_, r, "body", m, &md).rc, MQRC_NONE);
  Close(h_, r);
  ASSERT_EQ(Open(h_, "FAR.XMIT", MQOO_INPUT_SHARED, x).rc, MQRC_NONE);
  std::string data;
  md = MQMD_DEFAULT;
  ASSERT_EQ(GetWith(h_, x, data, 0, MQHM_NONE, &md).rc, MQRC_NONE);
  Close(h_, x);
  EXPECT_EQ(Trimmed(md.Format, 8), "MQXMIT");
  ASSERT_GT(data.size(), sizeof(MQXQH));
  MQXQH xqh;
  // Copied into a local structure because the bytes of a string need not be aligned for an MQXQH.
  std::memcpy(&xqh, data.data(), sizeof xqh);
  // Each layer names the next: the message descriptor says MQXMIT, the descriptor inside the MQXQH
  // says MQHRF2, and the MQRFH2 says MQSTR for the body.
  EXPECT_EQ(Trimmed(xqh.MsgDesc.Format, 8), "MQHRF2");
  EXPECT_EQ(data.substr(sizeof xqh),
            Rfh2({"<usr><color>red</color></usr>"}, "body", MQFMT_STRING, 1208));
}

// To another queue manager of the home: a queue it has gets the
// properties as they were set; a message it cannot deliver waits on its
// dead-letter queue with them in the data, behind the MQDLH.
TEST_F(PropsTest, OtherQueueManagersKeepHandleProperties) {
  AddQmgr("QM2");
  Mqsc("DEFINE QLOCAL(DLQ)\nALTER QMGR DEADQ(DLQ)\nDEFINE QLOCAL(IN)", "QM2");
  MQHMSG m = NewHandle(h_);
  ASSERT_EQ(SetProp(h_, m, "color", MQTYPE_STRING, "red"), MQRC_NONE);
  // One handle serves both puts, so a put must leave its properties in place. For NO.SUCH the open
  // and the put both succeed; that the message could not be delivered shows solely on the
  // dead-letter queue.
  for (const char* queue : {"IN", "NO.SUCH"}) {
    MQHOBJ q;
    ASSERT_EQ(Open(h_, queue, MQOO_OUTPUT, q, "QM2").rc, MQRC_NONE) << queue;
    MQMD md = MQMD_DEFAULT;
    std::memcpy(md.Format, MQFMT_STRING, 8);
    md.CodedCharSetId = 1208;
    ASSERT_EQ(PutWith(h_, q, "body", m, &md).rc, MQRC_NONE) << queue;
    Close(h_, q);
  }
  MQHCONN h2;
  ASSERT_EQ(Connect(h2, "QM2").rc, MQRC_NONE);
  MQHOBJ in, dlq;
  ASSERT_EQ(Open(h2, "IN", MQOO_INPUT_SHARED, in).rc, MQRC_NONE);
  // Made on the connection to QM2, because a handle made on one connection is refused on another.
  MQHMSG got = NewHandle(h2);
  std::string data;
  ASSERT_EQ(GetWith(h2, in, data, 0, got).rc, MQRC_NONE);
  EXPECT_EQ(data, "body");
  EXPECT_EQ(AllProps(h2, got), (std::vector<Prop>{{"color", MQTYPE_STRING, "red"}}));
  ASSERT_EQ(Open(h2, "DLQ", MQOO_INPUT_SHARED, dlq).rc, MQRC_NONE);
  MQMD md = MQMD_DEFAULT;
  ASSERT_EQ(GetWith(h2, dlq, data, 0, MQHM_NONE, &md).rc, MQRC_NONE);
  EXPECT_EQ(Trimmed(md.Format, 8), "MQDEAD");
  ASSERT_GT(data.size(), sizeof(MQDLH));
  MQDLH dlh;
  std::memcpy(&dlh, data.data(), sizeof dlh);
  // The format moves down the chain here too: the message descriptor says MQDEAD and the MQDLH
  // names the MQRFH2 behind it.
  EXPECT_EQ(Trimmed(dlh.Format, 8), "MQHRF2");
  EXPECT_EQ(data.substr(sizeof dlh),
            Rfh2({"<usr><color>red</color></usr>"}, "body", MQFMT_STRING, 1208));
  Close(h2, in);
  Close(h2, dlq);
  Disconnect(h2);
}

// A message consumer registered with a message handle finds the
// message's properties in it, and may inquire them from inside the call.
struct ConsumerSaw {
  std::vector<Prop> props;
  std::string data;
};

// The callback reaches the test's ConsumerSaw through CallbackArea and copies the body and
// properties into it, so the test can compare them after the call has ended.
void PropsConsumer(MQHCONN h, PMQVOID, PMQVOID gmo, PMQVOID buffer, PMQCBC cbc) {
  // Calls of other types need not come with a message, so they return before the buffer or the
  // handle is touched.
  if (cbc->CallType != MQCBCT_MSG_REMOVED) return;
  auto* saw = static_cast<ConsumerSaw*>(cbc->CallbackArea);
  saw->data.assign(static_cast<const char*>(buffer), static_cast<size_t>(cbc->DataLength));
  saw->props = AllProps(h, static_cast<MQGMO*>(gmo)->MsgHandle);
  MQCTLO ctlo = MQCTLO_DEFAULT;
  MQLONG cc, rc;
  // Stopping the connection's consumers lets the MQOP_START_WAIT call in the test return. Without
  // this the test would go on waiting for more messages.
  MQCTL(h, MQOP_STOP, &ctlo, &cc, &rc);
}

// The message is put before the consumer is registered, so it is already waiting when consumption
// starts. The callback runs within MQCTL, and its results are checked once that call has returned.
TEST_F(PropsTest, ConsumersGetPropertiesInTheirHandle) {
  MQHMSG in = NewHandle(h_), out = NewHandle(h_);
  ASSERT_EQ(SetProp(h_, in, "color", MQTYPE_STRING, "red"), MQRC_NONE);
  ASSERT_EQ(PutWith(h_, q_, "consumed", in).rc, MQRC_NONE);
  ConsumerSaw saw;
  MQCBD cbd = MQCBD_DEFAULT;
  cbd.CallbackFunction = reinterpret_cast<MQPTR>(&PropsConsumer);
  // The library gets a plain pointer, so `saw` has to stay alive until consumption has stopped.
  // Here it outlives the MQCTL call.
  cbd.CallbackArea = &saw;
  MQMD md = MQMD_DEFAULT;
  MQGMO gmo = MQGMO_DEFAULT;
  gmo.Version = MQGMO_VERSION_4;
  gmo.Options = MQGMO_NO_SYNCPOINT | MQGMO_PROPERTIES_IN_HANDLE;
  // Registration passes the handle in the get-message options, and the callback finds it again in
  // the options it is given.
  gmo.MsgHandle = out;
  Reply r;
  MQCB(h_, MQOP_REGISTER, &cbd, q_, &md, &gmo, &r.cc, &r.rc);
  ASSERT_EQ(r.rc, MQRC_NONE);
  MQCTLO ctlo = MQCTLO_DEFAULT;
  MQCTL(h_, MQOP_START_WAIT, &ctlo, &r.cc, &r.rc);
  EXPECT_EQ(saw.data, "consumed");
  EXPECT_EQ(saw.props, (std::vector<Prop>{{"color", MQTYPE_STRING, "red"}}));
}

// A selector sees properties set through a handle as well as an
// application's MQRFH2.
TEST_F(PropsTest, SelectorsSeeHandleProperties) {
  for (const char* color : {"blue", "red"}) {
    MQHMSG m = NewHandle(h_);
    ASSERT_EQ(SetProp(h_, m, "color", MQTYPE_STRING, color), MQRC_NONE);
    ASSERT_EQ(SetProp(h_, m, "size", MQTYPE_INT16, Bytes<int16_t>(3)), MQRC_NONE);
    ASSERT_EQ(PutWith(h_, q_, color, m).rc, MQRC_NONE);
  }
  // The third message has the same colour as the second but size 9, and it is the one whose
  // properties come from its own header. Each selector thus picks a different pair or a single
  // message.
  ASSERT_EQ(PutRfh2(h_, q_, {"<usr><color>red</color><size dt='i4'>9</size></usr>"}, "rfh").rc,
            MQRC_NONE);
  struct Case {
    const char* selector;
    std::vector<std::string> got;
  } cases[] = {
      {"color = 'red'", {"red", "rfh"}}, {"size = 3", {"blue", "red"}}, {"usr.size > 4", {"rfh"}}};
  for (const Case& c : cases) {
    MQOD od = MQOD_DEFAULT;
    // SelectionString is a version 4 field of the object descriptor.
    od.Version = MQOD_VERSION_4;
    qmlite::SetField(od.ObjectName, sizeof od.ObjectName, "Q1");
    od.SelectionString = Charv(c.selector);
    MQHOBJ q;
    Reply r;
    // Opened for browsing, so all three messages are still on the queue for the next selector.
    MQOPEN(h_, &od, MQOO_BROWSE, &q, &r.cc, &r.rc);
    ASSERT_EQ(r.rc, MQRC_NONE) << c.selector;
    std::vector<std::string> got;
    std::string data;
    // Each turn uses a fresh handle, so properties of one message cannot be taken for those of the
    // next. A failed get ends the loop, and the comparison below would notice if it ended too
    // soon.
    for (MQLONG o = MQGMO_BROWSE_FIRST;
         GetWith(h_, q, data, o | MQGMO_PROPERTIES_IN_HANDLE, NewHandle(h_)).rc == MQRC_NONE;
         o = MQGMO_BROWSE_NEXT)
      got.push_back(data);
    EXPECT_EQ(got, c.got) << c.selector;
    Close(h_, q);
  }
}

// MQINQMP: wildcards, the cursor, conversions, lengths.
TEST_F(PropsTest, InquiryOptions) {
  MQHMSG m = NewHandle(h_);
  ASSERT_EQ(SetProp(h_, m, "a.one", MQTYPE_INT32, Bytes<int32_t>(42)), MQRC_NONE);
  ASSERT_EQ(SetProp(h_, m, "a.two", MQTYPE_STRING, "12"), MQRC_NONE);
  ASSERT_EQ(SetProp(h_, m, "b", MQTYPE_STRING, "abc"), MQRC_NONE);
  ASSERT_EQ(SetProp(h_, m, "a.one", MQTYPE_INT32, Bytes<int32_t>(43)), MQRC_NONE); // replaces
  Prop p;
  // a.one was set again after b, yet it is still found first and with the new value 43: replacing
  // a property keeps its place in the order.
  ASSERT_EQ(Inquire(h_, m, "a.%", MQIMPO_INQ_FIRST, p), MQRC_NONE);
  EXPECT_EQ(p, (Prop{"a.one", MQTYPE_INT32, Bytes<int32_t>(43)}));
  ASSERT_EQ(Inquire(h_, m, "a.%", MQIMPO_INQ_NEXT, p), MQRC_NONE);
  EXPECT_EQ(p.name, "a.two");
  EXPECT_EQ(Inquire(h_, m, "a.%", MQIMPO_INQ_NEXT, p), MQRC_PROPERTY_NOT_AVAILABLE);
  // The failed INQ_NEXT before this did not move the cursor off a.two. The name passed is empty,
  // as the cursor alone decides which property is returned.
  ASSERT_EQ(Inquire(h_, m, "", MQIMPO_INQ_PROP_UNDER_CURSOR, p), MQRC_NONE);
  EXPECT_EQ(p.name, "a.two");
  // The usr prefix may be given when asking: this finds the property that was set simply as "b".
  EXPECT_EQ(Inquire(h_, m, "usr.b", MQIMPO_INQ_FIRST, p), MQRC_NONE);
  EXPECT_EQ(Inquire(h_, m, "c", MQIMPO_INQ_FIRST, p), MQRC_PROPERTY_NOT_AVAILABLE);
  struct Conversion {
    const char* name;
    MQLONG type;
    MQLONG rc;
    std::string value;
  } conversions[] = {
      {"a.one", MQTYPE_STRING, MQRC_NONE, "43"},
      {"a.two", MQTYPE_INT32, MQRC_NONE, Bytes<int32_t>(12)},
      {"a.two", MQTYPE_INT64, MQRC_NONE, Bytes<int64_t>(12)},
      {"a.one", MQTYPE_INT8, MQRC_NONE, Bytes<int8_t>(43)},
      {"b", MQTYPE_INT32, MQRC_PROP_NUMBER_FORMAT_ERROR, ""},
      {"a.one", MQTYPE_BYTE_STRING, MQRC_PROP_CONV_NOT_SUPPORTED, ""},
  };
  for (const Conversion& c : conversions) {
    const MQLONG rc = Inquire(h_, m, c.name, MQIMPO_CONVERT_TYPE, p, c.type);
    EXPECT_EQ(rc, c.rc) << c.name << " as " << c.type;
    if (rc == MQRC_NONE) {
      EXPECT_EQ(p, (Prop{c.name, c.type, c.value}));
    }
  }
  // Without MQIMPO_CONVERT_TYPE the type asked for is not looked at.
  ASSERT_EQ(Inquire(h_, m, "b", MQIMPO_INQ_FIRST, p, 12345), MQRC_NONE);
  EXPECT_EQ(p.type, MQTYPE_STRING);
  MQLONG len = 0;
  // Two bytes cannot hold "abc". The call fails but still reports the full length 3, from which a
  // caller can size its buffer.
  EXPECT_EQ(Inquire(h_, m, "b", MQIMPO_INQ_FIRST, p, MQTYPE_AS_SET, 2, &len),
            MQRC_PROPERTY_VALUE_TOO_BIG);
  EXPECT_EQ(len, 3);
  // Asks for the length alone, with no room for a value. Inquire overwrites `len` with the outcome
  // of its own call, so the 3 checked next is not left over from the call before.
  EXPECT_EQ(Inquire(h_, m, "b", MQIMPO_QUERY_LENGTH, p, MQTYPE_AS_SET, 0, &len), MQRC_NONE);
  EXPECT_EQ(len, 3);
  // MQDLTMP removes one property; the rest keep their order.
  MQDMPO dmpo = MQDMPO_DEFAULT;
  MQCHARV n = Charv("a.one");
  MQLONG cc, rc;
  MQDLTMP(h_, m, &dmpo, &n, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NONE);
  // Deleting the same name again has to fail, which shows that the first call really removed it.
  MQDLTMP(h_, m, &dmpo, &n, &cc, &rc);
  EXPECT_EQ(rc, MQRC_PROPERTY_NOT_AVAILABLE);
  std::vector<std::string> names;
  for (const Prop& q : AllProps(h_, m))
    names.push_back(q.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.two", "b"}));
}

// Names and string values in the caller's character set: set in EBCDIC
// (CCSID 500), held as UTF-8, inquired in ISO 8859-1 with
// MQIMPO_CONVERT_VALUE and as held without it.
TEST_F(PropsTest, NamesAndValuesConvert) {
  MQHMSG m = NewHandle(h_);
  MQSMPO smpo = MQSMPO_DEFAULT;
  // The character set of the value and that of the name are given separately; the name's is set in
  // its MQCHARV below.
  smpo.ValueCCSID = 500;
  MQPD pd = MQPD_DEFAULT;
  const std::string ebcdic_name = "\x95\x81\x94\x85"; // "name"
  const std::string ebcdic_value = "\xC1\xC2\x43";    // "AB" and a-umlaut
  MQCHARV n = Charv(ebcdic_name);
  n.VSCCSID = 500;
  MQLONG cc, rc;
  MQSETMP(h_, m, &smpo, &n, &pd, MQTYPE_STRING, static_cast<MQLONG>(ebcdic_value.size()),
          const_cast<char*>(ebcdic_value.data()), &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  Prop p;
  ASSERT_EQ(Inquire(h_, m, "name", MQIMPO_INQ_FIRST, p), MQRC_NONE);
  // The umlaut is the single byte 43 in CCSID 500 and the two bytes C3 A4 in UTF-8, so the value
  // held is one byte longer than the one set.
  EXPECT_EQ(p, (Prop{"name", MQTYPE_STRING, "AB\xC3\xA4"}));
  MQIMPO impo = MQIMPO_DEFAULT;
  impo.Options = MQIMPO_CONVERT_VALUE;
  impo.RequestedCCSID = 819;
  char name[16], value[16];
  impo.ReturnedName.VSPtr = name;
  impo.ReturnedName.VSBufSize = sizeof name;
  // The returned name has a character set of its own: here it comes back in EBCDIC, while the
  // value of the same call comes back in CCSID 819.
  impo.ReturnedName.VSCCSID = 500;
  MQCHARV wanted = Charv("name");
  MQLONG type = MQTYPE_AS_SET, len = 0;
  MQINQMP(h_, m, &impo, &wanted, &pd, &type, sizeof value, value, &len, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(std::string(value, static_cast<size_t>(len)), "AB\xE4");
  // Tells the caller which character set the value is really in, which matters when a conversion
  // was asked for.
  EXPECT_EQ(impo.ReturnedCCSID, 819);
  EXPECT_EQ(std::string(name, static_cast<size_t>(impo.ReturnedName.VSLength)), ebcdic_name);
  // A value with no counterpart in the character set asked for.
  ASSERT_EQ(SetProp(h_, m, "euro", MQTYPE_STRING, "\xE2\x82\xAC"), MQRC_NONE);
  wanted = Charv("euro");
  // The name is no longer asked for in EBCDIC, so the failure expected below concerns the value
  // alone: ISO 8859-1 has no euro sign.
  impo.ReturnedName.VSCCSID = MQCCSI_APPL;
  MQINQMP(h_, m, &impo, &wanted, &pd, &type, sizeof value, value, &len, &cc, &rc);
  EXPECT_EQ(rc, MQRC_PROP_VALUE_NOT_CONVERTED);
}

// MQMHBUF writes a handle's properties as an MQRFH2; MQBUFMH reads them
// back into another handle and takes them out of the buffer.
TEST_F(PropsTest, BufferAndHandleConvert) {
  MQHMSG m = NewHandle(h_), back = NewHandle(h_);
  ASSERT_EQ(SetProp(h_, m, "color", MQTYPE_STRING, "red"), MQRC_NONE);
  ASSERT_EQ(SetProp(h_, m, "n", MQTYPE_INT32, Bytes<int32_t>(7)), MQRC_NONE);
  MQMHBO mhbo = MQMHBO_DEFAULT;
  MQMD md = MQMD_DEFAULT;
  std::memcpy(md.Format, MQFMT_STRING, 8);
  md.CodedCharSetId = 1208;
  MQCHARV all = Charv("%");
  std::vector<char> buf(512);
  MQLONG len = 0, cc, rc;
  // Ten bytes cannot hold even the fixed part of an MQRFH2. The call is repeated with the same
  // descriptor and enough room, so the refusal must not have spoiled either the descriptor or the
  // handle.
  MQMHBUF(h_, m, &mhbo, &all, &md, 10, buf.data(), &len, &cc, &rc);
  EXPECT_EQ(rc, MQRC_PROPERTIES_TOO_BIG);
  MQMHBUF(h_, m, &mhbo, &all, &md, static_cast<MQLONG>(buf.size()), buf.data(), &len, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  const std::string rfh2 =
      Rfh2({"<usr><color>red</color><n dt='i4'>7</n></usr>"}, "", MQFMT_STRING, 1208);
  EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(len)), rfh2);
  EXPECT_EQ(Trimmed(md.Format, 8), "MQHRF2");
  // MQMHBUF wrote the header alone, so the test adds a body to make the complete message that
  // MQBUFMH takes apart.
  std::string message = rfh2 + "body";
  std::memcpy(buf.data(), message.data(), message.size());
  MQBMHO bmho = MQBMHO_DEFAULT;
  // Uses the descriptor that MQMHBUF changed to MQHRF2, which tells the call that the buffer
  // starts with a header. The order of the two calls therefore matters, and this one sets the
  // format back to MQSTR.
  MQBUFMH(h_, back, &bmho, &md, static_cast<MQLONG>(message.size()), buf.data(), &len, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  // The body has moved to the start of the buffer and `len` is the new, shorter data length of 4.
  EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(len)), "body");
  EXPECT_EQ(Trimmed(md.Format, 8), "MQSTR");
  EXPECT_EQ(AllProps(h_, back), AllProps(h_, m));
}

// Nothing a caller passes crashes the library; each mistake has its reason.
TEST_F(PropsTest, BadHandlesStructuresAndNamesAreRefused) {
  MQHMSG m = NewHandle(h_);
  MQHMSG gone = NewHandle(h_);
  ASSERT_EQ(DeleteHandle(h_, gone), MQRC_NONE);
  // The first delete already changed the variable to MQHM_UNUSABLE_HMSG, so this passes that value
  // and not the old handle number.
  EXPECT_EQ(DeleteHandle(h_, gone), MQRC_HMSG_ERROR);
  for (const MQHMSG bad : {MQHMSG{MQHM_NONE}, MQHMSG{MQHM_UNUSABLE_HMSG}, MQHMSG{987654321}})
    EXPECT_EQ(SetProp(h_, bad, "x", MQTYPE_STRING, "1"), MQRC_HMSG_ERROR);
  struct Name {
    std::string name;
    MQLONG rc;
  } names[] = {{"", MQRC_PROPERTY_NAME_ERROR},
               {"a..b", MQRC_PROPERTY_NAME_ERROR},
               {".a", MQRC_PROPERTY_NAME_ERROR},
               {"a.", MQRC_PROPERTY_NAME_ERROR},
               {"JMSFoo", MQRC_PROPERTY_NAME_ERROR},
               {"NULL", MQRC_PROPERTY_NAME_ERROR},
               {"x%", MQRC_PROPERTY_NAME_ERROR},
               {"1abc", MQRC_PROPERTY_NAME_ERROR},
               {"a b", MQRC_PROPERTY_NAME_ERROR},
               {std::string(5000, 'a'), MQRC_PROPERTY_NAME_LENGTH_ERR},
               {"ok_name.$x", MQRC_NONE}};
  // The name of 5000 characters must give the length reason and not the general name reason. The
  // last row is valid, which shows that the refusals before it left the handle usable.
  for (const Name& n : names)
    EXPECT_EQ(SetProp(h_, m, n.name, MQTYPE_STRING, "v"), n.rc) << n.name;
  EXPECT_EQ(SetProp(h_, m, "t", 3, "v"), MQRC_PROPERTY_TYPE_ERROR);
  // Three bytes cannot be a 32-bit integer, so the length is refused whatever the bytes say.
  EXPECT_EQ(SetProp(h_, m, "t", MQTYPE_INT32, "abc"), MQRC_BUFFER_LENGTH_ERROR);
  MQLONG cc, rc;
  MQSMPO smpo = MQSMPO_DEFAULT;
  MQPD pd = MQPD_DEFAULT;
  MQCHARV n = Charv("x");
  MQLONG v = 1;
  std::memcpy(smpo.StrucId, "XXXX", 4);
  MQSETMP(h_, m, &smpo, &n, &pd, MQTYPE_INT32, 4, &v, &cc, &rc);
  EXPECT_EQ(rc, MQRC_SMPO_ERROR);
  // Restored so that the next call again has one mistake. If two were present, the reason returned
  // would depend on the order of the checks.
  smpo = MQSMPO_DEFAULT;
  MQSETMP(h_, m, &smpo, &n, nullptr, MQTYPE_INT32, 4, &v, &cc, &rc);
  EXPECT_EQ(rc, MQRC_PD_ERROR);
  MQSETMP(h_, m, &smpo, &n, &pd, MQTYPE_INT32, 4, nullptr, &cc, &rc);
  EXPECT_EQ(rc, MQRC_BUFFER_ERROR);
  MQSETMP(h_, m, nullptr, &n, &pd, MQTYPE_INT32, 4, &v, &cc, &rc);
  EXPECT_EQ(rc, MQRC_SMPO_ERROR);
  MQHMSG out;
  MQCRTMH(h_, nullptr, &out, &cc, &rc);
  EXPECT_EQ(rc, MQRC_CMHO_ERROR);
  MQCMHO cmho = MQCMHO_DEFAULT;
  MQCRTMH(h_, &cmho, nullptr, &cc, &rc);
  EXPECT_EQ(rc, MQRC_HMSG_ERROR);
  MQCRTMH(MQHC_UNUSABLE_HCONN, &cmho, &out, &cc, &rc);
  EXPECT_EQ(rc, MQRC_HCONN_ERROR);
  MQDLTMH(h_, &m, nullptr, &cc, &rc);
  EXPECT_EQ(rc, MQRC_DMHO_ERROR);
  // Both pointers are null here, and the expected reason is that of the handle, so the handle is
  // judged before the options.
  MQDLTMH(h_, nullptr, nullptr, &cc, &rc);
  EXPECT_EQ(rc, MQRC_HMSG_ERROR);
  MQINQMP(h_, m, nullptr, &n, &pd, &v, 4, &v, &v, &cc, &rc);
  EXPECT_EQ(rc, MQRC_IMPO_ERROR);
  MQIMPO impo = MQIMPO_DEFAULT;
  // The two options ask for different properties, the next one and the current one, so together
  // they are an error.
  impo.Options = MQIMPO_INQ_NEXT | MQIMPO_INQ_PROP_UNDER_CURSOR;
  MQINQMP(h_, m, &impo, &n, &pd, &v, 4, &v, &v, &cc, &rc);
  EXPECT_EQ(rc, MQRC_OPTIONS_ERROR);
  impo = MQIMPO_DEFAULT;
  MQINQMP(h_, m, &impo, &n, &pd, &v, 4, &v, nullptr, &cc, &rc);
  EXPECT_EQ(rc, MQRC_DATA_LENGTH_ERROR);
  MQDLTMP(h_, m, nullptr, &n, &cc, &rc);
  EXPECT_EQ(rc, MQRC_DMPO_ERROR);
  MQMD md = MQMD_DEFAULT;
  MQBUFMH(h_, m, nullptr, &md, 0, nullptr, &v, &cc, &rc);
  EXPECT_EQ(rc, MQRC_BMHO_ERROR);
  MQBMHO bmho = MQBMHO_DEFAULT;
  MQBUFMH(h_, m, &bmho, nullptr, 0, nullptr, &v, &cc, &rc);
  EXPECT_EQ(rc, MQRC_MD_ERROR);
  MQMHBUF(h_, m, nullptr, &n, &md, 0, nullptr, &v, &cc, &rc);
  EXPECT_EQ(rc, MQRC_MHBO_ERROR);
  // After all the refused calls the handle can still be deleted normally, so none of them
  // destroyed it.
  EXPECT_EQ(DeleteHandle(h_, m), MQRC_NONE);
}

// A handle belongs to its connection (any, when made unassociated); a put
// or get naming a handle it may not use fails and changes nothing.
TEST_F(PropsTest, HandlesAreCheckedOnPutAndGet) {
  MQHCONN other;
  ASSERT_EQ(Connect(other).rc, MQRC_NONE);
  MQHMSG mine = NewHandle(h_);
  EXPECT_EQ(SetProp(other, mine, "x", MQTYPE_STRING, "1"), MQRC_HMSG_ERROR);
  MQHMSG shared = NewHandle(MQHC_UNASSOCIATED_HCONN);
  EXPECT_EQ(SetProp(other, shared, "x", MQTYPE_STRING, "1"), MQRC_NONE);
  EXPECT_EQ(SetProp(h_, shared, "y", MQTYPE_STRING, "2"), MQRC_NONE);
  // Two connections each set a property and both are found here, so they worked on one shared
  // handle and not on separate copies.
  EXPECT_EQ(AllProps(MQHC_UNASSOCIATED_HCONN, shared).size(), 2u);
  Disconnect(other);
  EXPECT_EQ(PutWith(h_, q_, "lost?", 12345).rc, MQRC_HMSG_ERROR);
  // A depth of 0 shows that the handle was refused before the message was stored.
  EXPECT_EQ(InquireInt(h_, "Q1", MQIA_CURRENT_Q_DEPTH), 0);
  // The connection `other` has ended by now, but the unassociated handle and the property set
  // through that connection are still usable.
  ASSERT_EQ(PutWith(h_, q_, "kept", shared).rc, MQRC_NONE);
  std::string data;
  // This get and the two after it must fail without taking the message: no handle given, an
  // unknown handle, and two options that exclude each other. The successful get afterwards would
  // otherwise find an empty queue.
  EXPECT_EQ(GetWith(h_, q_, data, MQGMO_PROPERTIES_IN_HANDLE, MQHM_NONE).rc, MQRC_HMSG_ERROR);
  EXPECT_EQ(GetWith(h_, q_, data, 0, 12345).rc, MQRC_HMSG_ERROR);
  EXPECT_EQ(GetWith(h_, q_, data, MQGMO_PROPERTIES_IN_HANDLE | MQGMO_NO_PROPERTIES, mine).rc,
            MQRC_OPTIONS_ERROR);
  ASSERT_EQ(GetWith(h_, q_, data, 0, mine).rc, MQRC_NONE);
  EXPECT_EQ(data, "kept");
  EXPECT_EQ(AllProps(h_, mine),
            (std::vector<Prop>{{"x", MQTYPE_STRING, "1"}, {"y", MQTYPE_STRING, "2"}}));
}

// PROPCTL is a queue attribute as any other: MQSC and MQINQ.
TEST_F(PropsTest, PropctlIsAQueueAttribute) {
  EXPECT_EQ(InquireInt(h_, "Q1", MQIA_PROPERTY_CONTROL), MQPROP_COMPATIBILITY);
  // COMPAT comes last so that Q1 ends the loop with its initial setting, which the alias check
  // below relies on.
  const std::pair<const char*, MQLONG> values[] = {{"NONE", MQPROP_NONE},
                                                   {"ALL", MQPROP_ALL},
                                                   {"FORCE", MQPROP_FORCE_MQRFH2},
                                                   {"V6COMPAT", MQPROP_V6COMPAT},
                                                   {"COMPAT", MQPROP_COMPATIBILITY}};
  for (const auto& [word, value] : values) {
    Mqsc(std::string("ALTER QLOCAL(Q1) PROPCTL(") + word + ")");
    EXPECT_EQ(InquireInt(h_, "Q1", MQIA_PROPERTY_CONTROL), value) << word;
  }
  Mqsc("DEFINE QALIAS(A1) TARGET(Q1) PROPCTL(NONE)");
  EXPECT_EQ(InquireInt(h_, "A1", MQIA_PROPERTY_CONTROL), MQPROP_NONE);
  // A get through the alias follows the alias's PROPCTL.
  MQHMSG m = NewHandle(h_);
  ASSERT_EQ(SetProp(h_, m, "x", MQTYPE_STRING, "1"), MQRC_NONE);
  ASSERT_EQ(PutWith(h_, q_, "body", m).rc, MQRC_NONE);
  MQHOBJ a;
  ASSERT_EQ(Open(h_, "A1", MQOO_INPUT_SHARED, a).rc, MQRC_NONE);
  std::string data;
  ASSERT_EQ(GetWith(h_, a, data, 0, MQHM_NONE).rc, MQRC_NONE);
  // Under COMPAT, the setting of Q1, the data would start with an MQRFH2. The bare body shows that
  // the alias's NONE was applied.
  EXPECT_EQ(data, "body");
  Close(h_, a);
}

} // namespace
} // namespace qmtest
