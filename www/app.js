// The demo page: one card per plugin the shell offers, one row per method.
// Each plugin's rows live in a file of their own, which calls
// `VekDemo.addPlugin`; to add a plugin, add its file to `demoFiles`.
//
// Element ids the window tests read, for an action with id A:
//   #run-A      the button
//   #options-A  the call's options as JSON (editable)
//   #out-A      the outcome: data-state "pending" | "resolved" | "rejected";
//               resolved: the result as JSON; rejected: data-message and
//               data-code (absent when the error has none), text "message (code)"
//   #progress-A a progress bar, for actions that report progress
//   #events     one <li> per event a demo listens to
'use strict';

const demoFiles = [
  'demos/share.js',
  'filesystem.js',
  'push.js',
];

const VekDemo = (() => {
  const main = document.getElementById('plugins');

  function show(output, state, text) {
    output.dataset.state = state;
    output.textContent = text;
  }

  function describe(value) {
    return value === undefined ? '(no data)' : JSON.stringify(value, null, 2);
  }

  // progress(data) while a call runs: {loaded, total} moves the row's bar,
  // anything else is shown as the pending outcome.
  function reporter(output, bar) {
    return (data) => {
      if (bar && data && typeof data.loaded === 'number') {
        bar.classList.remove('idle');
        if (typeof data.total === 'number' && data.total > 0) {
          bar.max = data.total;
          bar.value = Math.min(data.loaded, data.total);
        } else {
          bar.removeAttribute('value');  // indeterminate: the size is not known
        }
        show(output, 'pending', 'Received ' + data.loaded + (data.total > 0 ? ' of ' + data.total : '') + ' bytes');
        return;
      }
      show(output, 'pending', describe(data));
    };
  }

  async function run(action, optionsField, output, bar) {
    output.removeAttribute('data-message');
    output.removeAttribute('data-code');
    show(output, 'pending', '…');
    if (bar) {
      bar.classList.add('idle');
      bar.value = 0;
    }
    let options;
    try {
      options = optionsField.value.trim() === '' ? {} : JSON.parse(optionsField.value);
    } catch (error) {
      output.dataset.message = 'Options are not valid JSON: ' + error.message;
      show(output, 'rejected', output.dataset.message);
      return;
    }
    try {
      const result = await action.run(options, reporter(output, bar));
      show(output, 'resolved', describe(result));
    } catch (error) {
      output.dataset.message = error.message;
      if (error.code !== undefined) {
        output.dataset.code = error.code;
      }
      show(output, 'rejected', error.code === undefined ? error.message : error.message + ' (' + error.code + ')');
    }
  }

  // plugin: { name, description, actions: [{ id, label, about, note, options, progress, run(options, progress) }] }
  //   label     the method's name, on the button
  //   about     one line on what the call does
  //   note      more to know (why it answers as it does, what it needs)
  //   progress  true: the row has a progress bar that run's progress({loaded, total}) moves
  function addPlugin(plugin) {
    const section = document.createElement('section');
    section.className = 'plugin';
    section.id = 'plugin-' + plugin.name;
    const heading = document.createElement('h2');
    heading.textContent = plugin.name;
    section.append(heading);
    if (plugin.description) {
      const description = document.createElement('p');
      description.className = 'description';
      description.textContent = plugin.description;
      section.append(description);
    }
    const available = window.VekShell && VekShell.isPluginAvailable(plugin.name);
    if (!available) {
      const missing = document.createElement('p');
      missing.className = 'missing';
      missing.textContent = 'Not available in this shell.';
      section.append(missing);
    }
    for (const action of plugin.actions) {
      const row = document.createElement('div');
      row.className = 'action';
      const side = document.createElement('div');
      side.className = 'side';
      const button = document.createElement('button');
      button.id = 'run-' + action.id;
      button.textContent = action.label;
      button.title = plugin.name + '.' + action.label;
      button.disabled = !available;
      side.append(button);
      if (action.about) {
        const about = document.createElement('p');
        about.className = 'about';
        about.textContent = action.about;
        side.append(about);
      }
      const body = document.createElement('div');
      body.className = 'body';
      const optionsField = document.createElement('textarea');
      optionsField.id = 'options-' + action.id;
      optionsField.spellcheck = false;
      optionsField.setAttribute('aria-label', plugin.name + '.' + action.label + ' options');
      optionsField.value = JSON.stringify(action.options || {});
      body.append(optionsField);
      if (action.note) {
        const note = document.createElement('p');
        note.className = 'note';
        note.textContent = action.note;
        body.append(note);
      }
      let bar = null;
      if (action.progress) {
        bar = document.createElement('progress');
        bar.id = 'progress-' + action.id;
        bar.className = 'idle';
        bar.value = 0;
        body.append(bar);
      }
      const output = document.createElement('output');
      output.id = 'out-' + action.id;
      output.setAttribute('aria-live', 'polite');
      body.append(output);
      button.addEventListener('click', () => run(action, optionsField, output, bar));
      row.append(side, body);
      section.append(row);
    }
    main.append(section);
    // Options fields fit their first text, now that they have their width
    // (after that the user resizes them: a fit on each key costs a layout).
    for (const field of section.querySelectorAll('textarea')) {
      fitHeight(field);
    }
  }

  function fitHeight(field) {
    field.style.height = 'auto';
    field.style.height = (field.scrollHeight + 2) + 'px';
  }

  function logEvent(pluginName, eventName, data) {
    const item = document.createElement('li');
    item.dataset.plugin = pluginName;
    item.dataset.event = eventName;
    const name = document.createElement('strong');
    name.textContent = pluginName + '.' + eventName;
    item.append(name, ' ' + JSON.stringify(data));
    const events = document.getElementById('events');
    events.append(item);
    item.scrollIntoView({ block: 'nearest' });
  }

  return Object.freeze({ addPlugin, logEvent });
})();

(function start() {
  const platform = document.getElementById('platform');
  if (window.VekShell) {
    platform.dataset.state = 'ready';
    platform.textContent = 'Running on ' + VekShell.platform + ' with ' +
      Object.keys(VekShell.plugins).join(', ') + '.';
  } else {
    platform.dataset.state = 'missing';
    platform.textContent = 'No native bridge: open this page with `vekshell run`.';
  }
  for (const file of demoFiles) {
    const script = document.createElement('script');
    script.src = file;
    script.async = false;
    document.body.append(script);
  }
})();
