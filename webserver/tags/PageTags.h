#pragma once

#include <memory>
#include <string>
#include <vector>

#include "webserver/tags/ServerPageTag.h"

class TListBundle;
class TListBundleItem;

// "nsp:panel": its body, rendered, when the "enabled" condition holds.
class TPanelTag : public TServerPageTag {
 public:
  TPanelTag() : TServerPageTag("nsp:panel") {}
  std::unique_ptr<TServerPageTag> NewInstance() const override;
  std::string DoContentTag(ITagContext& pageContext) override;

 private:
  bool IsEnabled(const ITagContext& pageContext) const;
};

// "nsp:forEach": its body rendered once per row of the bundle named by "list",
// with the row attached under "id".
class TForEachTag : public TServerPageTag {
 public:
  TForEachTag() : TServerPageTag("nsp:forEach") {}
  std::unique_ptr<TServerPageTag> NewInstance() const override;
  // The current row's value for id + "." + value name; empty otherwise. A
  // loop answers only from its own row.
  std::string RowValue(const std::string& name) const override;
  std::string DoContentTag(ITagContext& pageContext) override;

 private:
  TListBundle* m_List = nullptr;             // not owned
  TListBundleItem* m_CurrentItem = nullptr;  // not owned
  std::string m_ItemId;
};

// "nsp:getProperty": the value resolved for "value", HTML-escaped unless
// encode="false".
class TGetPropertyTag : public TServerPageTag {
 public:
  TGetPropertyTag() : TServerPageTag("nsp:getProperty") {}
  std::unique_ptr<TServerPageTag> NewInstance() const override;
  std::string DoContentTag(ITagContext& pageContext) override;
};

// "nsp:getResource": the language text of "value", HTML-escaped unless
// encode="false".
class TGetResourceTag : public TServerPageTag {
 public:
  TGetResourceTag() : TServerPageTag("nsp:getResource") {}
  std::unique_ptr<TServerPageTag> NewInstance() const override;
  std::string DoContentTag(ITagContext& pageContext) override;
};

// What input and textarea share: "{name}" attribute values and writing the
// attributes back out.
class TFormFieldTag : public TServerPageTag {
 public:
  using TServerPageTag::TServerPageTag;

 protected:
  // Every attribute whose whole value is "{name}" gets the HTML-escaped value
  // resolved for name; an empty result removes it.
  void ResolveAttributeValues();
  // name="value" followed by a space, for every attribute in order.
  std::string AttributesText() const;
  std::string SubmittedValue(const ITagContext& pageContext) const;
};

// "input": the control with the submitted value filled in again.
class TInputTag : public TFormFieldTag {
 public:
  TInputTag() : TFormFieldTag("input") {}
  std::unique_ptr<TServerPageTag> NewInstance() const override;
  std::string DoStartTag(ITagContext& pageContext) override;

 private:
  bool m_Checked = false;
};

// "textarea": the submitted text, HTML-escaped, in place of the body.
class TTextAreaTag : public TFormFieldTag {
 public:
  TTextAreaTag() : TFormFieldTag("textarea") {}
  std::unique_ptr<TServerPageTag> NewInstance() const override;
  std::string DoStartTag(ITagContext& pageContext) override;
  std::string DoContentTag(ITagContext& pageContext) override;
  std::string DoEndTag(ITagContext& pageContext) override;
};

using TServerPageTagList = std::vector<std::unique_ptr<TServerPageTag>>;

// The prototypes in registration order: panel, forEach, getProperty,
// getResource, input, textarea. Where two tags start at the same place the
// first registered wins.
const TServerPageTagList& ServerPageTagPrototypes();
