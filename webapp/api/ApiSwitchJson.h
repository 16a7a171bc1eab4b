#pragma once

#include "foundation/json/JSON.h"
#include "switch/ProgrammedSwitch.h"

// A switch as the JSON API writes and reads it: readable names for the
// action, the period ("always", "date", "days", "range") and the condition
// ("time", "process", "idle", "host", "battery", "tweet"), days "mon" ...
// "sun", times "HH:MM", dates "YYYY-MM-DD". Sleep is written "hibernate"
// while this computer's sleep hibernates.

// "id", "name", "action", "paused", "period", "condition" (a tweet condition
// shows its account and text, never its tokens).
TJSONObjectPtr ApiSwitchJson(const TProgrammedSwitch& programmedSwitch, bool sleepHibernates);

// The switch of a body ("id" and "nextDue" are ignored). Throws TApiError
// 400 naming the member at fault ("condition.minutes") for a missing,
// mistyped or out-of-range member; a process condition on Nodrix itself and
// a tweet condition (linked on the pages only) are refused too. The checks
// are those of the editor.
TProgrammedSwitchPtr ReadApiSwitch(const TJSONObject& body, bool sleepHibernates);
