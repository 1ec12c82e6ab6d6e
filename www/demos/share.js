// The Share plugin's buttons.
'use strict';

VekDemo.addPlugin({
  name: 'Share',
  description: 'The system share dialog for a text, a link and files.',
  actions: [
    {
      id: 'share-canShare',
      label: 'canShare',
      about: 'Whether this shell can share.',
      options: {},
      run: (options) => VekShell.plugins.Share.canShare(options),
    },
    {
      id: 'share-share',
      label: 'share',
      about: 'Opens the share dialog: copy, open with, e-mail or save.',
      note: 'Add "files": ["file:///…"] to share files; the result names the target picked.',
      options: { title: 'VEK Shell', text: 'Hello from VEK Shell', url: 'https://example.com/' },
      run: (options) => VekShell.plugins.Share.share(options),
    },
  ],
});
