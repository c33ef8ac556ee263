// Stand-in page used until the real page's build exists: a drag bar and app_info.
const root = document.getElementById('root');
const bar = document.createElement('div');
bar.className = 'bar';
bar.setAttribute('data-drag-region', '');
bar.textContent = 'orvanta Bedrock';
document.body.prepend(bar);
bar.addEventListener('mousedown', (e) => {
  if (e.button === 0) window.__ORVB__.invoke('plugin:window|start_dragging', { label: 'main' }).catch(() => {});
});
window.__ORVB__.invoke('app_info').then((text) => { root.textContent = text; },
  (error) => { root.textContent = 'app_info failed: ' + JSON.stringify(error); });
