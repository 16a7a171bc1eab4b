/*
 * Renders the tags of a response body through a page context built from this server, the request
 * and the response, and puts the rendered text back as the body. A rendering error sets the 500
 * result and is logged with the request URI.
 */
#include "webserver/TagHandler.h"

#include "foundation/logging/Logger.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/PageContext.h"
#include "webserver/tags/TagRenderer.h"

std::string TTagHandler::Render(const std::string& text, THttpRequest& request,
                                THttpResponse& response) {
  TPageContext context(m_Server, request, response);
  return RenderPage(text, context);
}

void TTagHandler::ProcessRequest(THttpRequest& request, THttpResponse& response) {
  std::string rendered;
  try {
    rendered = Render(response.GetBody(), request, response);
  } catch (const std::exception& e) {
    SetInternalServerError(response);
    m_Server.GetLogger().error("Error rendering page [" + request.GetRequestURI() +
                               "]: " + DescribeException(e, " - "));
  }
  // The stream still holds the template bytes; it is cleared so that only the rendered text is
  // sent.
  response.ClearResponseStream();
  response.SetContentText(std::move(rendered));
}
