// MQOPEN of the queue types, name resolution, exclusive input, MQINQ and
// MQSET, as IBM MQ documents them.
#include <cstring>
#include <vector>

#include "qmlite/tests/qm_fixture.h"

namespace qmtest {
namespace {

// Each test begins with the same objects and one connection to QM1. Tests that need a second
// program, to compete for a queue or to lose its temporary queues, open another connection of
// their own.
class ObjectsTest : public QmTest {
protected:
  void SetUp() override {
    QmTest::SetUp();
    // The limits of BASE are unusual values, so that MQINQ cannot pass by returning defaults.
    // Changing them means changing the expected array in InquireQueueAttributes. BACKOUT.Q is just
    // a name here; the queue itself is not defined.
    Mqsc("DEFINE QLOCAL(BASE) MAXDEPTH(77) MAXMSGL(1000) BOQNAME(BACKOUT.Q) BOTHRESH(3)\n"
         "DEFINE QALIAS(AL) TARGET(BASE)\n"
         "DEFINE QALIAS(AL.NOPUT) TARGET(BASE) PUT(DISABLED)\n"
         "DEFINE QMODEL(MODEL.T)\n"
         "DEFINE QMODEL(MODEL.P) DEFTYPE(PERMDYN)");
    ASSERT_EQ(Connect(h_).rc, MQRC_NONE);
  }
  void TearDown() override {
    Disconnect(h_);
    QmTest::TearDown();
  }
  MQHCONN h_;
};

TEST_F(ObjectsTest, AliasResolvesToItsTargetWithItsOwnInhibit) {
  MQOD od = MQOD_DEFAULT;
  // The resolved names are version-3 fields of MQOD, so a lower version would not return them.
  od.Version = MQOD_VERSION_3;
  // Copies the name without a terminator; the zeros of MQOD_DEFAULT after it end the name. The
  // tests below fill their MQOD in the same way.
  std::memcpy(od.ObjectName, "AL", 2);
  MQHOBJ al;
  MQLONG cc, rc;
  // Called directly, not through the Open helper, because the test needs the MQOD as the call
  // leaves it.
  MQOPEN(h_, &od, MQOO_OUTPUT | MQOO_RESOLVE_NAMES, &al, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(Trimmed(od.ResolvedQName, 48), "BASE");
  EXPECT_EQ(Trimmed(od.ResolvedQMgrName, 48), "QM1");
  ASSERT_EQ(Put(h_, al, "via alias").rc, MQRC_NONE);
  EXPECT_EQ(Drain(h_, "BASE"), std::vector<std::string>{"via alias"});
  MQHOBJ noput;
  // The open succeeds, as the inhibit is applied when a message is put. BASE itself allows puts,
  // so the refusal comes from the alias.
  ASSERT_EQ(Open(h_, "AL.NOPUT", MQOO_OUTPUT, noput).rc, MQRC_NONE);
  EXPECT_EQ(Put(h_, noput, "x").rc, MQRC_PUT_INHIBITED);
}

TEST_F(ObjectsTest, OpenFailures) {
  // Both definitions are accepted although what they name does not exist. The missing target or
  // queue manager shows up when the queue is opened.
  Mqsc("DEFINE QALIAS(AL.BAD) TARGET(NOWHERE)\n"
       "DEFINE QREMOTE(TO.NOWHERE) RNAME(X) RQMNAME(NOSUCHQM)");
  // A known queue name does not help when the queue manager given with it is unknown. TO.NOWHERE
  // fails in two ways: for output because of its queue manager, for input because a remote queue
  // cannot be read at all.
  struct Case {
    const char *queue, *qmgr;
    MQLONG options, rc;
  } const cases[] = {
      {"NOSUCH", "", MQOO_OUTPUT, MQRC_UNKNOWN_OBJECT_NAME},
      {"AL.BAD", "", MQOO_OUTPUT, MQRC_UNKNOWN_ALIAS_BASE_Q},
      {"TO.NOWHERE", "", MQOO_OUTPUT, MQRC_UNKNOWN_REMOTE_Q_MGR},
      {"TO.NOWHERE", "", MQOO_INPUT_SHARED, MQRC_OPTION_NOT_VALID_FOR_TYPE},
      {"BASE", "NOSUCHQM", MQOO_OUTPUT, MQRC_UNKNOWN_REMOTE_Q_MGR},
      {"BASE", "", MQOO_INPUT_SHARED | MQOO_INPUT_EXCLUSIVE, MQRC_OPTIONS_ERROR},
  };
  for (const auto& c : cases) {
    MQHOBJ obj;
    const Reply r = Open(h_, c.queue, c.options, obj, c.qmgr);
    EXPECT_EQ(r.cc, MQCC_FAILED) << c.queue;
    EXPECT_EQ(r.rc, c.rc) << c.queue << " at '" << c.qmgr << "'";
    // A failed open must also overwrite the handle, so that a caller who ignores the reason does
    // not go on with an undefined value.
    EXPECT_EQ(obj, MQHO_UNUSABLE_HOBJ);
  }
}

TEST_F(ObjectsTest, ModelMakesTemporaryDynamicQueueDeletedAtClose) {
  MQOD od = MQOD_DEFAULT;
  // ObjectName is both input and output: it holds the model's name before the call and the name of
  // the new queue after it. DynamicQName is left at its default, whose prefix is AMQ.
  std::memcpy(od.ObjectName, "MODEL.T", 7);
  MQHOBJ dyn;
  MQLONG cc, rc;
  MQOPEN(h_, &od, MQOO_INPUT_EXCLUSIVE | MQOO_OUTPUT, &dyn, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  const std::string name = Trimmed(od.ObjectName, 48);
  EXPECT_EQ(name.rfind("AMQ.", 0), 0u) << name;
  // The prefix alone is four characters, so a longer name shows that a unique part was added.
  EXPECT_GT(name.size(), 4u);
  EXPECT_EQ(InquireInt(h_, name, MQIA_DEFINITION_TYPE), MQQDT_TEMPORARY_DYNAMIC);
  ASSERT_EQ(Put(h_, dyn, "temp").rc, MQRC_NONE);
  MQMD md = MQMD_DEFAULT;
  md.Persistence = MQPER_PERSISTENT;
  // A temporary dynamic queue does not take persistent messages, since it does not last itself.
  EXPECT_EQ(Put(h_, dyn, "persistent", MQPMO_NO_SYNCPOINT, &md).rc, MQRC_PERSISTENT_NOT_ALLOWED);
  // The message "temp" is still on the queue at this point, so the close has to delete a queue
  // that is not empty.
  Close(h_, dyn);
  MQHOBJ again;
  EXPECT_EQ(Open(h_, name, MQOO_OUTPUT, again).rc, MQRC_UNKNOWN_OBJECT_NAME);
}

TEST_F(ObjectsTest, TemporaryDynamicQueueEndsWithItsConnection) {
  MQHCONN other;
  ASSERT_EQ(Connect(other).rc, MQRC_NONE);
  MQOD od = MQOD_DEFAULT;
  std::memcpy(od.ObjectName, "MODEL.T", 7);
  // The asterisk is part of the seven characters copied; the queue manager replaces it with a
  // unique ending.
  std::memcpy(od.DynamicQName, "REPLY.*", 7);
  MQHOBJ dyn;
  MQLONG cc, rc;
  MQOPEN(other, &od, MQOO_INPUT_EXCLUSIVE, &dyn, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  const std::string name = Trimmed(od.ObjectName, 48);
  EXPECT_EQ(name.rfind("REPLY.", 0), 0u) << name;
  // The handle is deliberately not closed first: ending the connection must delete the queue by
  // itself, which is then checked from h_.
  Disconnect(other);
  MQHOBJ obj;
  EXPECT_EQ(Open(h_, name, MQOO_OUTPUT, obj).rc, MQRC_UNKNOWN_OBJECT_NAME);
}

TEST_F(ObjectsTest, PermanentDynamicQueueOutlivesCloseUntilDeleted) {
  MQOD od = MQOD_DEFAULT;
  std::memcpy(od.ObjectName, "MODEL.P", 7);
  // Without an asterisk the name is used exactly as given.
  std::memcpy(od.DynamicQName, "PERM.ONE", 8);
  MQHOBJ dyn;
  MQLONG cc, rc;
  MQOPEN(h_, &od, MQOO_OUTPUT, &dyn, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  MQMD md = MQMD_DEFAULT;
  md.Persistence = MQPER_PERSISTENT;
  ASSERT_EQ(Put(h_, dyn, "kept", MQPMO_NO_SYNCPOINT, &md).rc, MQRC_NONE);
  Close(h_, dyn);
  EXPECT_EQ(InquireInt(h_, "PERM.ONE", MQIA_DEFINITION_TYPE), MQQDT_PERMANENT_DYNAMIC);
  MQHOBJ q;
  ASSERT_EQ(Open(h_, "PERM.ONE", MQOO_INPUT_SHARED, q).rc, MQRC_NONE);
  // The refused delete must leave the handle usable, because the purge below closes the queue
  // through the same one. PURGE then discards the message "kept".
  MQCLOSE(h_, &q, MQCO_DELETE, &cc, &rc);
  EXPECT_EQ(rc, MQRC_Q_NOT_EMPTY);
  MQCLOSE(h_, &q, MQCO_DELETE_PURGE, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(Open(h_, "PERM.ONE", MQOO_OUTPUT, q).rc, MQRC_UNKNOWN_OBJECT_NAME);
}

// The conflict is between input handles. Opening for browse and output is allowed beside an
// exclusive reader, and shared readers do not exclude one another, but one of them is enough to
// refuse an exclusive open.
TEST_F(ObjectsTest, ExclusiveInputConflicts) {
  MQHCONN other;
  ASSERT_EQ(Connect(other).rc, MQRC_NONE);
  MQHOBJ a, b;
  ASSERT_EQ(Open(h_, "BASE", MQOO_INPUT_EXCLUSIVE, a).rc, MQRC_NONE);
  EXPECT_EQ(Open(other, "BASE", MQOO_INPUT_SHARED, b).rc, MQRC_OBJECT_IN_USE);
  EXPECT_EQ(Open(other, "BASE", MQOO_BROWSE | MQOO_OUTPUT, b).rc, MQRC_NONE);
  // Gives up the exclusive input so the same queue can be tried the other way round. The browse
  // handle that the other connection still has does not count as input.
  Close(h_, a);
  ASSERT_EQ(Open(h_, "BASE", MQOO_INPUT_SHARED, a).rc, MQRC_NONE);
  EXPECT_EQ(Open(other, "BASE", MQOO_INPUT_EXCLUSIVE, b).rc, MQRC_OBJECT_IN_USE);
  EXPECT_EQ(Open(other, "BASE", MQOO_INPUT_SHARED, b).rc, MQRC_NONE);
  Disconnect(other);
}

TEST_F(ObjectsTest, InquireQueueAttributes) {
  MQHOBJ q;
  ASSERT_EQ(Open(h_, "BASE", MQOO_INQUIRE | MQOO_OUTPUT, q).rc, MQRC_NONE);
  // One message, so that the current depth expected below is 1 and not the 0 the array starts
  // with.
  ASSERT_EQ(Put(h_, q, "one").rc, MQRC_NONE);
  // Character and integer selectors are mixed on purpose. Integers fill their array in selector
  // order, skipping the character ones: ints[0] is the backout threshold although its selector is
  // second. Names fill the character area in the same way, 48 bytes each.
  MQLONG sel[] = {MQCA_BACKOUT_REQ_Q_NAME, MQIA_BACKOUT_THRESHOLD,
                  MQIA_MAX_Q_DEPTH,        MQIA_MAX_MSG_LENGTH,
                  MQIA_CURRENT_Q_DEPTH,    MQIA_Q_TYPE,
                  MQIA_DEFINITION_TYPE,    MQCA_Q_NAME};
  MQLONG ints[6] = {};
  char chars[96];
  MQLONG cc, rc;
  MQINQ(h_, q, 8, sel, 6, ints, sizeof chars, chars, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(Trimmed(chars, 48), "BACKOUT.Q");
  EXPECT_EQ(Trimmed(chars + 48, 48), "BASE");
  const MQLONG expect[6] = {3, 77, 1000, 1, MQQT_LOCAL, MQQDT_PREDEFINED};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(ints[i], expect[i]) << "selector " << i;
  // Without MQOO_INQUIRE the handle cannot be inquired.
  MQHOBJ out;
  ASSERT_EQ(Open(h_, "BASE", MQOO_OUTPUT, out).rc, MQRC_NONE);
  // sel + 1 picks the backout threshold, an integer attribute, so no character buffer has to be
  // passed.
  MQINQ(h_, out, 1, sel + 1, 1, ints, 0, nullptr, &cc, &rc);
  EXPECT_EQ(rc, MQRC_NOT_OPEN_FOR_INQUIRE);
}

// An alias has no depth of its own: the selector is not for its type.
TEST_F(ObjectsTest, InquireOfAnAliasAnswersForTheAlias) {
  MQHOBJ al;
  ASSERT_EQ(Open(h_, "AL", MQOO_INQUIRE, al).rc, MQRC_NONE);
  MQLONG sel[] = {MQIA_Q_TYPE, MQIA_MAX_Q_DEPTH};
  MQLONG ints[2] = {};
  MQLONG cc, rc;
  MQINQ(h_, al, 2, sel, 2, ints, 0, nullptr, &cc, &rc);
  // A warning, not a failure: the call still answers the selector that applies and marks the place
  // of the other with MQIAV_NOT_APPLICABLE.
  EXPECT_EQ(cc, MQCC_WARNING);
  EXPECT_EQ(rc, MQRC_SELECTOR_NOT_FOR_TYPE);
  EXPECT_EQ(ints[0], MQQT_ALIAS);
  EXPECT_EQ(ints[1], MQIAV_NOT_APPLICABLE);
}

TEST_F(ObjectsTest, SetInhibitsPut) {
  MQHOBJ q;
  ASSERT_EQ(Open(h_, "BASE", MQOO_SET | MQOO_OUTPUT, q).rc, MQRC_NONE);
  MQLONG sel = MQIA_INHIBIT_PUT, value = MQQA_PUT_INHIBITED, cc, rc;
  MQSET(h_, q, 1, &sel, 1, &value, 0, nullptr, &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  // The change holds at once, even for a handle that was opened before it.
  EXPECT_EQ(Put(h_, q, "x").rc, MQRC_PUT_INHIBITED);
  // MQINQ can read the maximum depth, but MQSET does not accept it, whatever the value.
  sel = MQIA_MAX_Q_DEPTH;
  MQSET(h_, q, 1, &sel, 1, &value, 0, nullptr, &cc, &rc);
  EXPECT_EQ(rc, MQRC_SELECTOR_ERROR);
}

// The triggering attributes an application may set, integers and trigger
// data in selector order.  A call with one bad selector or value changes
// nothing, and gets the reason of that attribute.
TEST_F(ObjectsTest, SetTriggeringAttributes) {
  // Gives the character attributes known values, so that a refused call which changed something
  // would be noticed.
  Mqsc("ALTER QLOCAL(BASE) INITQ(INIT.Q) PROCESS(PROC1) TRIGDATA('before')");
  MQHOBJ q, al;
  ASSERT_EQ(Open(h_, "BASE", MQOO_SET | MQOO_INQUIRE, q).rc, MQRC_NONE);
  ASSERT_EQ(Open(h_, "AL", MQOO_SET, al).rc, MQRC_NONE);
  // Failing cases first, the successful one last. In "last value bad" the first two attributes are
  // valid and just the type, 9, is wrong, so it shows that a refused call applies none of them. In
  // "all" the character selector sits among the integers and uses none of them, so 42 goes to the
  // depth. Its text is 15 bytes with the null plus 49 filler bytes, exactly the 64 needed.
  struct Case {
    const char* what;
    std::vector<MQLONG> sels, ints;
    std::string chars;
    MQLONG reason;
    MQHOBJ* obj;
  } cases[] = {
      {"control", {MQIA_TRIGGER_CONTROL}, {2}, "", MQRC_TRIGGER_CONTROL_ERROR, &q},
      {"type", {MQIA_TRIGGER_TYPE}, {4}, "", MQRC_TRIGGER_TYPE_ERROR, &q},
      {"depth", {MQIA_TRIGGER_DEPTH}, {0}, "", MQRC_TRIGGER_DEPTH_ERROR, &q},
      {"priority", {MQIA_TRIGGER_MSG_PRIORITY}, {10}, "", MQRC_TRIGGER_MSG_PRIORITY_ERR, &q},
      {"inhibit", {MQIA_INHIBIT_GET}, {2}, "", MQRC_INHIBIT_VALUE_ERROR, &q},
      {"initq is not for MQSET",
       {MQCA_INITIATION_Q_NAME},
       {},
       std::string(48, 'X'),
       MQRC_SELECTOR_ERROR,
       &q},
      {"trigger data too short",
       {MQCA_TRIGGER_DATA},
       {},
       std::string(63, 'X'),
       MQRC_CHAR_ATTR_LENGTH_ERROR,
       &q},
      {"too few integers",
       {MQIA_TRIGGER_CONTROL, MQIA_TRIGGER_DEPTH},
       {1},
       "",
       MQRC_INT_ATTR_COUNT_ERROR,
       &q},
      {"last value bad",
       {MQIA_TRIGGER_CONTROL, MQCA_TRIGGER_DATA, MQIA_TRIGGER_TYPE},
       {1, 9},
       std::string(64, 'Y'),
       MQRC_TRIGGER_TYPE_ERROR,
       &q},
      {"not for an alias", {MQIA_TRIGGER_CONTROL}, {1}, "", MQRC_SELECTOR_ERROR, &al},
      {"all",
       {MQIA_TRIGGER_CONTROL, MQIA_TRIGGER_TYPE, MQCA_TRIGGER_DATA, MQIA_TRIGGER_DEPTH,
        MQIA_TRIGGER_MSG_PRIORITY},
       {MQTC_ON, MQTT_DEPTH, 42, 7},
       // As IBM's Node.js binding passes it: a C string, then what followed it.
       std::string("TrigData After\0", 15) + std::string(49, 'Z'),
       MQRC_NONE,
       &q},
  };
  // Not const, since the selector and value arrays are passed to MQSET through non-const pointers.
  for (auto& c : cases) {
    MQLONG cc, rc;
    MQSET(h_, *c.obj, static_cast<MQLONG>(c.sels.size()), c.sels.data(),
          static_cast<MQLONG>(c.ints.size()), c.ints.data(), static_cast<MQLONG>(c.chars.size()),
          c.chars.data(), &cc, &rc);
    EXPECT_EQ(rc, c.reason) << c.what;
    EXPECT_EQ(cc, c.reason == MQRC_NONE ? MQCC_OK : MQCC_FAILED) << c.what;
    // Reads everything back after each case through q, the handle opened for inquiry. The
    // initiation queue and process names are included because no case may change them.
    MQLONG sel[] = {MQIA_TRIGGER_CONTROL,      MQIA_TRIGGER_TYPE, MQIA_TRIGGER_DEPTH,
                    MQIA_TRIGGER_MSG_PRIORITY, MQCA_TRIGGER_DATA, MQCA_INITIATION_Q_NAME,
                    MQCA_PROCESS_NAME};
    MQLONG ints[4];
    // Trigger data takes 64 bytes and each name 48, so the names begin at offsets 64 and 112.
    char chars[64 + 48 + 48];
    MQINQ(h_, q, 7, sel, 4, ints, sizeof chars, chars, &cc, &rc);
    ASSERT_EQ(rc, MQRC_NONE) << c.what;
    const std::vector<MQLONG> got(ints, ints + 4);
    // After a refused call the values must be those BASE had from its definition: control 0, type
    // 1, depth 1 and priority 0.
    const std::vector<MQLONG> want =
        c.reason == MQRC_NONE ? std::vector<MQLONG>{1, 3, 42, 7} : std::vector<MQLONG>{0, 1, 1, 0};
    EXPECT_EQ(got, want) << c.what;
    EXPECT_EQ(Trimmed(chars, 64), c.reason == MQRC_NONE ? "TrigData After" : "before") << c.what;
    EXPECT_EQ(Trimmed(chars + 64, 48), "INIT.Q") << c.what;
    EXPECT_EQ(Trimmed(chars + 112, 48), "PROC1") << c.what;
    // From here on BASE no longer has the values a refused case expects to find, so new failing
    // cases belong before this one.
    if (c.reason == MQRC_NONE) break;
  }
}

TEST_F(ObjectsTest, QueueManagerObjectAnswersNameLevelAndPlatform) {
  MQOD od = MQOD_DEFAULT;
  // No name is set, which means the queue manager the program is connected to.
  od.ObjectType = MQOT_Q_MGR;
  struct Case {
    const char* alter;
    MQLONG level, platform;
  } const cases[] = {{"", 940, MQPL_UNIX},
                     {"ALTER QMGR CMDLEVEL(700) PLATFORM(WINDOWSNT)", 700, MQPL_WINDOWS_NT}};
  for (const auto& c : cases) {
    // The first case has no command and so checks the defaults. The second alters the queue
    // manager while h_ stays connected, and the handle opened next must report the new values.
    if (*c.alter) Mqsc(c.alter);
    MQHOBJ q;
    MQLONG cc, rc;
    MQOPEN(h_, &od, MQOO_INQUIRE, &q, &cc, &rc);
    ASSERT_EQ(rc, MQRC_NONE);
    MQLONG sel[] = {MQCA_Q_MGR_NAME, MQIA_COMMAND_LEVEL, MQIA_PLATFORM};
    MQLONG ints[2];
    MQCHAR48 name;
    MQINQ(h_, q, 3, sel, 2, ints, sizeof name, name, &cc, &rc);
    ASSERT_EQ(rc, MQRC_NONE);
    EXPECT_EQ(Trimmed(name, 48), "QM1");
    EXPECT_EQ(ints[0], c.level);
    EXPECT_EQ(ints[1], c.platform);
    Close(h_, q);
  }
}

// Another qmlite queue manager in the same home is reached at once, by an
// object queue-manager name or through a remote queue definition.
TEST_F(ObjectsTest, OtherQueueManagerOfTheHomeReceivesAtOnce) {
  // QM2 and its queue must exist before the opens below, which resolve the queue manager name.
  AddQmgr("QM2");
  Mqsc("DEFINE QLOCAL(IN.Q)", "QM2");
  Mqsc("DEFINE QREMOTE(TO.QM2) RNAME(IN.Q) RQMNAME(QM2)");
  MQHOBJ direct, remote;
  ASSERT_EQ(Open(h_, "IN.Q", MQOO_OUTPUT, direct, "QM2").rc, MQRC_NONE);
  ASSERT_EQ(Open(h_, "TO.QM2", MQOO_OUTPUT, remote).rc, MQRC_NONE);
  ASSERT_EQ(Put(h_, direct, "direct").rc, MQRC_NONE);
  // The unit of work belongs to h_, a connection to QM1, yet it covers a message for a queue of
  // QM2.
  ASSERT_EQ(Put(h_, remote, "through definition", MQPMO_SYNCPOINT).rc, MQRC_NONE);
  MQHCONN h2;
  ASSERT_EQ(Connect(h2, "QM2").rc, MQRC_NONE);
  // The second message is already put but not committed, so it must not appear. Drain removes what
  // it reads, which is why the check after the commit expects the second message alone.
  EXPECT_EQ(Drain(h2, "IN.Q"), std::vector<std::string>{"direct"});
  ASSERT_EQ(Commit(h_).rc, MQRC_NONE);
  EXPECT_EQ(Drain(h2, "IN.Q"), std::vector<std::string>{"through definition"});
  Disconnect(h2);
}

} // namespace
} // namespace qmtest

namespace qmtest {
namespace {

TEST_F(ObjectsTest, Put1OpensPutsAndCloses) {
  MQOD od = MQOD_DEFAULT;
  std::memcpy(od.ObjectName, "AL", 2);
  MQMD md = MQMD_DEFAULT;
  // Eight characters and four blanks fill the 12-byte field, as MQ pads names with blanks.
  std::memcpy(md.UserIdentifier, "put1user    ", 12);
  MQPMO pmo = MQPMO_DEFAULT;
  // Without the identity context option the queue manager would set the user identifier itself and
  // ignore the one given here.
  pmo.Options = MQPMO_SET_IDENTITY_CONTEXT | MQPMO_NO_SYNCPOINT;
  MQLONG cc, rc;
  // The length of 4 leaves out the terminator of "once". The cast is needed because MQPUT1 takes a
  // non-const buffer, though it only reads it.
  MQPUT1(h_, &od, &md, &pmo, 4, const_cast<char*>("once"), &cc, &rc);
  ASSERT_EQ(rc, MQRC_NONE);
  EXPECT_EQ(Trimmed(pmo.ResolvedQName, 48), "BASE");
  MQHOBJ q;
  ASSERT_EQ(Open(h_, "BASE", MQOO_INPUT_SHARED, q).rc, MQRC_NONE);
  MQMD got = MQMD_DEFAULT;
  std::string data;
  ASSERT_EQ(Get(h_, q, data, MQGMO_NO_SYNCPOINT, &got).rc, MQRC_NONE);
  EXPECT_EQ(data, "once");
  EXPECT_EQ(Trimmed(got.UserIdentifier, 12), "put1user");
  // The handle q is still open, but for input, so it does not add to the output count.
  EXPECT_EQ(InquireInt(h_, "BASE", MQIA_OPEN_OUTPUT_COUNT), 0); // closed again
}

} // namespace
} // namespace qmtest
