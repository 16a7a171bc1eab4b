#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/json/JSON.h"
#include "foundation/runtime/DateTime.h"
#include "webserver/HttpListener.h"

class TClock;
class TLaterAnswer;

// The answer to one request while it is built: status, result code and
// texts for the error page, content (a text, or the bytes of a file or a
// compressed body), headers, cookies, and where to forward or redirect.
// WriteContent hands it to the listener once at the end.
// Belongs to the request's thread; not thread-safe.
class THttpResponse {
 public:
  THttpResponse(THttpListenerResponse& response, const TClock& clock);
  THttpResponse(const THttpResponse&) = delete;
  THttpResponse& operator=(const THttpResponse&) = delete;

  // Result code and message; SetResult clears the error flag, the others set it.
  void SetResult(int code, std::string message);
  void SetErrorResult(int resultCode, std::string errorMessage);
  void SetErrorResult(int resultCode, std::string errorMessage, std::string longDescr,
                      std::string additionalMsg);
  int GetResponseCode() const { return m_ResponseCode; }
  const std::string& GetResponseMessage() const { return m_ResponseMessage; }
  const std::string& GetResponseLongDesc() const { return m_ResponseLongDesc; }
  const std::string& GetResponseAdditional() const { return m_ResponseAdditional; }
  bool GetErrorRaised() const { return m_ErrorRaised; }

  // The status line that will be sent (0 = none yet: 200 at the end).
  void SetStatus(int code) { m_Status = code; }
  int GetStatus() const { return m_Status; }

  void SetContentText(std::string text) { m_ContentText = std::move(text); }
  const std::string& GetContentText() const { return m_ContentText; }
  // Marks the type as chosen by the application.
  void SetContentType(std::string contentType);
  const std::string& GetContentType() const { return m_ContentType; }
  bool GetContentTypeSet() const { return m_ContentTypeSet; }
  void SetContentEncoding(std::string encoding) { m_ContentEncoding = std::move(encoding); }
  const std::string& GetContentEncoding() const { return m_ContentEncoding; }
  // Bytes sent instead of the content text (a file, a compressed body).
  void SetResponseAsStream(std::string bytes) { m_ContentStream = std::move(bytes); }
  const std::string* GetResponseAsStream() const;
  void ClearResponseStream() { m_ContentStream.reset(); }
  // The body as it will be sent: the stream's bytes, else the text.
  const std::string& GetBody() const;

  // The compact JSON text with content type "application/json".
  void SetJSONResponse(TJSONObjectPtr json);

  // One value per name; a later call replaces an earlier one.
  void SetHeader(const std::string& name, const std::string& value);
  std::string GetHeader(const std::string& name) const;
  // "Cache-Control: max-age=31556926".
  void CacheForever();

  // Set-Cookie, always HttpOnly and SameSite=Lax. An expires of 0 means ten
  // years from now. A second cookie of the same name in one response
  // replaces the first; cookies of other names are all sent.
  void SetCookiePersistent(const std::string& name, const std::string& value,
                           const std::string& path, TDateTime expires, bool httpOnly);
  void SetCookiePersistent(const std::string& name, const std::string& value,
                           const std::string& path, bool httpOnly);
  // The answer goes over TLS: every cookie set carries "Secure", so the
  // browser never sends it over plain HTTP.
  void SetSecure(bool secure) { m_Secure = secure; }
  // A cookie that lives as long as the browser runs (the session cookie).
  void SetSessionCookie(const std::string& name, const std::string& value);
  // Makes the browser drop the cookie; a cookie set with a path is only
  // dropped with that path.
  void RemoveCookie(const std::string& name, const std::string& path = {});
  std::string GetCookieHeader(const std::string& name) const;

  // 302 to the URL (taken as it is; relative URLs are resolved by the browser).
  void Redirect(const std::string& url);

  const std::string& GetCharset() const { return m_Charset; }
  void SetCharset(std::string charset) { m_Charset = std::move(charset); }

  // Sends the response: a text content type gets the charset, a 1xx, 204 or
  // 304 status no body.
  void WriteContent();

  // Set by TPageContext::AnswerLater: the action's answer comes later.
  void SetLaterAnswer(std::shared_ptr<TLaterAnswer> later) { m_LaterAnswer = std::move(later); }
  const std::shared_ptr<TLaterAnswer>& GetLaterAnswer() const { return m_LaterAnswer; }

  // Set directly by actions.
  std::string m_ForwardDocumentUrl;
  std::string m_RedirectDocumentUrl;
  bool m_ForceTagHandler = false;

 private:
  void SetCookieHeader(const std::string& name, std::string headerValue);

  THttpListenerResponse& m_Response;
  const TClock& m_Clock;
  int m_Status = 0;
  int m_ResponseCode = 0;
  std::string m_ResponseMessage;
  std::string m_ResponseLongDesc;
  std::string m_ResponseAdditional;
  bool m_ErrorRaised = false;
  std::string m_ContentText;
  std::optional<std::string> m_ContentStream;
  std::string m_ContentType;
  bool m_ContentTypeSet = false;
  std::string m_ContentEncoding;
  std::string m_Charset = "utf-8";
  bool m_Secure = false;
  THttpHeaderList m_Headers;  // custom headers, one per name
  THttpHeaderList m_Cookies;  // cookie name -> Set-Cookie value
  std::shared_ptr<TLaterAnswer> m_LaterAnswer;
};
