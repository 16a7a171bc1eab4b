#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "webserver/tags/TagContext.h"
#include "webserver/tags/TagText.h"

class TTagRenderer;

// One occurrence of a server-page tag in a page. The renderer makes a new tag
// object for every occurrence from a registered prototype (NewInstance), sets
// its attributes, body, parent and page context, takes the start, content and
// end texts and frees it again; prototypes themselves are only read, so pages
// render in parallel.
class TServerPageTag {
 private:
  struct TAttribute {
    TAttribute(std::string_view name, std::string_view value) : m_Name(name), m_Value(value) {}
    std::string m_Name;   // as first written
    std::string m_Value;  // empty once removed
  };

 public:
  explicit TServerPageTag(std::string id) : m_id(std::move(id)) {}
  virtual ~TServerPageTag() = default;
  TServerPageTag(const TServerPageTag&) = delete;
  TServerPageTag& operator=(const TServerPageTag&) = delete;

  // The request's context parameter of that name; when it is empty, what the
  // parent gives its body for the name (RowValue).
  std::string ResolveValue(const std::string& name) const;
  // What this tag gives the tags directly in its body for a name the request
  // has no value for: nothing, except in a loop (nsp:forEach).
  virtual std::string RowValue(const std::string& name) const;
  // A new tag of the same class, without attributes, body or parent.
  virtual std::unique_ptr<TServerPageTag> NewInstance() const = 0;
  virtual std::string DoStartTag(ITagContext& pageContext);
  virtual std::string DoEndTag(ITagContext& pageContext);
  // The body with its own tags rendered; inserted texts are never scanned for
  // tags again.
  virtual std::string DoContentTag(ITagContext& pageContext);

  // The tag name as written after "<".
  const std::string& GetId() const { return m_id; }

  // Attribute names compare without case; empty when absent.
  const std::string& GetAttribute(std::string_view name) const;
  // Setting an empty value removes the attribute. A new name goes to the end;
  // an existing one keeps its place and the name as first written.
  void SetAttribute(std::string_view name, std::string_view value);
  void RemoveAttribute(std::string_view name);
  // Calls visit(name, value) for each attribute in that order, without copies.
  // visit may change or remove the attribute it is given, but add none.
  template <class TVisit>
  void VisitAttributes(TVisit&& visit) const {
    for (const TAttribute& attribute : m_Attributes) {
      if (!attribute.m_Value.empty()) {
        visit(attribute.m_Name, attribute.m_Value);
      }
    }
  }

  // The body is a view into the text being rendered, which outlives the tag.
  std::string_view GetBody() const { return m_Body; }
  void SetBody(std::string_view body) { m_Body = body; }
  TServerPageTag* GetParent() const { return m_Parent; }
  void SetParent(TServerPageTag* parent) { m_Parent = parent; }
  ITagContext* GetPageContext() const { return m_PageContext; }
  void SetPageContext(ITagContext* pageContext) { m_PageContext = pageContext; }
  void SetRenderer(TTagRenderer* renderer) { m_Renderer = renderer; }

 protected:
  // The tags in text rendered with this tag as their parent.
  std::string RenderTags(std::string_view text);

 private:
  // Tags with more attributes than this look names up through m_Index.
  static constexpr size_t kLinearLookupLimit = 16;
  // Attributes that fit into the tag object itself.
  static constexpr size_t kInlineAttributes = 4;

  // The position of the live attribute of that name, or npos.
  size_t FindAttribute(std::string_view name) const;

  std::string m_id;
  // In the order of first setting. A removed attribute stays as an emptied
  // entry, so positions never move. Real tags have a handful of attributes and
  // are searched entry by entry; only beyond kLinearLookupLimit entries is
  // there an index, so that no template makes attributes cost quadratic time.
  // The first kInlineAttributes live in the tag object, so a usual tag needs
  // no allocation of its own for them; more go to the heap.
  alignas(TAttribute) std::byte m_InlineRoom[kInlineAttributes * sizeof(TAttribute)];
  std::pmr::monotonic_buffer_resource m_AttributeMemory{m_InlineRoom, sizeof(m_InlineRoom)};
  std::pmr::vector<TAttribute> m_Attributes{&m_AttributeMemory};
  std::map<std::string, size_t, TNameLess> m_Index;
  TServerPageTag* m_Parent = nullptr;    // not owned
  ITagContext* m_PageContext = nullptr;  // not owned
  TTagRenderer* m_Renderer = nullptr;    // not owned
  std::string_view m_Body;
};

// The root of a page: the parent of its top-level tags. Gives empty texts.
class TPageTag : public TServerPageTag {
 public:
  TPageTag() : TServerPageTag("") {}
  std::unique_ptr<TServerPageTag> NewInstance() const override;
  std::string DoContentTag(ITagContext& pageContext) override;
};
