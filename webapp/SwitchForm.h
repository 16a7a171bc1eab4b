#pragma once

#include <string>

#include "switch/ProgrammedSwitch.h"

class TDateTimeSettings;
class THttpRequest;

// The switch the editor posts to "saveSwitch", read field by field as the
// editor sends them. Reading never fails: a missing or unreadable number is
// -1, an unreadable date 0, an unknown action "none", an unknown condition
// or period the default.
struct TSwitchForm {
  TProgrammedSwitchPtr m_Switch;
  // Why the switch may not be stored, as the editor's error label without
  // its "err_" prefix ("namevoid", "weekvoid", "idlevoid", ...), the same
  // checks the page makes before it posts; empty when it may. The label
  // "processiswhitelist" marks a process condition on the service's own
  // program or the helper's: a switch must not act on Nodrix itself.
  std::string m_Problem;
};

// Dates are ISO dates ("2026-12-31", what a date input sends); a date in
// the order of notation ("12/31/2026" month first) is read too, as pages
// with text fields for dates sent them.
TSwitchForm ReadSwitchForm(const THttpRequest& request, const TDateTimeSettings& notation);

// True for the service's and the helper's program, as a name or a path, in
// any case.
bool IsNodrixProgram(const std::string& process);
