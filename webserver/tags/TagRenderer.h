#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/runtime/Exceptions.h"
#include "webserver/tags/PageTags.h"
#include "webserver/tags/TagContext.h"

// A template that cannot be rendered: unclosed comment, unended tag, missing
// closing tag, tags nested too deep, or a page that grows beyond the limit.
class EHtmlParseException : public Exception {
 public:
  using Exception::Exception;
};

// Bounds that keep any template, however broken or hostile, from exhausting
// the stack or the request thread.
struct TRenderLimits {
  // Tags inside tags; deeper nesting is a template error.
  int m_MaxNestingDepth = 64;
  // Template text scanned plus text inserted, summed over all levels and loop
  // rows; real pages stay far below.
  size_t m_MaxWork = size_t{64} << 20;
};

// Renders a page template for one request: removes "<%--" ... "--%>"
// comments, then replaces every server-page tag by its output. Raises
// EHtmlParseException for template errors; any exception means the page must
// not be sent (the caller answers with the 500 error page).
std::string RenderPage(const std::string& text, ITagContext& context,
                       const TRenderLimits& limits = {});

// The rendering of one page. Tags call back into it to render their bodies.
class TTagRenderer {
 public:
  TTagRenderer(ITagContext& context, const TServerPageTagList& prototypes,
               const TRenderLimits& limits);

  // Replaces the tags of text (with parent as their parent) by their output.
  std::string ProcessTags(const std::string& text, TServerPageTag& parent);

 private:
  struct TTagSpan;

  TTagSpan FindTagSpan(const std::string& text, size_t tagIndex, size_t tagNumber) const;
  size_t FindClosingTag(const std::string& text, size_t tagNumber, size_t tagIndex,
                        size_t openingEnd) const;
  std::string RenderTag(const TTagSpan& span, const std::string& text, TServerPageTag& parent,
                        size_t tagNumber);
  void AddWork(size_t bytes);

  ITagContext& m_Context;
  const TServerPageTagList& m_Prototypes;
  const TRenderLimits m_Limits;
  std::vector<std::string> m_Openings;  // "<" + name, by registration order
  std::vector<std::string> m_Closings;  // "</" + name + ">"
  int m_Depth = 0;                      // nesting level of the text being processed
  size_t m_Work = 0;
};
