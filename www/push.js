// The PushNotifications plugin's buttons, and its four events in the event
// list. Register first: the delivered-notification methods are refused until
// the shell has reported a registration (or its failure).
'use strict';

(() => {
  const Push = () => VekShell.plugins.PushNotifications;
  const promise = (method) => (options) => Push()[method](options);

  if (window.VekShell && VekShell.isPluginAvailable('PushNotifications')) {
    for (const eventName of ['registration', 'registrationError', 'pushNotificationReceived',
      'pushNotificationActionPerformed']) {
      Push().addListener(eventName, (data) => VekDemo.logEvent('PushNotifications', eventName, data));
    }
  }

  const action = (method, about, options = {}, note = undefined) => ({
    id: 'push-' + method,
    label: method,
    about,
    note,
    options,
    run: promise(method),
  });

  // Channels belong to another mobile platform. The shell answers their
  // methods as the shell it follows does, with the text pages written for
  // that shell already expect, so that those pages keep working unchanged.
  const channelNote = 'Answers "Not available on iOS" (UNIMPLEMENTED) by design: notification channels ' +
    'exist only on Android, and the shell gives the answer of the mobile shell it stands in for, so that ' +
    'pages written for that shell work here unchanged.';

  VekDemo.addPlugin({
    name: 'PushNotifications',
    description: 'Desktop notifications and pushes. Register first: the delivered-notification ' +
      'methods wait for a registration. Send a push with: vekshell push dev.vekshell.demo payload.json',
    actions: [
      action('register', 'Gets a device token (the "registration" event).'),
      action('unregister', 'Stops receiving pushes.'),
      action('checkPermissions', 'Whether notifications may be shown.'),
      action('requestPermissions', 'Asks the user, once.'),
      action('getDeliveredNotifications', 'The notifications on screen.'),
      action('removeDeliveredNotifications', 'Takes the listed ones away.',
        { notifications: [{ id: 'notification id' }] }),
      action('removeAllDeliveredNotifications', 'Takes them all away.'),
      action('createChannel', 'Android notification channels.', { id: 'news', name: 'News' }, channelNote),
      action('listChannels', 'Answers as createChannel does.'),
      action('deleteChannel', 'Answers as createChannel does.', { id: 'news' }),
    ],
  });
})();
