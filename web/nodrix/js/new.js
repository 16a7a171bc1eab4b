/* Switch editor: one form for a new switch and for an existing one. It shows the parts of the
   period and of the condition that apply, keeps the overview sentence up to date while the user
   types, checks the fields before it posts them to saveSwitch.do, asks before storing a switch
   that would act at once, and returns to the dashboard once the service has stored the switch.
   Labels, the switch and the time settings come from resources.js.do; other texts from data-*
   attributes of the page or from the service's answer. Typed values are only ever set as text. */
(() => {
  'use strict';

  const data = Nodrix.page();
  const stored = data.switchData || null;
  // The id the page was opened for (edit.do?id=N); the switch itself may be gone meanwhile.
  const requestedId = new URLSearchParams(window.location.search).get('id');
  let switchId = -1;
  if (stored) {
    switchId = Number.isInteger(data.switchId) && data.switchId >= 0 ? data.switchId : Number(requestedId);
  }
  const settings = data.timesettings || {};
  const is24 = settings.is24 !== false;
  const DAYS = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday'];
  // Processes a switch must never wait for: the service itself and its helper.
  const OWN_PROGRAMS = ['nodrix', 'nodrixhelper'];

  const form = document.getElementById('edit-form');
  const errorLine = document.getElementById('edit-error');
  const saveButton = document.getElementById('edit-save');
  const confirmDialog = document.getElementById('confirm-dialog');
  const conditionSelect = document.getElementById('sw-condition');
  const field = (id) => document.getElementById(id);
  const label = Nodrix.label;

  /* ---- dates and times as the page's language writes them ---- */

  // The order of day, month and year in the date pattern ("DD/MM/YYYY" gives D, M, Y): how the
  // overview writes dates.
  const DATE_ORDER = (() => {
    // Each letter once, where it first appears.
    const order = [...new Set(String(settings.date || 'YYYY-MM-DD').toUpperCase().replace(/[^DMY]/g, ''))];
    return order.length === 3 ? order : ['Y', 'M', 'D'];
  })();
  const DATE_SEPARATOR = /[^DMY]/i.exec(settings.date || '')?.[0] ?? '-';

  function twoDigits(number) {
    return (number < 10 ? '0' : '') + number;
  }

  /**
   * The value of a date input (an ISO date) as {y, m, d}, or null when it is no real date. A
   * browser without date inputs shows a text field: a date typed there in the pattern's order
   * counts too.
   */
  function parseDate(text) {
    const parts = String(text).trim().split(/[^0-9]+/).filter(Boolean);
    if (parts.length !== 3) {
      return null;
    }
    const order = /^\d{4}-\d{2}-\d{2}$/.test(String(text).trim()) ? ['Y', 'M', 'D'] : DATE_ORDER;
    const date = {};
    order.forEach((letter, index) => {
      date[letter] = Number(parts[index]);
    });
    const value = { y: date.Y, m: date.M, d: date.D };
    const check = new Date(Date.UTC(value.y, value.m - 1, value.d));
    const real =
      value.y >= 1900 &&
      value.y <= 9999 &&
      check.getUTCFullYear() === value.y &&
      check.getUTCMonth() === value.m - 1 &&
      check.getUTCDate() === value.d;
    return real ? value : null;
  }

  function isoDate(date) {
    return date ? `${date.y}-${twoDigits(date.m)}-${twoDigits(date.d)}` : '';
  }

  function displayDate(date) {
    const parts = { Y: String(date.y), M: twoDigits(date.m), D: twoDigits(date.d) };
    return DATE_ORDER.map((letter) => parts[letter]).join(DATE_SEPARATOR);
  }

  /** "22:30", "7:05", "10:30 PM" or "10:30 p.m." as {h, m} (24-hour), or null. */
  function parseTime(text) {
    const match = /^(\d{1,2}):(\d{2})(?::(\d{2}))?\s*(?:([ap])\.?\s*m?\.?)?$/i.exec(String(text).trim());
    if (!match) {
      return null;
    }
    let hour = Number(match[1]);
    const minute = Number(match[2]);
    if (minute > 59 || (match[3] !== undefined && Number(match[3]) > 59)) {
      return null;
    }
    if (match[4]) {
      if (hour < 1 || hour > 12) {
        return null;
      }
      hour = (hour % 12) + (match[4].toLowerCase() === 'p' ? 12 : 0);
    } else if (hour > 23) {
      return null;
    }
    return { h: hour, m: minute };
  }

  function displayTime(time) {
    if (is24) {
      return `${twoDigits(time.h)}:${twoDigits(time.m)}`;
    }
    const hour = time.h % 12 === 0 ? 12 : time.h % 12;
    return `${twoDigits(hour)}:${twoDigits(time.m)} ${time.h < 12 ? 'AM' : 'PM'}`;
  }

  /* ---- reading the form ---- */

  function value(id) {
    return field(id).value.trim();
  }

  function period() {
    const checked = form.querySelector('input[name="time"]:checked');
    return checked ? checked.value : 'always';
  }

  function selectedDays() {
    return DAYS.filter((day) => field(`day-${day}`).checked);
  }

  /** A whole number of at least min (and at most max) typed in the field, or null. */
  function wholeNumber(id, min, max = Infinity) {
    const text = value(id);
    if (!/^\d{1,9}$/.test(text)) {
      return null;
    }
    const number = Number(text);
    return number >= min && number <= max ? number : null;
  }

  /* ---- showing the parts that apply ---- */

  function showParts() {
    const current = period();
    for (const part of form.querySelectorAll('[data-period]')) {
      part.hidden = !part.dataset.period.split(' ').includes(current);
    }
    const condition = conditionSelect.value;
    for (const part of form.querySelectorAll('[data-condition]')) {
      part.hidden = part.dataset.condition !== condition;
    }
  }

  /* ---- the overview sentence ---- */

  function periodText() {
    const kind = period();
    if (kind === 'date') {
      const date = parseDate(value('sw-date'));
      return date ? displayDate(date) : '…';
    }
    if (kind === 'weekdays') {
      const days = selectedDays();
      const joined = days.join(',');
      if (days.length === 7) {
        return label('all_week');
      }
      if (joined === 'monday,tuesday,wednesday,thursday,friday') {
        return label('all_work');
      }
      if (joined === 'saturday,sunday') {
        return label('all_weekend');
      }
      return days.length === 0 ? '…' : days.map((day) => label(`day_${DAYS.indexOf(day) + 1}`)).join(', ');
    }
    if (kind === 'period') {
      const start = parseDate(value('sw-date-start'));
      const end = parseDate(value('sw-date-end'));
      if (start && end) {
        return label('date_from_to', displayDate(start), displayDate(end));
      }
      if (start) {
        return label('date_from', displayDate(start));
      }
      if (end) {
        return label('date_to', displayDate(end));
      }
      return '…';
    }
    return label('all_week');
  }

  function conditionText() {
    const orBlank = (text) => text || '…';
    switch (conditionSelect.value) {
      case 'process':
        return label(
          field('proc-notrunning').checked ? 'cond_not_running' : 'cond_running',
          orBlank(value('sw-process'))
        );
      case 'idle':
        return field('idle-one').checked
          ? label('cond_idle_user', orBlank(value('sw-idle-user')), orBlank(value('sw-idle-time')))
          : label('cond_idle_any', orBlank(value('sw-idle-time')));
      case 'ping':
        return label('cond_ping', orBlank(value('sw-ping-host')), orBlank(value('sw-ping-time')));
      case 'tweet':
        return label('cond_tweet', orBlank(value('sw-tweet-text')));
      case 'battery':
        return label('cond_battery', orBlank(value('sw-battery')));
      case 'cpu':
        return label('cond_cpu', orBlank(value('sw-cpu-below')), orBlank(value('sw-cpu-time')));
      case 'network':
        return label('cond_net', orBlank(value('sw-net-below')), orBlank(value('sw-net-time')));
      default:
        return '';
    }
  }

  function updateOverview() {
    const action = field('sw-action').selectedOptions[0];
    field('overview-action').textContent = label('overview_main', action ? action.dataset.verb : '');
    const timed = conditionSelect.value === 'time';
    const time = parseTime(value('sw-time'));
    const when = timed ? label('precise_time', time ? displayTime(time) : '…') : label('all_day');
    field('overview-period').textContent =
      period() === 'always' && !timed
        ? label('overview_date_always')
        : label('overview_date', periodText(), when);
    // A time of day is the end of the sentence above: no line of its own.
    const conditionLine = field('overview-condition');
    const condition = conditionText();
    conditionLine.hidden = timed;
    if (timed) {
      conditionLine.textContent = '';
    } else {
      conditionLine.textContent = condition ? label('overview_cond_yes', condition) : label('overview_cond_none');
    }
  }

  /* ---- checks before posting ---- */

  function isOwnProgram(process) {
    const name = process.split(/[\\/]/).pop().toLowerCase().replace(/\.exe$/, '');
    return OWN_PROGRAMS.includes(name);
  }

  // A file name ("firefox", "notepad.exe") or a full path to one; never a folder.
  function isFileName(process) {
    const name = process.split(/[\\/]/).pop();
    return name !== '' && name !== '.' && name !== '..';
  }

  function checkPeriod() {
    const kind = period();
    if (kind === 'date' && !parseDate(value('sw-date'))) {
      return ['sw-date', 'err_datevoid'];
    }
    if (kind === 'weekdays' && selectedDays().length === 0) {
      return [`day-${DAYS[0]}`, 'err_weekvoid'];
    }
    if (kind === 'period') {
      const startText = value('sw-date-start');
      const endText = value('sw-date-end');
      if (!startText && !endText) {
        return ['sw-date-start', 'err_periodvoid'];
      }
      if (!startText) {
        return ['sw-date-start', 'err_periodstartvoid'];
      }
      if (!endText) {
        return ['sw-date-end', 'err_periodendvoid'];
      }
      const start = parseDate(startText);
      const end = parseDate(endText);
      if (!start || !end || isoDate(start) > isoDate(end)) {
        return [start ? 'sw-date-end' : 'sw-date-start', 'err_periodwrong'];
      }
    }
    return null;
  }

  function checkCondition() {
    switch (conditionSelect.value) {
      case 'time':
        if (!value('sw-time')) {
          return ['sw-time', 'err_timevoid'];
        }
        return parseTime(value('sw-time')) ? null : ['sw-time', 'err_time'];
      case 'process':
        if (!value('sw-process')) {
          return ['sw-process', 'err_exevoid'];
        }
        if (!isFileName(value('sw-process'))) {
          return ['sw-process', 'err_processisexe'];
        }
        return isOwnProgram(value('sw-process')) ? ['sw-process', 'err_processiswhitelist'] : null;
      case 'idle':
        if (wholeNumber('sw-idle-time', 1) === null) {
          return ['sw-idle-time', 'err_idlevoid'];
        }
        if (field('idle-one').checked && !value('sw-idle-user')) {
          return ['sw-idle-user', 'err_idleuservoid'];
        }
        return null;
      case 'ping':
        if (!value('sw-ping-host')) {
          return ['sw-ping-host', 'err_hostvoid'];
        }
        return wholeNumber('sw-ping-time', 1) === null ? ['sw-ping-time', 'err_hostresvoid'] : null;
      case 'tweet':
        if (!value('sw-tweet-account')) {
          return ['sw-tweet-account', 'err_twittervoid'];
        }
        return value('sw-tweet-text') ? null : ['sw-tweet-text', 'err_tweetvoid'];
      case 'battery':
        return wholeNumber('sw-battery', 1, 100) === null ? ['sw-battery', 'err_batteryvoid'] : null;
      case 'cpu':
        if (wholeNumber('sw-cpu-below', 1, 100) === null) {
          return ['sw-cpu-below', 'err_cpuvoid'];
        }
        return wholeNumber('sw-cpu-time', 1, 1440) === null ? ['sw-cpu-time', 'err_loadtimevoid'] : null;
      case 'network':
        if (wholeNumber('sw-net-below', 1) === null) {
          return ['sw-net-below', 'err_netvoid'];
        }
        return wholeNumber('sw-net-time', 1, 1440) === null ? ['sw-net-time', 'err_loadtimevoid'] : null;
      default:
        return null;
    }
  }

  /** The first problem of the form as [field id, error label], or null. */
  function check() {
    if (!value('sw-name')) {
      return ['sw-name', 'err_namevoid'];
    }
    return checkPeriod() || checkCondition();
  }

  /* ---- error line: shown right below the field it is about ---- */

  function clearError() {
    errorLine.hidden = true;
    errorLine.textContent = '';
    for (const input of form.querySelectorAll('[aria-invalid]')) {
      input.removeAttribute('aria-invalid');
    }
  }

  function showError(fieldId, text) {
    const input = field(fieldId);
    // Below the field, or below the row of fields it shares.
    const place = input.closest('.field-row, .days, .form-buttons') || input.closest('.field') || input;
    place.after(errorLine);
    errorLine.textContent = text;
    errorLine.hidden = false;
    if (fieldId !== 'edit-save') {
      input.setAttribute('aria-invalid', 'true');
      input.focus();
    }
  }

  /* ---- posting ---- */

  function number(id) {
    return wholeNumber(id, 0) === null ? '' : value(id);
  }

  function fields() {
    const kind = period();
    const condition = conditionSelect.value;
    const time = condition === 'time' ? parseTime(value('sw-time')) : null;
    const posted = {
      id: String(switchId),
      name: value('sw-name'),
      action: field('sw-action').value,
      paused: String(field('sw-paused').checked),
      // A switch keeps its part in synchronisation; a new one takes part when it is on.
      sync: String(stored?.sync !== undefined ? stored.sync === true : isSyncOn()),
      time: kind,
      dateStart: kind === 'date' ? isoDate(parseDate(value('sw-date'))) : '',
      dateEnd: '',
      condition,
      timeStart: time ? `${twoDigits(time.h)}:${twoDigits(time.m)}` : '',
      process: value('sw-process'),
      processRunning: String(!field('proc-notrunning').checked),
      idleTime: number('sw-idle-time'),
      // No name: every logged-on user.
      idleUser: field('idle-one').checked ? value('sw-idle-user') : '',
      pingHost: value('sw-ping-host'),
      pingTime: number('sw-ping-time'),
      tweetAccount: value('sw-tweet-account'),
      tweetText: value('sw-tweet-text'),
      batteryLevel: number('sw-battery'),
      cpuBelow: number('sw-cpu-below'),
      netBelowKBps: number('sw-net-below'),
      loadTime: number(condition === 'network' ? 'sw-net-time' : 'sw-cpu-time')
    };
    if (kind === 'period') {
      posted.dateStart = isoDate(parseDate(value('sw-date-start')));
      posted.dateEnd = isoDate(parseDate(value('sw-date-end')));
    }
    for (const day of DAYS) {
      posted[day] = String(field(`day-${day}`).checked);
    }
    return posted;
  }

  function isSyncOn() {
    return Boolean(data.syncStatus?.syncEnabled);
  }

  // The service makes the page's checks again and names a refusal by the error label without
  // "err_"; these fields get the focus for them.
  const FIELD_OF = {
    namevoid: 'sw-name',
    datevoid: 'sw-date',
    periodvoid: 'sw-date-start',
    periodstartvoid: 'sw-date-start',
    periodendvoid: 'sw-date-end',
    periodwrong: 'sw-date-end',
    weekvoid: 'day-monday',
    time: 'sw-time',
    timevoid: 'sw-time',
    exevoid: 'sw-process',
    processisexe: 'sw-process',
    processiswhitelist: 'sw-process',
    idlevoid: 'sw-idle-time',
    hostvoid: 'sw-ping-host',
    hostresvoid: 'sw-ping-time',
    twittervoid: 'sw-tweet-account',
    tweetvoid: 'sw-tweet-text',
    batteryvoid: 'sw-battery',
    cpuvoid: 'sw-cpu-below',
    netvoid: 'sw-net-below',
    conditionunknown: 'edit-save'
  };

  /** Where and how a refusal of saveSwitch is shown: [field id, text]. */
  function refusal(code, posted, answer) {
    if (code === 'nameExists') {
      return ['sw-name', label('err_switchwithnameexists', posted.name)];
    }
    if (code === 'twitterAuth') {
      return ['sw-tweet-account', label('err_tweetauthenticationfailed')];
    }
    if (code === 'processNotSafe') {
      return ['sw-process', label('err_processiswhitelist')];
    }
    if (code === 'idleUserUnknown') {
      return ['sw-idle-user', String(answer.msg || '')];
    }
    if (code === 'switchGone') {
      // Deleted meanwhile on another page: the next save makes it anew.
      switchId = -1;
      field('edit-notfound').hidden = false;
      return ['edit-save', field('edit-notfound').textContent];
    }
    if (code === 'loadtimevoid') {
      return [posted.condition === 'network' ? 'sw-net-time' : 'sw-cpu-time', label('err_loadtimevoid')];
    }
    if (Object.prototype.hasOwnProperty.call(FIELD_OF, code)) {
      return [FIELD_OF[code], label(`err_${code}`)];
    }
    return ['edit-save', errorLine.dataset.failed];
  }

  function setBusy(busy) {
    saveButton.disabled = busy;
    if (busy) {
      saveButton.dataset.idle = saveButton.textContent;
      saveButton.textContent = saveButton.dataset.busy;
    } else if (saveButton.dataset.idle) {
      saveButton.textContent = saveButton.dataset.idle;
    }
  }

  async function save(posted) {
    setBusy(true);
    try {
      const answer = (await Nodrix.post('saveSwitch.do', posted)) || {};
      if (answer.ok === true) {
        window.location.assign(Nodrix.url('dashboard.do'));
        return;
      }
      setBusy(false);
      if (answer.fail === 'firesNow' && !posted.confirmFiresNow) {
        askBeforeActing(posted, answer);
        return;
      }
      const [fieldId, text] = refusal(String(answer.fail || ''), posted, answer);
      showError(fieldId, text);
    } catch {
      setBusy(false);
      showError('edit-save', errorLine.dataset.failed);
    }
  }

  // The switch would act as soon as it is stored: the service stores it only when the user says
  // so. Cancel (the focused button) and Escape leave the form as it is.
  async function askBeforeActing(posted, answer) {
    saveButton.focus();
    if (await Nodrix.confirm(confirmDialog, String(answer.msg || ''), String(answer.confirm || ''))) {
      posted.confirmFiresNow = 'true';
      save(posted);
    }
  }

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    if (saveButton.disabled) {
      return;
    }
    clearError();
    const problem = check();
    if (problem) {
      const [fieldId, error] = problem;
      showError(fieldId, label(error));
      return;
    }
    save(fields());
  });

  /* ---- filling the form ---- */

  // The week starts on the day the time settings say: Sunday moves to the front.
  function orderDays() {
    if (settings.firstweekday === 'sun') {
      const days = field('sw-days');
      days.insertBefore(field('day-sunday').closest('label'), days.querySelector('label'));
    }
  }

  function setText(id, text) {
    field(id).value = text === undefined || text === null || text === -1 ? '' : String(text);
  }

  // A battery switch stays a battery switch on a computer that has no battery.
  function ensureConditionOption(condition) {
    if (condition === 'battery' && !conditionSelect.querySelector('option[value="battery"]')) {
      const option = Nodrix.element('option', null, conditionSelect.dataset.battery);
      option.value = 'battery';
      conditionSelect.appendChild(option);
    }
  }

  function fill(sw) {
    setText('sw-name', sw.name);
    field('sw-action').value = ['shutdown', 'reboot', 'sleep'].includes(sw.action) ? sw.action : 'reboot';
    field('sw-paused').checked = sw.paused === true;
    const kind = ['always', 'date', 'weekdays', 'period'].includes(sw.time) ? sw.time : 'always';
    field(`time-${kind}`).checked = true;
    setText(kind === 'period' ? 'sw-date-start' : 'sw-date', sw.dateStart);
    setText('sw-date-end', sw.dateEnd);
    // Other periods tick no day: the user picks the days when choosing the days of the week.
    for (const day of DAYS) {
      field(`day-${day}`).checked = kind === 'weekdays' && sw[day] === true;
    }
    ensureConditionOption(sw.condition);
    conditionSelect.value = sw.condition || 'none';
    setText('sw-time', sw.timeStart);
    setText('sw-process', sw.process);
    field(sw.processRunning === false ? 'proc-notrunning' : 'proc-running').checked = true;
    setText('sw-idle-time', sw.idleTime);
    setText('sw-idle-user', sw.idleUser);
    field(sw.idleUser ? 'idle-one' : 'idle-any').checked = true;
    setText('sw-ping-host', sw.pingHost);
    setText('sw-ping-time', sw.pingTime);
    setText('sw-tweet-account', sw.tweetAccount);
    setText('sw-tweet-text', sw.tweetText);
    setText('sw-battery', sw.batteryLevel);
    setText('sw-cpu-below', sw.cpuBelow);
    setText('sw-net-below', sw.netBelowKBps);
    setText(sw.condition === 'network' ? 'sw-net-time' : 'sw-cpu-time', sw.loadTime);
  }

  // A new switch waits for a time of day: one with no condition would act at once.
  const NEW_SWITCH = { action: 'shutdown', time: 'always', condition: 'time', processRunning: true };

  orderDays();
  const timeHint = field('time-hint');
  timeHint.textContent = is24 ? timeHint.dataset.hint24 : timeHint.dataset.hint12;
  const account = field('tweet-account-state');
  account.textContent = data.verifiedtwitter
    ? Nodrix.format(account.dataset.linked, [data.verifiedtwitter])
    : account.dataset.none;
  // A service without its Twitter keys cannot check a tweet switch: the tweet condition says how
  // to give it them.
  const twitterSetup = field('tweet-setup');
  twitterSetup.textContent = data.twitterSetup ? String(data.twitterSetup) : '';
  twitterSetup.hidden = !data.twitterSetup;
  field('edit-notfound').hidden = Boolean(stored) || !requestedId;
  fill(stored || NEW_SWITCH);
  // A newer version's condition cannot be shown here, and saving would lose it.
  if (stored?.condition === 'unknown') {
    showError('edit-save', label('err_conditionunknown'));
    saveButton.disabled = true;
  }
  // Typing a name chooses that user.
  field('sw-idle-user').addEventListener('input', () => {
    field('idle-one').checked = true;
  });
  form.addEventListener('input', updateOverview);
  form.addEventListener('change', () => {
    showParts();
    updateOverview();
  });
  showParts();
  updateOverview();
})();
