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

  // Progress events of a download are shown in the event list while it runs.
  async function download(options) {
    const listener = await Filesystem().addListener('progress', (data) => {
      VekDemo.logEvent('Filesystem', 'progress', data);
    });
    try {
      return await Filesystem().downloadFile(options);
    } finally {
      await listener.remove();
    }
  }

  VekDemo.addPlugin({
    name: 'Filesystem',
    actions: [
      {
        id: 'fs-writeFile',
        label: 'Filesystem.writeFile',
        options: { ...base, path: 'demo/hello.txt', data: 'Hello from VEK Shell', encoding: 'utf8', recursive: true },
        run: promise('writeFile'),
      },
      {
        id: 'fs-appendFile',
        label: 'Filesystem.appendFile',
        options: { ...base, path: 'demo/hello.txt', data: 'IGFuZCBtb3JlLg==' },
        run: promise('appendFile'),
      },
      {
        id: 'fs-readFile',
        label: 'Filesystem.readFile',
        options: { ...base, path: 'demo/hello.txt', encoding: 'utf8' },
        run: promise('readFile'),
      },
      {
        id: 'fs-readFileInChunks',
        label: 'Filesystem.readFileInChunks',
        options: { ...base, path: 'demo/hello.txt', encoding: 'utf8', chunkSize: 8 },
        run: readInChunks,
      },
      {
        id: 'fs-stat',
        label: 'Filesystem.stat',
        options: { ...base, path: 'demo/hello.txt' },
        run: promise('stat'),
      },
      {
        id: 'fs-readdir',
        label: 'Filesystem.readdir',
        options: { ...base, path: 'demo' },
        run: promise('readdir'),
      },
      {
        id: 'fs-getUri',
        label: 'Filesystem.getUri',
        options: { ...base, path: 'demo/hello.txt' },
        run: promise('getUri'),
      },
      {
        id: 'fs-copy',
        label: 'Filesystem.copy',
        options: { ...base, from: 'demo/hello.txt', to: 'demo/copy.txt' },
        run: promise('copy'),
      },
      {
        id: 'fs-rename',
        label: 'Filesystem.rename',
        options: { ...base, from: 'demo/copy.txt', to: 'demo/renamed.txt' },
        run: promise('rename'),
      },
      {
        id: 'fs-deleteFile',
        label: 'Filesystem.deleteFile',
        options: { ...base, path: 'demo/renamed.txt' },
        run: promise('deleteFile'),
      },
      {
        id: 'fs-mkdir',
        label: 'Filesystem.mkdir',
        options: { ...base, path: 'demo/folder/inner', recursive: true },
        run: promise('mkdir'),
      },
      {
        id: 'fs-rmdir',
        label: 'Filesystem.rmdir',
        options: { ...base, path: 'demo/folder', recursive: true },
        run: promise('rmdir'),
      },
      {
        id: 'fs-checkPermissions',
        label: 'Filesystem.checkPermissions',
        options: {},
        run: promise('checkPermissions'),
      },
      {
        id: 'fs-requestPermissions',
        label: 'Filesystem.requestPermissions',
        options: {},
        run: promise('requestPermissions'),
      },
      {
        id: 'fs-downloadFile',
        label: 'Filesystem.downloadFile',
        options: { url: 'https://example.com/', path: 'demo/download.html', directory: 'DOCUMENTS', progress: true },
        run: download,
      },
    ],
  });
})();
