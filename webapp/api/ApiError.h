#pragma once

#include <string>

#include "foundation/json/JSON.h"

// An answer of the JSON API that is no success: thrown where the problem is
// found, answered in one place as {"error": {"code", "message"[, "field"]}}.
struct TApiError {
  int m_Status;        // 400, 401, 404, ...
  std::string m_Code;  // "bad-request", "not-found", ...
  std::string m_Message;
  std::string m_Field = {};  // the member of the body or the query parameter at fault

  TJSONObjectPtr ToJSON() const;
};

// 400 "bad-request" on one member.
TApiError BadInput(std::string field, std::string message);
