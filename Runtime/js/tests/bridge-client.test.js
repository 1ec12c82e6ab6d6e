// The bridge client's semantics, run under Node with a stand-in for the web
// view: what the page posts is recorded, answers are handed to `receive` as
// native code would evaluate them.
//   node bridge-client.test.js path/to/vekshell-bridge.js
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const vm = require('node:vm');

const clientPath = process.argv[2];

// With `extension`, the window also holds the web process extension's
// transport: what goes to its send() is recorded in `sent`, and
// `fromExtension(answer, name, bytes, ...)` is what the extension calls.
function install({ postThreshold = 1 << 20, longString = 1 << 16, plugins, extension = false } = {}) {
    const posted = [];
    const fetched = [];
    const sent = [];
    let attached = null;
    const window = {
        webkit: { messageHandlers: { vekshell: { postMessage(text) { posted.push(JSON.parse(text)); } } } },
        fetch: (url, init) => {
            fetched.push({ url, init, message: JSON.parse(init.body) });
            return new Promise((resolve) => { fetched[fetched.length - 1].respond = resolve; });
        },
    };
    if (extension) {
        window.__vekshellTransport = {
            send(text, ...longs) {
                if (text.includes('unsendable')) {
                    throw new Error('the page is no longer the application\'s');
                }
                sent.push({ message: JSON.parse(text), longs });
            },
            attach(fn) { attached = fn; },
        };
    }
    window.window = window;
    const context = vm.createContext({
        window, console, Promise, Error, JSON, Map, Object, Date, String, Array, ArrayBuffer, TextDecoder,
    });
    const installer = vm.runInContext(fs.readFileSync(clientPath, 'utf8'), context);
    installer({
        secret: 's3cret', loadId: 'L', handler: 'vekshell', callURL: 'vekshell://app/.vekshell/call',
        postThreshold, longString, platform: 'linux',
        plugins: plugins || {
            Share: [['canShare', 'promise'], ['share', 'promise']],
            Filesystem: [['readFileInChunks', 'callback'], ['stat', 'promise']],
        },
    });
    const receive = (message) => window.__vekshellNative.receive(message);
    const lastId = () => posted[posted.length - 1].id;
    const fromExtension = (...args) => attached(...args);
    return { window, VekShell: window.VekShell, posted, fetched, sent, receive, fromExtension, lastId, context };
}

const tick = () => new Promise((resolve) => setImmediate(resolve));

const tests = {
    async 'plugins come from the method tables, with listener functions'() {
        const { VekShell } = install();
        assert.equal(VekShell.platform, 'linux');
        assert.deepEqual(Object.keys(VekShell.plugins).sort(), ['Filesystem', 'Share']);
        assert.deepEqual(Object.keys(VekShell.plugins.Share).sort(),
            ['addListener', 'canShare', 'removeAllListeners', 'share']);
        assert.equal(VekShell.isPluginAvailable('Share'), true);
        assert.equal(VekShell.isPluginAvailable('Nope'), false);
    },

    async 'messages carry the secret, a load-prefixed id, plugin, method and options'() {
        const { VekShell, posted } = install();
        VekShell.plugins.Share.share({ text: 'x', when: new Date(5) });
        VekShell.plugins.Share.canShare();
        assert.deepEqual(posted, [
            { secret: 's3cret', id: 'L.1', plugin: 'Share', method: 'share',
              options: { text: 'x', when: { $date: 5 } } },
            { secret: 's3cret', id: 'L.2', plugin: 'Share', method: 'canShare', options: {} },
        ]);
    },

    async 'promise methods resolve with the data, or undefined without data'() {
        const { VekShell, receive, posted } = install();
        const withData = VekShell.plugins.Share.canShare();
        const withoutData = VekShell.plugins.Share.share({ text: 'x' });
        receive({ type: 'result', id: posted[1].id, success: true, keepAlive: false });
        receive({ type: 'result', id: posted[0].id, success: true, keepAlive: false,
                  data: { value: true, at: { $date: 7 } } });
        const data = await withData;
        assert.equal(data.value, true);
        assert.ok(data.at instanceof Date && data.at.getTime() === 7);
        assert.equal(await withoutData, undefined);
    },

    async 'dates in the options go as {$date} wherever stringify meets them'() {
        const deep = (levels, leaf) => (levels === 0 ? leaf : { down: deep(levels - 1, leaf) });
        class Moment { constructor() { this.at = new Date(5); } }
        const cases = [
            // [options, what native code receives]
            [{ path: 'a', n: [1, 'x', null, true, { y: 2 }] }, { path: 'a', n: [1, 'x', null, true, { y: 2 }] }],
            [{ list: [1, { at: new Date(2) }] }, { list: [1, { at: { $date: 2 } }] }],
            [Object.assign(Object.create(null), { at: new Date(3) }), { at: { $date: 3 } }],
            [{ wrapped: { toJSON() { return { at: new Date(4) }; } } }, { wrapped: { at: { $date: 4 } } }],
            [new Moment(), { at: { $date: 5 } }],
            [{ get at() { return new Date(6); } }, { at: { $date: 6 } }],
            [deep(40, new Date(7)), deep(40, { $date: 7 })],
            [deep(40, 'leaf'), deep(40, 'leaf')],
            [new Date(8), { $date: 8 }],
            [{ f: Object.assign(function f() {}, { toJSON: () => ({ at: new Date(10) }) }) }, { f: { at: { $date: 10 } } }],
        ];
        for (const [options, expected] of cases) {
            const { VekShell, posted } = install();
            VekShell.plugins.Share.share(options);
            assert.deepEqual(posted[0].options, expected);
        }
        // Object.prototype.toJSON, when a page defines one, sees the message as
        // it did, and the replacer is called for what it returns. (The page's
        // realm is the context's: its own objects, not those of this file.)
        for (const options of ['({ at: 1 })', '"text"']) {
            const { VekShell, posted, context } = install();
            vm.runInContext('Object.getPrototypeOf({}).toJSON = function () {' +
                ' return "secret" in this ? { at: new Date(9) } : this; }', context);
            VekShell.plugins.Share.share(vm.runInContext(options, context));
            assert.deepEqual(posted[0], { at: { $date: 9 } });
        }
    },

    async 'dates come back wherever they are in the data, and only objects of $date alone are dates'() {
        const cases = [
            // [data sent, what the page gets]
            [{ list: [{ $date: 1 }, [{ $date: 2 }]] }, { list: [new Date(1), [new Date(2)]] }],
            [{ a: { b: { c: { $date: 3 } } } }, { a: { b: { c: new Date(3) } } }],
            [{ text: { $date: 'x' }, more: { $date: 4, other: 5 }, none: null }, { text: { $date: 'x' }, more: { $date: 4, other: 5 }, none: null }],
            [{ keyed: ['$date'] }, { keyed: ['$date'] }],
            [{ $date: 6 }, new Date(6)],
        ];
        for (const [sent, expected] of cases) {
            const { VekShell, receive, posted } = install();
            const call = VekShell.plugins.Share.canShare();
            receive({ type: 'result', id: posted[0].id, success: true, keepAlive: false, data: sent });
            assert.deepEqual(await call, expected);
        }
    },

    async 'rejections are Errors with message, code only when given, and data'() {
        const { VekShell, receive, posted } = install();
        const cases = [
            [{ message: 'Share canceled' }, { message: 'Share canceled', hasCode: false, data: undefined }],
            [{ message: 'nope', code: 'UNIMPLEMENTED' }, { message: 'nope', hasCode: true, data: undefined }],
            [{ message: 'File does not exist', code: 'KV-PLUG-FILE-0008', data: { path: '/x' } },
             { message: 'File does not exist', hasCode: true, data: { path: '/x' } }],
        ];
        for (const [error, expected] of cases) {
            const call = VekShell.plugins.Share.share({});
            receive({ type: 'result', id: posted[posted.length - 1].id, success: false, keepAlive: false, error });
            const failure = await call.then(() => assert.fail('resolved'), (e) => e);
            assert.ok(failure instanceof Error);
            assert.equal(failure.message, expected.message);
            assert.equal('code' in failure, expected.hasCode);
            if (expected.hasCode) {
                assert.equal(failure.code, error.code);
            }
            assert.deepEqual(failure.data, expected.data);
        }
    },

    async 'a call is settled once; later answers and unknown ids are ignored'() {
        const { VekShell, receive, lastId } = install();
        const call = VekShell.plugins.Share.canShare();
        const id = lastId();
        receive({ type: 'result', id, success: true, keepAlive: false, data: { value: 1 } });
        receive({ type: 'result', id, success: true, keepAlive: false, data: { value: 2 } });
        receive({ type: 'result', id: 'other.1', success: true, keepAlive: false, data: {} });
        assert.deepEqual(await call, { value: 1 });
    },

    async 'callback methods get every result until keepAlive ends or an error'() {
        const { VekShell, receive, posted } = install();
        const seen = [];
        const id = await VekShell.plugins.Filesystem.readFileInChunks({ path: 'a' },
            (result, error) => seen.push([result, error && error.message]));
        assert.equal(id, posted[0].id);
        receive({ type: 'result', id, success: true, keepAlive: true, data: { data: 'AA' } });
        receive({ type: 'result', id, success: true, keepAlive: true, data: { data: 'BB' } });
        receive({ type: 'result', id, success: true, keepAlive: false, data: { data: '' } });
        receive({ type: 'result', id, success: true, keepAlive: true, data: { data: 'late' } });
        assert.deepEqual(seen, [[{ data: 'AA' }, undefined], [{ data: 'BB' }, undefined], [{ data: '' }, undefined]]);

        const failures = [];
        const second = await VekShell.plugins.Filesystem.readFileInChunks({}, (r, e) => failures.push([r, e]));
        receive({ type: 'result', id: second, success: true, keepAlive: true, data: { data: 'AA' } });
        receive({ type: 'result', id: second, success: false, keepAlive: true, error: { message: 'gone' } });
        receive({ type: 'result', id: second, success: true, keepAlive: true, data: { data: 'after' } });
        assert.equal(failures.length, 2);
        assert.equal(failures[1][0], undefined);
        assert.equal(failures[1][1].message, 'gone');

        await assert.rejects(VekShell.plugins.Filesystem.readFileInChunks({}), { code: 'INVALID_MESSAGE' });
    },

    async 'listeners get their events until removed'() {
        const { VekShell, receive, posted } = install();
        const got = [];
        const adding = VekShell.plugins.Share.addListener('progress', (data) => got.push(['a', data.n]));
        assert.deepEqual(posted[0].options, { eventName: 'progress' });
        assert.equal(posted[0].method, 'addListener');
        // An event sent right after the acknowledgement (a retained one) finds the listener.
        receive({ type: 'result', id: posted[0].id, success: true, keepAlive: false });
        receive({ type: 'event', plugin: 'Share', event: 'progress', data: { n: 1 }, retained: true });
        const handle = await adding;
        const other = VekShell.plugins.Share.addListener('progress', (data) => got.push(['b', data.n]));
        receive({ type: 'result', id: posted[1].id, success: true, keepAlive: false });
        await other;
        receive({ type: 'event', plugin: 'Share', event: 'progress', data: { n: 2 }, retained: false });
        receive({ type: 'event', plugin: 'Share', event: 'other', data: { n: 3 }, retained: false });
        receive({ type: 'event', plugin: 'Filesystem', event: 'progress', data: { n: 4 }, retained: false });
        const removing = handle.remove();
        assert.equal(posted[2].method, 'removeListener');
        receive({ type: 'result', id: posted[2].id, success: true, keepAlive: false });
        assert.equal(await removing, undefined);
        receive({ type: 'event', plugin: 'Share', event: 'progress', data: { n: 5 }, retained: false });
        const clearing = VekShell.plugins.Share.removeAllListeners();
        assert.equal(posted[3].method, 'removeAllListeners');
        receive({ type: 'result', id: posted[3].id, success: true, keepAlive: false });
        await clearing;
        receive({ type: 'event', plugin: 'Share', event: 'progress', data: { n: 6 }, retained: false });
        assert.deepEqual(got, [['a', 1], ['a', 2], ['b', 2], ['b', 5]]);
    },

    async 'a listener that throws does not keep the others from their event'() {
        const { VekShell, receive, posted } = install();
        const got = [];
        const originalError = console.error;
        console.error = () => {};
        try {
            VekShell.plugins.Share.addListener('e', () => { throw new Error('listener failure'); });
            VekShell.plugins.Share.addListener('e', () => got.push('second'));
            receive({ type: 'event', plugin: 'Share', event: 'e', data: {}, retained: false });
        } finally {
            console.error = originalError;
        }
        assert.deepEqual(got, ['second']);
        assert.equal(posted.length, 2);
    },

    async 'large calls are POSTed, and later calls wait behind them'() {
        const { VekShell, posted, fetched } = install({ postThreshold: 100 });
        VekShell.plugins.Share.canShare({ small: 1 });
        VekShell.plugins.Share.share({ text: 'x'.repeat(200) });
        VekShell.plugins.Share.canShare({ small: 2 });
        await tick();
        assert.equal(posted.length, 1);
        assert.equal(fetched.length, 1);
        assert.equal(fetched[0].url, 'vekshell://app/.vekshell/call');
        assert.equal(fetched[0].init.method, 'POST');
        assert.equal(fetched[0].message.secret, 's3cret');
        assert.equal(fetched[0].message.options.text.length, 200);
        fetched[0].respond({ ok: true, status: 200 });
        await tick();
        await tick();
        assert.deepEqual(posted.map((m) => m.options.small), [1, 2]);
    },

    async 'a POST the shell refuses rejects its own call only'() {
        const { VekShell, posted, fetched, receive } = install({ postThreshold: 100 });
        const large = VekShell.plugins.Share.share({ text: 'y'.repeat(200) });
        const small = VekShell.plugins.Share.canShare();
        await tick();
        fetched[0].respond({ ok: false, status: 403 });
        await assert.rejects(large, (e) => e.code === 'BRIDGE' && /HTTP 403/.test(e.message));
        await tick();
        assert.equal(posted.length, 1);
        receive({ type: 'result', id: posted[0].id, success: true, keepAlive: false, data: { value: true } });
        assert.deepEqual(await small, { value: true });
    },

    async 'options JSON cannot carry stay in the page'() {
        const { VekShell, posted } = install();
        const cyclic = {};
        cyclic.self = cyclic;
        let cycleError;
        try {
            JSON.stringify(cyclic);
        } catch (failure) {
            cycleError = failure.message;
        }
        await assert.rejects(VekShell.call('Share', 'share', cyclic),
            { code: 'INVALID_MESSAGE', message: 'The options cannot be sent: ' + cycleError });
        assert.equal(posted.length, 0);
    },

    async 'the shell events are VekShell.addListener, not a plugin'() {
        const { VekShell, receive, posted, lastId } = install({
            plugins: { Share: [['canShare', 'promise']], VekShell: [] },
        });
        assert.deepEqual(Object.keys(VekShell.plugins), ['Share']);
        assert.equal(VekShell.isPluginAvailable('VekShell'), false);
        const seen = [];
        const added = VekShell.addListener('urlOpen', (event) => seen.push(event.url));
        assert.deepEqual(posted[0], {
            secret: 's3cret', id: posted[0].id, plugin: 'VekShell', method: 'addListener',
            options: { eventName: 'urlOpen' },
        });
        receive({ type: 'result', id: lastId(), success: true, keepAlive: false, data: {} });
        const handle = await added;
        // Retained URLs follow the listener's answer; a plugin's event of the same name is not one.
        receive({ type: 'event', plugin: 'VekShell', event: 'urlOpen', data: { url: 'vekdemo://a' }, retained: true });
        receive({ type: 'event', plugin: 'Share', event: 'urlOpen', data: { url: 'vekdemo://b' }, retained: false });
        assert.deepEqual(seen, ['vekdemo://a']);
        const removed = handle.remove();
        assert.equal(posted[1].method, 'removeListener');
        receive({ type: 'result', id: lastId(), success: true, keepAlive: false, data: {} });
        await removed;
        receive({ type: 'event', plugin: 'VekShell', event: 'urlOpen', data: { url: 'vekdemo://c' }, retained: false });
        assert.deepEqual(seen, ['vekdemo://a']);
    },

    async 'with the extension large calls go to its transport, long strings beside the text'() {
        const { window, VekShell, posted, fetched, sent } = install({ extension: true, longString: 100, postThreshold: 16 });
        assert.equal('__vekshellTransport' in window, false, 'taken off the window');
        const [long, short, lone] = ['x'.repeat(100), 'y'.repeat(99), 'w'.repeat(100) + '\ud800'];
        const options = { path: 'a', data: long, short, when: new Date(3), lone };
        VekShell.plugins.Share.share(options);
        VekShell.plugins.Share.canShare(['z'.repeat(200)]);
        // A string with a lone surrogate has no UTF-8 form: it stays in the text.
        assert.deepEqual(sent, [
            { message: { secret: 's3cret', id: 'L.1', plugin: 'Share', method: 'share',
                         options: { path: 'a', short, when: { $date: 3 }, lone } },
              longs: ['data', long] },
            // Only a plain object's members go beside; a long text goes whole.
            { message: { secret: 's3cret', id: 'L.2', plugin: 'Share', method: 'canShare',
                         options: ['z'.repeat(200)] }, longs: [] },
        ]);
        assert.equal(options.data, long, "the caller's options are left as they were");
        // A short call with no long string goes as a script message, never POSTed.
        assert.deepEqual([posted.length, fetched.length], [0, 0]);
        VekShell.call('S', 'm');
        assert.deepEqual([sent.length, posted.length, fetched.length], [2, 1, 0]);
    },

    async 'answers from the extension put their long strings into data, decoding bytes'() {
        const { VekShell, fromExtension, lastId } = install({ extension: true });
        const encode = (text) => new Uint8Array(Buffer.from(text, 'utf8'));
        const cases = [
            // (answer without its long strings, long strings, data the page gets)
            [{ type: 'result', success: true, keepAlive: false, data: { size: 3 } },
             ['data', encode('\ufeffd\u00e9j\u00e0 \u{1F642}')], { size: 3, data: '\ufeffd\u00e9j\u00e0 \u{1F642}' }],
            [{ type: 'result', success: true, keepAlive: false },
             ['a', 'A', 'b', encode('B')], { a: 'A', b: 'B' }],
            // Bytes that are not UTF-8 become U+FFFD, one per ill-formed part, as in the JSON writer.
            [{ type: 'result', success: true, keepAlive: false, data: {} },
             ['data', new Uint8Array([0x61, 0xff, 0xe2, 0x82, 0x62])], { data: 'a\ufffd\ufffdb' }],
            [{ type: 'result', success: true, keepAlive: false, data: { at: { $date: 9 } } }, [], { at: new Date(9) }],
        ];
        for (const [answer, longs, expected] of cases) {
            const call = VekShell.plugins.Share.canShare();
            fromExtension(Object.assign({ id: lastId() }, answer), ...longs);
            // Spread: an object the client made has the page context's prototype.
            assert.deepEqual({ ...(await call) }, expected);
        }
    },

    async 'a call the extension cannot send rejects, and later ones still go'() {
        const { VekShell, sent } = install({ extension: true, longString: 8 });
        await assert.rejects(VekShell.call('Share', 'unsendable', { text: 'long enough' }),
            (e) => e.code === 'BRIDGE' && /no longer the application/.test(e.message));
        VekShell.plugins.Share.share({ text: 'long enough' });
        assert.equal(sent.length, 1);
    },

    async 'installing twice keeps the first API'() {
        const env = install();
        const first = env.VekShell;
        const installer = vm.runInContext(fs.readFileSync(clientPath, 'utf8'), vm.createContext({ window: env.window }));
        installer({ plugins: {} });
        assert.equal(env.window.VekShell, first);
    },
};

(async () => {
    let failed = 0;
    for (const [name, test] of Object.entries(tests)) {
        try {
            await test();
            console.log('ok   ' + name);
        } catch (failure) {
            failed += 1;
            console.log('FAIL ' + name + '\n' + (failure.stack || failure));
        }
    }
    process.exit(failed === 0 ? 0 : 1);
})();
