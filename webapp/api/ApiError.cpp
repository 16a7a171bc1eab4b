/*
 * Builds the JSON error body for a TApiError, putting "field" in only when one is named, and makes
 * the 400 "bad-request" error that BadInput reports for a single member.
 */
#include "webapp/api/ApiError.h"

TJSONObjectPtr TApiError::ToJSON() const {
  TJSONObjectPtr error = TJSONObject::CreateObject();
  error->SetValueString("code", m_Code);
  error->SetValueString("message", m_Message);
  if (!m_Field.empty()) {
    error->SetValueString("field", m_Field);
  }
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  answer->SetValue("error", std::move(error));
  return answer;
}

TApiError BadInput(std::string field, std::string message) {
  return TApiError{400, "bad-request", std::move(message), std::move(field)};
}
