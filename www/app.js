// The demo page: one button per plugin method the shell offers. Each
// plugin's buttons live in a file of their own under demos/, which calls
// `VekDemo.addPlugin`; to add a plugin's buttons, add its file to `demoFiles`.
//
// Element ids the window tests read, for an action with id A:
//   #run-A      the button
//   #options-A  the call's options as JSON (editable)
//   #out-A      the outcome: data-state "pending" | "resolved" | "rejected";
//               resolved: the result as JSON; rejected: data-message and
//               data-code (absent when the error has none), text "message (code)"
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

  async function run(action, optionsField, output) {
    output.removeAttribute('data-message');
    output.removeAttribute('data-code');
    show(output, 'pending', '…');
    let options;
    try {
      options = optionsField.value.trim() === '' ? {} : JSON.parse(optionsField.value);
    } catch (error) {
      output.dataset.message = 'Options are not valid JSON: ' + error.message;
      show(output, 'rejected', output.dataset.message);
      return;
    }
    try {
      const result = await action.run(options, (progress) => show(output, 'pending', describe(progress)));
      show(output, 'resolved', describe(result));
    } catch (error) {
      output.dataset.message = error.message;
      if (error.code !== undefined) {
        output.dataset.code = error.code;
      }
      show(output, 'rejected', error.code === undefined ? error.message : error.message + ' (' + error.code + ')');
    }
  }

  // plugin: { name, actions: [{ id, label, options, run(options, progress) }] }
  function addPlugin(plugin) {
    const section = document.createElement('section');
    section.className = 'plugin';
    section.id = 'plugin-' + plugin.name;
    const heading = document.createElement('h2');
    heading.textContent = plugin.name;
    section.append(heading);
    const available = window.VekShell && VekShell.isPluginAvailable(plugin.name);
    if (!available) {
      const note = document.createElement('p');
      note.textContent = 'Not available in this shell.';
      section.append(note);
    }
    for (const action of plugin.actions) {
      const row = document.createElement('div');
      row.className = 'action';
      const button = document.createElement('button');
      button.id = 'run-' + action.id;
      button.textContent = action.label;
      button.disabled = !available;
      const optionsField = document.createElement('textarea');
      optionsField.id = 'options-' + action.id;
      optionsField.spellcheck = false;
      optionsField.value = JSON.stringify(action.options || {});
      const output = document.createElement('output');
      output.id = 'out-' + action.id;
      button.addEventListener('click', () => run(action, optionsField, output));
      row.append(button, optionsField, output);
      section.append(row);
    }
    main.append(section);
  }

  function logEvent(pluginName, eventName, data) {
    const item = document.createElement('li');
    item.dataset.plugin = pluginName;
    item.dataset.event = eventName;
    item.textContent = pluginName + '.' + eventName + ' ' + JSON.stringify(data);
    document.getElementById('events').append(item);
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
