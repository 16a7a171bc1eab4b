#pragma once

#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>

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
  std::string ProcessTags(std::string_view text, TServerPageTag& parent);

 private:
  struct TTagSpan;

  const TServerPageTag* PrototypeAt(std::string_view text, size_t index) const;
  TTagSpan FindTagSpan(std::string_view text, size_t tagIndex, const std::string& name) const;
  void RenderTag(const TTagSpan& span, std::string_view text, TServerPageTag& parent,
                 const TServerPageTag& prototype, std::string& result);
  void AddWork(size_t bytes);

  ITagContext& m_Context;
  const TServerPageTagList& m_Prototypes;
  const TRenderLimits m_Limits;
  std::bitset<256> m_FirstLetters;  // of the prototypes' names: a cheap test at every "<"
  int m_Depth = 0;                  // nesting level of the text being processed
  size_t m_Work = 0;
};
