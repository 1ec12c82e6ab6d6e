// The Filesystem plugin's buttons: one per method, with options that work
// together in order (write, append, read, list, copy, rename, delete).
'use strict';

(() => {
  const Filesystem = () => VekShell.plugins.Filesystem;
  const base = { directory: 'DOCUMENTS' };
  const promise = (method) => (options) => Filesystem()[method](options);

  // readFileInChunks is a callback method: the pieces arrive one result at a
  // time and {"data": ""} ends the stream. The demo gathers them into one
  // outcome, {"pieces": [...]}, and shows the count while they arrive.
  function readInChunks(options, progress) {
    return new Promise((resolve, reject) => {
      const pieces = [];
      Filesystem().readFileInChunks(options, (result, error) => {
        if (error) {
          reject(error);
        } else if (result.data === '') {
          resolve({ pieces });
        } else {
          pieces.push(result.data);
          progress({ piecesSoFar: pieces.length });
        }
      }).catch(reject);
    });
  }

  // A download's progress events move the row's bar and go to the event list.
  async function download(options, progress) {
    const listener = await Filesystem().addListener('progress', (data) => {
      progress({ loaded: data.bytes, total: data.contentLength });
      VekDemo.logEvent('Filesystem', 'progress', data);
    });
    try {
      return await Filesystem().downloadFile(options);
    } finally {
      await listener.remove();
    }
  }

  // Downloads go over HTTP(S) only, so the page's own vekshell:// files are out
  // of their reach. Served from a local web server (devUrl), the page
  // downloads its own sample file; otherwise the default is that file on a
  // server started for it on this machine, which needs no internet.
  const servedOverHTTP = location.protocol === 'http:' || location.protocol === 'https:';
  const downloadURL = servedOverHTTP ? new URL('demos/sample-download.txt', location.href).href
    : 'http://127.0.0.1:8000/demos/sample-download.txt';
  const downloadNote = servedOverHTTP ? 'Downloads the sample file this page\'s server offers.'
    : 'Needs an http(s) URL: downloads cannot reach this page\'s vekshell:// files. For the default, ' +
      'serve the demo on this machine first: python3 -m http.server 8000 --bind 127.0.0.1 --directory www';

  VekDemo.addPlugin({
    name: 'Filesystem',
    description: 'Files in the app\'s own folders (here Documents). The rows work in order: ' +
      'write, append, read, copy, rename, delete.',
    actions: [
      {
        id: 'fs-writeFile',
        label: 'writeFile',
        about: 'Writes text (or Base64) to a file in Documents.',
        options: { ...base, path: 'demo/hello.txt', data: 'Hello from VEK Shell', encoding: 'utf8', recursive: true },
        run: promise('writeFile'),
      },
      {
        id: 'fs-appendFile',
        label: 'appendFile',
        about: 'Adds Base64 data to the end of the file.',
        options: { ...base, path: 'demo/hello.txt', data: 'IGFuZCBtb3JlLg==' },
        run: promise('appendFile'),
      },
      {
        id: 'fs-readFile',
        label: 'readFile',
        about: 'Reads the whole file back.',
        options: { ...base, path: 'demo/hello.txt', encoding: 'utf8' },
        run: promise('readFile'),
      },
      {
        id: 'fs-readFileInChunks',
        label: 'readFileInChunks',
        about: 'Reads it piece by piece; each piece is one result.',
        options: { ...base, path: 'demo/hello.txt', encoding: 'utf8', chunkSize: 8 },
        run: readInChunks,
      },
      {
        id: 'fs-stat',
        label: 'stat',
        about: 'Type, size and dates of the file.',
        options: { ...base, path: 'demo/hello.txt' },
        run: promise('stat'),
      },
      {
        id: 'fs-readdir',
        label: 'readdir',
        about: 'Lists the folder.',
        options: { ...base, path: 'demo' },
        run: promise('readdir'),
      },
      {
        id: 'fs-getUri',
        label: 'getUri',
        about: 'The file:// URL of the file.',
        options: { ...base, path: 'demo/hello.txt' },
        run: promise('getUri'),
      },
      {
        id: 'fs-copy',
        label: 'copy',
        about: 'Copies the file.',
        options: { ...base, from: 'demo/hello.txt', to: 'demo/copy.txt' },
        run: promise('copy'),
      },
      {
        id: 'fs-rename',
        label: 'rename',
        about: 'Renames the copy.',
        options: { ...base, from: 'demo/copy.txt', to: 'demo/renamed.txt' },
        run: promise('rename'),
      },
      {
        id: 'fs-deleteFile',
        label: 'deleteFile',
        about: 'Deletes the renamed copy.',
        options: { ...base, path: 'demo/renamed.txt' },
        run: promise('deleteFile'),
      },
      {
        id: 'fs-mkdir',
        label: 'mkdir',
        about: 'Makes nested folders.',
        options: { ...base, path: 'demo/folder/inner', recursive: true },
        run: promise('mkdir'),
      },
      {
        id: 'fs-rmdir',
        label: 'rmdir',
        about: 'Removes them with what they hold.',
        options: { ...base, path: 'demo/folder', recursive: true },
        run: promise('rmdir'),
      },
      {
        id: 'fs-checkPermissions',
        label: 'checkPermissions',
        about: 'Whether the page may use public storage.',
        options: {},
        run: promise('checkPermissions'),
      },
      {
        id: 'fs-requestPermissions',
        label: 'requestPermissions',
        about: 'Asks for it (always granted here).',
        options: {},
        run: promise('requestPermissions'),
      },
      {
        id: 'fs-downloadFile',
        label: 'downloadFile',
        about: 'Fetches a URL into Documents, with progress.',
        note: downloadNote,
        progress: true,
        options: { url: downloadURL, path: 'demo/sample-download.txt', directory: 'DOCUMENTS', progress: true },
        run: download,
      },
    ],
  });
})();
