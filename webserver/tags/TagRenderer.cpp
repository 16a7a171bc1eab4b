#include "webserver/tags/TagRenderer.h"

#include <memory>

#include "webserver/tags/TagText.h"

namespace {

constexpr std::string_view kCommentOpening = "<%--";
constexpr std::string_view kCommentClosing = "--%>";
constexpr size_t npos = std::string::npos;

bool IsLineEnd(char c) {
  return c == '\r' || c == '\n';
}

// "at position P line L: 'line text'": P is the 1-based byte position of
// index, L the number of line ends before it (CR, LF, and each CR LF or LF CR
// pair count once), the line text runs up to the line's first CR or LF.
std::string TextLocation(std::string_view text, size_t index) {
  size_t lineEnds = 0;
  size_t lineStart = 0;
  for (size_t i = 0; i < index; ++i) {
    if (!IsLineEnd(text[i])) {
      continue;
    }
    ++lineEnds;
    if (i + 1 < index && IsLineEnd(text[i + 1]) && text[i + 1] != text[i]) {
      ++i;
    }
    lineStart = i + 1;
  }
  size_t lineEnd = lineStart;
  while (lineEnd < text.size() && !IsLineEnd(text[lineEnd])) {
    ++lineEnd;
  }
  return "at position " + std::to_string(index + 1) + " line " + std::to_string(lineEnds) + ": '" +
         std::string(text.substr(lineStart, lineEnd - lineStart)) + "'";
}

[[noreturn]] void ThrowParseError(const std::string& what, std::string_view text, size_t index) {
  throw EHtmlParseException("Tag parse error: " + what + " " + TextLocation(text, index));
}

std::string RemoveComments(const std::string& text) {
  std::string result;
  size_t position = 0;
  for (size_t start; (start = text.find(kCommentOpening, position)) != npos;) {
    const size_t end = text.find(kCommentClosing, start + kCommentOpening.size());
    if (end == npos) {
      // Report the place in the text as it stands with the earlier comments gone.
      const size_t index = result.size() + (start - position);
      result.append(text, position);
      ThrowParseError("missing comment closing tag --%>", result, index);
    }
    result.append(text, position, start - position);
    position = end + kCommentClosing.size();
  }
  result.append(text, position);
  return result;
}

// Attribute text: name="value" pairs. The value lies between the next two
// double quotes after the "=" (no escapes); the name is the text before the
// "=" from the last blank, or from the end of the previous value, trimmed.
// Parsing stops at the first pair without "=", opening or closing quote.
void ParseAttributes(std::string_view attributeText, TServerPageTag& tag) {
  const std::string text(Trim(attributeText));
  const std::string_view view(text);
  size_t position = 0;
  for (;;) {
    const size_t equals = text.find('=', position);
    if (equals == npos) {
      return;
    }
    const size_t open = text.find('"', equals + 1);
    if (open == npos) {
      return;
    }
    const size_t close = text.find('"', open + 1);
    if (close == npos) {
      return;
    }
    size_t nameStart = equals;
    while (nameStart > position && !IsTagBlank(text[nameStart - 1])) {
      --nameStart;
    }
    tag.SetAttribute(std::string(Trim(view.substr(nameStart, equals - nameStart))),
                     text.substr(open + 1, close - open - 1));
    position = close + 1;
  }
}

// Counts the nesting levels of the text being processed.
class TDepthScope {
 public:
  explicit TDepthScope(int& depth) : m_Depth(depth) { ++m_Depth; }
  ~TDepthScope() { --m_Depth; }
  TDepthScope(const TDepthScope&) = delete;
  TDepthScope& operator=(const TDepthScope&) = delete;

 private:
  int& m_Depth;
};

}  // namespace

struct TTagRenderer::TTagSpan {
  size_t m_Start = 0;  // the "<"
  size_t m_AttributesStart = 0;
  size_t m_AttributesEnd = 0;
  size_t m_BodyStart = 0;
  size_t m_BodyEnd = 0;
  size_t m_End = 0;  // just after the tag's last ">"
};

std::string RenderPage(const std::string& text, ITagContext& context, const TRenderLimits& limits) {
  const std::string page = RemoveComments(text);
  TPageTag root;
  root.SetPageContext(&context);
  TTagRenderer renderer(context, ServerPageTagPrototypes(), limits);
  return renderer.ProcessTags(page, root);
}

TTagRenderer::TTagRenderer(ITagContext& context, const TServerPageTagList& prototypes,
                           const TRenderLimits& limits)
    : m_Context(context), m_Prototypes(prototypes), m_Limits(limits) {
  for (const auto& prototype : m_Prototypes) {
    m_Openings.push_back("<" + prototype->GetId());
    m_Closings.push_back("</" + prototype->GetId() + ">");
  }
}

std::string TTagRenderer::ProcessTags(const std::string& text, TServerPageTag& parent) {
  const TDepthScope depth(m_Depth);
  AddWork(text.size() + 1);
  // Where each tag name occurs next; refreshed only once the scan has passed
  // it, so every name is searched through the text once.
  std::vector<size_t> next(m_Openings.size());
  for (size_t number = 0; number < m_Openings.size(); ++number) {
    next[number] = text.find(m_Openings[number]);
  }
  std::string result;
  size_t position = 0;
  for (;;) {
    size_t tagIndex = npos;
    size_t tagNumber = 0;
    for (size_t number = 0; number < m_Openings.size(); ++number) {
      if (next[number] != npos && next[number] < position) {
        next[number] = text.find(m_Openings[number], position);
      }
      if (next[number] < tagIndex) {
        tagIndex = next[number];
        tagNumber = number;
      }
    }
    if (tagIndex == npos) {
      result.append(text, position);
      return result;
    }
    result.append(text, position, tagIndex - position);
    const TTagSpan span = FindTagSpan(text, tagIndex, tagNumber);
    const std::string rendered = RenderTag(span, text, parent, tagNumber);
    AddWork(rendered.size());
    result += rendered;
    position = span.m_End;
  }
}

TTagRenderer::TTagSpan TTagRenderer::FindTagSpan(const std::string& text, size_t tagIndex,
                                                 size_t tagNumber) const {
  const std::string& name = m_Prototypes[tagNumber]->GetId();
  TTagSpan span;
  span.m_Start = tagIndex;
  span.m_AttributesStart = tagIndex + m_Openings[tagNumber].size();
  const size_t greaterThan = text.find('>', span.m_AttributesStart);
  if (greaterThan == npos) {
    ThrowParseError("unended tag " + name, text, tagIndex);
  }
  if (m_Depth > m_Limits.m_MaxNestingDepth) {
    ThrowParseError("tag " + name + " nested deeper than " +
                        std::to_string(m_Limits.m_MaxNestingDepth) + " levels",
                    text, tagIndex);
  }
  if (text[greaterThan - 1] == '/') {
    span.m_AttributesEnd = greaterThan - 1;
    span.m_BodyStart = span.m_BodyEnd = span.m_End = greaterThan + 1;
    return span;
  }
  span.m_AttributesEnd = greaterThan;
  span.m_BodyStart = greaterThan + 1;
  span.m_BodyEnd = FindClosingTag(text, tagNumber, tagIndex, span.m_BodyStart);
  span.m_End = span.m_BodyEnd + m_Closings[tagNumber].size();
  return span;
}

// The closing tag that belongs to the opening at tagIndex: every opening of
// the same name that is not self-closing and lies before the closing tag
// found so far takes that one for itself.
size_t TTagRenderer::FindClosingTag(const std::string& text, size_t tagNumber, size_t tagIndex,
                                    size_t openingEnd) const {
  const std::string& opening = m_Openings[tagNumber];
  const std::string& closing = m_Closings[tagNumber];
  size_t candidate = text.find(closing, openingEnd);
  size_t searchFrom = openingEnd;
  for (;;) {
    if (candidate == npos) {
      ThrowParseError("missing closing tag " + m_Prototypes[tagNumber]->GetId(), text, tagIndex);
    }
    // Only openings before the candidate count, so never search past it.
    const size_t nested = std::string_view(text).substr(0, candidate).find(opening, searchFrom);
    if (nested == npos) {
      return candidate;
    }
    // Never npos: the candidate's own ">" follows every opening before it.
    // The next search starts after this ">", so each byte is scanned once.
    const size_t nestedEnd = text.find('>', nested + opening.size());
    if (text[nestedEnd - 1] != '/') {
      candidate = text.find(closing, candidate + closing.size());
    }
    searchFrom = nestedEnd + 1;
  }
}

std::string TTagRenderer::RenderTag(const TTagSpan& span, const std::string& text,
                                    TServerPageTag& parent, size_t tagNumber) {
  const std::unique_ptr<TServerPageTag> tag = m_Prototypes[tagNumber]->NewInstance();
  ParseAttributes(std::string_view(text).substr(span.m_AttributesStart,
                                                span.m_AttributesEnd - span.m_AttributesStart),
                  *tag);
  tag->SetBody(text.substr(span.m_BodyStart, span.m_BodyEnd - span.m_BodyStart));
  tag->SetParent(&parent);
  tag->SetPageContext(&m_Context);
  tag->SetRenderer(this);
  std::string rendered = tag->DoStartTag(m_Context);
  rendered += tag->DoContentTag(m_Context);
  rendered += tag->DoEndTag(m_Context);
  return rendered;
}

void TTagRenderer::AddWork(size_t bytes) {
  m_Work += bytes;
  if (m_Work > m_Limits.m_MaxWork) {
    throw EHtmlParseException("Tag parse error: rendering the page exceeds " +
                              std::to_string(m_Limits.m_MaxWork) + " bytes");
  }
}
