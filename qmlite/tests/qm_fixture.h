// A fresh queue manager in a private QMLITE_HOME for each test, and small
// MQI helpers so each test reads as the calls it makes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mqi/mqi.h"

namespace qmtest {

struct Reply {
  MQLONG cc = MQCC_UNKNOWN, rc = MQRC_NONE;
};

class QmTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Runs MQSC commands on queue manager `qm` (default QM1); every one must succeed.
  void Mqsc(const std::string& text, const std::string& qm = "QM1");
  // Creates and starts another queue manager in the same home.
  void AddQmgr(const std::string& name);

  std::string home_;
};

// A queue manager with queue Q1, one connection, and Q1 open for output,
// shared input and browse.
class OneQueueTest : public QmTest {
protected:
  void SetUp() override;
  void TearDown() override;
  MQHCONN h_ = MQHC_UNUSABLE_HCONN;
  MQHOBJ q_ = MQHO_UNUSABLE_HOBJ;
};

// The result of MQCONNX; `cno` may be null.
Reply Connect(MQHCONN& h, const std::string& qm = "QM1", MQCNO* cno = nullptr);
void Disconnect(MQHCONN& h);
Reply Open(MQHCONN h, const std::string& queue, MQLONG options, MQHOBJ& obj,
           const std::string& qmgr = "");
void Close(MQHCONN h, MQHOBJ& obj);

// Puts `data` with put options `pmo_options`; `md` (if given) is used and updated.
Reply Put(MQHCONN h, MQHOBJ obj, const std::string& data, MQLONG pmo_options = MQPMO_NO_SYNCPOINT,
          MQMD* md = nullptr);
// Gets with `gmo_options`; `md` (if given) is the template and receives the descriptor.
Reply Get(MQHCONN h, MQHOBJ obj, std::string& data, MQLONG gmo_options = MQGMO_NO_SYNCPOINT,
          MQMD* md = nullptr, MQLONG buffer_len = 65536, MQLONG wait_ms = 0,
          MQLONG* data_len = nullptr);
Reply Commit(MQHCONN h);
Reply Backout(MQHCONN h);

// One integer attribute of a queue (opened for inquire by name).
MQLONG InquireInt(MQHCONN h, const std::string& queue, MQLONG selector);
// All messages left on a queue, got destructively.
std::vector<std::string> Drain(MQHCONN h, const std::string& queue);

std::string Trimmed(const char* field, size_t len);

// SQL on the database of queue manager `qm`, as another program would run
// it: DbSql fails the test unless it succeeds; DbText gives the first
// column of the first row ("<none>" when there is none), DbNumber that
// as a number.
void DbSql(const std::string& sql, const std::string& qm = "QM1");
std::string DbText(const std::string& sql, const std::string& qm = "QM1");
long DbNumber(const std::string& sql, const std::string& qm = "QM1");

} // namespace qmtest
