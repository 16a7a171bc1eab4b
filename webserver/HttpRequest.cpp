/*
 * Wraps one raw listener request and turns it into what handlers read: a decoded document path,
 * form parameters, context parameters, cookies and the body. PrepareHead resolves the target and
 * appends the query's form parameters, and Prepare then adds URL-encoded body parameters or feeds
 * a multipart body through a streaming parser, so one of them must run before the path or form
 * parameters are read. Form and context parameters live in vectors searched by name without case.
 * A context entry holds either text or an object, which is owned or merely attached. Text lookups
 * take the oldest entry and object lookups the newest. The body stays readable as a string or a
 * shared stream until EndBody.
 */
#include "webserver/HttpRequest.h"

#include <charconv>
#include <stdexcept>

#include "foundation/json/JSON.h"
#include "foundation/runtime/TextCase.h"
#include "webserver/WebText.h"
#include "webserver/parsing/BrowserInfo.h"
#include "webserver/parsing/Cookies.h"
#include "webserver/parsing/HttpRequestMultipartMIME.h"
#include "webserver/parsing/MultipartHeaders.h"
#include "webserver/tags/ListBundle.h"

namespace {

// The multipart body is written to the parser in slices of this size; for example a 150 KiB body
// becomes writes of 64, 64 and 22 KiB.
constexpr size_t kMultipartChunk = 64 * 1024;

// Matches anywhere in the lower-cased header, so "Application/X-WWW-Form-Urlencoded;
// charset=UTF-8" qualifies.
bool IsUrlEncodedForm(const std::string& contentType) {
  return LowerCase(contentType).find("application/x-www-form-urlencoded") != std::string::npos;
}

// New pairs go after existing ones, so query parameters precede body parameters and repeated names
// are all kept; a single bad escape rejects the whole request instead of keeping a partial list.
void AppendForm(TFormParameters& target, std::string_view encoded) {
  std::optional<TFormParameters> parsed = ParseFormUrlEncodedChecked(encoded);
  if (!parsed) {
    throw EBadRequest("Invalid percent-encoding in form parameters");
  }
  target.insert(target.end(), parsed->begin(), parsed->end());
}

}  // namespace

// The query is cut off before decoding, so an encoded "%3F" stays part of the path. Example:
// "/a/./b/../c?x" gives the path "/a/./b/../c". The leading empty segment and "." are skipped, b
// is pushed and then popped by "..", and c is pushed, giving "/a/c".
std::optional<std::string> DocumentPathOfTarget(std::string_view target) {
  std::string_view path = target.substr(0, target.find('?'));
  if (path.empty() || path.front() != '/') {
    return std::nullopt;
  }
  std::optional<std::string> decoded = URLDecodeChecked(path);
  // Checking after decoding also catches "%00" and "%5C"; the view is built with length 2 so the
  // NUL is part of the searched set.
  if (!decoded || decoded->find_first_of(std::string_view("\0\\", 2)) != std::string::npos) {
    return std::nullopt;
  }
  std::vector<std::string_view> segments;
  std::string_view rest = *decoded;
  bool folder = false;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // Only the last segment decides: "/a/b/" ends on "b" followed by a slash, so it gives "/a/b/",
    // and "/a/b/.." gives "/a/".
    folder = slash != std::string_view::npos || segment == "." || segment == "..";
    if (segment == "..") {
      // A ".." with nothing to pop would climb above the root, as in "/../x", so the target is
      // refused.
      if (segments.empty()) {
        return std::nullopt;
      }
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
  }
  std::string result;
  for (std::string_view segment : segments) {
    result.append("/").append(segment);
  }
  // A path with no segments left, such as "/" or "//", becomes "/".
  if (result.empty() || folder) {
    result += '/';
  }
  return result;
}

// The listener request is held by reference, so it must outlive this object; the method text is
// mapped once here.
THttpRequest::THttpRequest(THttpListenerRequest& request)
    : m_Request(request), m_HttpMethod(HttpMethodFromCommand(request.m_Method)) {}

THttpRequest::~THttpRequest() = default;

// The head is read first so query parameters come before body parameters. The file limit is stored
// for a later GetMultipartMIME. With legacy multipart on, or without a boundary, the body is left
// untouched here.
void THttpRequest::Prepare(const TRequestBodyOptions& options) {
  PrepareHead();
  m_MultipartMaxFiles = options.m_MultipartMaxFiles;
  const std::string contentType = GetContentType();
  if (IsUrlEncodedForm(contentType)) {
    AppendForm(m_FormParams, m_Request.m_Body);
  } else if (!options.m_LegacyMultipart && !ExtractMultipartBoundary(contentType).empty()) {
    ReadMultipartBody(options);
  }
}

void THttpRequest::PrepareHead() {
  std::optional<std::string> path = DocumentPathOfTarget(m_Request.m_Target);
  if (!path) {
    throw EBadRequest("Invalid request target");
  }
  m_DocumentPath = std::move(*path);
  // The first "?" is used, the same split DocumentPathOfTarget makes.
  size_t query = m_Request.m_Target.find('?');
  if (query != std::string::npos) {
    AppendForm(m_FormParams, std::string_view(m_Request.m_Target).substr(query + 1));
  }
}

// A maximum file size of 0 or less leaves the parser's own limit in place. The parser is stored
// only after the end check passes, so after a throw GetIsMultiPart stays false.
void THttpRequest::ReadMultipartBody(const TRequestBodyOptions& options) {
  auto parser = std::make_unique<TMultipartMIMEStream>(ExtractMultipartBoundary(GetContentType()));
  if (options.m_MultipartMaxFileSize > 0) {
    parser->SetMaxFileSize(options.m_MultipartMaxFileSize);
  }
  parser->SetMaxFileCount(options.m_MultipartMaxFiles);
  parser->SetOnCreateFileStream(options.m_OnCreateFileStream);
  std::string_view body = m_Request.m_Body;
  for (size_t offset = 0; offset < body.size(); offset += kMultipartChunk) {
    parser->Write(body.substr(offset, kMultipartChunk));
  }
  // After a file over the maximum size the parser ignores the rest, end mark
  // included; the action learns it from GetMaxFileSizeReached.
  if (!parser->IsComplete() && !parser->GetMaxFileSizeReached()) {
    throw EMultipartError("Invalid Multipart content. Missing termination mark");
  }
  m_MultipartStream = std::move(parser);
}

const TFormParameter* THttpRequest::FindForm(const std::string& id) const {
  return FindFormParameter(m_FormParams, id);
}

// Casting away const works here because this overload only runs on a non-const request, whose
// m_FormParams is itself modifiable.
TFormParameter* THttpRequest::FindForm(const std::string& id) {
  return const_cast<TFormParameter*>(FindFormParameter(m_FormParams, id));
}

std::string THttpRequest::GetFormParameter(const std::string& id) const {
  const TFormParameter* parameter = FindForm(id);
  return parameter == nullptr ? std::string() : parameter->Value;
}

bool THttpRequest::FormParameterSent(const std::string& id) const {
  return FindForm(id) != nullptr;
}

bool THttpRequest::GetFormBoolean(const std::string& id) const {
  const TFormParameter* parameter = FindForm(id);
  return FormBoolean(parameter == nullptr ? std::nullopt
                                          : std::optional<std::string_view>(parameter->Value));
}

// Negative and too-large indexes both give an empty string.
std::string THttpRequest::GetFormParameterName(int index) const {
  return index >= 0 && index < GetFormParamCount() ? m_FormParams[index].Name : std::string();
}

// Values are the bytes the client encoded (UTF-8 from browsers), so the
// second decoding of a platform that read them as single-byte text is not
// needed here.
std::string THttpRequest::GetFormParameterValue(int index) const {
  return index >= 0 && index < GetFormParamCount() ? m_FormParams[index].Value : std::string();
}

// Only the first parameter of that name is replaced or removed; later duplicates stay. The erase
// turns the found pointer into an iterator by its offset from data().
void THttpRequest::SetFormParameter(const std::string& id, const std::string& value) {
  TFormParameter* parameter = FindForm(id);
  if (value.empty()) {
    if (parameter != nullptr) {
      m_FormParams.erase(m_FormParams.begin() + (parameter - m_FormParams.data()));
    }
  } else if (parameter != nullptr) {
    parameter->Value = value;
  } else {
    m_FormParams.push_back({id, value});
  }
}

// Only text entries count, oldest first; object entries of the same name are skipped, which is why
// GetParameter on an object name gives "".
const THttpRequest::TContextParameter* THttpRequest::FindFirst(const std::string& id) const {
  for (const TContextParameter& parameter : m_ContextParams) {
    if (parameter.m_Object == nullptr && SameText(parameter.m_Name, id)) {
      return &parameter;
    }
  }
  return nullptr;
}

// Unlike FindFirst, this takes any entry, newest first, so RemoveContextParameter undoes the
// latest SetContextParameter or AttachContextObject.
THttpRequest::TContextParameter* THttpRequest::FindLatest(const std::string& id) {
  for (auto parameter = m_ContextParams.rbegin(); parameter != m_ContextParams.rend();
       ++parameter) {
    if (SameText(parameter->m_Name, id)) {
      return &*parameter;
    }
  }
  return nullptr;
}

// Updates the first text entry of that name, else appends one; object entries with the name are
// left alone.
void THttpRequest::SetParameter(const std::string& id, const std::string& value) {
  for (auto parameter = m_ContextParams.begin(); parameter != m_ContextParams.end(); ++parameter) {
    if (parameter->m_Object == nullptr && SameText(parameter->m_Name, id)) {
      parameter->m_Value = value;
      return;
    }
  }
  m_ContextParams.push_back({id, value, nullptr, nullptr});
}

std::string THttpRequest::GetParameter(const std::string& id) const {
  const TContextParameter* parameter = FindFirst(id);
  return parameter == nullptr ? std::string() : parameter->m_Value;
}

// GetContextParameterBoolean reads "True" back through its case-insensitive "true" check, and
// "False" fails the number parse, so it reads back as false.
void THttpRequest::SetContextParameter(const std::string& id, bool value) {
  SetParameter(id, value ? "True" : "False");
}

void THttpRequest::SetContextParameter(const std::string& id, int value) {
  SetParameter(id, std::to_string(value));
}

void THttpRequest::SetContextParameter(const std::string& id,
                                       std::unique_ptr<TEntityObject> object) {
  TEntityObject* pointer = object.get();
  m_ContextParams.push_back({id, {}, std::move(object), pointer});
}

void THttpRequest::AttachContextObject(const std::string& id, TEntityObject& object) {
  m_ContextParams.push_back({id, {}, nullptr, &object});
}

// "true" in any case after trimming is true; otherwise the whole trimmed text must be a non-zero
// int: "42" is true, "0", "many" and "" are false.
bool THttpRequest::GetContextParameterBoolean(const std::string& id) const {
  const std::string text = GetParameter(id);
  std::string_view value = Trim(text);
  if (SameText(value, "true")) {
    return true;
  }
  int number = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  return error == std::errc() && end == value.data() + value.size() && number != 0;
}

// No trimming here: "42" gives 42, while " 42", "42x", "" and out-of-range numbers give 0.
int THttpRequest::GetContextParameterInteger(const std::string& id) const {
  std::string value = GetParameter(id);
  int number = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  return error == std::errc() && end == value.data() + value.size() ? number : 0;
}

// Searching newest first lets a later attachment under the same name shadow an earlier one until
// it is removed.
TEntityObject* THttpRequest::FindObject(const std::string& id) const {
  for (auto parameter = m_ContextParams.rbegin(); parameter != m_ContextParams.rend();
       ++parameter) {
    if (parameter->m_Object != nullptr && SameText(parameter->m_Name, id)) {
      return parameter->m_Object;
    }
  }
  return nullptr;
}

// The split is at the first "@": "days@sw" looks up item "sw" and asks it for sub-list "days". A
// non-item object fails the dynamic_cast and gives nullptr.
TEntityObject* THttpRequest::GetContextParameterObject(const std::string& id) const {
  size_t at = id.find('@');
  if (at == std::string::npos) {
    return FindObject(id);
  }
  auto* item = dynamic_cast<TListBundleItem*>(FindObject(id.substr(at + 1)));
  return item == nullptr ? nullptr : item->GetSubList(id.substr(0, at));
}

// The owned object is moved out before erase destroys the entry. Attached-only entries give
// nullptr, as do unknown names.
std::unique_ptr<TEntityObject> THttpRequest::RemoveContextParameter(const std::string& id) {
  TContextParameter* parameter = FindLatest(id);
  if (parameter == nullptr) {
    return nullptr;
  }
  std::unique_ptr<TEntityObject> owned = std::move(parameter->m_Owned);
  m_ContextParams.erase(m_ContextParams.begin() + (parameter - m_ContextParams.data()));
  return owned;
}

// Header names match without case, and every Cookie header is joined with "; ", so "a=1" and
// "SID=tok" become "a=1; SID=tok" and a cookie in either is found.
std::string THttpRequest::GetCookie(const std::string& name) const {
  std::string header;
  for (const auto& [headerName, value] : m_Request.m_Headers) {
    if (SameText(headerName, "Cookie")) {
      header += header.empty() ? value : "; " + value;
    }
  }
  return GetCookieValue(header, name);
}

// Parsed on first use and cached in a mutable member, so const callers share one result.
const TBrowserInfo& THttpRequest::GetBrowser() const {
  if (m_BrowserInfo == nullptr) {
    m_BrowserInfo = std::make_unique<TBrowserInfo>(GetUserAgent());
  }
  return *m_BrowserInfo;
}

// Parameters after ";" are dropped and the rest trimmed: "Application/JSON; charset=utf-8" gives
// true.
bool THttpRequest::GetIsJSON() const {
  std::string contentType = GetContentType();
  return SameText(Trim(std::string_view(contentType).substr(0, contentType.find(';'))),
                  "application/json");
}

// A static empty string keeps the returned reference valid after EndBody.
const std::string& THttpRequest::GetPostBody() const {
  static const std::string kNoBody;
  return m_BodyEnded ? kNoBody : m_Request.m_Body;
}

void THttpRequest::EndBody() {
  m_BodyEnded = true;
  m_PostStream.reset();  // a copy of the body
}

// One stream is shared by all callers. Each call clears its error flags and rewinds it, so every
// reader starts at offset 0.
std::istream& THttpRequest::GetPostStream() {
  if (m_PostStream == nullptr) {
    m_PostStream = std::make_unique<std::istringstream>(GetPostBody());
  }
  m_PostStream->clear();
  m_PostStream->seekg(0);
  return *m_PostStream;
}

TMultipartMIMEStream& THttpRequest::GetMultiPartStream() const {
  if (m_MultipartStream == nullptr) {
    throw EInvalidOperation("Not a Multipart request");
  }
  return *m_MultipartStream;
}

// Built once from the rewound body stream with the limit stored by Prepare, which is 0 if Prepare
// never ran. Later calls return the same object.
THttpRequestMultipartMIME& THttpRequest::GetMultipartMIME() {
  if (m_MultipartMIME == nullptr) {
    m_MultipartMIME = std::make_unique<THttpRequestMultipartMIME>(GetPostStream(), GetContentType(),
                                                                  m_MultipartMaxFiles);
  }
  return *m_MultipartMIME;
}

std::string THttpRequest::GetPathParam(int index) const {
  return index >= 0 && index < GetPathParamCount() ? m_PathParams[index] : std::string();
}

// "Url" is the decoded document path, not the raw target.
std::string THttpRequest::ToString() const {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  json->SetValueString("Method", GetCommand());
  json->SetValueString("Url", m_DocumentPath);
  json->SetValueString("Accept", GetHeader("Accept"));
  TJSONObjectPtr params = TJSONObject::CreateObject();
  for (int i = 0; i < GetFormParamCount(); ++i) {
    params->SetValueString(GetFormParameterName(i), GetFormParameterValue(i));
  }
  json->SetValue("Params", std::move(params));
  return json->ToString(true);
}

// The listener supplies the callable; a request built without one, as in the tests, raises.
std::shared_ptr<THttpListenerLater> THttpRequest::AnswerLater(std::chrono::milliseconds timeout,
                                                              std::function<void()> onTimeout) {
  if (!m_Request.m_AnswerLater) {
    throw std::logic_error("This request cannot be answered later");
  }
  return m_Request.m_AnswerLater(timeout, std::move(onTimeout));
}
