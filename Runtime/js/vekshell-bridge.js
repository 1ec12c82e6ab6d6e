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
//     longString:    length from which a string member of a call's options
//                    goes beside the call's JSON text (extension transport),
//     platform:      "linux",
//     origin:        when not empty, the only origin the API installs in,
//     plugins:       { JSName: [[method, "promise" | "callback"], ...], ... }
//   }
//
// Messages to native code are JSON texts {secret, id, plugin, method, options}.
// Answers come back as objects in the simulator's line format: results
// {type: "result", id, success, keepAlive, data?, error?} and events
// {type: "event", plugin, event, data, retained}.
//
// When the shell's web process extension serves the page, it leaves a
// transport at `window.__vekshellTransport`, which this client takes off the
// window at once: large calls go to its send(), long string members of the
// options beside the JSON text so that they are never stringified, and large
// answers arrive through the function given to its attach(), made into
// objects by the extension. Small calls go as script messages, large ones
// POSTed to callURL without the extension; native code hands small answers,
// and all without the extension, to `receive` by evaluating
// `window.__vekshellNative.receive(<JSON>)`. Either way calls and answers
// keep their order.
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
    const extension = window.__vekshellTransport;
    if (extension !== undefined) {
        delete window.__vekshellTransport;
    }
    const messageHandler = window.webkit.messageHandlers[native.handler];
    const postMessage = messageHandler.postMessage.bind(messageHandler);
    const fetch = window.fetch.bind(window);
    const stringifyJSON = JSON.stringify;
    const objectKeys = Object.keys;
    const isArray = Array.isArray;
    // Long strings of answers from the extension that are not UTF-8 come as
    // bytes. Like the JSON writer, the decoder replaces each ill-formed part
    // with U+FFFD; a leading U+FEFF is the string's own and stays.
    const utf8 = extension !== undefined ? new TextDecoder('utf-8', { ignoreBOM: true }) : undefined;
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

    // Whether JSON.stringify certainly meets no Date in `value`: then a call is
    // written without encodeDates, which stringify calls for every key and
    // which costs more than the rest of a small call's JSON text. What has
    // toJSON (a Date has), or is nested deeper than `depth` (a cycle is), may
    // be or hold a Date and takes the replacer. Each member is read once here
    // and once by stringify, as the replacer read it again.
    function meetsNoDate(value, depth) {
        if (value === null) {
            return true;
        }
        const type = typeof value;
        if (type !== 'object') {
            // stringify asks functions and BigInts for toJSON too.
            return type !== 'function' && type !== 'bigint';
        }
        if (depth === 0 || 'toJSON' in value) {
            return false;
        }
        if (isArray(value)) {
            for (let i = 0; i < value.length; ++i) {
                if (!meetsNoDate(value[i], depth - 1)) {
                    return false;
                }
            }
            return true;
        }
        // The members stringify writes: own, enumerable, named by strings.
        const keys = objectKeys(value);
        for (let i = 0; i < keys.length; ++i) {
            if (!meetsNoDate(value[keys[i]], depth - 1)) {
                return false;
            }
        }
        return true;
    }

    // Replaces container[key], and every object below it that is
    // {"$date": number}, with its Date. Answers are small except for long
    // strings, which are leaves and cost nothing here; only what becomes a
    // Date is written.
    function reviveDatesIn(container, key) {
        const item = container[key];
        if (item === null || typeof item !== 'object') {
            return;
        }
        const keys = Object.keys(item);
        for (let i = 0; i < keys.length; ++i) {
            reviveDatesIn(item, keys[i]);
        }
        if (keys.length === 1 && keys[0] === '$date' && typeof item.$date === 'number' && !Array.isArray(item)) {
            container[key] = new Date(item.$date);
        }
    }

    function reviveDates(value) {
        if (value === null || typeof value !== 'object') {
            return value;
        }
        const holder = { '': value };
        reviveDatesIn(holder, '');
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

    // A string with a lone surrogate has no UTF-8 form: it stays in the JSON
    // text, whose reader treats it as ever. Without the check none goes beside.
    const isWellFormed = String.prototype.isWellFormed;
    const goesBeside = (value) => typeof value === 'string' && value.length >= native.longString &&
        typeof isWellFormed === 'function' && isWellFormed.call(value);

    // The own string members of plain-object options at least
    // native.longString long, as [name, value, ...], and the options without them.
    function splitLongStrings(options) {
        const longs = [];
        if (options === null || typeof options !== 'object' || Object.getPrototypeOf(options) !== Object.prototype) {
            return { rest: options, longs };
        }
        let rest = options;
        for (const name of Object.keys(options)) {
            const value = options[name];
            if (goesBeside(value)) {
                if (rest === options) {
                    rest = Object.assign({}, options);
                }
                delete rest[name];
                longs.push(name, value);
            }
        }
        return { rest, longs };
    }

    function failToSend(id, failure) {
        settle({
            type: 'result', id, success: false, keepAlive: false,
            error: { message: 'Could not send the call: ' + failure.message, code: 'BRIDGE' },
        });
    }

    function transmit(id, text, longs) {
        // Small calls go as script messages either way: as fast at that size
        // (bench/webview), and native code receives both kinds in order.
        if (extension !== undefined && (longs.length > 0 || text.length >= native.longString)) {
            try {
                extension.send(text, ...longs);
            } catch (failure) {
                failToSend(id, failure);
            }
            return;
        }
        // With the extension nothing is POSTed: what is not small went to it.
        const large = extension === undefined && text.length > native.postThreshold;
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
            }).catch((failure) => failToSend(id, failure));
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
        const { rest, longs } = extension !== undefined ? splitLongStrings(options) : { rest: options, longs: [] };
        let text;
        try {
            const message = {
                secret,
                id,
                plugin: String(pluginName),
                method: String(methodName),
                options: rest === undefined ? {} : rest,
            };
            // The message's own members are strings; its toJSON would be Object.prototype's.
            text = !('toJSON' in message) && meetsNoDate(message.options, 32)
                ? stringifyJSON(message) : stringifyJSON(message, encodeDates);
        } catch (failure) {
            // Values JSON cannot carry (cycles, BigInt) never leave the page.
            throw makeError({ message: 'The options cannot be sent: ' + failure.message, code: 'INVALID_MESSAGE' });
        }
        pendingCalls.set(id, entry);
        transmit(id, text, longs);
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
    if (extension !== undefined) {
        // receive(answer, name, value, ...): long strings of answer.data, as
        // strings, or as bytes that are not all UTF-8.
        extension.attach(function receiveFromExtension(message) {
            if (arguments.length > 1) {
                if (message.data === null || typeof message.data !== 'object') {
                    message.data = {};
                }
                for (let i = 1; i + 1 < arguments.length; i += 2) {
                    const value = arguments[i + 1];
                    message.data[arguments[i]] = typeof value === 'string' ? value : utf8.decode(value);
                }
            }
            receive(message);
        });
    }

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
