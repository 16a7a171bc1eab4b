#pragma once

#include <memory>
#include <string>
#include <vector>

class THttpRequest;
class THttpResponse;
class TLogger;
class TWebServer;

// A named step that the server runs on every request: request filters before
// routing, response filters after the handlers. A filter stops the chain by
// leaving processNext false. Filters keep no per-request state: they run on
// many request threads at once.
class THttpFilter {
 public:
  explicit THttpFilter(std::string name) : m_Name(std::move(name)) {}
  virtual ~THttpFilter() = default;
  THttpFilter(const THttpFilter&) = delete;
  THttpFilter& operator=(const THttpFilter&) = delete;

  const std::string& GetName() const { return m_Name; }
  virtual void DoFilter(THttpRequest& request, THttpResponse& response, bool& processNext) = 0;

 protected:
  // Set when the filter joins a collection.
  TWebServer* m_Server = nullptr;
  TLogger* m_Logger = nullptr;

 private:
  friend class THttpFilterCollection;
  const std::string m_Name;
};

// The filters of one chain, in execution order; owns them. Filters are added
// before the server starts and only read while it runs.
class THttpFilterCollection {
 public:
  THttpFilterCollection(TWebServer& server, TLogger& logger) : m_Server(server), m_Logger(logger) {}

  // processNext starts true; the chain ends after the first filter that
  // leaves it false.
  void ExecuteFilters(THttpRequest& request, THttpResponse& response, bool& processNext);

  // These raise EInvalidOperation "Adding filter while server is active".
  void AddFilter(std::unique_ptr<THttpFilter> filter);
  // Just before (after) the first filter of that name; nothing is added when
  // there is none.
  void InsertFilterBefore(std::unique_ptr<THttpFilter> filter, const std::string& nextFilterId);
  void InsertFilterAfter(std::unique_ptr<THttpFilter> filter, const std::string& prevFilterId);

  // The first filter of that exact name, or nullptr.
  THttpFilter* GetFilter(const std::string& filterName) const;
  template <class T>
  T* GetFilterAs(const std::string& filterName) const {
    return dynamic_cast<T*>(GetFilter(filterName));
  }
  int Count() const { return static_cast<int>(m_Filters.size()); }

 private:
  using TFilterList = std::vector<std::unique_ptr<THttpFilter>>;

  void Insert(TFilterList::iterator position, std::unique_ptr<THttpFilter> filter);
  TFilterList::iterator Find(const std::string& filterName);

  TWebServer& m_Server;
  TLogger& m_Logger;
  TFilterList m_Filters;
};
