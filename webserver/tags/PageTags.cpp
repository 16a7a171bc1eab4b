/*
 * Implements the panel, forEach, getProperty, getResource, input and textarea page tags, each
 * building HTML text from the ITagContext given to its Do*Tag methods. Panel and forEach render
 * their body through RenderTags. ForEach attaches each row to the context while the body renders,
 * so nested tags can reach its sub-lists by "list@id". Form fields resolve braced attribute values
 * and fill in submitted form values. ServerPageTagPrototypes holds one prototype per tag, and
 * NewInstance makes fresh ones from it.
 */
#include "webserver/tags/PageTags.h"

#include <string_view>

#include "foundation/logging/Logger.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/NoDestructor.h"
#include "foundation/runtime/TextCase.h"
#include "webserver/tags/HtmlEscape.h"
#include "webserver/tags/ListBundle.h"
#include "webserver/tags/TagText.h"

namespace {

constexpr std::string_view kRolePrefix = "$role.";

// The only roles a panel condition accepts; any other name is logged as a warning and disables the
// panel.
const struct {
  std::string_view m_Name;
  int m_Level;
} kPanelRoles[] = {{"user", kRoleLevelUser}, {"admin", kRoleLevelAdmin}};

// getProperty and getResource write text only into UTF-8 pages; values are
// escaped unless the page asks for trusted markup with encode="false".
std::string OutputText(const TServerPageTag& tag, const ITagContext& pageContext,
                       const std::string& text) {
  // A charset other than utf-8, compared without case, raises EInvalidOperation instead of writing
  // text.
  const std::string charset = pageContext.GetCharset();
  if (!SameText(charset, "utf-8")) {
    throw EInvalidOperation("Unsupported charset encoding: " + charset);
  }
  // "false" in any case turns escaping off; a missing attribute or any other value keeps it on.
  return SameText(tag.GetAttribute("encode"), "false") ? text : HtmlEscape(text);
}

// A role condition: false without a user or with an unknown role, whatever
// the negation says.
bool RoleConditionHolds(const ITagContext& pageContext, std::string_view role, bool negate) {
  for (const auto& known : kPanelRoles) {
    if (known.m_Name != role) {
      continue;
    }
    if (!pageContext.HasUser()) {
      if (TLogger& logger = pageContext.GetLogger(); logger.IsDebugEnabled()) {
        logger.debug("No session found, panel tag disabled");
      }
      return false;
    }
    // With a user present, negation flips the level test, so "!$role.admin" holds for a user below
    // admin level.
    return pageContext.UserIsAtLeast(known.m_Level) != negate;
  }
  pageContext.GetLogger().warn("Invalid role in panel tag: " + std::string(role));
  return false;
}

// Keeps the loop's row attached to the request exactly while it renders.
class TAttachedRow {
 public:
  // The constructor attaches the row and the destructor removes it, so the row is detached even
  // when RenderTags throws.
  TAttachedRow(ITagContext& pageContext, const std::string& id, TListBundleItem& row)
      : m_PageContext(pageContext), m_Id(id) {
    m_PageContext.AttachListBundleItem(m_Id, row);
  }
  ~TAttachedRow() { m_PageContext.RemoveListBundleItem(m_Id); }
  TAttachedRow(const TAttachedRow&) = delete;
  TAttachedRow& operator=(const TAttachedRow&) = delete;

 private:
  ITagContext& m_PageContext;
  // A reference, so the caller's id string must outlive this object; TForEachTag passes its member
  // m_ItemId.
  const std::string& m_Id;
};

template <class T>
void Register(TServerPageTagList& list) {
  list.push_back(std::make_unique<T>());
}

}  // namespace

std::unique_ptr<TServerPageTag> TPanelTag::NewInstance() const {
  return std::make_unique<TPanelTag>();
}

std::string TPanelTag::DoContentTag(ITagContext& pageContext) {
  return IsEnabled(pageContext) ? RenderTags(GetBody()) : std::string();
}

bool TPanelTag::IsEnabled(const ITagContext& pageContext) const {
  std::string condition(Trim(GetAttribute("enabled")));
  bool negate = false;
  // Only one leading negation is stripped, so "not !x" leaves "!x" as the condition.
  for (const std::string_view negation : {"!", "not "}) {
    if (condition.starts_with(negation)) {
      negate = true;
      condition = std::string(Trim(std::string_view(condition).substr(negation.size())));
      break;
    }
  }
  // The condition is tried first as a role, then as a list bundle name (enabled when the bundle
  // has rows), then as a boolean context parameter.
  if (condition.starts_with(kRolePrefix)) {
    return RoleConditionHolds(pageContext, std::string_view(condition).substr(kRolePrefix.size()),
                              negate);
  }
  if (const TListBundle* bundle = pageContext.GetListBundle(condition)) {
    return (bundle->GetCount() > 0) != negate;
  }
  return pageContext.GetContextParameterBoolean(condition) != negate;
}

std::unique_ptr<TServerPageTag> TForEachTag::NewInstance() const {
  return std::make_unique<TForEachTag>();
}

// For id "row", the name "row.name" reads the current row's value "name"; "rowname", "row", or any
// name while no row is current gives an empty string.
std::string TForEachTag::RowValue(const std::string& name) const {
  // name starts with m_ItemId + "."
  if (m_CurrentItem == nullptr || name.size() <= m_ItemId.size() || !name.starts_with(m_ItemId) ||
      name[m_ItemId.size()] != '.') {
    return {};
  }
  return m_CurrentItem->GetValue(std::string_view(name).substr(name.find('.') + 1));
}

std::string TForEachTag::DoContentTag(ITagContext& pageContext) {
  m_List = pageContext.GetListBundle(GetAttribute("list"));
  m_ItemId = GetAttribute("id");
  std::string content;
  if (m_List == nullptr) {
    return content;
  }
  for (int index = 0; index < m_List->GetCount(); ++index) {
    TListBundleItem& row = m_List->GetItem(index);
    // Each pass attaches the row for one rendering of the body; the TAttachedRow is destroyed at
    // the end of the iteration, before the next row is attached.
    m_CurrentItem = &row;
    const TAttachedRow attached(pageContext, m_ItemId, row);
    content += RenderTags(GetBody());
  }
  m_CurrentItem = nullptr;
  return content;
}

std::unique_ptr<TServerPageTag> TGetPropertyTag::NewInstance() const {
  return std::make_unique<TGetPropertyTag>();
}

std::string TGetPropertyTag::DoContentTag(ITagContext& pageContext) {
  return OutputText(*this, pageContext, ResolveValue(GetAttribute("value")));
}

std::unique_ptr<TServerPageTag> TGetResourceTag::NewInstance() const {
  return std::make_unique<TGetResourceTag>();
}

std::string TGetResourceTag::DoContentTag(ITagContext& pageContext) {
  return OutputText(*this, pageContext, pageContext.GetString(GetAttribute("value")));
}

void TFormFieldTag::ResolveAttributeValues() {
  VisitAttributes([this](const std::string& name, const std::string& value) {
    // Only values wrapped in braces are resolved; "{row.name}" resolves "row.name". The result is
    // escaped because it goes straight into an attribute.
    if (value.size() >= 2 && value.front() == '{' && value.back() == '}') {
      SetAttribute(name, HtmlEscape(ResolveValue(value.substr(1, value.size() - 2))));
    }
  });
}

std::string TFormFieldTag::AttributesText() const {
  std::string text;
  VisitAttributes([&text](const std::string& name, const std::string& value) {
    // Each attribute is written as name="value" followed by a blank. Values are not escaped here,
    // so they must already be HTML text.
    text.append(name).append("=\"").append(value).append("\" ");
  });
  return text;
}

std::string TFormFieldTag::SubmittedValue(const ITagContext& pageContext) const {
  return pageContext.GetFormParameter(GetAttribute("name"));
}

std::unique_ptr<TServerPageTag> TInputTag::NewInstance() const {
  return std::make_unique<TInputTag>();
}

std::string TInputTag::DoStartTag(ITagContext& pageContext) {
  ResolveAttributeValues();
  const std::string type = LowerCase(GetAttribute("type"));
  const std::string submitted = SubmittedValue(pageContext);
  // A password is never written back into a page.
  if ((type == "text" || type == "hidden") && GetAttribute("value").empty()) {
    SetAttribute("value", HtmlEscape(submitted));
  } else if (type == "checkbox") {
    // A checkbox is marked checked when the form sent any non-empty value under its name.
    m_Checked = !submitted.empty();
  } else if (type == "radio" && !submitted.empty()) {
    // Attribute values are HTML text, so compare the sent value in that form.
    if (HtmlEscape(submitted) == GetAttribute("value")) {
      SetAttribute("checked", "checked");
    } else {
      // A radio button that the submission did not pick loses any checked attribute the page gave
      // it; without a submitted value, the page's own choice stays.
      RemoveAttribute("checked");
    }
  }
  return "<" + GetId() + " " + AttributesText() + (m_Checked ? "checked " : "") + "/>";
}

std::unique_ptr<TServerPageTag> TTextAreaTag::NewInstance() const {
  return std::make_unique<TTextAreaTag>();
}

std::string TTextAreaTag::DoStartTag(ITagContext& /*pageContext*/) {
  ResolveAttributeValues();
  return "<" + GetId() + " " + AttributesText() + ">";
}

std::string TTextAreaTag::DoContentTag(ITagContext& pageContext) {
  return HtmlEscape(SubmittedValue(pageContext));
}

std::string TTextAreaTag::DoEndTag(ITagContext& /*pageContext*/) {
  return "</" + GetId() + ">";
}

const TServerPageTagList& ServerPageTagPrototypes() {
  // Built once, on the first call, since initializing a function-local static happens only once,
  // even across threads.
  static TNoDestructor<TServerPageTagList> prototypes([] {
    TServerPageTagList list;
    Register<TPanelTag>(list);
    Register<TForEachTag>(list);
    Register<TGetPropertyTag>(list);
    Register<TGetResourceTag>(list);
    Register<TInputTag>(list);
    Register<TTextAreaTag>(list);
    return list;
  }());
  return *prototypes;
}
