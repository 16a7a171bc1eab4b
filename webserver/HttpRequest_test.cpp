/*
 * GoogleTest cases that build listener requests in memory and check how THttpRequest parses and
 * stores them. No connection is involved. Tests that read the path or form parameters call Prepare
 * with default options, meaning legacy multipart off and 100 files, while context-parameter tests
 * skip it because those need no parsing.
 */
#include "webserver/HttpRequest.h"

#include <gtest/gtest.h>

#include "foundation/json/JSON.h"
#include "webserver/tags/ListBundle.h"

namespace {

// Only method, target, headers and body are filled; addresses, ports and the answer-later callable
// keep their defaults.
THttpListenerRequest Platform(std::string method, std::string target, THttpHeaderList headers = {},
                              std::string body = {}) {
  THttpListenerRequest request;
  request.m_Method = std::move(method);
  request.m_Target = std::move(target);
  request.m_Headers = std::move(headers);
  request.m_Body = std::move(body);
  return request;
}

// Exact names map directly, " post " and "Delete" only after trimming and upper-casing, and an
// unknown or empty command gives hmUnknown.
TEST(HttpMethodTest, CommandsMapExactlyThenTrimmedAndUpperCased) {
  EXPECT_EQ(HttpMethodFromCommand("GET"), THttpMethod::hmGET);
  EXPECT_EQ(HttpMethodFromCommand("PATCH"), THttpMethod::hmPATCH);
  EXPECT_EQ(HttpMethodFromCommand(" post "), THttpMethod::hmPOST);
  EXPECT_EQ(HttpMethodFromCommand("Delete"), THttpMethod::hmDELETE);
  EXPECT_EQ(HttpMethodFromCommand("BREW"), THttpMethod::hmUnknown);
  EXPECT_EQ(HttpMethodFromCommand(""), THttpMethod::hmUnknown);
  THttpMethods methods{THttpMethod::hmGET, THttpMethod::hmPOST};
  EXPECT_TRUE(methods.Contains(THttpMethod::hmPOST));
  EXPECT_FALSE(methods.Contains(THttpMethod::hmHEAD));
}

// The count of 4 is q and Flag from the query, then a and b from the body; "+" decodes to a space
// and "%21" to "!".
TEST(HttpRequestTest, FormParametersFromQueryAndUrlEncodedBody) {
  THttpListenerRequest platform = Platform(
      "POST",
      "/a.do?q=1&Flag=", {{"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"}},
      "a=1&b=x+y%21");
  THttpRequest request(platform);
  request.Prepare({});
  EXPECT_EQ(request.GetFormParameter("b"), "x y!");
  EXPECT_EQ(request.GetFormParameter("A"), "1") << "names compare without case";
  EXPECT_EQ(request.GetFormParamCount(), 4);
  // "Flag=" has an empty value but still counts as sent.
  EXPECT_TRUE(request.FormParameterSent("flag"));
  EXPECT_FALSE(request.FormParameterSent("missing"));
  // An empty value removes b, dropping the count to 3, and setting c appends it.
  request.SetFormParameter("b", "");
  EXPECT_FALSE(request.FormParameterSent("b"));
  request.SetFormParameter("c", "3");
  EXPECT_EQ(request.GetFormParameter("c"), "3");
  EXPECT_TRUE(request.IsPOST());
}

// "%20FALSE%20" decodes to " FALSE ", which trims and lower-cases to "false"; "0", "" and "on" are
// all true, so only absent and "false" read as false.
TEST(HttpRequestTest, FormBooleans) {
  THttpListenerRequest platform = Platform("GET", "/x?f=%20FALSE%20&zero=0&empty=&yes=on");
  THttpRequest request(platform);
  request.Prepare({});
  EXPECT_FALSE(request.GetFormBoolean("absent"));
  EXPECT_FALSE(request.GetFormBoolean("f"));
  EXPECT_TRUE(request.GetFormBoolean("zero"));
  EXPECT_TRUE(request.GetFormBoolean("empty"));
  EXPECT_TRUE(request.GetFormBoolean("yes"));
}

// With text/plain, Prepare skips form parsing, and the body is still readable whole through the
// stream.
TEST(HttpRequestTest, ABodyIsNotParsedAsFormWithoutTheFormType) {
  THttpListenerRequest platform = Platform("POST", "/x", {{"Content-Type", "text/plain"}}, "a=1");
  THttpRequest request(platform);
  request.Prepare({});
  EXPECT_FALSE(request.FormParameterSent("a"));
  std::string body;
  std::getline(request.GetPostStream(), body);
  EXPECT_EQ(body, "a=1");
  EXPECT_FALSE(request.GetIsMultiPart());
  EXPECT_THROW(request.GetMultiPartStream(), EInvalidOperation);
}

// "42" parses to a non-zero integer, so it is also true; "many" fails the parse, so it gives 0 and
// false.
TEST(HttpRequestTest, ContextParametersHoldTextsNumbersBooleansAndObjects) {
  THttpListenerRequest platform = Platform("GET", "/x");
  THttpRequest request(platform);
  request.SetParameter("name", "value");
  request.SetContextParameter("count", 42);
  request.SetContextParameter("on", true);
  request.SetParameter("bad", "many");
  EXPECT_EQ(request.GetParameter("NAME"), "value");
  EXPECT_EQ(request.GetParameter("on"), "True");
  EXPECT_EQ(request.GetContextParameterInteger("count"), 42);
  EXPECT_EQ(request.GetContextParameterInteger("bad"), 0);
  EXPECT_EQ(request.GetContextParameterInteger("absent"), 0);
  EXPECT_TRUE(request.GetContextParameterBoolean("on"));
  EXPECT_TRUE(request.GetContextParameterBoolean("count"));
  EXPECT_FALSE(request.GetContextParameterBoolean("bad"));
  EXPECT_FALSE(request.GetContextParameterBoolean("absent"));
  request.SetParameter("name", "other");
  EXPECT_EQ(request.GetParameter("name"), "other") << "a second set replaces the value";
}

// The request owns the bundle, and with it row, until the removal at the end. "days@switches"
// finds a TListBundle, not an item, so the cast fails.
TEST(HttpRequestTest, SubListsAreFoundThroughTheAttachedItem) {
  THttpListenerRequest platform = Platform("GET", "/x");
  THttpRequest request(platform);
  auto bundle = std::make_unique<TListBundle>();
  TListBundleItem& row = bundle->Add();
  TListBundle& days = row.AddSubList("days");
  TListBundle* bundlePointer = bundle.get();
  request.SetContextParameter("switches", std::move(bundle));
  EXPECT_EQ(request.GetContextParameterObject("switches"), bundlePointer);
  EXPECT_EQ(request.GetParameter("switches"), "") << "an object entry has no text";

  request.AttachContextObject("sw", row);
  EXPECT_EQ(request.GetContextParameterObject("days@sw"), &days);
  EXPECT_EQ(request.GetContextParameterObject("hours@sw"), nullptr);
  EXPECT_EQ(request.GetContextParameterObject("days@switches"), nullptr) << "not a bundle item";
  EXPECT_EQ(request.RemoveContextParameter("sw"), nullptr)
      << "an attached object stays its owner's";
  EXPECT_EQ(request.GetContextParameterObject("days@sw"), nullptr);

  std::unique_ptr<TEntityObject> back = request.RemoveContextParameter("switches");
  EXPECT_EQ(back.get(), bundlePointer) << "the owned object is handed back";
  EXPECT_EQ(request.GetContextParameterObject("switches"), nullptr);
}

// Removing the newer attachment uncovers the older one under the same name.
TEST(HttpRequestTest, TheLatestObjectOfANameWins) {
  THttpListenerRequest platform = Platform("GET", "/x");
  THttpRequest request(platform);
  TListBundleItem outer;
  TListBundleItem inner;
  request.AttachContextObject("row", outer);
  request.AttachContextObject("row", inner);
  EXPECT_EQ(request.GetContextParameterObject("row"), &inner);
  request.RemoveContextParameter("row");
  EXPECT_EQ(request.GetContextParameterObject("row"), &outer);
}

// Cookie names match exactly while the JSON type and header names match without case.
TEST(HttpRequestTest, HeadersCookiesAndJson) {
  THttpListenerRequest platform =
      Platform("POST", "/x",
               {{"Cookie", "a=1; SID=tok"},
                {"Content-Type", "Application/JSON; charset=utf-8"},
                {"Accept", "*/*"},
                {"User-Agent", "Mozilla/5.0 Chrome/120.0 Safari/537.36"}});
  THttpRequest request(platform);
  request.Prepare({});
  EXPECT_EQ(request.GetCookie("SID"), "tok");
  EXPECT_EQ(request.GetCookie("sid"), "") << "cookie names compare with case";
  EXPECT_TRUE(request.GetIsJSON());
  EXPECT_TRUE(request.GetBrowser().GetIsChrome());
  EXPECT_EQ(request.GetHeader("accept"), "*/*");
}

// "/a%20b.do?x=1" decodes to the path "/a b.do" with the form parameter x=1.
TEST(HttpRequestTest, ToStringShowsMethodUrlAcceptAndParameters) {
  THttpListenerRequest platform = Platform("GET", "/a%20b.do?x=1", {{"Accept", "text/html"}});
  THttpRequest request(platform);
  request.Prepare({});
  TJSONObjectPtr json = TJSONObject::Parse(request.ToString());
  EXPECT_EQ(json->GetValueString("Method"), "GET");
  EXPECT_EQ(json->GetValueString("Url"), "/a b.do");
  EXPECT_EQ(json->GetValueString("Accept"), "text/html");
  EXPECT_EQ(json->GetValue("Params")->GetValueString("x"), "1");
}

}  // namespace
