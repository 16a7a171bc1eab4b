#include "webserver/tags/ServerPageTag.h"

#include <algorithm>

#include "foundation/runtime/Exceptions.h"
#include "webserver/tags/PageTags.h"
#include "webserver/tags/TagRenderer.h"

std::string TServerPageTag::ResolveValue(const std::string& name) const {
  std::string value = m_PageContext->GetParameter(name);
  if (value.empty()) {
    if (const auto* loop = dynamic_cast<const TForEachTag*>(m_Parent)) {
      return loop->ResolveValue(name);
    }
  }
  return value;
}

std::string TServerPageTag::DoStartTag(ITagContext& /*pageContext*/) {
  return {};
}

std::string TServerPageTag::DoEndTag(ITagContext& /*pageContext*/) {
  return {};
}

std::string TServerPageTag::DoContentTag(ITagContext& /*pageContext*/) {
  return RenderTags(m_Body);
}

const std::string& TServerPageTag::GetAttribute(std::string_view name) const {
  static const std::string absent;
  const auto found = m_Params.find(name);
  return found == m_Params.end() ? absent : found->second.m_Value;
}

void TServerPageTag::SetAttribute(std::string_view name, std::string_view value) {
  if (value.empty()) {
    RemoveAttribute(name);
    return;
  }
  const auto place = m_Params.lower_bound(name);
  if (place != m_Params.end() && !m_Params.key_comp()(name, place->first)) {
    place->second.m_Value = value;
    return;
  }
  m_Params.emplace_hint(place, name, TAttribute{m_NextOrder++, std::string(value)});
}

void TServerPageTag::RemoveAttribute(std::string_view name) {
  const auto found = m_Params.find(name);
  if (found != m_Params.end()) {
    m_Params.erase(found);
  }
}

std::vector<std::pair<std::string, std::string>> TServerPageTag::GetAttributes() const {
  using TEntry = decltype(m_Params)::value_type;
  std::vector<const TEntry*> ordered;
  ordered.reserve(m_Params.size());
  for (const auto& entry : m_Params) {
    ordered.push_back(&entry);
  }
  std::sort(ordered.begin(), ordered.end(),
            [](const TEntry* a, const TEntry* b) { return a->second.m_Order < b->second.m_Order; });
  std::vector<std::pair<std::string, std::string>> attributes;
  attributes.reserve(ordered.size());
  for (const TEntry* entry : ordered) {
    attributes.emplace_back(entry->first, entry->second.m_Value);
  }
  return attributes;
}

std::string TServerPageTag::RenderTags(std::string_view text) {
  if (m_Renderer == nullptr) {
    throw EInvalidOperation("Tag " + m_id + " is not being rendered");
  }
  return m_Renderer->ProcessTags(text, *this);
}

std::unique_ptr<TServerPageTag> TPageTag::NewInstance() const {
  return std::make_unique<TPageTag>();
}

std::string TPageTag::DoContentTag(ITagContext& /*pageContext*/) {
  return {};
}
