// Message context on MQPUT, as IBM MQ documents the MQPMO context options,
// and message identifiers.
#include <pwd.h>
#include <unistd.h>

#include <cstring>

#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

// Checks which user, application and date fields a message carries after each kind of put, and
// when it gets a new message identifier. Every test starts with empty queues SRC and DST and one
// connection that names itself "context test", so an origin filled in by the queue manager can be
// told from the "original app" that AppContext supplies. Tests put to DST, then compare reason
// codes or the descriptor they get back. The pass-context test also seeds SRC, because a context
// can be passed only after a get has saved one.
class ContextTest : public QmTest {
protected:
  void SetUp() override {
    QmTest::SetUp();
    Mqsc("DEFINE QLOCAL(SRC)\nDEFINE QLOCAL(DST)");
    MQCNO cno = MQCNO_DEFAULT;
    // ApplName belongs to the version 7 structure, so the version has to be raised for the name to
    // count.
    cno.Version = MQCNO_VERSION_7;
    // The name is exactly 12 characters. No terminator is copied, and the rest of the field keeps
    // its default bytes.
    std::memcpy(cno.ApplName, "context test", 12);
    ASSERT_EQ(Connect(h_, "QM1", &cno).rc, MQRC_NONE);
  }
  void TearDown() override {
    Disconnect(h_);
    QmTest::TearDown();
  }
  MQHCONN h_;
};

// Builds a descriptor whose context differs from anything the queue manager would fill in itself,
// so a test can tell whose values arrived. Fields are fixed-length and unterminated, hence the
// explicit byte counts.
MQMD AppContext() {
  MQMD md = MQMD_DEFAULT;
  std::memcpy(md.UserIdentifier, "appuser     ", 12);
  std::memcpy(md.ApplIdentityData, "identity data", 13);
  md.PutApplType = MQAT_UNIX; // an application setting all context gives every field
  std::memset(md.PutApplName, ' ', sizeof md.PutApplName);
  std::memcpy(md.PutApplName, "original app", 12);
  std::memcpy(md.PutDate, "20200102", 8);
  std::memcpy(md.PutTime, "03040506", 8);
  std::memcpy(md.ApplOriginData, "orig", 4);
  return md;
}

// The length is passed in because descriptor fields have no terminator. A blank or a null byte
// counts as a non-digit, so an unfilled field fails the check.
bool AllDigits(const char* field, size_t len) {
  return std::string(field, len).find_first_not_of("0123456789") == std::string::npos;
}

// Looks up the effective user. The result is empty if that user has no passwd entry.
std::string OsUser() {
  const passwd* pw = getpwuid(geteuid());
  return pw ? pw->pw_name : "";
}

// Each row opens DST with the open option that its put option needs, puts one message and gets it
// back, so the queue is empty again before the next row.
TEST_F(ContextTest, PutContextOptions) {
  struct Case {
    const char* name;
    MQLONG open, put;
    const char *user, *appl, *date;
  } const cases[] = {
      {"default", MQOO_OUTPUT, MQPMO_DEFAULT_CONTEXT, "", "context test", ""},
      {"set identity", MQOO_OUTPUT | MQOO_SET_IDENTITY_CONTEXT, MQPMO_SET_IDENTITY_CONTEXT,
       "appuser", "context test", ""},
      {"set all", MQOO_OUTPUT | MQOO_SET_ALL_CONTEXT, MQPMO_SET_ALL_CONTEXT, "appuser",
       "original app", "20200102"},
      {"no context", MQOO_OUTPUT, MQPMO_NO_CONTEXT, "", "", ""},
  };
  // UserIdentifier holds 12 characters, so a longer login name can only be compared by its first
  // 12.
  const std::string os_user = OsUser().substr(0, 12);
  for (const auto& c : cases) {
    MQHOBJ out;
    ASSERT_EQ(Open(h_, "DST", c.open, out).rc, MQRC_NONE) << c.name;
    // A fresh descriptor for each row, since MQPUT writes output fields back into the one it is
    // given.
    MQMD md = AppContext();
    ASSERT_EQ(Put(h_, out, c.name, c.put, &md).rc, MQRC_NONE) << c.name;
    Close(h_, out);
    MQHOBJ in;
    ASSERT_EQ(Open(h_, "DST", MQOO_INPUT_SHARED, in).rc, MQRC_NONE);
    MQMD got = MQMD_DEFAULT;
    std::string data;
    ASSERT_EQ(Get(h_, in, data, MQGMO_NO_SYNCPOINT, &got).rc, MQRC_NONE);
    Close(h_, in);
    // The default row leaves its user empty in the table because the expected name is known only
    // at run time.
    const std::string user = c.put == MQPMO_DEFAULT_CONTEXT ? os_user : c.user;
    EXPECT_EQ(Trimmed(got.UserIdentifier, 12), user) << c.name;
    EXPECT_EQ(Trimmed(got.PutApplName, 28), c.appl) << c.name;
    if (c.put == MQPMO_NO_CONTEXT) {
      EXPECT_EQ(got.PutApplType, MQAT_NO_CONTEXT);
      EXPECT_EQ(Trimmed(got.PutDate, 8), "");
    } else if (*c.date) {
      EXPECT_EQ(Trimmed(got.PutDate, 8), c.date) << c.name;
    } else {
      // Put by the queue manager: today's date in UTC, eight digits.
      EXPECT_TRUE(AllDigits(got.PutDate, 8)) << c.name;
      EXPECT_TRUE(AllDigits(got.PutTime, 8)) << c.name;
    }
  }
}

// Seeds SRC with two messages of known context, one for each pass option. The loop gets one, puts
// to DST with pass-all, then does the same with pass-identity, so DST holds them in that order.
TEST_F(ContextTest, PassContextFromAHandleThatSavedIt) {
  MQHOBJ seed, src, out;
  ASSERT_EQ(Open(h_, "SRC", MQOO_OUTPUT | MQOO_SET_ALL_CONTEXT, seed).rc, MQRC_NONE);
  for (int i = 0; i < 2; ++i) {
    MQMD md = AppContext();
    ASSERT_EQ(Put(h_, seed, "m", MQPMO_SET_ALL_CONTEXT, &md).rc, MQRC_NONE);
  }
  ASSERT_EQ(Open(h_, "SRC", MQOO_INPUT_SHARED | MQOO_SAVE_ALL_CONTEXT, src).rc, MQRC_NONE);
  ASSERT_EQ(Open(h_, "DST", MQOO_OUTPUT | MQOO_PASS_ALL_CONTEXT, out).rc, MQRC_NONE);
  std::string data;
  // No message got yet with the context handle: nothing to pass.
  MQMD md = MQMD_DEFAULT;
  MQPMO pmo = MQPMO_DEFAULT;
  pmo.Options = MQPMO_PASS_ALL_CONTEXT;
  // Context names the queue handle whose last get supplies the context, not the handle being put
  // to.
  pmo.Context = src;
  MQLONG cc, rc;
  MQPUT(h_, out, &md, &pmo, 1, const_cast<char*>("x"), &cc, &rc);
  EXPECT_EQ(rc, MQRC_CONTEXT_NOT_AVAILABLE);
  for (MQLONG option : {MQPMO_PASS_ALL_CONTEXT, MQPMO_PASS_IDENTITY_CONTEXT}) {
    // This get saves the context that the following put passes on. Before the first one, the put
    // above fails.
    ASSERT_EQ(Get(h_, src, data).rc, MQRC_NONE);
    md = MQMD_DEFAULT;
    pmo.Options = option;
    MQPUT(h_, out, &md, &pmo, 1, const_cast<char*>("x"), &cc, &rc);
    ASSERT_EQ(rc, MQRC_NONE);
  }
  MQHOBJ in;
  ASSERT_EQ(Open(h_, "DST", MQOO_INPUT_SHARED, in).rc, MQRC_NONE);
  MQMD all = MQMD_DEFAULT, ident = MQMD_DEFAULT;
  ASSERT_EQ(Get(h_, in, data, MQGMO_NO_SYNCPOINT, &all).rc, MQRC_NONE);
  ASSERT_EQ(Get(h_, in, data, MQGMO_NO_SYNCPOINT, &ident).rc, MQRC_NONE);
  EXPECT_EQ(Trimmed(all.UserIdentifier, 12), "appuser");
  EXPECT_EQ(Trimmed(all.PutApplName, 28), "original app");
  EXPECT_EQ(Trimmed(ident.UserIdentifier, 12), "appuser");
  EXPECT_EQ(Trimmed(ident.ApplIdentityData, 32), "identity data");
  EXPECT_EQ(Trimmed(ident.PutApplName, 28), "context test"); // origin is this program's
}

// The first table puts through a handle opened for output alone, so each context option lacks its
// open option. The last row is refused for another reason: set-all and no-context contradict each
// other.
TEST_F(ContextTest, ContextOptionsNeedTheMatchingOpenOption) {
  MQHOBJ out, plain;
  ASSERT_EQ(Open(h_, "DST", MQOO_OUTPUT, out).rc, MQRC_NONE);
  ASSERT_EQ(Open(h_, "SRC", MQOO_INPUT_SHARED, plain).rc, MQRC_NONE);
  struct Case {
    MQLONG put;
    MQHOBJ context;
    MQLONG rc;
  } const cases[] = {
      {MQPMO_SET_IDENTITY_CONTEXT, 0, MQRC_NOT_OPEN_FOR_SET_IDENT},
      {MQPMO_SET_ALL_CONTEXT, 0, MQRC_NOT_OPEN_FOR_SET_ALL},
      {MQPMO_PASS_IDENTITY_CONTEXT, plain, MQRC_NOT_OPEN_FOR_PASS_IDENT},
      {MQPMO_PASS_ALL_CONTEXT, plain, MQRC_NOT_OPEN_FOR_PASS_ALL},
      {MQPMO_SET_ALL_CONTEXT | MQPMO_NO_CONTEXT, 0, MQRC_OPTIONS_ERROR},
  };
  for (const auto& c : cases) {
    MQMD md = MQMD_DEFAULT;
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = c.put;
    pmo.Context = c.context;
    MQLONG cc, rc;
    MQPUT(h_, out, &md, &pmo, 1, const_cast<char*>("x"), &cc, &rc);
    EXPECT_EQ(rc, c.rc) << c.put;
  }
  // Passing needs a context handle opened with MQOO_SAVE_ALL_CONTEXT.
  MQHOBJ passing;
  // This time the output handle does allow passing, so the only thing left to refuse is the
  // context handle, which was opened without saving context.
  ASSERT_EQ(Open(h_, "DST", MQOO_OUTPUT | MQOO_PASS_ALL_CONTEXT, passing).rc, MQRC_NONE);
  MQMD md = MQMD_DEFAULT;
  MQPMO pmo = MQPMO_DEFAULT;
  pmo.Options = MQPMO_PASS_ALL_CONTEXT;
  pmo.Context = plain;
  MQLONG cc, rc;
  MQPUT(h_, passing, &md, &pmo, 1, const_cast<char*>("x"), &cc, &rc);
  EXPECT_EQ(rc, MQRC_CONTEXT_HANDLE_ERROR);
}

TEST_F(ContextTest, MsgIdIsGeneratedUnlessSupplied) {
  MQHOBJ out;
  ASSERT_EQ(Open(h_, "DST", MQOO_OUTPUT, out).rc, MQRC_NONE);
  MQMD a = MQMD_DEFAULT, b = MQMD_DEFAULT, own = MQMD_DEFAULT, forced = MQMD_DEFAULT;
  ASSERT_EQ(Put(h_, out, "a", MQPMO_NO_SYNCPOINT, &a).rc, MQRC_NONE);
  ASSERT_EQ(Put(h_, out, "b", MQPMO_NO_SYNCPOINT, &b).rc, MQRC_NONE);
  EXPECT_NE(std::memcmp(a.MsgId, MQMI_NONE, 24), 0);
  EXPECT_NE(std::memcmp(a.MsgId, b.MsgId, 24), 0);
  std::memcpy(own.MsgId, "MY-OWN-ID", 9);
  ASSERT_EQ(Put(h_, out, "own", MQPMO_NO_SYNCPOINT, &own).rc, MQRC_NONE);
  // Comparing 10 bytes covers the 9 of the identifier and the null after it, so the supplied value
  // must come back neither replaced nor extended.
  EXPECT_EQ(std::memcmp(own.MsgId, "MY-OWN-ID\0", 10), 0);
  // The same identifier is supplied again, but MQPMO_NEW_MSG_ID must override it and write the
  // generated one back into the descriptor.
  std::memcpy(forced.MsgId, "MY-OWN-ID", 9);
  ASSERT_EQ(Put(h_, out, "new", MQPMO_NO_SYNCPOINT | MQPMO_NEW_MSG_ID, &forced).rc, MQRC_NONE);
  EXPECT_NE(std::memcmp(forced.MsgId, "MY-OWN-ID", 9), 0);
  MQHOBJ in;
  ASSERT_EQ(Open(h_, "DST", MQOO_INPUT_SHARED, in).rc, MQRC_NONE);
  MQMD got = MQMD_DEFAULT;
  std::string data;
  ASSERT_EQ(Get(h_, in, data, MQGMO_NO_SYNCPOINT, &got).rc, MQRC_NONE);
  // Messages of equal priority arrive in put order, so the first one got is "a". Its stored
  // identifier must equal the one MQPUT returned to the caller.
  EXPECT_EQ(std::memcmp(got.MsgId, a.MsgId, 24), 0);
}

} // namespace
} // namespace qmtest
