#pragma once

#include <cstdint>
#include <string>

#include "foundation/json/JSON.h"

class THttpRequest;
class THttpResponse;
class TWebServer;

// Checks form fields for an action that answers with a JSON list of errors:
// {"list": [{"ctrlid": control id, "msgid": message element id, "msg": text},
// ...]} plus what the action adds. Each check reads the form parameter of
// that name and, when it fails, adds one error.
class TAjaxValidator {
 public:
  TAjaxValidator(TWebServer& server, THttpRequest& request, THttpResponse& response);

  // True when the trimmed value is not empty.
  bool IsEmptyField(const std::string& formName, const std::string& htmlCtrlId,
                    const std::string& htmlErrorMsgId, const std::string& errorMessage);
  // True for a 64-bit integer within [minValue, maxValue].
  bool IsNumeric(const std::string& formName, int64_t minValue, int64_t maxValue,
                 const std::string& htmlCtrlId, const std::string& htmlErrorMsgId,
                 const std::string& errorMessage);
  // True for an e-mail address (trimmed); with allowList a list separated by
  // "," (or by ";" when it has no ",") whose every entry is one.
  bool IsEmail(const std::string& formName, const std::string& htmlCtrlId,
               const std::string& htmlErrorMsgId, const std::string& errorMessage, bool allowList);
  // True for an IPv4 address (not trimmed).
  bool IsIPAddress(const std::string& formName, const std::string& htmlCtrlId,
                   const std::string& htmlErrorMsgId, const std::string& errorMessage);

  void AddValidationError(const std::string& htmlCtrlId, const std::string& htmlErrorMsgId,
                          const std::string& errorMessage);
  // No error was added.
  bool IsValidRequest() const;
  void SetResponseMessage(const std::string& msg);
  void SetResponseValue(const std::string& key, TJSONObjectPtr json);
  const TJSONObject& GetAjaxResponse() const { return *m_AjaxResponse; }

  // The response body becomes the compact JSON answer ("application/json").
  void EndOfValidation();

 private:
  bool Check(bool valid, const std::string& htmlCtrlId, const std::string& htmlErrorMsgId,
             const std::string& errorMessage);

  TWebServer& m_Server;
  THttpRequest& m_Request;
  THttpResponse& m_Response;
  TJSONObjectPtr m_AjaxResponse;
};
