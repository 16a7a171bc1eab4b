/*
 * Implements the shared behaviour of server-page tags: resolving names against the page context
 * and then the parent's row, the default empty start and end texts, rendering the body through the
 * renderer, and the attribute store. Attributes live in a vector whose removed entries are only
 * emptied, so positions stay fixed and the name index built past kLinearLookupLimit entries can
 * hold them.
 */
#include "webserver/tags/ServerPageTag.h"

#include "foundation/runtime/Exceptions.h"
#include "webserver/tags/TagRenderer.h"

std::string TServerPageTag::ResolveValue(const std::string& name) const {
  std::string value = m_PageContext->GetParameter(name);
  // An empty parameter cannot be told from an absent one, so either falls through to the direct
  // parent only.
  if (value.empty() && m_Parent != nullptr) {
    return m_Parent->RowValue(name);
  }
  return value;
}

std::string TServerPageTag::RowValue(const std::string& /*name*/) const {
  return {};
}

std::string TServerPageTag::DoStartTag(ITagContext& /*pageContext*/) {
  return {};
}

std::string TServerPageTag::DoEndTag(ITagContext& /*pageContext*/) {
  return {};
}

// The body is rendered with this tag as parent, so its direct children can ask it for RowValue.
std::string TServerPageTag::DoContentTag(ITagContext& /*pageContext*/) {
  return RenderTags(m_Body);
}

size_t TServerPageTag::FindAttribute(std::string_view name) const {
  // Past the limit the index holds exactly the live names; below it the scan skips emptied entries
  // so a removed name is not found.
  if (m_Attributes.size() > kLinearLookupLimit) {
    const auto found = m_Index.find(name);
    return found == m_Index.end() ? std::string::npos : found->second;
  }
  for (size_t at = 0; at < m_Attributes.size(); ++at) {
    const TAttribute& attribute = m_Attributes[at];
    if (!attribute.m_Value.empty() && SameText(attribute.m_Name, name)) {
      return at;
    }
  }
  return std::string::npos;
}

const std::string& TServerPageTag::GetAttribute(std::string_view name) const {
  static const std::string absent;
  const size_t at = FindAttribute(name);
  return at == std::string::npos ? absent : m_Attributes[at].m_Value;
}

void TServerPageTag::SetAttribute(std::string_view name, std::string_view value) {
  if (value.empty()) {
    RemoveAttribute(name);
    return;
  }
  const size_t at = FindAttribute(name);
  if (at != std::string::npos) {
    m_Attributes[at].m_Value = value;
    return;
  }
  if (m_Attributes.empty()) {
    m_Attributes.reserve(kInlineAttributes);
  }
  m_Attributes.emplace_back(name, value);
  // At the seventeenth entry the index is built from every live entry; after that each new entry
  // is added alone.
  if (m_Attributes.size() == kLinearLookupLimit + 1) {
    for (size_t live = 0; live < m_Attributes.size(); ++live) {
      if (!m_Attributes[live].m_Value.empty()) {
        m_Index.emplace(m_Attributes[live].m_Name, live);
      }
    }
  } else if (m_Attributes.size() > kLinearLookupLimit) {
    m_Index.emplace(name, m_Attributes.size() - 1);
  }
}

void TServerPageTag::RemoveAttribute(std::string_view name) {
  const size_t at = FindAttribute(name);
  if (at == std::string::npos) {
    return;
  }
  // The entry stays as an emptied slot so the positions stored in the index do not move.
  m_Attributes[at].m_Value.clear();
  if (m_Attributes.size() > kLinearLookupLimit) {
    m_Index.erase(m_Index.find(name));
  }
}

std::string TServerPageTag::RenderTags(std::string_view text) {
  // Only tags given a renderer can render a body.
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
