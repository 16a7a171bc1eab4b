/*
 * Tests the validator against a fake GET request whose query holds one parameter per case. The
 * first test runs every check in turn, then parses the serialized answer to confirm that each
 * failed check appended one entry, in call order. The second test confirms the empty-list answer
 * with an added value. The third test covers how the page context sends JSON depending on the
 * client's Accept header.
 */
#include "webserver/AjaxValidator.h"

#include <gtest/gtest.h>

#include "foundation/i18n/ResourceManager.h"
#include "foundation/runtime/Clock.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"

namespace {

class AjaxValidatorTest : public ::testing::Test {
 protected:
  // "%20%20" decodes to two spaces, so "name" is blank after trimming. "big" has 20 digits, above
  // INT64_MAX. "list" separates with ";" and a space. "ipspace" starts with an encoded space.
  explicit AjaxValidatorTest(std::string query =
                                 "?name=%20%20&num=42&big=99999999999999999999"
                                 "&mail=a@b.com&list=a@b.com;%20c@d.org&badlist=a@b.com,x"
                                 "&ip=10.0.0.1&ipspace=%2010.0.0.1") {
    m_Platform.m_Method = "GET";
    m_Platform.m_Target = "/v.do" + query;
    m_Request.Prepare({});
  }

  TFakeClock m_Clock{EncodeDate(2026, 1, 1)};
  TWebServer m_Server{TResourceManager::Instance(), m_Clock};
  THttpListenerRequest m_Platform;
  // Members are built in declaration order, so the request, response and validator come after the
  // objects they refer to; reordering them would pass references to unbuilt members.
  THttpRequest m_Request{m_Platform};
  THttpListenerResponse m_PlatformResponse;
  THttpResponse m_Response{m_PlatformResponse, m_Clock};
  TAjaxValidator m_Validator{m_Server, m_Request, m_Response};
};

TEST_F(AjaxValidatorTest, ChecksAddOneErrorEachWhenTheyFail) {
  EXPECT_FALSE(m_Validator.IsEmptyField("name", "c1", "m1", "required"));
  EXPECT_TRUE(m_Validator.IsNumeric("num", 1, 100, "c2", "m2", "number"));
  EXPECT_FALSE(m_Validator.IsNumeric("num", 50, 100, "c3", "m3", "too small"));
  EXPECT_FALSE(m_Validator.IsNumeric("big", 0, INT64_MAX, "c4", "m4", "not 64-bit"));
  // An absent parameter fails as well and adds the fourth error, after c1, c3 and c4.
  EXPECT_FALSE(m_Validator.IsNumeric("missing", 0, 10, "c5", "m5", "absent"));
  EXPECT_TRUE(m_Validator.IsEmail("mail", "c6", "m6", "mail", false));
  EXPECT_FALSE(m_Validator.IsEmail("list", "c7", "m7", "no list allowed", false));
  EXPECT_TRUE(m_Validator.IsEmail("list", "c8", "m8", "list", true));
  EXPECT_FALSE(m_Validator.IsEmail("badlist", "c9", "m9", "bad entry", true));
  EXPECT_TRUE(m_Validator.IsIPAddress("ip", "c10", "m10", "ip"));
  EXPECT_FALSE(m_Validator.IsIPAddress("ipspace", "c11", "m11", "not trimmed"));
  EXPECT_FALSE(m_Validator.IsValidRequest());

  m_Validator.SetResponseMessage("Please check");
  m_Validator.EndOfValidation();
  EXPECT_EQ(m_Response.GetContentType(), "application/json");
  TJSONObjectPtr answer = TJSONObject::Parse(m_Response.GetContentText());
  const TJSONObject& list = *answer->GetValue("list");
  // Passing checks add nothing, so the list holds only the seven failures, in the order the checks
  // ran.
  ASSERT_EQ(list.Count(), 7);
  const char* expected[] = {"c1", "c3", "c4", "c5", "c7", "c9", "c11"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(list.GetArrayItem(i).GetValueString("ctrlid"), expected[i]);
  }
  EXPECT_EQ(list.GetArrayItem(0).GetValueString("msgid"), "m1");
  EXPECT_EQ(list.GetArrayItem(0).GetValueString("msg"), "required");
  EXPECT_EQ(answer->GetValueString("msg"), "Please check");
}

TEST_F(AjaxValidatorTest, WithoutErrorsTheRequestIsValid) {
  EXPECT_TRUE(m_Validator.IsValidRequest());
  m_Validator.SetResponseValue("id", TJSONObject::Create(7));
  m_Validator.EndOfValidation();
  // "list" comes first because the constructor created it, and "id" follows.
  EXPECT_EQ(m_Response.GetContentText(), "{\"list\":[],\"id\":7}");
}

TEST_F(AjaxValidatorTest, ThePageContextAnswersJsonByWhatTheClientAccepts) {
  TPageContext context(m_Server, m_Request, m_Response);
  TJSONObjectPtr json = TJSONObject::Create("x");
  context.SetJSONResponse(json);
  EXPECT_EQ(json, nullptr) << "the value is freed and the variable cleared";
  // Without an Accept header the JSON goes out as text/plain; once the client lists
  // application/json, that type is used.
  EXPECT_EQ(m_Response.GetContentType(), "text/plain");
  EXPECT_EQ(m_Response.GetContentText(), "\"x\"");
  m_Platform.m_Headers.emplace_back("Accept", "application/json, text/plain");
  json = TJSONObject::Create(1);
  context.SetJSONResponse(json);
  EXPECT_EQ(m_Response.GetContentType(), "application/json");
  EXPECT_EQ(context.GetUser(), nullptr);
  EXPECT_FALSE(context.HasUser());
}

}  // namespace
