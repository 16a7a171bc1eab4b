/* Dashboard: the switch list (each name opens the editor; some or all can be deleted), the power
   buttons with their confirmation, the countdown of a switch about to act and of a delayed
   action (both followed from dashboardStatus.do while the page is open, each with its Cancel)
   and the end of the pause after a switch fired. Data and labels come from
   resources.js.do (NodrixPage, NodrixMessages); other texts from data-* attributes of the
   page. Names and other user values are set as text; only the condition "c" is HTML, built
   by the service with every user value escaped. */
(function () {
  'use strict';

  var data = Nodrix.page();
  var switchList = document.getElementById('switch-list');
  var noSwitches = document.getElementById('no-switches');
  var powerButtons = document.getElementById('power-buttons');
  var dialog = document.getElementById('confirm-dialog');
  var statusLine = document.getElementById('dash-status');
  var errorLine = document.getElementById('dash-error');
  var countdown = document.getElementById('countdown');
  var countdownTitle = document.getElementById('countdown-title');
  var countdownText = document.getElementById('countdown-text');
  var countdownCancel = document.getElementById('countdown-cancel');
  var graceResume = document.getElementById('grace-resume');
  var switchCountdown = document.getElementById('switch-countdown');
  var switchCountdownTitle = document.getElementById('switch-countdown-title');
  var switchCountdownText = document.getElementById('switch-countdown-text');
  var switchCountdownDue = document.getElementById('switch-countdown-due');
  var switchCountdownCancel = document.getElementById('switch-countdown-cancel');
  var switchCountdownResult = document.getElementById('switch-countdown-result');
  var deleteSelected = document.getElementById('switch-delete');
  var deleteAll = document.getElementById('switch-delete-all');

  // Pending delayed action: its kind ("shutdown", "reboot", "sleep") and when it falls due.
  var pendingAction = '';
  var deadline = 0;
  var ticker = null;
  // The service waits this long after a delayed action falls due before it acts.
  var ACTION_GRACE_MS = 4000;
  // How often the page asks the service what counts down.
  var STATUS_POLL_MS = 2000;
  // Changed by every action of this page: an answer asked for before it is out of date.
  var localChanges = 0;

  // The switch counting down before it acts: its id, action and when it acts (local clock).
  var shownSwitch = null;
  var switchTicker = null;

  var element = Nodrix.element;

  function showError(shown) {
    Nodrix.showError(errorLine, shown);
  }

  function focusFirstPowerButton() {
    var first = powerButtons.querySelector('button');
    if (first) {
      first.focus();
    }
  }

  /* ---- switch list ---- */

  function fact(list, label, value, asHtml) {
    if (!value) {
      return;
    }
    list.appendChild(element('dt', null, label));
    var dd = element('dd');
    if (asHtml) {
      dd.innerHTML = value;
    } else {
      dd.textContent = value;
    }
    list.appendChild(dd);
  }

  // A row: the box that selects the switch for deletion, its name (a link to the editor), the
  // action and whether it is paused, then when and on what condition it fires.
  function switchItem(entry) {
    var item = element('li');
    item.dataset.switchId = String(entry.i);
    var row = element('div', 'switch-row');
    var select = element('input');
    select.type = 'checkbox';
    select.value = String(entry.i);
    select.setAttribute('aria-label', Nodrix.format(switchList.dataset.select, [entry.n]));
    row.appendChild(select);
    var body = element('div');
    row.appendChild(body);
    item.appendChild(row);
    var head = element('div', 'switch-head');
    var name = element('h3', 'switch-name');
    var link = element('a', null, entry.n);
    link.href = Nodrix.url('edit.do?id=' + encodeURIComponent(entry.i));
    link.title = Nodrix.format(switchList.dataset.edit, [entry.n]);
    name.appendChild(link);
    head.appendChild(name);
    if (entry.a) {
      head.appendChild(element('span', 'badge', entry.a));
    }
    if (entry.p) {
      head.appendChild(element('span', 'badge badge-paused', Nodrix.label('sw_paused')));
    }
    body.appendChild(head);
    var facts = element('dl', 'switch-facts');
    fact(facts, switchList.dataset.labelPeriod, entry.t, false);
    fact(facts, switchList.dataset.labelCondition, entry.c, true);
    body.appendChild(facts);
    return item;
  }

  function renderSwitches(entries) {
    switchList.replaceChildren();
    (entries || []).forEach(function (entry) {
      switchList.appendChild(switchItem(entry));
    });
    var empty = switchList.children.length === 0;
    noSwitches.hidden = !empty;
    switchList.hidden = empty;
    deleteAll.disabled = empty;
    updateDeleteButton();
  }

  /* ---- deleting switches ---- */

  function selectedIds() {
    return Array.prototype.map.call(switchList.querySelectorAll('input:checked'), function (box) {
      return box.value;
    });
  }

  function updateDeleteButton() {
    deleteSelected.disabled = selectedIds().length === 0;
  }

  // Asks first; the service answers with the switches that are left.
  function deleteSwitches(button, text, fields) {
    Nodrix.confirm(dialog, text, button.textContent).then(function (confirmed) {
      if (!confirmed) {
        return;
      }
      showError(false);
      Nodrix.post('deleteSwitch.do', fields)
        .then(function (answer) {
          renderSwitches((answer || {}).switches);
          Nodrix.announce(statusLine, deleteAll.dataset.deleted);
          document.getElementById('switch-new').focus();
        })
        .catch(function () {
          showError(true);
        });
    });
  }

  switchList.addEventListener('change', updateDeleteButton);

  deleteSelected.addEventListener('click', function () {
    var ids = selectedIds();
    var text = Nodrix.format(deleteSelected.dataset.confirm, [ids.length]);
    deleteSwitches(deleteSelected, text, { switches: ids.join(',') });
  });

  deleteAll.addEventListener('click', function () {
    deleteSwitches(deleteAll, deleteAll.dataset.confirm, { 'clear-all': 'true' });
  });

  /* ---- power buttons ---- */

  function setButtonsDisabled(disabled) {
    powerButtons.querySelectorAll('button').forEach(function (button) {
      button.disabled = disabled;
    });
  }

  function confirmText(entry) {
    var key = 'text' + entry.id.charAt(0).toUpperCase() + entry.id.slice(1);
    return dialog.dataset[key] || entry.text;
  }

  function runAction(entry) {
    localChanges += 1;
    showError(false);
    setButtonsDisabled(true);
    Nodrix.post('switchAction.do', { switch: entry.id })
      .then(function (answer) {
        answer = answer || {};
        if (answer.goOffline) {
          window.location.assign(Nodrix.url('offline.do?act=' + encodeURIComponent(entry.id)));
          return;
        }
        setButtonsDisabled(false);
        showActivity(answer, true);
      })
      .catch(function () {
        setButtonsDisabled(false);
        showError(true);
      });
  }

  function onPowerButton(entry) {
    if (!entry.confirm) {
      runAction(entry);
      return;
    }
    Nodrix.confirm(dialog, confirmText(entry), entry.text).then(function (confirmed) {
      if (confirmed) {
        runAction(entry);
      }
    });
  }

  // The first entry is the default button, first but no louder than the others; the immediate
  // actions (those that ask first) look dangerous. A separator entry starts a new group.
  function renderButtons(entries) {
    var group = null;
    (entries || []).forEach(function (entry) {
      if (entry.sep) {
        group = null;
        return;
      }
      if (!group) {
        group = element('div', 'btn-group');
        powerButtons.appendChild(group);
      }
      var button = element('button', entry.confirm ? 'btn btn-danger-outline' : 'btn', entry.text);
      button.type = 'button';
      button.dataset.action = entry.id;
      if (entry.confirm) {
        button.setAttribute('aria-haspopup', 'dialog');
      }
      button.addEventListener('click', function () {
        onPowerButton(entry);
      });
      group.appendChild(button);
    });
  }

  /* ---- countdown of a delayed action ---- */

  function stopTicker() {
    if (ticker !== null) {
      clearInterval(ticker);
      ticker = null;
    }
  }

  function secondsLeft() {
    return Math.max(0, Math.ceil((deadline - Date.now()) / 1000));
  }

  function tick() {
    var left = secondsLeft();
    countdownText.textContent = Nodrix.label(
      'action_progress_' + pendingAction,
      Nodrix.minutesAndSeconds(left)
    );
    if (left === 0) {
      stopTicker();
      setTimeout(function () {
        window.location.assign(Nodrix.url('offline.do?act=' + encodeURIComponent(pendingAction)));
      }, ACTION_GRACE_MS);
    }
  }

  // Shows the switch activity members of the page data or of a switchAction answer.
  function showActivity(state, announce) {
    stopTicker();
    if (!state.switchActive) {
      countdown.hidden = true;
      return;
    }
    pendingAction = String(state.actionActive || '');
    deadline = Date.now() + Number(state.remaining || 0) * 1000;
    countdownTitle.textContent = Nodrix.label('action_prog_title_' + pendingAction);
    countdown.hidden = false;
    tick();
    if (secondsLeft() > 0) {
      ticker = setInterval(tick, 1000);
    }
    if (announce) {
      Nodrix.announce(statusLine, countdownTitle.textContent + '. ' + countdownText.textContent);
    }
  }

  countdownCancel.addEventListener('click', function () {
    localChanges += 1;
    showError(false);
    countdownCancel.disabled = true;
    Nodrix.post('cancelSwitchAction.do')
      .then(function () {
        stopTicker();
        countdown.hidden = true;
        Nodrix.announce(statusLine, countdown.dataset.canceled);
        focusFirstPowerButton();
      })
      .catch(function () {
        showError(true);
      })
      .finally(function () {
        countdownCancel.disabled = false;
      });
  });

  /* ---- a switch counting down before it acts ---- */

  function switchTick() {
    var left = Math.max(0, Math.ceil((shownSwitch.deadline - Date.now()) / 1000));
    var time = Nodrix.minutesAndSeconds(left);
    // A switch without an action has no sentence of its own: the time alone.
    switchCountdownText.textContent =
      Nodrix.label('action_progress_' + shownSwitch.action, time) || time;
  }

  function hideSwitchCountdown() {
    if (switchTicker !== null) {
      clearInterval(switchTicker);
      switchTicker = null;
    }
    shownSwitch = null;
    switchCountdown.hidden = true;
  }

  // Shows "countdown" of the page data or of dashboardStatus.do; none hides it.
  function showSwitchCountdown(state) {
    if (!state) {
      hideSwitchCountdown();
      return;
    }
    var deadline = Date.now() + Number(state.remaining || 0) * 1000;
    var isNew = !shownSwitch || shownSwitch.id !== state.id;
    // Within a second the service's count and the page's agree: no jumping back and forth.
    if (isNew || Math.abs(deadline - shownSwitch.deadline) > 1500) {
      shownSwitch = { id: state.id, action: String(state.action || ''), deadline: deadline };
    }
    switchCountdownTitle.textContent = Nodrix.format(switchCountdown.dataset.title, [state.name]);
    switchCountdownDue.textContent = Nodrix.format(switchCountdown.dataset.due, [state.due]);
    switchCountdown.hidden = false;
    switchTick();
    if (switchTicker === null) {
      switchTicker = setInterval(switchTick, 1000);
    }
    if (isNew) {
      switchCountdownResult.hidden = true;
      Nodrix.announce(statusLine,
        switchCountdownTitle.textContent + '. ' + switchCountdownText.textContent);
    }
  }

  function showSwitchResult(text) {
    switchCountdownResult.textContent = text;
    switchCountdownResult.hidden = false;
  }

  switchCountdownCancel.addEventListener('click', function () {
    if (!shownSwitch) {
      return;
    }
    localChanges += 1;
    showError(false);
    switchCountdownCancel.disabled = true;
    Nodrix.post('cancelSwitchCountdown.do', { id: String(shownSwitch.id) })
      .then(function (answer) {
        hideSwitchCountdown();
        var dataset = switchCountdownResult.dataset;
        showSwitchResult(answer && answer.ok ? dataset.cancelled : dataset.late);
        focusFirstPowerButton();
      })
      .catch(function () {
        showError(true);
      })
      .finally(function () {
        switchCountdownCancel.disabled = false;
      });
  });

  /* ---- following the service while the page is open ---- */

  // A switch may start counting down at any time, and another page may start or cancel a
  // delayed action: the page asks every few seconds.
  function followStatus() {
    var asked = localChanges;
    var next = function () {
      setTimeout(followStatus, STATUS_POLL_MS);
    };
    if (document.hidden) {
      next();
      return;
    }
    Nodrix.post('dashboardStatus.do', {}, STATUS_POLL_MS * 4)
      .then(function (state) {
        if (asked !== localChanges) {
          return; // this page changed something meanwhile: the answer is out of date
        }
        state = state || {};
        showSwitchCountdown(state.countdown);
        var pending = state.switchActive ? String(state.actionActive || '') : '';
        if (pending !== (countdown.hidden ? '' : pendingAction)) {
          showActivity(state, false);
        }
      })
      .catch(function () {
        // Unreachable for a moment (or the log-in expired): the next round tries again.
      })
      .finally(next);
  }

  /* ---- pause after a switch fired ---- */

  if (graceResume) {
    graceResume.addEventListener('click', function () {
      showError(false);
      graceResume.disabled = true;
      Nodrix.post('cancelHalt.do')
        .then(function () {
          document.getElementById('grace-panel').hidden = true;
          focusFirstPowerButton();
        })
        .catch(function () {
          graceResume.disabled = false;
          showError(true);
        });
    });
  }

  // A page shown again from the history cache would show an old countdown: load it afresh.
  window.addEventListener('pageshow', function (event) {
    if (event.persisted) {
      window.location.reload();
    }
  });

  renderSwitches(data.switches);
  renderButtons(data.buttons);
  showActivity(data, false);
  showSwitchCountdown(data.countdown);
  setTimeout(followStatus, STATUS_POLL_MS);
})();
