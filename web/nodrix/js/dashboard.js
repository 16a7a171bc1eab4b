/* Dashboard: the switch list (each name opens the editor; some or all can be deleted), the power
   buttons with their confirmation, the wake-up schedule (entries added and removed, the next
   wake-up), the other computers of the peer network with their power
   buttons (peerAction.do), the countdown of a switch about to act and of a delayed
   action (these and the computers followed from dashboardStatus.do while the page is open)
   and the end of the pause after a switch fired. Data and labels come from
   resources.js.do (NodrixPage, NodrixMessages); other texts from data-* attributes of the
   page. Names and other user values are set as text; only the condition "c" is HTML, built
   by the service with every user value escaped. */
(() => {
  'use strict';

  const data = Nodrix.page();
  const switchList = document.getElementById('switch-list');
  const noSwitches = document.getElementById('no-switches');
  const powerButtons = document.getElementById('power-buttons');
  const dialog = document.getElementById('confirm-dialog');
  const statusLine = document.getElementById('dash-status');
  const errorLine = document.getElementById('dash-error');
  const countdown = document.getElementById('countdown');
  const countdownTitle = document.getElementById('countdown-title');
  const countdownText = document.getElementById('countdown-text');
  const countdownCancel = document.getElementById('countdown-cancel');
  const graceResume = document.getElementById('grace-resume');
  const switchCountdown = document.getElementById('switch-countdown');
  const switchCountdownTitle = document.getElementById('switch-countdown-title');
  const switchCountdownText = document.getElementById('switch-countdown-text');
  const switchCountdownDue = document.getElementById('switch-countdown-due');
  const switchCountdownCancel = document.getElementById('switch-countdown-cancel');
  const switchCountdownResult = document.getElementById('switch-countdown-result');
  const deleteSelected = document.getElementById('switch-delete');
  const deleteAll = document.getElementById('switch-delete-all');
  const computerList = document.getElementById('computer-list');
  const noComputers = document.getElementById('no-computers');
  const wakeNext = document.getElementById('wake-next');
  const wakeList = document.getElementById('wake-list');
  const wakeEmpty = document.getElementById('wake-empty');
  const wakeForm = document.getElementById('wake-form');
  const wakeHour = document.getElementById('wake-hour');
  const wakeCard = document.getElementById('wake');
  const wakeError = document.getElementById('wake-error');

  // Pending delayed action: its kind ("shutdown", "reboot", "sleep") and when it falls due.
  let pendingAction = '';
  let deadline = 0;
  let ticker = null;
  // The service waits this long after a delayed action falls due before it acts.
  const ACTION_GRACE_MS = 4000;
  // How often the page asks the service what counts down.
  const STATUS_POLL_MS = 2000;
  // Changed by every action of this page: an answer asked for before it is out of date.
  let localChanges = 0;

  // The switch counting down before it acts: its id, action and when it acts (local clock).
  let shownSwitch = null;
  let switchTicker = null;

  const element = Nodrix.element;

  function showError(shown) {
    Nodrix.showError(errorLine, shown);
  }

  function focusFirstPowerButton() {
    powerButtons.querySelector('button')?.focus();
  }

  /* ---- switch list ---- */

  function fact(list, label, value, asHtml) {
    if (!value) {
      return;
    }
    list.appendChild(element('dt', null, label));
    const dd = element('dd');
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
    const item = element('li');
    item.dataset.switchId = String(entry.i);
    const row = element('div', 'switch-row');
    const select = element('input');
    select.type = 'checkbox';
    select.value = String(entry.i);
    select.setAttribute('aria-label', Nodrix.format(switchList.dataset.select, [entry.n]));
    row.appendChild(select);
    const body = element('div');
    row.appendChild(body);
    item.appendChild(row);
    const head = element('div', 'switch-head');
    const name = element('h3', 'switch-name');
    const link = element('a', null, entry.n);
    link.href = Nodrix.url(`edit.do?id=${encodeURIComponent(entry.i)}`);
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
    const facts = element('dl', 'switch-facts');
    fact(facts, switchList.dataset.labelPeriod, entry.t, false);
    fact(facts, switchList.dataset.labelCondition, entry.c, true);
    body.appendChild(facts);
    // When it acts next, as the service worked it out (HTML with every user value escaped).
    if (entry.x) {
      const next = element('p', `switch-next switch-next-${entry.xk || 'when'}`);
      next.innerHTML = entry.x;
      body.appendChild(next);
    }
    if (entry.xk === 'expired') {
      item.classList.add('switch-expired');
    }
    return item;
  }

  function renderSwitches(entries) {
    switchList.replaceChildren(...(entries || []).map((entry) => switchItem(entry)));
    const empty = switchList.children.length === 0;
    noSwitches.hidden = !empty;
    switchList.hidden = empty;
    deleteAll.disabled = empty;
    updateDeleteButton();
  }

  /* ---- deleting switches ---- */

  function selectedIds() {
    return Array.from(switchList.querySelectorAll('input:checked'), (box) => box.value);
  }

  function updateDeleteButton() {
    deleteSelected.disabled = selectedIds().length === 0;
  }

  // Asks first; the service answers with the switches that are left.
  async function deleteSwitches(button, text, fields) {
    if (!(await Nodrix.confirm(dialog, text, button.textContent))) {
      return;
    }
    showError(false);
    try {
      const answer = await Nodrix.post('deleteSwitch.do', fields);
      renderSwitches(answer?.switches);
      Nodrix.announce(statusLine, deleteAll.dataset.deleted);
      document.getElementById('switch-new').focus();
    } catch {
      showError(true);
    }
  }

  switchList.addEventListener('change', updateDeleteButton);

  deleteSelected.addEventListener('click', () => {
    const ids = selectedIds();
    const text = Nodrix.format(deleteSelected.dataset.confirm, [ids.length]);
    deleteSwitches(deleteSelected, text, { switches: ids.join(',') });
  });

  deleteAll.addEventListener('click', () => {
    deleteSwitches(deleteAll, deleteAll.dataset.confirm, { 'clear-all': 'true' });
  });

  /* ---- power buttons ---- */

  function setButtonsDisabled(disabled) {
    for (const button of powerButtons.querySelectorAll('button')) {
      button.disabled = disabled;
    }
  }

  function confirmText(entry) {
    const key = 'text' + entry.id.charAt(0).toUpperCase() + entry.id.slice(1);
    return dialog.dataset[key] || entry.text;
  }

  async function runAction(entry, force = false) {
    localChanges += 1;
    showError(false);
    setButtonsDisabled(true);
    try {
      const fields = force ? { switch: entry.id, force: '1' } : { switch: entry.id };
      const answer = (await Nodrix.post('switchAction.do', fields)) || {};
      if (answer.inhibited) {
        // A program (a backup, an update) holds this off: the user decides.
        setButtonsDisabled(false);
        const text = Nodrix.format(dialog.dataset.inhibited, [answer.inhibited, entry.text]);
        if (await Nodrix.confirm(dialog, text, entry.text)) {
          runAction(entry, true);
        }
        return;
      }
      if (answer.goOffline) {
        window.location.assign(Nodrix.url(`offline.do?act=${encodeURIComponent(entry.id)}`));
        return;
      }
      setButtonsDisabled(false);
      showActivity(answer, true);
    } catch {
      setButtonsDisabled(false);
      showError(true);
    }
  }

  async function onPowerButton(entry) {
    if (entry.confirm && !(await Nodrix.confirm(dialog, confirmText(entry), entry.text))) {
      return;
    }
    runAction(entry);
  }

  // The first entry is the default button, first but no louder than the others; the immediate
  // actions (those that ask first) look dangerous. A separator entry starts a new group.
  function renderButtons(entries) {
    let group = null;
    for (const entry of entries || []) {
      if (entry.sep) {
        group = null;
        continue;
      }
      if (!group) {
        group = element('div', 'btn-group');
        powerButtons.appendChild(group);
      }
      const button = element('button', entry.confirm ? 'btn btn-danger-outline' : 'btn', entry.text);
      button.type = 'button';
      button.dataset.action = entry.id;
      if (entry.confirm) {
        button.setAttribute('aria-haspopup', 'dialog');
      }
      button.addEventListener('click', () => onPowerButton(entry));
      group.appendChild(button);
    }
  }

  /* ---- the other computers of the peer network ---- */

  // The answer to each computer's last request, by id: it stays in that computer's row.
  const computerResults = new Map();
  // The list as last drawn (JSON): a status answer that brings the same draws nothing.
  let shownComputers = '';
  let computerBusy = false;

  function computerRow(id) {
    return Array.from(computerList.children).find((item) => item.dataset.computerId === id);
  }

  function showComputerResult(line, result) {
    line.textContent = result ? result.text : '';
    line.hidden = !result;
    line.classList.toggle('form-status-error', Boolean(result && !result.ok));
  }

  function setComputerButtonsDisabled(id, disabled) {
    computerRow(id)?.querySelectorAll('button').forEach((button) => {
      button.disabled = disabled;
    });
  }

  // Asks that computer through this service (the immediate actions ask the user first).
  async function runPeerAction(computer, switchValue, label, confirm) {
    if (confirm) {
      const text = Nodrix.format(computerList.dataset.confirm, [label, computer.name]);
      if (!(await Nodrix.confirm(dialog, text, label))) {
        return;
      }
    }
    computerBusy = true;
    setComputerButtonsDisabled(computer.id, true);
    let result;
    try {
      // Waking goes from this computer; the others are asked of that computer.
      const answer = (switchValue === 'wake'
        ? await Nodrix.post('wake.do', { target: computer.id })
        : await Nodrix.post('peerAction.do', { peer: computer.id, switch: switchValue })) || {};
      result = { ok: answer.ok === true, text: String(answer.msg || errorLine.dataset.failed) };
    } catch {
      result = { ok: false, text: errorLine.dataset.failed };
    }
    computerBusy = false;
    setComputerButtonsDisabled(computer.id, false);
    computerResults.set(computer.id, result);
    const row = computerRow(computer.id);
    if (row) {
      showComputerResult(row.querySelector('.computer-result'), result);
    }
  }

  function peerButton(computer, id, label, confirm) {
    const button = element('button', confirm ? 'btn btn-danger-outline' : 'btn', label);
    button.type = 'button';
    button.dataset.action = id;
    if (confirm) {
      button.setAttribute('aria-haspopup', 'dialog');
    }
    button.addEventListener('click', () => runPeerAction(computer, id, label, confirm));
    return button;
  }

  // A row: the name, its address, online or offline, when it last answered and what it is due
  // to do, then Wake (offline, and it told how to wake it), the power buttons (those of this
  // computer's own power card), Cancel and the last answer.
  function computerItem(computer) {
    const { dataset } = computerList;
    const item = element('li');
    item.dataset.computerId = computer.id;
    const head = element('div', 'switch-head');
    head.appendChild(element('h3', 'switch-name', computer.name));
    head.appendChild(element('span', 'computer-address', computer.address));
    head.appendChild(element('span', computer.online ? 'badge badge-online' : 'badge badge-offline',
      computer.online ? dataset.online : dataset.offline));
    item.appendChild(head);
    item.appendChild(element('p', 'computer-seen', Nodrix.format(dataset.seen, [computer.lastSeen])));
    // What it told of its coming actions (only while it answers).
    if (computer.pending) {
      item.appendChild(element('p', 'computer-coming computer-pending', computer.pending));
    }
    if (computer.next) {
      item.appendChild(element('p', 'computer-coming', computer.next));
    }
    const group = element('div', 'btn-group');
    group.setAttribute('role', 'group');
    group.setAttribute('aria-label', Nodrix.format(dataset.actions, [computer.name]));
    if (computer.wake) {
      group.appendChild(peerButton(computer, 'wake', dataset.wake, false));
    }
    for (const entry of (data.buttons || []).filter((button) => !button.sep)) {
      group.appendChild(peerButton(computer, entry.id, entry.text, entry.confirm));
    }
    group.appendChild(peerButton(computer, 'cancel', dataset.cancel, false));
    item.appendChild(group);
    const line = element('p', 'form-status computer-result');
    line.setAttribute('role', 'status');
    showComputerResult(line, computerResults.get(computer.id));
    item.appendChild(line);
    return item;
  }

  // Drawn again when the list changed, not while a request of a row is under way or the
  // confirmation is open; the focused button keeps the focus.
  function renderComputers(computers) {
    const json = JSON.stringify(computers);
    if (!Array.isArray(computers) || json === shownComputers || computerBusy || dialog.open) {
      return;
    }
    shownComputers = json;
    const focused = document.activeElement?.closest?.('#computer-list button');
    const focusedId = focused ? [focused.closest('li').dataset.computerId, focused.dataset.action] : null;
    computerList.replaceChildren(...computers.map((computer) => computerItem(computer)));
    noComputers.hidden = computers.length > 0;
    computerList.hidden = computers.length === 0;
    if (focusedId) {
      const row = computerRow(focusedId[0]);
      Array.from(row?.querySelectorAll('button') || []).find((b) => b.dataset.action === focusedId[1])?.focus();
    }
  }

  /* ---- wake-up schedule ---- */

  // A refusal of the service ("wakedays", "wakehour", "wakeindex") in the card's own line, the
  // field at fault marked; none clears it.
  function showWakeRefusal(fail) {
    wakeError.textContent = fail ? Nodrix.label(`wake_fail_${fail}`) || errorLine.dataset.failed : '';
    wakeError.hidden = !fail;
    wakeHour.setAttribute('aria-invalid', String(fail === 'wakehour'));
  }

  function wakeItem(entry, index) {
    const item = element('li');
    const text = element('span', 'wake-entry');
    text.appendChild(element('span', 'wake-days', entry.days));
    text.appendChild(document.createTextNode(' '));
    text.appendChild(element('span', 'wake-time', entry.time));
    item.appendChild(text);
    const remove = element('button', 'btn', wakeList.dataset.remove);
    remove.type = 'button';
    remove.setAttribute('aria-label', Nodrix.label('wake_remove', entry.days, entry.time));
    remove.addEventListener('click', () => removeWakeUp(index));
    item.appendChild(remove);
    return item;
  }

  // "wake" of the page data or of an answer: the entries and the next wake-up.
  function renderWake(wake) {
    if (!wake) {
      return;
    }
    const entries = wake.entries || [];
    wakeList.replaceChildren(...entries.map((entry, index) => wakeItem(entry, index)));
    wakeList.hidden = entries.length === 0;
    wakeEmpty.hidden = entries.length > 0;
    wakeNext.textContent = wake.next || '';
  }

  function setWakeButtonsDisabled(disabled) {
    for (const button of wakeCard.querySelectorAll('button')) {
      button.disabled = disabled;
    }
  }

  // Posts a change; the answer brings the schedule as it now is, refused or not. Gives the
  // answer, or null when there was none. No other change of the card starts meanwhile; a
  // button that had the focus gets it back.
  async function changeWake(action, fields) {
    const focused = document.activeElement;
    showError(false);
    showWakeRefusal('');
    setWakeButtonsDisabled(true);
    try {
      const answer = (await Nodrix.post(action, fields)) || {};
      renderWake(answer.wake);
      if (answer.ok) {
        Nodrix.announce(statusLine, wakeNext.textContent);
      } else {
        showWakeRefusal(answer.fail);
      }
      return answer;
    } catch {
      showError(true);
      return null;
    } finally {
      setWakeButtonsDisabled(false);
      if (focused?.isConnected && !wakeCard.contains(document.activeElement)) {
        focused.focus();
      }
    }
  }

  // The focus goes to the Remove button that took the removed one's place, else to the form.
  async function removeWakeUp(index) {
    await changeWake('deleteWakeUp.do', { index: String(index) });
    const buttons = wakeList.querySelectorAll('button');
    (buttons[Math.min(index, buttons.length - 1)] || wakeForm.querySelector('input')).focus();
  }

  // Added: the days are cleared for the next entry. Refused: the focus goes to the field at fault.
  wakeForm.addEventListener('submit', async (event) => {
    event.preventDefault();
    const boxes = Array.from(wakeForm.querySelectorAll('input[name="wake-day"]'));
    const days = boxes.filter((box) => box.checked).map((box) => box.value);
    const answer = await changeWake('addWakeUp.do', { days: days.join(','), hour: wakeHour.value });
    if (answer?.ok) {
      boxes.forEach((box) => {
        box.checked = false;
      });
    } else if (answer?.fail === 'wakedays') {
      boxes[0].focus();
    } else if (answer?.fail === 'wakehour') {
      wakeHour.focus();
    }
  });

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
    const left = secondsLeft();
    countdownText.textContent = Nodrix.label(
      `action_progress_${pendingAction}`,
      Nodrix.minutesAndSeconds(left)
    );
    if (left === 0) {
      stopTicker();
      setTimeout(() => {
        window.location.assign(Nodrix.url(`offline.do?act=${encodeURIComponent(pendingAction)}`));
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
    countdownTitle.textContent = Nodrix.label(`action_prog_title_${pendingAction}`);
    countdown.hidden = false;
    tick();
    if (secondsLeft() > 0) {
      ticker = setInterval(tick, 1000);
    }
    if (announce) {
      Nodrix.announce(statusLine, `${countdownTitle.textContent}. ${countdownText.textContent}`);
    }
  }

  countdownCancel.addEventListener('click', async () => {
    localChanges += 1;
    showError(false);
    countdownCancel.disabled = true;
    try {
      await Nodrix.post('cancelSwitchAction.do');
      stopTicker();
      countdown.hidden = true;
      Nodrix.announce(statusLine, countdown.dataset.canceled);
      focusFirstPowerButton();
    } catch {
      showError(true);
    } finally {
      countdownCancel.disabled = false;
    }
  });

  /* ---- a switch counting down before it acts ---- */

  function switchTick() {
    const left = Math.max(0, Math.ceil((shownSwitch.deadline - Date.now()) / 1000));
    const time = Nodrix.minutesAndSeconds(left);
    // A switch without an action has no sentence of its own: the time alone.
    switchCountdownText.textContent =
      Nodrix.label(`action_progress_${shownSwitch.action}`, time) || time;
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
    const deadline = Date.now() + Number(state.remaining || 0) * 1000;
    const isNew = !shownSwitch || shownSwitch.id !== state.id || shownSwitch.state !== state.state;
    // Within a second the service's count and the page's agree: no jumping back and forth.
    if (isNew || Math.abs(deadline - shownSwitch.deadline) > 1500) {
      shownSwitch = { id: state.id, action: String(state.action || ''), state: state.state, deadline };
    }
    // Counting down, or put off by a user ("snoozed"), or waiting for a program's block lock.
    const { dataset } = switchCountdown;
    const counting = (state.state || 'counting') === 'counting';
    const suffix = counting ? '' : state.state.charAt(0).toUpperCase() + state.state.slice(1);
    switchCountdownTitle.textContent =
      Nodrix.format(dataset[`title${suffix}`], [state.name, state.holder || '']);
    switchCountdownDue.textContent = Nodrix.format(dataset[`due${suffix}`], [state.due]);
    switchCountdown.hidden = false;
    switchCountdownText.hidden = !counting;
    if (counting) {
      switchTick();
      if (switchTicker === null) {
        switchTicker = setInterval(switchTick, 1000);
      }
    } else if (switchTicker !== null) {
      clearInterval(switchTicker);
      switchTicker = null;
    }
    if (isNew) {
      switchCountdownResult.hidden = true;
      const detail = counting ? switchCountdownText.textContent : switchCountdownDue.textContent;
      Nodrix.announce(statusLine, `${switchCountdownTitle.textContent}. ${detail}`);
    }
  }

  function showSwitchResult(text) {
    switchCountdownResult.textContent = text;
    switchCountdownResult.hidden = false;
  }

  switchCountdownCancel.addEventListener('click', async () => {
    if (!shownSwitch) {
      return;
    }
    localChanges += 1;
    showError(false);
    switchCountdownCancel.disabled = true;
    try {
      const answer = await Nodrix.post('cancelSwitchCountdown.do', { id: String(shownSwitch.id) });
      hideSwitchCountdown();
      const { dataset } = switchCountdownResult;
      showSwitchResult(answer?.ok ? dataset.cancelled : dataset.late);
      focusFirstPowerButton();
    } catch {
      showError(true);
    } finally {
      switchCountdownCancel.disabled = false;
    }
  });

  /* ---- following the service while the page is open ---- */

  // A switch may start counting down at any time, and another page may start or cancel a
  // delayed action: the page asks every few seconds.
  async function followStatus() {
    const asked = localChanges;
    try {
      if (document.hidden) {
        return;
      }
      const state = (await Nodrix.post('dashboardStatus.do', {}, STATUS_POLL_MS * 4)) || {};
      if (asked !== localChanges) {
        return; // this page changed something meanwhile: the answer is out of date
      }
      showSwitchCountdown(state.countdown);
      renderComputers(state.computers);
      const pending = state.switchActive ? String(state.actionActive || '') : '';
      if (pending !== (countdown.hidden ? '' : pendingAction)) {
        showActivity(state, false);
      }
    } catch {
      // Unreachable for a moment (or the log-in expired): the next round tries again.
    } finally {
      setTimeout(followStatus, STATUS_POLL_MS);
    }
  }

  /* ---- pause after a switch fired ---- */

  if (graceResume) {
    graceResume.addEventListener('click', async () => {
      showError(false);
      graceResume.disabled = true;
      try {
        await Nodrix.post('cancelHalt.do');
        document.getElementById('grace-panel').hidden = true;
        focusFirstPowerButton();
      } catch {
        graceResume.disabled = false;
        showError(true);
      }
    });
  }

  // A page shown again from the history cache would show an old countdown: load it afresh.
  window.addEventListener('pageshow', (event) => {
    if (event.persisted) {
      window.location.reload();
    }
  });

  renderSwitches(data.switches);
  renderButtons(data.buttons);
  renderComputers(data.computers || []);
  renderWake(data.wake);
  showActivity(data, false);
  showSwitchCountdown(data.countdown);
  setTimeout(followStatus, STATUS_POLL_MS);
})();
