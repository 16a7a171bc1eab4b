#include "webserver/WebServerTestSupport.h"

#include <zlib.h>

#include <filesystem>
#include <stdexcept>

#include "foundation/i18n/ResourceManager.h"
#include "webserver/HttpFilters.h"
#include "webserver/PageContext.h"

namespace {

// Answers with "size" letters 'a', typed by the "type" parameter or text/plain when it is empty;
// stoul throws on a missing or non-numeric size.
void TextAction(TPageContext& context) {
  THttpRequest& request = context.GetRequest();
  std::string type = request.GetFormParameter("type");
  context.GetResponse().SetContentType(type.empty() ? "text/plain" : type);
  context.GetResponse().SetContentText(
      std::string(std::stoul(request.GetFormParameter("size")), 'a'));
}

}  // namespace

TDemoServer::TDemoServer(const TOptions& options) : m_Clock(TClock::System().Now()) {
  std::filesystem::copy(WEBSERVER_DEMO_DOCROOT, DocRoot(),
                        std::filesystem::copy_options::recursive);
  m_Server = std::make_unique<TWebServer>(
      options.m_Resources ? *options.m_Resources : TResourceManager::Instance(), m_Clock);
  // Port 0 binds any free port, so the bound port is read back after Start.
  m_Server->SetPort(0);
  m_Server->SetIp("127.0.0.1");
  m_Server->SetDocumentsRootPath(DocRoot());
  m_Application = std::make_unique<TDemoApplication>(*m_Server, options.m_SessionsFile);
  TWebApplicationContext& test = m_Server->AddApplicationContext("test");
  // The test actions answer without log-in.
  m_Server->AllowNoAuthentication().Add("/test/*");
  m_Server->RegisterActionEvent(test, "text",
                                [](TWebServer&, TPageContext& context) { TextAction(context); });
  m_Server->RegisterActionEvent(test, "skip", [](TWebServer&, TPageContext& context) {
    TCompressHttpFilter::SkipCompression(context.GetRequest());
    TextAction(context);
  });
  // The caller's configuration runs before Start, because the tables must not change once the
  // server runs.
  if (options.m_Configure) {
    options.m_Configure(*m_Server);
  }
  if (!m_Server->Start()) {
    throw std::runtime_error("the demo server did not start");
  }
  m_Port = m_Server->GetListeningPort();
}

TDemoServer::~TDemoServer() {
  // Polls are released before Stop, which waits for actions in progress to finish.
  m_Application->ReleasePolls();
  m_Server->Stop();
}

bool LogIn(TTestClient& client, const std::string& user, const std::string& password,
           bool rememberMe) {
  TTestReply reply = client.Post(
      "/demo/login.do",
      "username=" + user + "&password=" + password + (rememberMe ? "&rememberme=true" : ""),
      "application/x-www-form-urlencoded");
  // Only a redirect to "private.do" counts as a successful log-in.
  return reply.m_Status == 302 && reply.Header("Location") == "private.do";
}

std::string InflateZlib(const std::string& compressed) {
  std::string stream = compressed;
  z_stream inflater{};
  if (inflateInit(&inflater) != Z_OK) {
    throw std::runtime_error("inflateInit failed");
  }
  std::string plain;
  char buffer[16384];
  inflater.next_in = reinterpret_cast<Bytef*>(stream.data());
  inflater.avail_in = static_cast<uInt>(stream.size());
  int result = Z_OK;
  // Each pass appends what inflate wrote, which is the buffer size minus the space still free.
  while (result == Z_OK) {
    inflater.next_out = reinterpret_cast<Bytef*>(buffer);
    inflater.avail_out = sizeof buffer;
    result = inflate(&inflater, Z_NO_FLUSH);
    plain.append(buffer, sizeof buffer - inflater.avail_out);
  }
  inflateEnd(&inflater);
  // A result other than Z_STREAM_END means the input was truncated or inflate failed.
  if (result != Z_STREAM_END) {
    throw std::runtime_error("not a complete zlib stream (checksum included)");
  }
  return plain;
}
