// The settings form, kept in the browser's storage: every named field of the form is one
// setting, stored under its name as the text its value has, so that a new option is one more
// field in the form. The form's own markup holds the defaults. Storage that is missing, full
// or refused (a private window, a blocked site) only means that nothing is kept.

const key = 'kv2px2-settings';

function readstored(storage) {
  try {
    const stored = JSON.parse(storage?.getItem(key) ?? '{}');
    return stored && typeof stored === 'object' ? stored : {};
  } catch {
    return {};
  }
}

function fields(form) {
  return [...form.elements].filter((field) => field.name && field.type !== 'button');
}

// The form's settings as { name: text }: a checkbox gives "on" or "", a radio group its
// checked value.
export function formsettings(form) {
  const settings = {};
  for (const field of fields(form)) {
    if (field.type === 'radio') {
      if (field.checked) settings[field.name] = field.value;
    } else if (field.type === 'checkbox') {
      settings[field.name] = field.checked ? 'on' : '';
    } else {
      settings[field.name] = field.value;
    }
  }
  return settings;
}

function apply(form, settings) {
  for (const field of fields(form)) {
    if (!Object.hasOwn(settings, field.name)) continue;
    const value = String(settings[field.name]);
    if (field.type === 'radio') {
      // A stored value that no longer exists leaves the default checked.
      if ([...form.elements].some((other) => other.name === field.name && other.value === value)) {
        field.checked = field.value === value;
      }
    } else if (field.type === 'checkbox') {
      field.checked = value === 'on';
    } else {
      field.value = value;
    }
  }
}

// Restores what was kept into form, and keeps every later change. Returns reset(), which puts
// the defaults back and forgets what was kept.
export function keepsettings(form, storage) {
  apply(form, readstored(storage));
  const save = () => {
    try {
      storage?.setItem(key, JSON.stringify(formsettings(form)));
    } catch {
      // nothing is kept
    }
  };
  form.addEventListener('input', save);
  form.addEventListener('change', save);
  return () => {
    form.reset();
    try {
      storage?.removeItem(key);
    } catch {
      // nothing was kept
    }
  };
}

// The browser's storage, where the page may use it.
export function browserstorage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}
