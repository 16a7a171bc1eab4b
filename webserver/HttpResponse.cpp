/*
 * Collects a handler's status, headers, cookies, content type and body, and WriteContent copies
 * them into the listener response. Headers are replaced by name without case, and cookies by exact
 * name, so each cookie yields one Set-Cookie header with the value of its last set. The clock
 * gives the current time used in cookie expiry texts. The body is the content stream when present,
 * otherwise the text.
 */
#include "webserver/HttpResponse.h"

#include "foundation/runtime/Clock.h"
#include "foundation/runtime/TextCase.h"
#include "webserver/parsing/Cookies.h"

namespace {

// Replaces the first header of that name, ignoring case, or appends one, so repeated sets keep one
// value per name.
void PutHeader(THttpHeaderList& headers, const std::string& name, std::string value) {
  for (auto& [headerName, headerValue] : headers) {
    if (SameText(headerName, name)) {
      headerValue = std::move(value);
      return;
    }
  }
  headers.emplace_back(name, std::move(value));
}

// Informational (1xx), 204 and 304 responses carry no body, so WriteContent does not fill one.
bool WithoutBody(int status) {
  return status == 204 || status == 304 || (status >= 100 && status < 200);
}

}  // namespace

THttpResponse::THttpResponse(THttpListenerResponse& response, const TClock& clock)
    : m_Response(response), m_Clock(clock) {}

// Records the code and message and clears the error flag; the status that is sent comes from
// m_Status, which Redirect sets.
void THttpResponse::SetResult(int code, std::string message) {
  m_ResponseCode = code;
  m_ResponseMessage = std::move(message);
  m_ErrorRaised = false;
}

void THttpResponse::SetErrorResult(int resultCode, std::string errorMessage) {
  m_ResponseCode = resultCode;
  m_ResponseMessage = std::move(errorMessage);
  m_ErrorRaised = true;
}

void THttpResponse::SetErrorResult(int resultCode, std::string errorMessage, std::string longDescr,
                                   std::string additionalMsg) {
  SetErrorResult(resultCode, std::move(errorMessage));
  m_ResponseLongDesc = std::move(longDescr);
  m_ResponseAdditional = std::move(additionalMsg);
}

void THttpResponse::SetContentType(std::string contentType) {
  m_ContentType = std::move(contentType);
  m_ContentTypeSet = true;
}

const std::string* THttpResponse::GetResponseAsStream() const {
  return m_ContentStream ? &*m_ContentStream : nullptr;
}

const std::string& THttpResponse::GetBody() const {
  return m_ContentStream ? *m_ContentStream : m_ContentText;
}

// Dropping the stream makes GetBody and WriteContent use the serialized text.
void THttpResponse::SetJSONResponse(TJSONObjectPtr json) {
  m_ContentStream.reset();
  m_ContentText = json->Serialize();
  SetContentType("application/json");
}

void THttpResponse::SetHeader(const std::string& name, const std::string& value) {
  PutHeader(m_Headers, name, value);
}

std::string THttpResponse::GetHeader(const std::string& name) const {
  return FindHeader(m_Headers, name);
}

void THttpResponse::CacheForever() {
  SetHeader("Cache-Control", "max-age=31556926");
}

// With m_Secure set, "; Secure" is added; a later call for the same name replaces the earlier
// value, so setting and then removing a cookie sends only the removal.
void THttpResponse::SetCookieHeader(const std::string& name, std::string headerValue) {
  if (m_Secure) {
    headerValue += "; Secure";
  }
  // Cookie names compare with case.
  for (auto& [cookieName, value] : m_Cookies) {
    if (cookieName == name) {
      value = std::move(headerValue);
      return;
    }
  }
  m_Cookies.emplace_back(name, std::move(headerValue));
}

void THttpResponse::SetCookiePersistent(const std::string& name, const std::string& value,
                                        const std::string& path, TDateTime expires,
                                        bool /*httpOnly*/) {
  // Scripts never need our cookies, so they are HttpOnly whatever the caller asks.
  SetCookieHeader(name, SetCookieHeaderValue(name, value, path, expires, true, m_Clock.Now()));
}

void THttpResponse::SetCookiePersistent(const std::string& name, const std::string& value,
                                        const std::string& path, bool httpOnly) {
  // An expiry of 0 is passed on to SetCookieHeaderValue.
  SetCookiePersistent(name, value, path, 0, httpOnly);
}

// Without Expires or Max-Age, browsers keep the cookie only for their session.
void THttpResponse::SetSessionCookie(const std::string& name, const std::string& value) {
  SetCookieHeader(name, name + "=" + value + "; path=/; HttpOnly; SameSite=Lax");
}

void THttpResponse::RemoveCookie(const std::string& name, const std::string& path) {
  SetCookieHeader(name, RemoveCookieHeaderValue(name, m_Clock.Now(), path));
}

std::string THttpResponse::GetCookieHeader(const std::string& name) const {
  for (const auto& [cookieName, value] : m_Cookies) {
    if (cookieName == name) {
      return value;
    }
  }
  return {};
}

void THttpResponse::Redirect(const std::string& url) {
  SetResult(302, "Found");
  m_Status = 302;
  SetHeader("Location", url);
}

// Example: "text/html" with m_Charset "utf-8" goes out as "text/html; charset=utf-8", while
// "text/html; Charset=x" is left as is because the check lower-cases. Headers are appended in this
// order: Content-Type, Content-Encoding, the handler's headers, then one Set-Cookie per cookie.
void THttpResponse::WriteContent() {
  std::string contentType = m_ContentType;
  if (StartsWithText(contentType, "text/") &&
      LowerCase(contentType).find("charset=") == std::string::npos) {
    contentType += "; charset=" + m_Charset;
  }
  // A status of 0 or below is sent as 200.
  const int status = m_Status > 0 ? m_Status : 200;
  m_Response.m_Status = status;
  if (!contentType.empty()) {
    m_Response.m_Headers.emplace_back("Content-Type", contentType);
  }
  if (!m_ContentEncoding.empty()) {
    m_Response.m_Headers.emplace_back("Content-Encoding", m_ContentEncoding);
  }
  m_Response.m_Headers.insert(m_Response.m_Headers.end(), m_Headers.begin(), m_Headers.end());
  for (const auto& [name, value] : m_Cookies) {
    m_Response.m_Headers.emplace_back("Set-Cookie", value);
  }
  if (!WithoutBody(status)) {
    // The body is moved into the listener response, not copied.
    m_Response.m_Body = m_ContentStream ? std::move(*m_ContentStream) : std::move(m_ContentText);
  }
}
