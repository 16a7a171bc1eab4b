#pragma once

#include <string>

#include "webserver/RequestHandlers.h"

// Renders server-page tags in the response body of pages reached through
// actions (and in the error page). A template error makes the response the
// 500 error page: a broken template never yields a partial page.
class TTagHandler : public TRequestHandler {
 public:
  using TRequestHandler::TRequestHandler;

  // The text with its tags rendered for this request; raises
  // EHtmlParseException (or any error of a tag) for a broken template.
  std::string Render(const std::string& text, THttpRequest& request, THttpResponse& response);

 protected:
  // The body (the stream's bytes, else the text) becomes the rendered text.
  void ProcessRequest(THttpRequest& request, THttpResponse& response) override;
};
