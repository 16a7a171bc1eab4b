#include "peers/Uri.h"

#include <gtest/gtest.h>

namespace {

TEST(UriTest, PartsOfValidUris) {
  struct Case {
    const char* uri;
    TUriSchemeType scheme;
    const char* schemeName;
    const char* host;
    int port;
    const char* path;
    const char* query;
    const char* fragment;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"http://example.com/a/b?x=1#top", TUriSchemeType::scHttp, "http", "example.com", -1, "/a/b",
       "x=1", "top", "", ""},
      {"HTTPS://user:pw@host:8443/p", TUriSchemeType::scHttps, "https", "host", 8443, "/p", "", "",
       "user", "pw"},
      {"example.com/a:b", TUriSchemeType::scHttp, "http", "example.com", -1, "/a:b", "", "", "",
       ""},
      {"mailto:someone@example.com", TUriSchemeType::scMailto, "mailto", "", -1,
       "someone@example.com", "", "", "", ""},
      {"gopher://old", TUriSchemeType::scUnsupported, "gopher", "old", -1, "", "", "", "", ""},
      {"relative/path", TUriSchemeType::scUndefined, "", "", -1, "relative/path", "", "", "", ""},
      {"http://h/p%20q?a%3Db", TUriSchemeType::scHttp, "http", "h", -1, "/p q", "a=b", "", "", ""},
      {"imap://a@b@host/", TUriSchemeType::scImap, "imap", "host", -1, "/", "", "", "a@b", ""},
      {"http://h/p#only", TUriSchemeType::scHttp, "http", "h", -1, "/p", "", "only", "", ""},
  };
  for (const Case& c : cases) {
    const TUriScheme uri(c.uri);
    EXPECT_EQ(uri.m_Scheme, c.scheme) << c.uri;
    EXPECT_EQ(uri.m_SchemeName, c.schemeName) << c.uri;
    EXPECT_EQ(uri.m_Host, c.host) << c.uri;
    EXPECT_EQ(uri.m_Port, c.port) << c.uri;
    EXPECT_EQ(uri.m_Path, c.path) << c.uri;
    EXPECT_EQ(uri.m_Query, c.query) << c.uri;
    EXPECT_EQ(uri.m_Fragment, c.fragment) << c.uri;
    EXPECT_EQ(uri.m_Username, c.user) << c.uri;
    EXPECT_EQ(uri.m_Password, c.password) << c.uri;
  }
}

TEST(UriTest, MalformedUrisRaiseWithTheOffendingText) {
  struct Case {
    const char* uri;
    const char* message;
  };
  const Case cases[] = {
      {"http://host:99999/", "Invalid port number: 99999"},
      {"http://host:0/", "Invalid port number: 0"},
      {"http://host:ab/", "Invalid port number: ab"},
      {"1http://host/", "Invalid scheme: 1http"},
      {"ht tp://host/", "Invalid scheme: ht tp"},
      {"http://host/%zz", "Uri wrongly encoded: //host/%zz"},
      {"http://host/?q=%4", "Uri wrongly encoded: q=%4"},
  };
  for (const Case& c : cases) {
    try {
      TUriScheme uri(c.uri);
      ADD_FAILURE() << c.uri << " parsed";
    } catch (const EUriParseException& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.uri;
    }
  }
}

TEST(UriTest, AuthOptionAndRebuiltText) {
  const TUriScheme uri("imap://joe;AUTH=plain:secret@mail:143/INBOX?x#y");
  EXPECT_EQ(uri.m_Auth, "plain:secret");
  EXPECT_EQ(uri.m_Username, "joe");
  EXPECT_EQ(uri.URI(), "imap://joe;AUTH=plain:secret@mail:143/INBOX?x#y");
  EXPECT_TRUE(uri.Equals(TUriScheme(uri.URI())));
  const TUriScheme withPassword("http://u:p@h:81/x");
  const TJSONObjectPtr shown = TJSONObject::Parse(withPassword.ToString());
  EXPECT_EQ(shown->GetValueString("pswd"), "***") << "the password never shows";
  EXPECT_EQ(shown->GetValueString("user"), "u");
  EXPECT_EQ(shown->GetValueNumber("port"), 81);
  EXPECT_EQ(shown->GetValueString("scheme"), "http");
  EXPECT_FALSE(shown->HasValue("query")) << "empty parts are left out";
  EXPECT_EQ(withPassword.SaveToJSON()->GetValueString("pswd"), "p");
  EXPECT_FALSE(TUriScheme("http://h/").SaveToJSON()->HasValue("port"));
}

}  // namespace
