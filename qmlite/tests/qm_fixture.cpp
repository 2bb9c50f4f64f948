/*
 * Gives each test its own temporary home with a started queue manager, and wraps the MQI calls so
 * that a test passes plain strings and gets the completion and reason codes back as a Reply.
 * Connect, Open, Put, Get, Commit and Backout leave judging that Reply to the caller, while
 * Disconnect, Close, InquireInt and Mqsc record test failures themselves. The Db helpers go round
 * the MQI and open the queue manager's SQLite file on a connection of their own.
 */
#include "qmlite/tests/qm_fixture.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "qmlite/admin/control.h"
#include "qmlite/admin/mqsc_exec.h"
#include "qmlite/core/home.h"
#include "qmlite/core/store.h"

namespace qmtest {

void QmTest::SetUp() {
  // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/qmlite-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  home_ = tmpl;
  // Set before the first queue manager is created, replacing the value left by an earlier test in
  // the same process.
  setenv("QMLITE_HOME", home_.c_str(), 1);
  std::string msg;
  ASSERT_EQ(qmlite::CreateQmgr("QM1", true, msg), 0) << msg;
  ASSERT_EQ(qmlite::StartQmgr("QM1", msg), 0) << msg;
}

void QmTest::TearDown() {
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

void QmTest::AddQmgr(const std::string& name) {
  std::string msg;
  ASSERT_EQ(qmlite::CreateQmgr(name, false, msg), 0) << msg;
  ASSERT_EQ(qmlite::StartQmgr(name, msg), 0) << msg;
}

void QmTest::Mqsc(const std::string& text, const std::string& qm) {
  qmlite::Store s;
  ASSERT_EQ(qmlite::OpenQmgr(qm, s), MQRC_NONE);
  std::istringstream in(text);
  std::string command;
  while (qmlite::ReadMqscCommand(in, command)) {
    qmlite::MqscCommand cmd;
    std::string error;
    ASSERT_TRUE(qmlite::ParseMqsc(command, cmd, error)) << command << ": " << error;
    const qmlite::MqscResult r = qmlite::ExecMqsc(s, cmd);
    // A failed command is recorded without returning, so the later commands still run and the
    // store is closed.
    EXPECT_TRUE(r.ok) << command << ": " << (r.lines.empty() ? "" : r.lines[0]);
  }
  qmlite::StoreClose(s);
}

Reply Connect(MQHCONN& h, const std::string& qm, MQCNO* cno) {
  MQCHAR48 name;
  qmlite::SetField(name, sizeof name, qm);
  MQCNO dflt = MQCNO_DEFAULT;
  dflt.Options = MQCNO_HANDLE_SHARE_BLOCK;
  Reply r;
  MQCONNX(name, cno ? cno : &dflt, &h, &r.cc, &r.rc);
  return r;
}

void OneQueueTest::SetUp() {
  QmTest::SetUp();
  Mqsc("DEFINE QLOCAL(Q1)");
  ASSERT_EQ(Connect(h_).rc, MQRC_NONE);
  ASSERT_EQ(Open(h_, "Q1", MQOO_OUTPUT | MQOO_INPUT_SHARED | MQOO_BROWSE, q_).rc, MQRC_NONE);
}

void OneQueueTest::TearDown() {
  // Disconnects while the queue manager's files still exist, since the base TearDown deletes the
  // home.
  Disconnect(h_);
  QmTest::TearDown();
}

void Disconnect(MQHCONN& h) {
  Reply r;
  MQDISC(&h, &r.cc, &r.rc);
  EXPECT_EQ(r.rc, MQRC_NONE);
}

Reply Open(MQHCONN h, const std::string& queue, MQLONG options, MQHOBJ& obj,
           const std::string& qmgr) {
  MQOD od = MQOD_DEFAULT;
  od.Version = MQOD_VERSION_3;
  qmlite::SetField(od.ObjectName, sizeof od.ObjectName, queue);
  qmlite::SetField(od.ObjectQMgrName, sizeof od.ObjectQMgrName, qmgr);
  Reply r;
  MQOPEN(h, &od, options, &obj, &r.cc, &r.rc);
  return r;
}

void Close(MQHCONN h, MQHOBJ& obj) {
  Reply r;
  MQCLOSE(h, &obj, MQCO_NONE, &r.cc, &r.rc);
  EXPECT_EQ(r.rc, MQRC_NONE);
}

Reply Put(MQHCONN h, MQHOBJ obj, const std::string& data, MQLONG pmo_options, MQMD* md) {
  MQMD own = MQMD_DEFAULT;
  MQPMO pmo = MQPMO_DEFAULT;
  pmo.Options = pmo_options;
  Reply r;
  MQPUT(h, obj, md ? md : &own, &pmo, static_cast<MQLONG>(data.size()),
        const_cast<char*>(data.data()), &r.cc, &r.rc);
  return r;
}

Reply Get(MQHCONN h, MQHOBJ obj, std::string& data, MQLONG gmo_options, MQMD* md, MQLONG buffer_len,
          MQLONG wait_ms, MQLONG* data_len) {
  MQMD own = MQMD_DEFAULT;
  MQGMO gmo = MQGMO_DEFAULT;
  // Only a positive wait_ms turns waiting on; zero or a negative value leaves MQGMO_WAIT to
  // gmo_options.
  gmo.Options = gmo_options | (wait_ms > 0 ? MQGMO_WAIT : 0);
  gmo.WaitInterval = wait_ms;
  // The extra byte keeps the vector non-empty when buffer_len is 0.
  std::vector<char> buf(static_cast<size_t>(buffer_len) + 1);
  MQLONG len = 0;
  Reply r;
  MQGET(h, obj, md ? md : &own, &gmo, buffer_len, buf.data(), &len, &r.cc, &r.rc);
  // len is the full message length and can exceed the buffer. With buffer_len 10 and a 25-byte
  // message got truncated, data receives 10 bytes while data_len reports 25.
  data.assign(buf.data(), static_cast<size_t>(std::max<MQLONG>(0, std::min(len, buffer_len))));
  if (data_len) *data_len = len;
  return r;
}

Reply Commit(MQHCONN h) {
  Reply r;
  MQCMIT(h, &r.cc, &r.rc);
  return r;
}

Reply Backout(MQHCONN h) {
  Reply r;
  MQBACK(h, &r.cc, &r.rc);
  return r;
}

MQLONG InquireInt(MQHCONN h, const std::string& queue, MQLONG selector) {
  MQHOBJ obj;
  EXPECT_EQ(Open(h, queue, MQOO_INQUIRE, obj).rc, MQRC_NONE);
  // Stays as the result if MQINQ fails without writing a value.
  MQLONG value = -99;
  Reply r;
  MQINQ(h, obj, 1, &selector, 1, &value, 0, nullptr, &r.cc, &r.rc);
  EXPECT_EQ(r.rc, MQRC_NONE);
  Close(h, obj);
  return value;
}

std::vector<std::string> Drain(MQHCONN h, const std::string& queue) {
  MQHOBJ obj;
  EXPECT_EQ(Open(h, queue, MQOO_INPUT_SHARED, obj).rc, MQRC_NONE);
  std::vector<std::string> out;
  std::string data;
  // Each Get starts from a fresh default descriptor, so the message id of the last message does
  // not select the next. Any reason other than MQRC_NONE ends the loop.
  while (Get(h, obj, data).rc == MQRC_NONE)
    out.push_back(data);
  Close(h, obj);
  return out;
}

std::string Trimmed(const char* field, size_t len) {
  // MQI character fields may fill their whole width with no terminating null, so the scan is
  // bounded by len.
  std::string s(field, strnlen(field, len));
  // "Q1" padded with blanks has its last non-blank at index 1, so erasing starts at 2. For an
  // all-blank field npos + 1 wraps to 0 and the result is empty.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

namespace {

std::string DbPath(const std::string& qm) { return qmlite::QmgrDir(qm) + "/qm.db"; }

} // namespace

void DbSql(const std::string& sql, const std::string& qm) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath(qm).c_str(), &db), SQLITE_OK);
  // Waits up to 10 seconds for a lock held by another connection before the statement fails as
  // busy.
  sqlite3_busy_timeout(db, 10000);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "") << "\n"
      << sql;
  sqlite3_free(error);
  sqlite3_close(db);
}

std::string DbText(const std::string& sql, const std::string& qm) {
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  std::string v = "<none>";
  if (sqlite3_open(DbPath(qm).c_str(), &db) == SQLITE_OK &&
      sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
    v = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  // The text was copied into v first because SQLite's pointer dies with the statement, and the
  // statement must be finalized before the connection can close.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return v;
}

long DbNumber(const std::string& sql, const std::string& qm) { return std::stol(DbText(sql, qm)); }

} // namespace qmtest
