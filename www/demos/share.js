// The Share plugin's buttons.
'use strict';

VekDemo.addPlugin({
  name: 'Share',
  actions: [
    {
      id: 'share-canShare',
      label: 'Share.canShare',
      options: {},
      run: (options) => VekShell.plugins.Share.canShare(options),
    },
    {
      id: 'share-share',
      label: 'Share.share',
      options: { title: 'VEK Shell', text: 'Hello from VEK Shell', url: 'https://example.com/' },
      run: (options) => VekShell.plugins.Share.share(options),
    },
  ],
});
