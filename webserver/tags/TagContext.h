#pragma once

#include <string>

class TListBundle;
class TListBundleItem;
class TLogger;

// Role levels that nsp:panel tests with "$role.user" and "$role.admin".
constexpr int kRoleLevelUser = 64;
constexpr int kRoleLevelAdmin = 192;

// What the server-page tags need from the request being rendered. The page
// context implements it over the request, the response and the session; the
// tags know nothing else of the web server.
//
// One rendering uses its context from one thread only.
class ITagContext {
 public:
  virtual ~ITagContext() = default;

  // The request's context parameter as text; empty when absent.
  virtual std::string GetParameter(const std::string& name) const = 0;
  // The context parameter read as a Boolean; false when absent or unreadable.
  virtual bool GetContextParameterBoolean(const std::string& name) const = 0;
  // The list bundle attached under name, or for "subList@itemId" the sub-list
  // subList of the list-bundle item attached under itemId; nullptr when there
  // is none.
  virtual TListBundle* GetListBundle(const std::string& name) const = 0;

  // nsp:forEach attaches each row under its id while the row renders, so that
  // nested loops can name the row's sub-lists as "subList@id". The context
  // keeps a reference only (the row belongs to its bundle); the loop removes
  // it again before the row can go away, also when rendering fails. Remove
  // takes away the latest item attached under that id.
  virtual void AttachListBundleItem(const std::string& id, TListBundleItem& item) = 0;
  virtual void RemoveListBundleItem(const std::string& id) = 0;

  // The submitted form parameter; empty when absent.
  virtual std::string GetFormParameter(const std::string& name) const = 0;
  // The language text of the resource id in the request's language.
  virtual std::string GetString(const std::string& resourceId) const = 0;

  // Whether a user is logged in for this request, and whether one of its
  // roles reaches the level (false without a user).
  virtual bool HasUser() const = 0;
  virtual bool UserIsAtLeast(int roleLevel) const = 0;

  // The charset of the response text ("utf-8").
  virtual std::string GetCharset() const = 0;
  // Receives the panel tag's debug and warn lines.
  virtual TLogger& GetLogger() const = 0;
};
