/*
 * Keeps an ordered, owning chain of filters that ExecuteFilters runs in list order until one
 * clears processNext. Every addition goes through Insert, which refuses while the server is active
 * and hands the filter the collection's server and logger. The Before/After variants place a
 * filter relative to the first one whose name matches exactly.
 */
#include "webserver/HttpFilter.h"

#include <algorithm>

#include "foundation/runtime/Exceptions.h"
#include "webserver/WebServer.h"

void THttpFilterCollection::ExecuteFilters(THttpRequest& request, THttpResponse& response,
                                           bool& processNext) {
  // Each run starts true whatever the caller passed; with an empty list it stays true.
  processNext = true;
  for (const auto& filter : m_Filters) {
    filter->DoFilter(request, response, processNext);
    if (!processNext) {
      return;
    }
  }
}

THttpFilterCollection::TFilterList::iterator THttpFilterCollection::Find(
    const std::string& filterName) {
  return std::find_if(m_Filters.begin(), m_Filters.end(), [&filterName](const auto& filter) {
    return filter->GetName() == filterName;
  });
}

void THttpFilterCollection::Insert(TFilterList::iterator position,
                                   std::unique_ptr<THttpFilter> filter) {
  if (m_Server.IsActive()) {
    throw EInvalidOperation("Adding filter while server is active");
  }
  // Set before insertion, so a filter in the list always has both pointers.
  filter->m_Server = &m_Server;
  filter->m_Logger = &m_Logger;
  m_Filters.insert(position, std::move(filter));
}

void THttpFilterCollection::AddFilter(std::unique_ptr<THttpFilter> filter) {
  Insert(m_Filters.end(), std::move(filter));
}

void THttpFilterCollection::InsertFilterBefore(std::unique_ptr<THttpFilter> filter,
                                               const std::string& nextFilterId) {
  auto next = Find(nextFilterId);
  // A missing name adds nothing, except while the server is active: then the call still reaches
  // Insert so the active-server exception is raised.
  if (next != m_Filters.end() || m_Server.IsActive()) {
    Insert(next, std::move(filter));
  }
}

void THttpFilterCollection::InsertFilterAfter(std::unique_ptr<THttpFilter> filter,
                                              const std::string& prevFilterId) {
  auto previous = Find(prevFilterId);
  if (previous != m_Filters.end() || m_Server.IsActive()) {
    // A missing name only gets here while active, and Insert throws; otherwise the filter goes
    // just after the match.
    Insert(previous == m_Filters.end() ? previous : std::next(previous), std::move(filter));
  }
}

THttpFilter* THttpFilterCollection::GetFilter(const std::string& filterName) const {
  for (const auto& filter : m_Filters) {
    if (filter->GetName() == filterName) {
      return filter.get();
    }
  }
  return nullptr;
}
