// MQCONN/MQCONNX: queue-manager names, MQCNO versions, user id and
// password checking, authority, and handle sharing between threads.
#include <cstring>
#include <thread>

#include "qmlite/admin/control.h"
#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

using ConnectionTest = QmTest;

// QM2 is created and then ended, so that a queue manager that exists but is not running can be
// told apart from a name that is unknown.
TEST_F(ConnectionTest, NamesAndStates) {
  AddQmgr("QM2");
  std::string msg;
  ASSERT_EQ(qmlite::EndQmgr("QM2", qmlite::EndMode::Immediate, msg), 0) << msg;
  struct Case {
    const char* name;
    MQLONG rc;
  } const cases[] = {
      {"", MQRC_NONE}, // blank: the default queue manager (QM1)
      {"QM1", MQRC_NONE},
      {"NOSUCH", MQRC_Q_MGR_NAME_ERROR},
      {"QM2", MQRC_Q_MGR_NOT_AVAILABLE}, // ended
  };
  for (const auto& c : cases) {
    MQHCONN h;
    const Reply r = Connect(h, c.name);
    EXPECT_EQ(r.rc, c.rc) << "'" << c.name << "'";
    // Only a successful connect leaves something to disconnect. After a failure the handle must
    // have been set to the unusable value, since h starts out uninitialised.
    if (r.rc == MQRC_NONE)
      Disconnect(h);
    else
      EXPECT_EQ(h, MQHC_UNUSABLE_HCONN);
  }
}

TEST_F(ConnectionTest, CnoVersionsUpToTheQueueManagersHighest) {
  // The unrestricted pass has to come first, because the ALTER stays in force. With 8 all versions
  // from 1 to 7 are accepted; with 1, version 2 and above give MQRC_CNO_ERROR.
  for (const int highest : {8, 1}) {
    if (highest == 1) Mqsc("ALTER QMGR MAXCNOVER(1)");
    for (MQLONG version = MQCNO_VERSION_1; version <= MQCNO_VERSION_7; ++version) {
      MQCNO cno = MQCNO_DEFAULT;
      cno.Version = version;
      cno.Options = MQCNO_HANDLE_SHARE_BLOCK;
      MQHCONN h;
      const Reply r = Connect(h, "QM1", &cno);
      EXPECT_EQ(r.rc, version <= highest ? MQRC_NONE : MQRC_CNO_ERROR) << version;
      if (r.rc == MQRC_NONE) Disconnect(h);
    }
  }
}

// Fills the caller's csp and returns an MQCNO that points to it. Nothing is copied, so csp and
// both strings must stay alive until the connect has returned. Neither string may be null, as
// strlen is applied to both.
MQCNO WithCredentials(MQCSP& csp, const char* user, const char* password) {
  csp = MQCSP_DEFAULT;
  csp.AuthenticationType = MQCSP_AUTH_USER_ID_AND_PWD;
  csp.CSPUserIdPtr = const_cast<char*>(user);
  csp.CSPUserIdLength = static_cast<MQLONG>(std::strlen(user));
  csp.CSPPasswordPtr = const_cast<char*>(password);
  csp.CSPPasswordLength = static_cast<MQLONG>(std::strlen(password));
  MQCNO cno = MQCNO_DEFAULT;
  // SecurityParmsPtr belongs to MQCNO from version 5 on; with a lower version it would be ignored.
  cno.Version = MQCNO_VERSION_5;
  cno.Options = MQCNO_HANDLE_SHARE_BLOCK;
  cno.SecurityParmsPtr = &csp;
  return cno;
}

TEST_F(ConnectionTest, UserAndPasswordCheckedWhenTheQueueManagerAsks) {
  // Unquoted MQSC values are folded to upper case; user names are quoted.
  Mqsc("SET USER('alice') PASSWORD('s3cret')");
  struct Case {
    const char *chcklocl, *user, *password;
    MQLONG rc;
  } const cases[] = {
      {"NONE", "alice", "wrong", MQRC_NONE}, // not checked
      {"OPTIONAL", "alice", "s3cret", MQRC_NONE},
      {"OPTIONAL", "alice", "wrong", MQRC_NOT_AUTHORIZED},
      {"OPTIONAL", "mallory", "s3cret", MQRC_NOT_AUTHORIZED},
      {"OPTIONAL", nullptr, nullptr, MQRC_NONE}, // no credentials offered
      {"REQUIRED", nullptr, nullptr, MQRC_NOT_AUTHORIZED},
      {"REQUIRED", "alice", "s3cret", MQRC_NONE},
  };
  for (const auto& c : cases) {
    Mqsc(std::string("ALTER QMGR CHCKLOCL(") + c.chcklocl + ")");
    MQCSP csp;
    MQCNO cno = MQCNO_DEFAULT;
    // Cases without a user keep the default MQCNO, which refers to no credentials at all. That is
    // accepted under OPTIONAL and refused under REQUIRED, whereas wrong credentials already fail
    // under OPTIONAL.
    if (c.user) cno = WithCredentials(csp, c.user, c.password);
    MQHCONN h;
    const Reply r = Connect(h, "QM1", &cno);
    EXPECT_EQ(r.rc, c.rc) << c.chcklocl << " " << (c.user ? c.user : "-");
    if (r.rc == MQRC_NONE) Disconnect(h);
  }
}

// A user may be allowed to get from a queue but not to inquire on it.
TEST_F(ConnectionTest, AuthorityRecordsPerQueue) {
  // bob gets CONNECT on the queue manager, GET and BROWSE on Q1, and PUT through the generic Q*.
  // carol has a valid password and a queue authority but no CONNECT, so she fails before any queue
  // is opened.
  Mqsc("DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)\n"
       "SET USER('bob') PASSWORD('pw')\nSET USER('carol') PASSWORD('pw')\n"
       "ALTER QMGR CHCKLOCL(OPTIONAL)\n"
       "SET AUTHREC OBJTYPE(QMGR) PRINCIPAL('bob') AUTHADD(CONNECT)\n"
       "SET AUTHREC PROFILE(Q1) OBJTYPE(QUEUE) PRINCIPAL('bob') AUTHADD(GET,BROWSE)\n"
       "SET AUTHREC PROFILE(Q*) OBJTYPE(QUEUE) PRINCIPAL('bob') AUTHADD(PUT)\n"
       "SET AUTHREC PROFILE(Q1) OBJTYPE(QUEUE) PRINCIPAL('carol') AUTHADD(GET)");
  MQCSP csp;
  MQCNO cno = WithCredentials(csp, "carol", "pw");
  MQHCONN h;
  EXPECT_EQ(Connect(h, "QM1", &cno).rc, MQRC_NOT_AUTHORIZED); // no CONNECT
  // Refills the same csp, which is possible because the connect for carol is already over.
  cno = WithCredentials(csp, "bob", "pw");
  ASSERT_EQ(Connect(h, "QM1", &cno).rc, MQRC_NONE);
  // Each option in an open needs its own authority: input with browse works on Q1, but adding
  // inquire instead makes the whole open fail. Q2 has no exact profile, so Q* gives it PUT and
  // nothing more.
  struct Case {
    const char* queue;
    MQLONG options, rc;
  } const cases[] = {
      {"Q1", MQOO_INPUT_SHARED | MQOO_BROWSE, MQRC_NONE},
      {"Q1", MQOO_INPUT_SHARED | MQOO_INQUIRE, MQRC_NOT_AUTHORIZED},
      {"Q1", MQOO_OUTPUT, MQRC_NOT_AUTHORIZED}, // the exact profile wins over Q*
      {"Q2", MQOO_OUTPUT, MQRC_NONE},
      {"Q2", MQOO_INPUT_SHARED, MQRC_NOT_AUTHORIZED},
  };
  for (const auto& c : cases) {
    MQHOBJ obj;
    EXPECT_EQ(Open(h, c.queue, c.options, obj).rc, c.rc) << c.queue << " " << c.options;
  }
  // Also closes the queues that the loop opened successfully.
  Disconnect(h);
}

TEST_F(ConnectionTest, HandleSharing) {
  struct Case {
    MQLONG share, rc_from_other_thread;
  } const cases[] = {{MQCNO_HANDLE_SHARE_NONE, MQRC_HCONN_ERROR},
                     {MQCNO_HANDLE_SHARE_BLOCK, MQRC_NONE}};
  for (const auto& c : cases) {
    MQCNO cno = MQCNO_DEFAULT;
    cno.Options = c.share;
    MQHCONN h;
    ASSERT_EQ(Connect(h, "QM1", &cno).rc, MQRC_NONE);
    // No reason code is -1, so the check also fails if the call never sets rc.
    MQLONG rc = -1;
    // MQCMIT needs only the connection handle, which makes it a simple probe of whether another
    // thread may use it. The join guarantees that rc is written before it is compared, and the
    // disconnect stays on the connecting thread, where an unshared handle is valid.
    std::thread([&] {
      MQLONG cc;
      MQCMIT(h, &cc, &rc);
    }).join();
    EXPECT_EQ(rc, c.rc_from_other_thread) << c.share;
    Disconnect(h);
  }
}

TEST_F(ConnectionTest, AsyncPutAcceptedUnlessSwitchedOff) {
  Mqsc("DEFINE QLOCAL(Q1)");
  MQHCONN h;
  MQHOBJ q;
  for (const char* setting : {"YES", "NO"}) {
    Mqsc(std::string("ALTER QMGR ASYNCPUT(") + setting + ")");
    // Connects anew after each ALTER, so the put runs on a connection made under the setting being
    // tested.
    ASSERT_EQ(Connect(h).rc, MQRC_NONE);
    ASSERT_EQ(Open(h, "Q1", MQOO_OUTPUT, q).rc, MQRC_NONE);
    // When switched off, the option is rejected with MQRC_OPTIONS_ERROR and is not quietly treated
    // as a synchronous put.
    EXPECT_EQ(Put(h, q, "x", MQPMO_ASYNC_RESPONSE).rc,
              *setting == 'Y' ? MQRC_NONE : MQRC_OPTIONS_ERROR);
    Disconnect(h);
  }
}

} // namespace
} // namespace qmtest
