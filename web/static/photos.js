// The photo pages' script; the pages work without it, it only adds to them.
//
// Every page: a thumbnail that cannot be loaded shows the placeholder.
//
// A folder page with photos still waiting for thumbnails follows the
// thumbnail work (photos.cgi's progress JSON) and puts each thumbnail in
// place once it is built, without reloading the page.  Coming back from a
// photo (an address ending in #p-...) puts the focus on that photo's card.
//
// A photo page walks the folder: the left and right arrow keys (or a swipe
// on a touch screen) follow the previous and next links, Esc goes back to
// the folder, and the slideshow button moves on to the next photo every
// few seconds until the last one, or until it is pressed again.
(function () {
  'use strict';
  var PLACEHOLDER = '/v3_menu/pic/s100photo.png';
  var PLACEHOLDER_LARGE = '/v3_menu/pic/s800photo.png';
  var SLIDE_MS = 4000;
  var SWIPE_PX = 60;  // the shortest sideways swipe that turns the page

  function all(selector) { return Array.prototype.slice.call(document.querySelectorAll(selector)); }

  function plural(n, one, many) { return n + ' ' + (n === 1 ? one : many); }

  // ---- thumbnails ------------------------------------------------------

  // The large thumbnail a high-density screen asks for may not be made
  // yet: then the small one, and failing that the placeholder.
  function fallBack(img, placeholder) {
    img.addEventListener('error', function () {
      if (img.hasAttribute('srcset')) return img.removeAttribute('srcset');
      if (img.getAttribute('src') !== placeholder) img.src = placeholder;
    });
  }

  // ---- the folder page -------------------------------------------------

  function folderPage(main) {
    var placeholder = main.dataset.placeholder || PLACEHOLDER;
    var status = document.getElementById('progress');
    var round = 0;
    var quiet = 0;  // polls in a row that changed nothing

    all('img.thumb').forEach(function (img) { fallBack(img, placeholder); });

    function waiting() { return all('li.photo.waiting'); }

    function fresh(url) { return url + (url.indexOf('?') < 0 ? '?' : '&') + 'r=' + round; }

    // "URL 2x, URL 3x" with every URL made fresh
    function freshSet(set) {
      return set.split(',').map(function (part) {
        var words = part.trim().split(/\s+/);
        words[0] = fresh(words[0]);
        return words.join(' ');
      }).join(', ');
    }

    function describe(left, p) {
      var text = plural(left, 'photo', 'photos') + ' of this page ' + (left === 1 ? 'waits' : 'wait') +
        ' for thumbnails';
      if (p.waiting) text += ', ' + plural(p.waiting, 'photo', 'photos') + ' of the folder in all';
      return text + (p.same_job ? ' (being made now).' : '.');
    }

    // A card's thumbnail is there (or could not be made, as the progress
    // says when it knows).
    function land(li, failed) {
      var img = li.querySelector('img.thumb');
      var state = li.querySelector('.state');
      if (img && img.dataset.thumb) {
        if (img.dataset.srcset && !failed) img.srcset = freshSet(img.dataset.srcset);
        img.src = fresh(img.dataset.thumb);
      }
      li.classList.remove('waiting');
      li.classList.toggle('failed', failed);
      if (state && failed) state.textContent = 'could not be made';
      else if (state) state.remove();
      li.dataset.appeared = 'yes';
    }

    function done() {
      if (!status) return;
      status.classList.add('done');
      status.textContent = 'Every thumbnail of this page is made.';
    }

    // Shows the thumbnails of the photos the progress no longer lists.
    function update(p) {
      var missing = new Set(p.missing || []);
      var failed = new Set(p.failed || []);
      var shown = 0;
      round += 1;
      waiting().forEach(function (li) {
        if (missing.has(li.dataset.key)) return;
        land(li, failed.has(li.dataset.key));
        shown += 1;
      });
      var left = waiting().length;
      if (left === 0) return done();
      if (status) {
        status.hidden = false;
        status.classList.remove('done');
        status.textContent = describe(left, p);
      }
      quiet = shown ? 0 : quiet + 1;
      later();
    }

    function later() { setTimeout(poll, quiet > 120 ? 5000 : 1000); }

    function poll() {
      fetch(main.dataset.progress, { credentials: 'same-origin', cache: 'no-store' })
        .then(function (r) { return r.ok ? r.json() : Promise.reject(new Error('status ' + r.status)); })
        .then(update, function () { quiet += 1; later(); });
    }

    if (main.dataset.progress && waiting().length) later();

    // back from a photo: its card takes the focus, so the keys go on from there
    // (the card's id is the address's fragment as it is, percent-encoded)
    var card = location.hash.length > 1 && document.getElementById(location.hash.slice(1));
    var target = card && card.querySelector('a');
    // (a focus given while the page still loads does not hold)
    if (target) window.addEventListener('load', function () { target.focus({ preventScroll: true }); });
  }

  // ---- the photo page --------------------------------------------------

  // Goes where the link of that id leads; false when there is none (the
  // first or last photo has a greyed text in its place).
  function follow(id) {
    var a = document.getElementById(id);
    if (!a || a.tagName !== 'A' || !a.href) return false;
    location.assign(a.href);
    return true;
  }

  function inField(target) {
    return target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));
  }

  var KEYS = { ArrowLeft: 'prev', ArrowRight: 'next', Escape: 'back' };

  function keys() {
    document.addEventListener('keydown', function (e) {
      var id = KEYS[e.key];
      if (!id || e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
      if (inField(e.target)) return;
      if (follow(id)) e.preventDefault();
    });
  }

  function swipes(main) {
    var start = null;
    main.addEventListener('touchstart', function (e) {
      start = e.touches.length === 1 ? { x: e.touches[0].clientX, y: e.touches[0].clientY } : null;
    }, { passive: true });
    main.addEventListener('touchend', function (e) {
      if (!start || e.changedTouches.length !== 1) return;
      var dx = e.changedTouches[0].clientX - start.x, dy = e.changedTouches[0].clientY - start.y;
      start = null;
      if (Math.abs(dx) >= SWIPE_PX && Math.abs(dx) > 2 * Math.abs(dy)) follow(dx < 0 ? 'next' : 'prev');
    }, { passive: true });
  }

  // url with slideshow=1 in its query, or without it
  function withSlideshow(url, on) {
    var u = new URL(url, location.href);
    if (on) u.searchParams.set('slideshow', '1');
    else u.searchParams.delete('slideshow');
    return u.href;
  }

  function slideshow(main) {
    var button = document.getElementById('slideshow');
    if (!button) return;
    var timer = 0;

    function show(running) {
      button.setAttribute('aria-pressed', String(running));
      button.textContent = running ? 'Stop slideshow' : 'Start slideshow';
      ['prev', 'next'].forEach(function (id) {
        var a = document.getElementById(id);
        if (a && a.tagName === 'A') a.href = withSlideshow(a.href, running);
      });
      history.replaceState(history.state, '', withSlideshow(location.href, running));
    }

    function stop() {
      clearTimeout(timer);
      timer = 0;
      show(false);
    }

    function advance() {
      if (!main.dataset.next) return stop();
      location.assign(withSlideshow(main.dataset.next, true));
    }

    function start() {
      if (!main.dataset.next) return stop();  // the last photo: nothing to show next
      if (main.dataset.nextThumb) new Image().src = main.dataset.nextThumb;
      show(true);
      timer = setTimeout(advance, SLIDE_MS);
    }

    button.disabled = !main.dataset.next;  // the last photo
    button.addEventListener('click', function () { return timer ? stop() : start(); });
    if (new URL(location.href).searchParams.get('slideshow') === '1') start();
    else show(false);
  }

  function photoPage(main) {
    all('main.view img').forEach(function (img) {
      fallBack(img, main.dataset.placeholder || PLACEHOLDER_LARGE);
    });
    keys();
    swipes(main);
    slideshow(main);
  }

  var folder = document.getElementById('folder');
  var view = document.querySelector('main.view');
  if (folder) folderPage(folder);
  else if (view) photoPage(view);
  else all('img.thumb').forEach(function (img) { fallBack(img, PLACEHOLDER); });
})();
