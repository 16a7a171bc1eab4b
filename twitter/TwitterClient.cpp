/*
 * Implements a signed REST client for Twitter's API. The account operations hold m_Lock for their
 * whole run. They build a TOAuthRequest from the consumer in m_Settings and the stored token, sign
 * it with HMAC-SHA1 and send it through TwitterHttpGet. The two token requests go through
 * RequestToken, carry every OAuth parameter in the query and read a form-encoded answer with
 * ReadFormAnswer. Verification and the timeline go through Get, which adds the JSON Accept header
 * and parses the body. The stored token pair changes only after an answer holds both values, and
 * token answers are logged only through MaskTokenAnswer.
 */
#include "twitter/TwitterClient.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "config/Configuration.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/Mutex.h"
#include "twitter/OAuth.h"
#include "twitter/TweetTime.h"
#include "twitter/TwitterHttp.h"

namespace {

// Formats the object's address with "%p" for the ToString texts; snprintf never writes past the
// 32-byte buffer.
std::string Address(const void* object) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", object);
  return text;
}

// A form-encoded token answer: "&" between parts, each split at its first "=".
std::map<std::string, std::string> ReadFormAnswer(const std::string& answer) {
  std::map<std::string, std::string> fields;
  size_t start = 0;
  // The loop runs while start <= size, so an empty last part is still visited, and min turns a
  // missing "&" into the end of the text; after the last part, start becomes size + 1 and the loop
  // ends. Example: "a=1&b&c=x%20y" gives a="1", b="" and a decoded c.
  while (start <= answer.size()) {
    const size_t end = std::min(answer.find('&', start), answer.size());
    const std::string part = answer.substr(start, end - start);
    const size_t equals = part.find('=');
    // Empty parts, from "&&" or a trailing "&", are skipped. A repeated name keeps its last value,
    // names are not decoded, and a part without "=" becomes a name with an empty value.
    if (!part.empty()) {
      fields[part.substr(0, equals)] =
          equals == std::string::npos ? "" : TOAuthUtil::urlDecodeRFC3986(part.substr(equals + 1));
    }
    start = end + 1;
  }
  return fields;
}

// A token answer for the log: token values replaced by "***".
std::string MaskTokenAnswer(const std::string& answer) {
  std::string masked;
  // The text is rebuilt from the parsed map, so fields come out sorted by name, decoded and
  // without repeats. Any name containing "token", oauth_token_secret included, has its value
  // hidden. Example: "screen_name=a&oauth_token=t" logs as "oauth_token=***&screen_name=a".
  for (const auto& [name, value] : ReadFormAnswer(answer)) {
    masked += (masked.empty() ? "" : "&") + name + "=" +
              (name.find("token") != std::string::npos ? "***" : value);
  }
  return masked;
}

// Code and reason joined by ":", e.g. "401:Unauthorized".
std::string StatusText(const TTwitterHttpResult& result) {
  return std::to_string(result.m_Code) + ":" + result.m_StatusText;
}

}  // namespace

TTwitterSettings TTwitterSettings::FromConfiguration(const TConfiguration& config) {
  TTwitterSettings settings;
  settings.m_ApiUrl = config.GetValueString("twitter.api.url", kDefaultApiUrl);
  // Every path appended later starts with "/", so trailing slashes are stripped to keep the joined
  // address from doubling the slash.
  while (!settings.m_ApiUrl.empty() && settings.m_ApiUrl.back() == '/') {
    settings.m_ApiUrl.pop_back();
  }
  settings.m_ConsumerKey = config.GetValueString("twitter.consumer.key", "");
  settings.m_ConsumerSecret = config.GetValueString("twitter.consumer.secret", "");
  settings.m_CaFile = config.GetValueString("twitter.ca.file", "");
  return settings;
}

std::string TTwitterStatus::ToString() const {
  std::string text =
      "TwitterStatus@" + Address(this) + "[Success: " + (m_Success ? "True" : "False") +
      ", Response code: " + std::to_string(m_RespCode) + ", Response Text: " + m_RespText;
  if (m_ResponseJson) {
    text += ", Response JSON: " + m_ResponseJson->ToString(true);
  }
  return text + "]";
}

std::string TTwitterMessage::ToString() const {
  return "Tweet@" + Address(this) + "[Id=" + GetIdStr() + ", User=" + m_User + ", Text=" + m_Text +
         ", Created=" + FormatISODateTime(m_Created) + "]";
}

void TTwitterMessageList::Sort() {
  // Newest first by m_Created; stable_sort keeps messages with equal times in their received
  // order.
  std::stable_sort(
      m_List.begin(), m_List.end(),
      [](const TTwitterMessage& a, const TTwitterMessage& b) { return a.m_Created > b.m_Created; });
}

std::string TTwitterMessageList::ToString() const {
  std::string text = "[";
  for (size_t i = 0; i < m_List.size(); ++i) {
    text += (i == 0 ? "" : ", ") + m_List[i].ToString();
  }
  return text + "]";
}

// A GET ready to go: the address with its query and the extra headers.
struct TTwitterClient::TSignedGet {
  std::string m_Url;
  std::vector<std::string> m_Headers;
};

// The logger is looked up once and kept by reference for the client's lifetime.
TTwitterClient::TTwitterClient(TTwitterSettings settings)
    : m_Settings(std::move(settings)), m_Logger(*TLogger::GetLogger("twitter", true)) {
  m_Logger.SetDefaultThreadName("Twitter");
}

void TTwitterClient::SetUserAgent(std::string userAgent) {
  TMutexLock lock(m_Lock);
  m_UserAgent = std::move(userAgent);
}

void TTwitterClient::SetCredentials(std::string token, std::string tokenSecret,
                                    std::string screenName) {
  // The three fields change together under the lock, so a signed request never sees a mix of old
  // and new values.
  TMutexLock lock(m_Lock);
  m_OAuthToken = std::move(token);
  m_OAuthTokenSecret = std::move(tokenSecret);
  m_ScreenName = std::move(screenName);
}

std::string TTwitterClient::GetOAuthToken() const {
  TMutexLock lock(m_Lock);
  return m_OAuthToken;
}

std::string TTwitterClient::GetOAuthTokenSecret() const {
  TMutexLock lock(m_Lock);
  return m_OAuthTokenSecret;
}

std::string TTwitterClient::GetScreenName() const {
  TMutexLock lock(m_Lock);
  return m_ScreenName;
}

// Goes through SetCredentials, so all three fields are cleared under one lock.
void TTwitterClient::ResetCredentials() {
  SetCredentials("", "", "");
}

// Static and lock-free. It builds on the fixed twitter.com host, not on m_Settings.m_ApiUrl, and
// percent-encodes the name.
std::string TTwitterClient::ProfileUrl(const std::string& screenName) {
  return "https://twitter.com/" + TOAuthUtil::urlEncodeRFC3986(screenName);
}

TTwitterStatus TTwitterClient::RequestRequestToken(std::string& authorizationUrl) {
  // The lock is held across the request and the update, so no other operation sees a half-stored
  // token pair.
  TMutexLock lock(m_Lock);
  std::string answer;
  // A null pin signs with the consumer alone, whatever token the client holds.
  TTwitterStatus status = RequestToken("/oauth/request_token", nullptr, answer);
  if (!status.m_Success) {
    return status;
  }
  m_Logger.debug("RequestToken: " + MaskTokenAnswer(answer));
  auto fields = ReadFormAnswer(answer);
  // operator[] gives an empty string for a missing field, so absent and empty values are refused
  // alike; on this path the stored pair and authorizationUrl stay untouched.
  if (fields["oauth_token"].empty() || fields["oauth_token_secret"].empty()) {
    status.m_Success = false;
    status.m_RespText = "No request token in the answer";
    return status;
  }
  // The pair is stored only once both values were found; RequestAccessToken later signs with it.
  m_OAuthToken = fields["oauth_token"];
  m_OAuthTokenSecret = fields["oauth_token_secret"];
  // Only the token goes into the page's address: the secret stays here.
  authorizationUrl = m_Settings.m_ApiUrl +
                     "/oauth/authorize?oauth_token=" + TOAuthUtil::urlEncodeRFC3986(m_OAuthToken);
  return status;
}

TTwitterStatus TTwitterClient::RequestAccessToken(const std::string& pin) {
  TMutexLock lock(m_Lock);
  std::string answer;
  // Signed with the pair currently held, normally the request token from RequestRequestToken or
  // from SetCredentials.
  TTwitterStatus status = RequestToken("/oauth/access_token", &pin, answer);
  if (!status.m_Success) {
    return status;
  }
  m_Logger.debug("AuthorizeToken: " + MaskTokenAnswer(answer));
  auto fields = ReadFormAnswer(answer);
  if (fields["oauth_token"].empty() || fields["oauth_token_secret"].empty()) {
    status.m_Success = false;
    status.m_RespText = "No access token in the answer";
    return status;
  }
  m_OAuthToken = fields["oauth_token"];
  m_OAuthTokenSecret = fields["oauth_token_secret"];
  // A missing screen_name stores an empty name rather than failing.
  m_ScreenName = fields["screen_name"];
  m_Logger.debug("Authorized screen name: " + m_ScreenName);
  return status;
}

// Both token requests carry the signed parameters as the query; the access
// token request is signed with the request token and names the PIN.
TTwitterStatus TTwitterClient::RequestToken(const std::string& path, const std::string* pin,
                                            std::string& answer) {
  const TOAuthConsumer consumer(m_Settings.m_ConsumerKey, m_Settings.m_ConsumerSecret);
  const TOAuthToken token{m_OAuthToken, m_OAuthTokenSecret};
  const bool withToken = pin != nullptr;
  TOAuthRequest request(m_Settings.m_ApiUrl + path);
  // Without a pin the token is left out, so the request-token call carries no oauth_token.
  request.FromConsumerAndToken(consumer, withToken ? &token : nullptr);
  if (withToken) {
    // Added before signing, so the PIN is covered by the signature; it is percent-encoded first.
    request.AddParameter("oauth_verifier", TOAuthUtil::urlEncodeRFC3986(*pin));
  }
  request.Sign_Request(TOAuthSignatureMethod_HMAC_SHA1(), consumer, withToken ? &token : nullptr);
  // All parameters, the protocol ones included, travel as the query; token requests send no
  // Authorization header.
  const std::string url = request.NormalizedURL() + "?" + request.GetString();
  // Only the normalized address is logged, because the query holds the token and the signature.
  m_Logger.trace("Execute GET request: " + request.NormalizedURL());
  // No Accept header here, unlike Get: the answer is form-encoded.
  const TTwitterHttpResult result = TwitterHttpGet(url, {}, m_UserAgent, m_Settings.m_CaFile);
  TTwitterStatus status;
  status.m_Success = result.Succeeded();
  status.m_RespCode = result.m_Code;
  // A transport error text takes precedence over the HTTP reason.
  status.m_RespText = result.m_Error.empty() ? result.m_StatusText : result.m_Error;
  if (status.m_Success) {
    m_Logger.trace("GET successful: " + MaskTokenAnswer(result.m_Body));
    answer = result.m_Body;
  } else {
    m_Logger.warn("GET failed: " + std::to_string(result.m_Code) + ":" + status.m_RespText);
  }
  return status;
}

TTwitterStatus TTwitterClient::VerifyCredentials() {
  TMutexLock lock(m_Lock);
  m_Logger.info("VerifyCredentials");
  const TOAuthConsumer consumer(m_Settings.m_ConsumerKey, m_Settings.m_ConsumerSecret);
  const TOAuthToken token{m_OAuthToken, m_OAuthTokenSecret};
  TOAuthRequest request(m_Settings.m_ApiUrl + "/1.1/account/verify_credentials.json");
  request.FromConsumerAndToken(consumer, &token);
  request.Sign_Request(TOAuthSignatureMethod_HMAC_SHA1(), consumer, &token);
  // As for token requests, the protocol parameters go in the query. A body that is not JSON still
  // counts as success, with a null JSON value.
  TTwitterStatus status = Get({request.NormalizedURL() + "?" + request.GetString(), {}}).m_Status;
  if (status.m_Success) {
    m_Logger.info("VerifyCredentials successful: " +
                  (status.m_ResponseJson ? status.m_ResponseJson->ToString(true) : "null"));
  } else {
    m_Logger.warn("VerifyCredentials failed: " + std::to_string(status.m_RespCode) + ":" +
                  status.m_RespText);
    // A code below 1 means no HTTP answer arrived. Only this operation turns that into -100 and
    // "Connection error"; RequestToken and GetUserTimeline keep the code they got.
    if (status.m_RespCode < 1) {
      status.m_RespCode = -100;
      status.m_RespText = "Connection error";
    }
  }
  return status;
}

// The request's own parameters travel in the URL, the protocol's in the
// Authorization header; both are signed.
TTwitterStatus TTwitterClient::GetUserTimeline(const std::string& screenName, int64_t sinceId,
                                               std::unique_ptr<TTwitterMessageList>& messages) {
  TMutexLock lock(m_Lock);
  m_Logger.info("GetUserTimeline");
  // Cleared first, so every early return leaves the caller with no list.
  messages.reset();
  const TOAuthConsumer consumer(m_Settings.m_ConsumerKey, m_Settings.m_ConsumerSecret);
  const TOAuthToken token{m_OAuthToken, m_OAuthTokenSecret};
  // The request's parameters in query order; the screen name is signed and
  // sent percent-encoded.
  std::vector<std::pair<std::string, std::string>> parameters = {
      {"contributor_details", "false"},
      {"count", "10"},
      {"include_entities", "false"},
      {"include_rts", "false"},
      {"screen_name", TOAuthUtil::urlEncodeRFC3986(screenName)},
  };
  // since_id is left out for 0 or below. It is inserted after screen_name so the query stays in
  // name order.
  if (sinceId > 0) {
    parameters.emplace_back("since_id", std::to_string(sinceId));
  }
  parameters.emplace_back("trim_user", "false");
  TOAuthRequest request(m_Settings.m_ApiUrl + "/1.1/statuses/user_timeline.json");
  request.FromConsumerAndToken(consumer, &token);
  std::string query;
  for (const auto& [name, value] : parameters) {
    // Each parameter is added for signing and appended to the query with the same already-encoded
    // value, so what is signed matches what is sent; oauth_ parameters stay out of the query.
    request.AddParameter(name, value);
    query += (query.empty() ? "" : "&") + name + "=" + value;
  }
  request.Sign_Request(TOAuthSignatureMethod_HMAC_SHA1(), consumer, &token);
  TGetResult got = Get({request.NormalizedURL() + "?" + query,
                        {"Authorization: " + request.GetAuthorizationHeader()}});
  TTwitterStatus& status = got.m_Status;
  if (!status.m_Success) {
    // status refers into got, so it is moved out rather than copied.
    return std::move(status);
  }
  // A parsed answer that is not an array is turned into a parse error, so both cases take the
  // failure path below.
  if (got.m_ParseError.empty() && !status.m_ResponseJson->IsArray()) {
    got.m_ParseError = "JSONException:Not a list of tweets";
  }
  if (!got.m_ParseError.empty()) {
    m_Logger.warn("Twitter statuses/user_timeline invalid response: " + got.m_Body);
    status.m_Success = false;
    // The JSON becomes the string "Exception " plus the error, e.g. "Exception JSONException:Not a
    // list of tweets"; the HTTP code stays as received.
    status.m_ResponseJson = TJSONObject::Create("Exception " + got.m_ParseError);
    return std::move(status);
  }
  // Checked first, so the whole answer is serialised only when trace logging is on.
  if (m_Logger.IsTraceEnabled()) {
    m_Logger.trace("Twitter statuses/user_timeline response: " +
                   status.m_ResponseJson->ToString(true));
  }
  auto list = std::make_unique<TTwitterMessageList>();
  const TJSONObject& tweets = *status.m_ResponseJson;
  for (int i = 0; i < tweets.Count(); ++i) {
    const TJSONObject& item = tweets.GetArrayItem(i);
    // Array items that are not objects are skipped.
    if (!item.IsObject()) {
      continue;
    }
    TTwitterMessage message;
    // Missing fields give id -1 and empty text, and ParseTweetTime("") gives a time of 0.
    message.m_Id = item.GetValueNumber("id", -1);
    message.m_Text = item.GetValueString("text", "");
    message.m_Created = ParseTweetTime(item.GetValueString("created_at", ""));
    // A missing user, or one that is not an object, leaves m_User empty.
    if (const TJSONObject* user = item.GetValue("user"); user && user->IsObject()) {
      message.m_User = user->GetValueString("screen_name", "");
    }
    list->Add(std::move(message));
  }
  // Handed over only after every item was read, in the answer's order.
  messages = std::move(list);
  return std::move(status);
}

// A GET with Accept: application/json; the answer's JSON goes into the
// status. A body the JSON reader rejects leaves a null value and the status
// as the HTTP answer made it.
TTwitterClient::TGetResult TTwitterClient::Get(const TSignedGet& request) {
  // Copied so that appending Accept leaves the caller's headers unchanged.
  std::vector<std::string> headers = request.m_Headers;
  headers.push_back("Accept: application/json");
  const TTwitterHttpResult result =
      TwitterHttpGet(request.m_Url, headers, m_UserAgent, m_Settings.m_CaFile);
  TGetResult got;
  got.m_Body = result.m_Body;
  TTwitterStatus& status = got.m_Status;
  status.m_Success = result.Succeeded();
  status.m_RespCode = result.m_Code;
  status.m_RespText = result.m_StatusText;
  if (!status.m_Success) {
    m_Logger.warn("Twitter connection error: " + StatusText(result));
    // On a transport error, the error text is logged; it becomes the status text only when there
    // is no HTTP reason.
    if (!result.m_Error.empty()) {
      m_Logger.error("Twitter connection exception: " + result.m_Error);
      status.m_RespText = result.m_StatusText.empty() ? result.m_Error : result.m_StatusText;
    }
    // A JSON null object, not a null pointer, so callers can serialise the value without checking
    // it.
    status.m_ResponseJson = TJSONObject::CreateNull();
    return got;
  }
  // A parse failure leaves m_Success true, puts class ":" message into m_ParseError and leaves a
  // null JSON value. The caller decides whether that counts as failure: GetUserTimeline treats it
  // as one, VerifyCredentials does not.
  try {
    status.m_ResponseJson = TJSONObject::Parse(result.m_Body);
  } catch (const std::exception& e) {
    got.m_ParseError = DescribeException(e, ":");
    status.m_ResponseJson = TJSONObject::CreateNull();
  }
  return got;
}
