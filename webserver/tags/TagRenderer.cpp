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
  const std::string_view text = Trim(attributeText);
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
    tag.SetAttribute(Trim(text.substr(nameStart, equals - nameStart)),
                     text.substr(open + 1, close - open - 1));
    position = close + 1;
  }
}

// Whether "<" + name starts at index, where text has a "<". The first and
// last letters are compared inline: most "<" of a page begin other names, and
// names that share a prefix ("nsp:") mostly end differently.
bool IsOpeningAt(std::string_view text, size_t index, std::string_view name) {
  const std::string_view rest = text.substr(index + 1);
  return rest.size() >= name.size() &&
         (name.empty() || (rest[0] == name[0] && rest[name.size() - 1] == name.back())) &&
         rest.starts_with(name);
}

// Whether "</" + name + ">" starts at index, where text has a "<".
bool IsClosingAt(std::string_view text, size_t index, std::string_view name) {
  const std::string_view rest = text.substr(index + 1);
  return rest.size() >= name.size() + 2 && rest[0] == '/' && rest[name.size() + 1] == '>' &&
         rest.substr(1, name.size()) == name;
}

// The closing tag that belongs to the opening of name at tagIndex, in one
// pass: every later opening of the same name that is not self-closing takes
// the next closing for itself. Closings count wherever they stand, even inside
// the attribute text of such an opening; the next opening is looked for only
// after the ">" of the previous one.
size_t FindClosingTag(std::string_view text, const std::string& name, size_t tagIndex,
                      size_t openingEnd) {
  size_t unclosed = 0;  // nested openings waiting for their closing
  size_t openingsFrom = openingEnd;
  for (size_t at = text.find('<', openingEnd); at != npos; at = text.find('<', at + 1)) {
    if (IsClosingAt(text, at, name)) {
      if (unclosed == 0) {
        return at;
      }
      --unclosed;
    } else if (at >= openingsFrom && IsOpeningAt(text, at, name)) {
      const size_t nestedEnd = text.find('>', at + 1 + name.size());
      if (nestedEnd == npos) {
        break;
      }
      if (text[nestedEnd - 1] != '/') {
        ++unclosed;
      }
      openingsFrom = nestedEnd + 1;
    }
  }
  ThrowParseError("missing closing tag " + name, text, tagIndex);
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
    if (prototype->GetId().empty()) {
      m_FirstLetters.set();  // "<" alone is an opening of that name
    } else {
      m_FirstLetters.set(static_cast<unsigned char>(prototype->GetId()[0]));
    }
  }
}

// One pass over the "<" of the text: the earliest tag wins, and of the tags
// that start at the same place the first registered.
std::string TTagRenderer::ProcessTags(std::string_view text, TServerPageTag& parent) {
  const TDepthScope depth(m_Depth);
  AddWork(text.size() + 1);
  std::string result;
  result.reserve(text.size());
  size_t position = 0;  // the text before it is in the result
  for (size_t at = text.find('<'); at != npos;) {
    const TServerPageTag* prototype = PrototypeAt(text, at);
    if (prototype == nullptr) {
      at = text.find('<', at + 1);
      continue;
    }
    result.append(text, position, at - position);
    const TTagSpan span = FindTagSpan(text, at, prototype->GetId());
    const size_t before = result.size();
    RenderTag(span, text, parent, *prototype, result);
    AddWork(result.size() - before);
    position = span.m_End;
    at = text.find('<', position);
  }
  result.append(text, position);
  return result;
}

// The first registered prototype whose opening starts at index, or nullptr.
const TServerPageTag* TTagRenderer::PrototypeAt(std::string_view text, size_t index) const {
  if (index + 1 < text.size() &&
      !m_FirstLetters.test(static_cast<unsigned char>(text[index + 1]))) {
    return nullptr;
  }
  for (const auto& prototype : m_Prototypes) {
    if (IsOpeningAt(text, index, prototype->GetId())) {
      return prototype.get();
    }
  }
  return nullptr;
}

TTagRenderer::TTagSpan TTagRenderer::FindTagSpan(std::string_view text, size_t tagIndex,
                                                 const std::string& name) const {
  TTagSpan span;
  span.m_Start = tagIndex;
  span.m_AttributesStart = tagIndex + 1 + name.size();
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
  span.m_BodyEnd = FindClosingTag(text, name, tagIndex, span.m_BodyStart);
  span.m_End = span.m_BodyEnd + name.size() + 3;  // "</" + name + ">"
  return span;
}

// Appends the tag's start, content and end texts to result.
void TTagRenderer::RenderTag(const TTagSpan& span, std::string_view text, TServerPageTag& parent,
                             const TServerPageTag& prototype, std::string& result) {
  const std::unique_ptr<TServerPageTag> tag = prototype.NewInstance();
  ParseAttributes(
      text.substr(span.m_AttributesStart, span.m_AttributesEnd - span.m_AttributesStart), *tag);
  tag->SetBody(text.substr(span.m_BodyStart, span.m_BodyEnd - span.m_BodyStart));
  tag->SetParent(&parent);
  tag->SetPageContext(&m_Context);
  tag->SetRenderer(this);
  result += tag->DoStartTag(m_Context);
  result += tag->DoContentTag(m_Context);
  result += tag->DoEndTag(m_Context);
}

void TTagRenderer::AddWork(size_t bytes) {
  m_Work += bytes;
  if (m_Work > m_Limits.m_MaxWork) {
    throw EHtmlParseException("Tag parse error: rendering the page exceeds " +
                              std::to_string(m_Limits.m_MaxWork) + " bytes");
  }
}
