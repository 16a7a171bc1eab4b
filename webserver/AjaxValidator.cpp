/*
 * Collects form-field validation failures into one JSON object and writes it as the response body.
 * Each Is… check reads one form parameter from the request, works out pass or fail, and hands that
 * to Check, which appends an error entry under "list" only on failure and returns the result
 * unchanged. IsValidRequest reports whether that list is still empty. EndOfValidation, called
 * last, replaces whatever the response held with the serialized object.
 */
#include "webserver/AjaxValidator.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "foundation/misc/MiscUtils.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/WebText.h"

TAjaxValidator::TAjaxValidator(TWebServer& server, THttpRequest& request, THttpResponse& response)
    : m_Server(server),
      m_Request(request),
      m_Response(response),
      m_AjaxResponse(TJSONObject::CreateObject()) {
  // The array exists from the start, so an answer with no errors still serializes as {"list":[]}.
  m_AjaxResponse->SetValue("list", TJSONObject::CreateArray());
}

bool TAjaxValidator::Check(bool valid, const std::string& htmlCtrlId,
                           const std::string& htmlErrorMsgId, const std::string& errorMessage) {
  if (!valid) {
    AddValidationError(htmlCtrlId, htmlErrorMsgId, errorMessage);
  }
  return valid;
}

bool TAjaxValidator::IsEmptyField(const std::string& formName, const std::string& htmlCtrlId,
                                  const std::string& htmlErrorMsgId,
                                  const std::string& errorMessage) {
  return Check(!Trim(m_Request.GetFormParameter(formName)).empty(), htmlCtrlId, htmlErrorMsgId,
               errorMessage);
}

bool TAjaxValidator::IsNumeric(const std::string& formName, int64_t minValue, int64_t maxValue,
                               const std::string& htmlCtrlId, const std::string& htmlErrorMsgId,
                               const std::string& errorMessage) {
  const std::string value = m_Request.GetFormParameter(formName);
  std::string_view text = Trim(value);
  int64_t number = 0;
  // from_chars accepts an optional leading minus but no plus sign. A value beyond int64 gives
  // result_out_of_range, and trailing text such as "42x" leaves end short of the text's end, so
  // both fail. For example, "42" with [50, 100] parses but fails the range test.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  bool valid = !text.empty() && error == std::errc() && end == text.data() + text.size() &&
               number >= minValue && number <= maxValue;
  return Check(valid, htmlCtrlId, htmlErrorMsgId, errorMessage);
}

bool TAjaxValidator::IsEmail(const std::string& formName, const std::string& htmlCtrlId,
                             const std::string& htmlErrorMsgId, const std::string& errorMessage,
                             bool allowList) {
  std::string value(Trim(m_Request.GetFormParameter(formName)));
  if (allowList) {
    if (value.find(';') != std::string::npos && value.find(',') == std::string::npos) {
      std::replace(value.begin(), value.end(), ';', ',');
    }
    std::vector<std::string> entries = SplitText(",", value);
    // With a single entry the loop is skipped and the whole trimmed value is checked below, just
    // as without allowList.
    if (entries.size() > 1) {
      for (const std::string& entry : entries) {
        if (!IsEmailAddress(Trim(entry))) {
          // The first bad entry adds one error and ends the check; later entries are not looked
          // at.
          return Check(false, htmlCtrlId, htmlErrorMsgId, errorMessage);
        }
      }
      // A passing list adds no error, so Check is not needed here.
      return true;
    }
  }
  return Check(IsEmailAddress(value), htmlCtrlId, htmlErrorMsgId, errorMessage);
}

bool TAjaxValidator::IsIPAddress(const std::string& formName, const std::string& htmlCtrlId,
                                 const std::string& htmlErrorMsgId,
                                 const std::string& errorMessage) {
  return Check(IsIPv4Address(m_Request.GetFormParameter(formName)), htmlCtrlId, htmlErrorMsgId,
               errorMessage);
}

void TAjaxValidator::AddValidationError(const std::string& htmlCtrlId,
                                        const std::string& htmlErrorMsgId,
                                        const std::string& errorMessage) {
  TJSONObjectPtr error = TJSONObject::CreateObject();
  error->SetValueString("ctrlid", htmlCtrlId);
  error->SetValueString("msgid", htmlErrorMsgId);
  error->SetValueString("msg", errorMessage);
  TJSONObject* list = m_AjaxResponse->GetValue("list");
  // A caller may have replaced "list" through SetResponseValue; a fresh array is put back so the
  // error is still recorded.
  if (list == nullptr || !list->IsArray()) {
    m_AjaxResponse->SetValue("list", TJSONObject::CreateArray());
    list = m_AjaxResponse->GetValue("list");
  }
  list->AddArrayItem(std::move(error));
}

bool TAjaxValidator::IsValidRequest() const {
  const TJSONObject* list = m_AjaxResponse->GetValue("list");
  // A missing "list" counts as valid, and a non-array "list" is judged by its Count.
  return list == nullptr || list->Count() == 0;
}

void TAjaxValidator::SetResponseMessage(const std::string& msg) {
  m_AjaxResponse->SetValueString("msg", msg);
}

void TAjaxValidator::SetResponseValue(const std::string& key, TJSONObjectPtr json) {
  m_AjaxResponse->SetValue(key, std::move(json));
}

void TAjaxValidator::EndOfValidation() {
  // Clearing first drops anything the action already wrote, so the body is the JSON alone.
  m_Response.ClearResponseStream();
  m_Response.SetContentText(m_AjaxResponse->Serialize());
  m_Response.SetContentType("application/json");
}
