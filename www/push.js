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

  const action = (method, options = {}) => ({
    id: 'push-' + method,
    label: 'PushNotifications.' + method,
    options,
    run: promise(method),
  });

  VekDemo.addPlugin({
    name: 'PushNotifications',
    actions: [
      action('register'),
      action('unregister'),
      action('checkPermissions'),
      action('requestPermissions'),
      action('getDeliveredNotifications'),
      action('removeDeliveredNotifications', { notifications: [{ id: 'notification id' }] }),
      action('removeAllDeliveredNotifications'),
      action('createChannel', { id: 'news', name: 'News' }),
      action('listChannels'),
      action('deleteChannel', { id: 'news' }),
    ],
  });
})();
