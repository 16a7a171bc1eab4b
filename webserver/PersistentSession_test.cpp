/*
 * These tests cover how persistent log-in sessions are kept in memory, written to JSON and stored
 * by in-memory and file-backed stores. A collection finds each session both by id and by token, so
 * changing a token must be followed by Update, and removal drops both keys. The JSON form is read
 * back with elements that cannot restore a log-in skipped. The file store is rebuilt from its
 * encrypted file each time one is constructed: a missing or broken file is logged and leaves it
 * empty, while write failures reach the caller.
 */
#include "webserver/PersistentSession.h"

#include <gtest/gtest.h>

#include "foundation/io/FileIOManager.h"
#include "foundation/logging/Logger.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/TempDir.h"

namespace {

// Builds a detached session with fixed creation and last-access times, so round-trip tests can
// compare dates exactly.
TPersistentSessionPtr Session(const std::string& id, const std::string& token,
                              const std::string& user) {
  auto session = std::make_unique<TPersistentSession>();
  session->SetId(id);
  session->SetToken(token);
  session->SetUserId(user);
  session->SetCreated(EncodeDateTime(2026, 1, 2, 3, 4, 5));
  session->SetLastAccess(EncodeDateTime(2026, 2, 3, 4, 5, 6));
  return session;
}

TEST(PersistentSessionCollectionTest, UpdateMovesTheSessionToItsNewToken) {
  TPersistentSessionCollection sessions;
  sessions.Add(Session("id1", "old", "admin"));
  TPersistentSessionPtr renewed = sessions.FindByToken("old");
  ASSERT_NE(renewed, nullptr);
  renewed->SetToken("new");
  // Setting the token changes only the session; Update re-keys the collection, so the old token
  // stops finding it and no second entry is made (the count stays 1).
  sessions.Update(*renewed);
  EXPECT_EQ(sessions.FindByToken("old"), nullptr);
  ASSERT_NE(sessions.FindByToken("new"), nullptr);
  EXPECT_EQ(sessions.FindByToken("new")->GetId(), "id1");
  EXPECT_EQ(sessions.Count(), 1);
}

TEST(PersistentSessionCollectionTest, RemoveDropsIdAndToken) {
  TPersistentSessionCollection sessions;
  sessions.Add(Session("id1", "t1", "a"));
  sessions.Add(Session("id2", "t2", "b"));
  // Passes a separate session with the same id and token, so removal goes by those keys and not by
  // object identity.
  sessions.Remove(*Session("id1", "t1", "a"));
  EXPECT_EQ(sessions.FindById("id1"), nullptr);
  EXPECT_EQ(sessions.FindByToken("t1"), nullptr);
  EXPECT_EQ(sessions.Count(), 1);
  // With one session left, index 1 is past the end and throws instead of returning null.
  EXPECT_THROW(sessions.GetItem(1), EListError);
}

TEST(PersistentSessionCollectionTest, JsonFormKeepsMembersInOrder) {
  TPersistentSessionCollection sessions;
  sessions.Add(Session("id1", "tok", "admin"));
  std::string text = sessions.SaveToJSON()->Serialize();
  // Position 2 means exactly two characters come before the first key, as for an array opening
  // straight onto an object with no white space.
  EXPECT_EQ(text.find("\"id\""), 2u);
  EXPECT_LT(text.find("\"id\""), text.find("\"tkn\""));
  EXPECT_LT(text.find("\"tkn\""), text.find("\"usr\""));
  EXPECT_LT(text.find("\"usr\""), text.find("\"crt\""));
  EXPECT_LT(text.find("\"crt\""), text.find("\"lst\""));
  // Checks that the crt value is written as a quoted string rather than a bare number.
  EXPECT_NE(text.find("\"crt\":\"\\t"), std::string::npos) << "dates are JSON date-times";

  TPersistentSessionCollection loaded;
  loaded.LoadFromJSON(*TJSONObject::Parse(text));
  TPersistentSessionPtr back = loaded.FindByToken("tok");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetUserId(), "admin");
  // The JSON form keeps 15 significant digits: well within a millisecond.
  EXPECT_NEAR(back->GetCreated(), EncodeDateTime(2026, 1, 2, 3, 4, 5), OneMillisecond);
  EXPECT_NEAR(back->GetLastAccess(), EncodeDateTime(2026, 2, 3, 4, 5, 6), OneMillisecond);
}

TEST(PersistentSessionCollectionTest, ElementsThatCannotRestoreALogInAreSkipped) {
  TPersistentSessionCollection loaded;
  loaded.LoadFromJSON(*TJSONObject::Parse(
      R"([1, "x", {}, {"id":"a"}, {"tkn":"b"}, {"id":"ok","tkn":"t","usr":"u"}])"));
  EXPECT_EQ(loaded.Count(), 1);
  ASSERT_NE(loaded.FindByToken("t"), nullptr);
  EXPECT_DOUBLE_EQ(loaded.FindByToken("t")->GetCreated(), 0) << "missing dates read as 0";
}

TEST(SessionDAOTest, DeleteForUserComparesTrimmedAndWithoutCase) {
  TMemorySessionDAO dao;
  // The first user id differs from the filter in case and has spaces around it, yet is deleted
  // with the exact match.
  dao.Save(*Session("1", "t1", " Admin "));
  dao.Save(*Session("2", "t2", "admin"));
  dao.Save(*Session("3", "t3", "guest"));
  dao.DeleteForUser("ADMIN");
  EXPECT_EQ(dao.Load("t1"), nullptr);
  EXPECT_EQ(dao.Load("t2"), nullptr);
  EXPECT_NE(dao.Load("t3"), nullptr);
  dao.DeleteAll();
  EXPECT_EQ(dao.List()->Count(), 0);
}

class FileSessionDAOTest : public ::testing::Test {
 protected:
  // Marks the path as encrypted in the IO manager before any store opens it, so every store in
  // these tests writes the encrypted form.
  FileSessionDAOTest() { m_Files.GetFile(m_Path).SetEncrypted(true); }

  // Declaration order matters: m_Path is built from m_Dir, which must exist first.
  TTempDir m_Dir;
  std::string m_Path = m_Dir.File("sessions.dat");
  TFileIOManager m_Files;
  TLogger& m_Logger = *TLogger::GetLogger("http", true);
};

TEST_F(FileSessionDAOTest, SessionsWrittenByOneStoreAreReadByTheNext) {
  {
    TFileSessionDAO dao(m_Path, m_Files, m_Logger);
    dao.Save(*Session("id1", "secret-token", "admin"));
    dao.Save(*Session("id2", "other-token", "guest"));
    // Deletion goes by token and must also be written, or the next store would still find it.
    dao.Delete("other-token");
  }
  std::string bytes = ReadFileText(m_Path);
  EXPECT_TRUE(TFileIOManager::IsEncryptedFormat(bytes));
  EXPECT_EQ(bytes.find("secret-token"), std::string::npos) << "the file is encrypted";

  TFileSessionDAO next(m_Path, m_Files, m_Logger);
  ASSERT_NE(next.Load("secret-token"), nullptr);
  EXPECT_EQ(next.Load("secret-token")->GetUserId(), "admin");
  EXPECT_EQ(next.Load("other-token"), nullptr);
  EXPECT_EQ(next.List()->Count(), 1);
}

TEST_F(FileSessionDAOTest, AMissingFileIsReportedAndStartsEmpty) {
  TScopedCapture capture(m_Logger);
  TFileSessionDAO dao(m_Path, m_Files, m_Logger);
  // The log line carries the full path, so the text is built from m_Path.
  EXPECT_TRUE(capture.Contains("Sessions file not found: " + m_Path));
  EXPECT_EQ(dao.List()->Count(), 0);
}

TEST_F(FileSessionDAOTest, AnUnreadableFileIsLoggedAndTheStoreStillWorks) {
  // A truncated JSON array: loading fails inside the constructor, which logs the error instead of
  // throwing.
  WriteFileText(m_Path, "[{\"id\":\"a\",\"tkn\":");
  TScopedCapture capture(m_Logger);
  TFileSessionDAO dao(m_Path, m_Files, m_Logger);
  EXPECT_TRUE(capture.Contains("Exception while loading sessions - JSONException: "));
  dao.Save(*Session("id1", "t1", "admin"));
  // After a failed load, Save still rewrites the file as a whole, so a fresh store reads it.
  EXPECT_NE(TFileSessionDAO(m_Path, m_Files, m_Logger).Load("t1"), nullptr);
}

TEST_F(FileSessionDAOTest, WriteFailuresReachTheCaller) {
  // The folder does not exist, so the write fails; unlike load errors, this one is thrown from
  // Save.
  TFileSessionDAO dao(m_Dir.File("missing-folder/sessions.dat"), m_Files, m_Logger);
  EXPECT_ANY_THROW(dao.Save(*Session("id1", "t1", "admin")));
}

}  // namespace
