// The page side of the VEK Shell bridge.
//
// The shell injects this file at document start into the top frame of the
// application's own origin, calling the function below with what the page
// needs to know:
//   {
//     secret:        per-load token every message must carry,
//     loadId:        prefix of this page's call ids,
//     handler:       name of the script message handler,
//     callURL:       where calls too large for a script message are POSTed,
//     postThreshold: size (UTF-16 units) above which a call is POSTed,
//     platform:      "linux",
//     origin:        when not empty, the only origin the API installs in,
//     plugins:       { JSName: [[method, "promise" | "callback"], ...], ... }
//   }
//
// Messages to native code are JSON texts {secret, id, plugin, method, options}.
// Answers come back as objects in the simulator's line format: results
// {type: "result", id, success, keepAlive, data?, error?} and events
// {type: "event", plugin, event, data, retained}. Native code hands each one
// to `receive` by evaluating `window.__vekshellNative.receive(<JSON>)`: the
// fastest way into the page measured for every size up to 64 MB (see
// bench/webview), and one that keeps the order native code sent them in.
(function installVekShell(native) {
    'use strict';

    if (Object.prototype.hasOwnProperty.call(window, 'VekShell')) {
        return;
    }
    // A dev server's pattern covers every port of its host: other origins
    // there get no bridge.
    if (native.origin && window.location.origin !== native.origin) {
        return;
    }

    // Taken before any page script runs, so that a page replacing these
    // globals cannot intercept the secret or the answers.
    const messageHandler = window.webkit.messageHandlers[native.handler];
    const postMessage = messageHandler.postMessage.bind(messageHandler);
    const fetch = window.fetch.bind(window);
    const stringifyJSON = JSON.stringify;
    const secret = native.secret;

    let nextCallId = 1;
    // call id -> { resolve, reject } for promise calls, { callback } for callback calls
    const pendingCalls = new Map();
    // plugin -> event name -> array of listener functions
    const listeners = new Map();

    // --- Values ----------------------------------------------------------

    // Dates cross the bridge as {"$date": milliseconds since 1970}.
    function encodeDates(key, value) {
        const raw = this[key];
        if (raw instanceof Date) {
            return { $date: raw.getTime() };
        }
        return value;
    }

    function decodeDates(key, value) {
        if (value !== null && typeof value === 'object' && !Array.isArray(value)) {
            const keys = Object.keys(value);
            if (keys.length === 1 && keys[0] === '$date' && typeof value.$date === 'number') {
                return new Date(value.$date);
            }
        }
        return value;
    }

    function reviveDates(value) {
        if (value === null || typeof value !== 'object') {
            return value;
        }
        // Walks the answer once; answers are small except for long strings,
        // which are leaves and cost nothing here.
        const holder = { '': value };
        (function walk(container, key) {
            const item = container[key];
            if (item !== null && typeof item === 'object') {
                for (const k of Object.keys(item)) {
                    walk(item, k);
                }
            }
            container[key] = decodeDates.call(container, key, item);
        })(holder, '');
        return holder[''];
    }

    function makeError(error) {
        const described = error && typeof error.message === 'string' ? error.message : 'Unknown error';
        const result = new Error(described);
        if (error && typeof error.code === 'string') {
            result.code = error.code;
        }
        if (error && error.data !== undefined) {
            result.data = error.data;
        }
        return result;
    }

    // --- Outgoing calls --------------------------------------------------

    // While a large call is being POSTed, later calls wait behind it so that
    // native code receives them in the order the page made them.
    let outbox = null;

    function transmit(id, text) {
        const large = text.length > native.postThreshold;
        if (outbox === null && !large) {
            postMessage(text);
            return;
        }
        const step = (outbox || Promise.resolve()).then(() => {
            if (!large) {
                postMessage(text);
                return undefined;
            }
            return fetch(native.callURL, {
                method: 'POST',
                headers: { 'Content-Type': 'application/json' },
                body: text,
            }).then((response) => {
                if (!response.ok) {
                    throw new Error('the shell refused the call (HTTP ' + response.status + ')');
                }
            }).catch((failure) => {
                settle({
                    type: 'result', id, success: false, keepAlive: false,
                    error: { message: 'Could not send the call: ' + failure.message, code: 'BRIDGE' },
                });
            });
        });
        outbox = step;
        step.then(() => {
            if (outbox === step) {
                outbox = null;
            }
        });
    }

    function send(pluginName, methodName, options, entry) {
        const id = native.loadId + '.' + String(nextCallId++);
        let text;
        try {
            text = stringifyJSON({
                secret,
                id,
                plugin: String(pluginName),
                method: String(methodName),
                options: options === undefined ? {} : options,
            }, encodeDates);
        } catch (failure) {
            // Values JSON cannot carry (cycles, BigInt) never leave the page.
            throw makeError({ message: 'The options cannot be sent: ' + failure.message, code: 'INVALID_MESSAGE' });
        }
        pendingCalls.set(id, entry);
        transmit(id, text);
        return id;
    }

    function callPromise(pluginName, methodName, options) {
        return new Promise((resolve, reject) => {
            send(pluginName, methodName, options, { resolve, reject });
        });
    }

    function callWithCallback(pluginName, methodName, options, callback) {
        if (typeof callback !== 'function') {
            return Promise.reject(makeError({
                message: pluginName + '.' + methodName + '() needs a callback function',
                code: 'INVALID_MESSAGE',
            }));
        }
        try {
            return Promise.resolve(send(pluginName, methodName, options, { callback }));
        } catch (failure) {
            return Promise.reject(failure);
        }
    }

    // --- Incoming answers ------------------------------------------------

    function runListener(fn, data) {
        try {
            fn(data);
        } catch (failure) {
            console.error(failure);
        }
    }

    function settle(message) {
        if (message.type === 'event') {
            const byEvent = listeners.get(message.plugin);
            const fns = byEvent ? byEvent.get(message.event) : undefined;
            if (fns) {
                for (const fn of fns.slice()) {
                    runListener(fn, message.data);
                }
            }
            return;
        }
        if (message.type !== 'result') {
            return;
        }
        const entry = pendingCalls.get(String(message.id));
        if (entry === undefined) {
            return;
        }
        const ends = !message.success || !message.keepAlive;
        if (ends) {
            pendingCalls.delete(String(message.id));
        }
        if (entry.callback) {
            try {
                if (message.success) {
                    entry.callback(message.data, undefined);
                } else {
                    entry.callback(undefined, makeError(message.error));
                }
            } catch (failure) {
                console.error(failure);
            }
        } else if (message.success) {
            entry.resolve(message.data);
        } else {
            entry.reject(makeError(message.error));
        }
    }

    function receive(message) {
        settle(reviveDates(message));
    }

    Object.defineProperty(window, '__vekshellNative', {
        value: Object.freeze({ receive }),
        enumerable: false,
        writable: false,
        configurable: false,
    });

    // --- The API ---------------------------------------------------------

    function listenersOf(pluginName, eventName) {
        let byEvent = listeners.get(pluginName);
        if (!byEvent) {
            byEvent = new Map();
            listeners.set(pluginName, byEvent);
        }
        let fns = byEvent.get(eventName);
        if (!fns) {
            fns = [];
            byEvent.set(eventName, fns);
        }
        return fns;
    }

    function makePlugin(pluginName, methods) {
        const plugin = {};
        for (const [methodName, returnType] of methods) {
            if (returnType === 'callback') {
                plugin[methodName] = (options, callback) =>
                    callWithCallback(pluginName, methodName, options, callback);
            } else {
                plugin[methodName] = (options) => callPromise(pluginName, methodName, options);
            }
        }
        plugin.addListener = (eventName, fn) => {
            if (typeof fn !== 'function') {
                return Promise.reject(makeError({ message: 'addListener needs a listener function', code: 'INVALID_MESSAGE' }));
            }
            const name = String(eventName);
            // Registered before native code hears of it, so that events it
            // sends in answer (retained ones) find the listener.
            listenersOf(pluginName, name).push(fn);
            let removed = false;
            const handle = Object.freeze({
                remove() {
                    if (removed) {
                        return Promise.resolve();
                    }
                    removed = true;
                    const fns = listenersOf(pluginName, name);
                    const at = fns.indexOf(fn);
                    if (at >= 0) {
                        fns.splice(at, 1);
                    }
                    return callPromise(pluginName, 'removeListener', { eventName: name }).then(() => undefined);
                },
            });
            return callPromise(pluginName, 'addListener', { eventName: name }).then(() => handle, (failure) => {
                const fns = listenersOf(pluginName, name);
                const at = fns.indexOf(fn);
                if (at >= 0) {
                    fns.splice(at, 1);
                }
                throw failure;
            });
        };
        plugin.removeAllListeners = () => {
            listeners.delete(pluginName);
            return callPromise(pluginName, 'removeAllListeners', {}).then(() => undefined);
        };
        return Object.freeze(plugin);
    }

    // "VekShell" carries the shell's own events (urlOpen); it is the API
    // object's addListener, not one of the plugins.
    const shellEventsName = 'VekShell';
    const plugins = {};
    for (const pluginName of Object.keys(native.plugins)) {
        if (pluginName !== shellEventsName) {
            plugins[pluginName] = makePlugin(pluginName, native.plugins[pluginName]);
        }
    }
    const shellEvents = makePlugin(shellEventsName, []);

    Object.defineProperty(window, 'VekShell', {
        value: Object.freeze({
            platform: native.platform,
            plugins: Object.freeze(plugins),
            // Calls any method by name, whether the page knows it or not;
            // unknown plugins and methods reject with code "UNIMPLEMENTED".
            call: (pluginName, methodName, options) => callPromise(pluginName, methodName, options),
            isPluginAvailable: (pluginName) => Object.prototype.hasOwnProperty.call(plugins, pluginName),
            // The shell's events: 'urlOpen' ({url}) for each URL the app is
            // opened with; those that came before the first listener wait for it.
            addListener: shellEvents.addListener,
            removeAllListeners: shellEvents.removeAllListeners,
        }),
        enumerable: true,
        writable: false,
        configurable: false,
    });
})
