// Runs in an isolated world of every top-level page: reports clicks on the page elements
// "ButtonOK" and "ButtonCancel" (by id or name) to the portal window, with the address of the
// document they happened in (page scripts cannot change what this world reads there).
(function () {
  if (typeof qt === 'undefined' || !qt.webChannelTransport) return;
  new QWebChannel(qt.webChannelTransport, function (channel) {
    var bridge = channel.objects.portalBridge;
    document.addEventListener('click', function (event) {
      for (var node = event.target; node && node.getAttribute; node = node.parentElement) {
        var names = [node.id, node.getAttribute('name')];
        for (var i = 0; i < names.length; ++i) {
          if (names[i] === 'ButtonOK' || names[i] === 'ButtonCancel') {
            bridge.elementClicked(names[i], window.location.href);
            return;
          }
        }
      }
    }, true);
  });
})();
