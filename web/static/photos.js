// The photo pages' script.  A thumbnail that cannot be loaded shows the
// placeholder.  On a folder page with photos still waiting for thumbnails
// it follows the thumbnail work (photos.cgi's progress JSON) and puts each
// thumbnail in place once it is built, without reloading the page.
(function () {
  'use strict';
  var main = document.getElementById('folder');
  var placeholder = main ? main.dataset.placeholder : '/v3_menu/pic/s100photo.png';
  var status = document.getElementById('progress');
  var round = 0;
  var quiet = 0;  // polls in a row that changed nothing

  document.querySelectorAll('img.thumb').forEach(function (img) {
    img.addEventListener('error', function () {
      if (img.getAttribute('src') !== placeholder) img.src = placeholder;
    });
  });

  function waiting() { return document.querySelectorAll('li.photo.waiting'); }

  function plural(n, one, many) { return n + ' ' + (n === 1 ? one : many); }

  function describe(left, p) {
    var text = plural(left, 'photo', 'photos') + ' of this page ' + (left === 1 ? 'waits' : 'wait') +
      ' for thumbnails';
    if (p.waiting) text += ', ' + plural(p.waiting, 'photo', 'photos') + ' of the folder in all';
    return text + (p.same_job ? ' (being made now).' : '.');
  }

  // Shows the thumbnails of the photos the progress no longer lists.
  function update(p) {
    var missing = new Set(p.missing);
    var shown = 0;
    round += 1;
    waiting().forEach(function (li) {
      if (missing.has(li.dataset.key)) return;
      var img = li.querySelector('img.thumb');
      img.src = img.dataset.thumb + '&r=' + round;
      li.classList.remove('waiting');
      li.dataset.appeared = 'yes';
      shown += 1;
    });
    var left = waiting().length;
    if (left === 0) {
      status.textContent = 'Every thumbnail of this page is made.';
      return;
    }
    status.hidden = false;
    status.textContent = describe(left, p);
    quiet = shown ? 0 : quiet + 1;
    later();
  }

  function later() { setTimeout(poll, quiet > 120 ? 5000 : 1000); }

  function poll() {
    fetch(main.dataset.progress, { credentials: 'same-origin', cache: 'no-store' })
      .then(function (r) { return r.ok ? r.json() : Promise.reject(new Error('status ' + r.status)); })
      .then(update, function () { quiet += 1; later(); });
  }

  if (main && waiting().length) later();
})();
