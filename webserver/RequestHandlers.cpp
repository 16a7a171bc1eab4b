/*
 * Serves documents, server-side actions and error pages. TResourceHandler applies URL aliases,
 * maps the result to a regular file under the canonical documents folder, checking segment by
 * segment and falling back to full resolution when dots or links appear, and handles ETags and 304
 * answers. TActionHandler looks an action up by exact URL, then by regular-expression patterns
 * pre-filtered by a literal prefix, checks the method, runs it in a page context that turns errors
 * into 400, 413 or 500 answers, and then follows the response's redirect or forward. A forward is
 * passed through response.m_ForwardDocumentUrl: when it is set, the resource handler treats the
 * request as indirect, skipping the method, link, ETag and template checks. TErrorHandler renders
 * the error page through the tag handler with the error details as request parameters, keeping the
 * escaped message when that fails.
 */
#include "webserver/RequestHandlers.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "foundation/concurrent/TimeSpan.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/TextUtils.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/PageContext.h"
#include "webserver/TagHandler.h"
#include "webserver/WebResource.h"
#include "webserver/WebText.h"
#include "webserver/parsing/MultipartHeaders.h"
#include "webserver/tags/HtmlEscape.h"

namespace {

constexpr const char* kInternalErrorLongDescription =
    "The server encountered an internal error or misconfiguration and was unable to complete "
    "your request.";

// Documents are read only: these methods are refused on them.
constexpr THttpMethods kChangingMethods{THttpMethod::hmPUT, THttpMethod::hmDELETE,
                                        THttpMethod::hmPATCH};

// Extensions are compared exactly as PathExtension returns them; anything unlisted falls back to
// application/octet-stream.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kContentTypes{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"svg", "image/svg+xml"},
    {"woff", "application/font-woff"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"eot", "application/vnd.ms-fontobject"},
    {"ico", "image/x-icon"},
}};

// If-None-Match holds the ETag we sent (quoted), as some clients send it
// unquoted, or a list of them.
bool ETagMatches(std::string_view ifNoneMatch, const std::string& etag) {
  // With an ETag of x2, the header "x1", x2 matches on its second entry once trimmed.
  for (const std::string& item : SplitList(',', ifNoneMatch)) {
    std::string_view entry = Trim(item);
    // At least two characters, so a lone quote is not stripped to an empty entry.
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') {
      entry = entry.substr(1, entry.size() - 2);
    }
    if (entry == etag) {
      return true;
    }
  }
  return false;
}

// Text and scripts holding server-page tags or their comments.
bool IsServerPageTemplate(std::string_view contentType, std::string_view content) {
  // Only content types starting with "text/" or "application/javascript" are scanned; "js" files
  // count through their "text/javascript" type, and images never do.
  const bool text =
      contentType.starts_with("text/") || contentType.starts_with("application/javascript");
  return text && (content.find("<nsp:") != std::string_view::npos ||
                  content.find("<%--") != std::string_view::npos);
}

// The text every match of a pattern anchored with "^" begins with ("^/a/b(.*)"
// gives "/a/b"), so that most paths are told apart without running the
// regular expression; empty when the pattern has no such text.
std::string AnchoredLiteralPrefix(std::string_view pattern) {
  // An alternation lets a match begin with another branch, so no prefix is shared.
  if (!pattern.starts_with('^') || pattern.find('|') != std::string_view::npos) {
    return {};
  }
  constexpr std::string_view kSpecial = "\\^$.|?*+()[]{}";
  std::string prefix;
  // Copies the characters after "^" up to the first one with a meaning in patterns; "^\\d+" gives
  // an empty prefix, which every path starts with.
  for (size_t i = 1; i < pattern.size() && kSpecial.find(pattern[i]) == std::string_view::npos;
       ++i) {
    prefix += pattern[i];
  }
  // The character after the prefix can make its last character optional: for "^/ab?c" the loop
  // stops at "?" with "/ab", and because b may be absent the prefix is cut to "/a". A "+" keeps
  // the character, since it needs at least one.
  const size_t next = prefix.size() + 1;
  if (!prefix.empty() && next < pattern.size() &&
      std::string_view("?*{").find(pattern[next]) != std::string_view::npos) {
    prefix.pop_back();  // the last character may be left out
  }
  return prefix;
}

}  // namespace

void SetInternalServerError(THttpResponse& response) {
  response.SetErrorResult(
      500, "Internal Server Error", kInternalErrorLongDescription,
      "More information about this error may be available in the server error log.");
}

// Too many files gives 413; every other multipart error gives 400, with the error's text as the
// long description.
void SetMultipartErrorResult(THttpResponse& response, const EMultipartError& error) {
  if (dynamic_cast<const EMultipartTooManyFiles*>(&error) != nullptr) {
    response.SetErrorResult(413, "Payload Too Large", error.what(), "");
  } else {
    response.SetErrorResult(400, "Bad Request", error.what(), "");
  }
}

// With no extension, the lowercased last segment is tried as one: "/a/README" gives "readme",
// unlisted, so octet-stream. When the path has no "/", rfind's npos plus one is 0 and the whole
// path is used.
std::string ContentTypeOfPath(std::string_view path) {
  std::string extension = PathExtension(path);
  if (extension.empty()) {
    extension = LowerCase(path.substr(path.rfind('/') + 1));
  }
  for (const auto& [known, contentType] : kContentTypes) {
    if (known == extension) {
      return std::string(contentType);
    }
  }
  return "application/octet-stream";
}

// Renaming an existing prefix keeps its place in the list; order matters because ApplyAliases runs
// them in sequence.
void TResourceHandler::AddAlias(const std::string& matchUrlPrefix,
                                const std::string& replaceUrlPrefix) {
  if (matchUrlPrefix == replaceUrlPrefix) {
    return;
  }
  for (auto& [match, replacement] : m_AliasPath) {
    if (match == matchUrlPrefix) {
      replacement = replaceUrlPrefix;
      return;
    }
  }
  m_AliasPath.emplace_back(matchUrlPrefix, replaceUrlPrefix);
}

// Each alias sees the previous one's result, so "/a" to "/b" followed by "/b" to "/c" turns "/a/x"
// into "/c/x".
std::string TResourceHandler::ApplyAliases(std::string url) const {
  for (const auto& [match, replacement] : m_AliasPath) {
    if (!match.empty() && url.compare(0, match.size(), match) == 0) {
      url = replacement + url.substr(match.size());
    }
  }
  return url;
}

std::optional<std::string> TResourceHandler::MapToFile(const std::string& url,
                                                       TFileStatus* status) const {
  // An empty root maps nothing; the URL may not end in "/" nor hold a NUL or backslash anywhere.
  const std::string& root = m_Server.CanonicalDocumentsRoot();
  // A URL that ends in "/" names a folder, never a file.
  if (root.empty() || url.empty() || url.back() == '/' ||
      url.find_first_of(std::string_view("\0\\", 2)) != std::string::npos) {
    return std::nullopt;
  }
  // The usual case costs one lstat per segment below the documents folder:
  // a URL of plain segments without links cannot lead anywhere else.
  std::string file = root;
  // Holds the status of the deepest segment checked; every non-empty segment either sets it or
  // returns.
  std::optional<TFileStatus> last;
  // Empty segments from a leading or doubled "/" are skipped, so "/a//b" maps to root/a/b.
  for (const std::string& segment : SplitList('/', url)) {
    if (segment.empty()) {
      continue;
    }
    // Dot segments could climb out of the folder, so canonical resolution decides instead.
    if (segment == "." || segment == "..") {
      return ResolveThroughLinks(url, status);
    }
    file.append("/").append(segment);
    // Any missing segment means not found.
    if (!(last = LinkStatus(file))) {
      return std::nullopt;
    }
    if (last->m_Link) {
      return ResolveThroughLinks(url, status);
    }
  }
  // The size test guards the use of last, which stays unset when no segment was appended; folders
  // and other non-regular files are refused.
  if (file.size() == root.size() || !last->m_Regular) {
    return std::nullopt;
  }
  if (status != nullptr) {
    *status = *last;
  }
  return file;
}

// Links are followed to where they lead: the file must still lie inside.
std::optional<std::string> TResourceHandler::ResolveThroughLinks(const std::string& url,
                                                                 TFileStatus* status) const {
  namespace fs = std::filesystem;
  const std::string& root = m_Server.CanonicalDocumentsRoot();
  std::error_code error;
  // canonical resolves every link and dot, and fails when the target does not exist.
  std::string file = fs::canonical(root + "/" + url, error).native();
  // Must be longer than the root and go on with "/": with root "/srv/www", "/srv/www2/x" and the
  // root itself are both refused.
  if (error || file.size() <= root.size() || file.compare(0, root.size(), root) != 0 ||
      file[root.size()] != '/') {
    return std::nullopt;
  }
  const std::optional<TFileStatus> target = FileStatus(file);
  if (!target || !target->m_Regular) {
    return std::nullopt;
  }
  if (status != nullptr) {
    *status = *target;
  }
  return file;
}

// The log-in check saw the URL; a link may lead to a file whose own URL
// needs a log-in. Without one, such a link is not found, as if it were not
// there.
bool TResourceHandler::LinkTargetAllowed(const std::string& file, const std::string& url,
                                         const THttpRequest& request) const {
  const std::string& root = m_Server.CanonicalDocumentsRoot();
  // With root "/srv/www" and URL "/a.html", a file of exactly "/srv/www/a.html" shows no link
  // changed the path.
  if (file.size() == root.size() + url.size() && file.compare(root.size(), url.size(), url) == 0) {
    return true;  // no link on the way
  }
  // The file's own URL below the root, checked against the same log-in rules as any request.
  const std::string targetUrl = file.substr(root.size());
  return !m_Server.GetAuthenticationRequired() || request.GetSession() != nullptr ||
         m_Server.AllowNoAuthentication().Matches(targetUrl);
}

void TResourceHandler::ProcessRequest(THttpRequest& request, THttpResponse& response) {
  // A forward URL is set only after an action ran, making this an indirect request.
  const bool direct = response.m_ForwardDocumentUrl.empty();
  const std::string requested = direct ? request.GetRequestURI() : response.m_ForwardDocumentUrl;
  // Changing methods are refused only on direct requests, with Allow listing what documents
  // accept.
  if (direct && kChangingMethods.Contains(request.GetHttpMethod())) {
    response.SetHeader("Allow", "GET, HEAD, POST");
    response.SetErrorResult(405, "Method not allowed",
                            "HTTP method " + request.GetCommand() + " is not supported by this URL",
                            "");
    return;
  }
  // What the client asked for is taken as it is ("a.html " is no "a.html");
  // a forward written by an action may carry spaces around it.
  const std::string url = ApplyAliases(direct ? requested : std::string(Trim(requested)));
  TFileStatus status;
  std::optional<std::string> file = MapToFile(url, &status);
  // Only direct requests are held to the log-in rules of a link's target; forwards come from
  // action code.
  if (!file || (direct && !LinkTargetAllowed(*file, url, request))) {
    response.SetErrorResult(
        404, "Not Found", "The requested URL " + requested + " was not found on this server.", "");
    return;
  }
  // Only a trimmed "max-age=0", in any case, makes the ETag be worked out afresh; other
  // Cache-Control values do not.
  const bool forceRefresh = LowerCase(Trim(request.GetHeader("Cache-Control"))) == "max-age=0";
  const std::string etag = m_Server.WebResourceManager().GetETag(url, forceRefresh);
  // Forwards never get an ETag or 304, since their answer belongs to the action.
  if (direct && !etag.empty()) {
    response.SetHeader("ETag", "\"" + etag + "\"");
    if (ETagMatches(request.GetHeader("If-None-Match"), etag)) {
      response.SetResult(304, "Not Modified");
      // A 304 still carries the content type of the URL.
      response.SetContentType(ContentTypeOfPath(url));
      return;
    }
  }
  std::shared_ptr<const std::string> content;
  try {
    // A read failure gives 503, not 500.
    content = ReadFile(*file, &status);
  } catch (const std::exception&) {
    response.SetErrorResult(503, "Service Unavailable");
    return;
  }
  // A direct request for a template gets the same 404 as a missing file, so its existence is not
  // shown.
  if (direct && IsServerPageTemplate(ContentTypeOfPath(url), *content)) {
    // Its source is for the server only: it is shown rendered, through an
    // action's forward.
    response.SetErrorResult(
        404, "Not Found", "The requested URL " + requested + " was not found on this server.", "");
    return;
  }
  response.SetResponseAsStream(*content);
  // A content type set earlier, such as by an action, is kept.
  if (!response.GetContentTypeSet()) {
    std::string contentType = ContentTypeOfPath(url);
    if (!contentType.empty()) {
      response.SetContentType(std::move(contentType));
    }
  }
}

void TActionHandler::RegisterAction(const std::string& url, TWebApplicationContext& appContext,
                                    THttpMethods methods, TServerSideActionEvent event,
                                    TActionThread thread) {
  // Registering the same URL again replaces the earlier action.
  m_ActionTable.insert_or_assign(
      url, TServerSideActionEventWrapper{std::move(event), &appContext, methods, thread});
}

void TActionHandler::RegisterPathPattern(const std::string& pattern,
                                         TWebApplicationContext& appContext, THttpMethods methods,
                                         TServerSideActionEvent event) {
  TServerSidePathPatternEventWrapper wrapper;
  wrapper.m_EventMethod = std::move(event);
  wrapper.m_AppContext = &appContext;
  wrapper.m_MethodsSupported = methods;
  // An invalid pattern throws from the std::regex constructor before the table is changed.
  wrapper.m_Pattern = std::regex(pattern);
  wrapper.m_LiteralPrefix = AnchoredLiteralPrefix(pattern);
  // Patterns are tried in registration order, and the first match wins.
  m_PathPatternTable.push_back(std::move(wrapper));
}

bool TActionHandler::HasAction(const std::string& path) const {
  if (m_ActionTable.count(path) > 0) {
    return true;
  }
  for (const auto& action : m_PathPatternTable) {
    // The prefix test rejects most paths cheaply; regex_search then decides, and it can match
    // anywhere unless the pattern is anchored.
    if (path.starts_with(action.m_LiteralPrefix) && std::regex_search(path, action.m_Pattern)) {
      return true;
    }
  }
  return false;
}

bool TActionHandler::RunsOnIoThread(const std::string& path) const {
  // Only exact-URL actions can run on the IO thread; pattern actions never do.
  auto named = m_ActionTable.find(path);
  return named != m_ActionTable.end() && named->second.m_Thread == TActionThread::IoThread;
}

const TActionHandler::TServerSideActionEventWrapper* TActionHandler::FindAction(
    THttpRequest& request) const {
  const std::string& path = request.GetRequestURI();
  // An exact URL wins over any pattern.
  auto named = m_ActionTable.find(path);
  if (named != m_ActionTable.end()) {
    return &named->second;
  }
  for (const auto& action : m_PathPatternTable) {
    std::smatch groups;
    if (path.starts_with(action.m_LiteralPrefix) &&
        std::regex_search(path, groups, action.m_Pattern)) {
      // Group 0 is the whole match and is skipped; unmatched optional groups add nothing, so
      // "^/a/(x)?(\\d+)" on "/a/5" gives the single parameter "5".
      for (size_t i = 1; i < groups.size(); ++i) {
        if (groups[i].matched) {
          request.AddPathParam(groups[i].str());
        }
      }
      return &action;
    }
  }
  return nullptr;
}

void TActionHandler::ProcessRequest(THttpRequest& request, THttpResponse& response) {
  const std::string& path = request.GetRequestURI();
  const TServerSideActionEventWrapper* action = FindAction(request);
  if (action == nullptr) {
    response.SetErrorResult(
        404, "Not Found",
        "The requested server side action " + path + " is not defined on this server.", "");
    return;
  }
  // The action is looked up first, so an unknown URL gives 404 and a known one with another method
  // gives 405.
  if (!action->m_MethodsSupported.Contains(request.GetHttpMethod())) {
    response.SetErrorResult(405, "Method not allowed",
                            "HTTP method " + request.GetCommand() + " is not supported by this URL",
                            "");
    return;
  }
  RunAsAction(
      *action->m_AppContext,
      [this, action](TPageContext& context) { action->m_EventMethod(m_Server, context); }, request,
      response);
}

void TActionHandler::RunAsAction(TWebApplicationContext& appContext,
                                 const std::function<void(TPageContext&)>& code,
                                 THttpRequest& request, THttpResponse& response) {
  TLogger& logger = m_Server.GetLogger();
  const std::string& path = request.GetRequestURI();
  TPageContext context(m_Server, request, response);
  context.SetAppContext(&appContext);
  TStopWatch stopWatch;
  stopWatch.Start();
  try {
    code(context);
  } catch (const EMultipartError& e) {
    SetMultipartErrorResult(response, e);
  } catch (const std::exception& e) {
    SetInternalServerError(response);
    logger.error("Error processing request for action [" + path +
                 "]: " + DescribeException(e, " - "));
  }
  // The time is logged even when the action failed.
  if (logger.IsDebugEnabled()) {
    logger.debug("Action executed: " + path + " - Time: " + stopWatch.ToString());
  }
  context.EndOfValidation();
  // The follow-up is skipped after an error, or when GetLaterAnswer returns an answer.
  if (!response.GetErrorRaised() && response.GetLaterAnswer() == nullptr) {
    FollowAction(appContext, request, response);
  }
}

void TActionHandler::FollowAction(TWebApplicationContext& appContext, THttpRequest& request,
                                  THttpResponse& response) {
  // A redirect takes precedence over a forward.
  if (!response.m_RedirectDocumentUrl.empty()) {
    response.Redirect(response.m_RedirectDocumentUrl);
    return;
  }
  std::string& forward = response.m_ForwardDocumentUrl;
  if (forward.empty()) {
    return;
  }
  // A forward without a leading "/" is relative to the application: "list.html" with prefix
  // "/shop/" becomes "/shop/list.html".
  if (forward.front() != '/') {
    forward = appContext.GetUrlPrefix() + forward;
  }
  try {
    // The forward stays in m_ForwardDocumentUrl, which TResourceHandler::ProcessRequest reads to
    // serve it as an indirect request.
    m_Server.ResourceHandler().HandleRequest(request, response);
  } catch (const std::exception& e) {
    SetInternalServerError(response);
    m_Server.GetLogger().error("Error processing request for action [" + request.GetRequestURI() +
                               "]: " + DescribeException(e, " - "));
  }
}

void TErrorHandler::ProcessRequest(THttpRequest& request, THttpResponse& response) {
  // The status comes from the code already on the response.
  response.SetStatus(response.GetResponseCode());
  response.SetContentType("text/html");
  response.ClearResponseStream();
  // The escaped message is the body whenever the error page is missing or fails to render.
  response.SetContentText(HtmlEscape(response.GetResponseMessage()));
  // Raw values: the tags escape what they insert.
  request.SetParameter("error_code", std::to_string(response.GetResponseCode()));
  request.SetParameter("error_text", response.GetResponseMessage());
  request.SetParameter("error_long_desc", response.GetResponseLongDesc());
  request.SetParameter("error_additional", response.GetResponseAdditional());
  request.SetParameter("server_description", m_Server.GetServerDescription());
  // The error page is mapped like any document; without it, the escaped message stays as the body.
  std::optional<std::string> page = m_Server.ResourceHandler().MapToFile(TWebServer::kErrorPage);
  if (!page) {
    return;
  }
  try {
    response.SetContentText(m_Server.TagHandler().Render(
        *m_Server.ResourceHandler().ReadFile(*page), request, response));
  } catch (const std::exception& e) {
    // A broken error page must not hide the error: the message stays.
    m_Server.GetLogger().error("Error rendering " + std::string(TWebServer::kErrorPage) + ": " +
                               DescribeException(e, " - "));
  }
}
