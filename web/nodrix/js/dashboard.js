/* Dashboard: the switch list (each name opens the editor; some or all can be deleted), the power
   buttons with their confirmation, the countdown of a delayed action and the end of the pause
   after a switch fired. Data and labels come from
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
  var deleteSelected = document.getElementById('switch-delete');
  var deleteAll = document.getElementById('switch-delete-all');

  // Pending delayed action: its kind ("shutdown", "reboot", "sleep") and when it falls due.
  var pendingAction = '';
  var deadline = 0;
  var ticker = null;
  // The service waits this long after a delayed action falls due before it acts.
  var ACTION_GRACE_MS = 4000;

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

  // The first entry is the default button; a separator entry starts a new group.
  function renderButtons(entries) {
    var group = null;
    (entries || []).forEach(function (entry, index) {
      if (entry.sep) {
        group = null;
        return;
      }
      if (!group) {
        group = element('div', 'btn-group');
        powerButtons.appendChild(group);
      }
      var button = element('button', index === 0 ? 'btn btn-primary' : 'btn', entry.text);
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
})();
