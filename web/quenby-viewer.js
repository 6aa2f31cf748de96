// The bid preview's PDF viewer: Debian's pdf.js viewer showing the document that the local
// page server hands out for a POST (the program sets which one before loading this page).
//   loadPdf(text)  fetches that document again and shows it (the text is not used)
//   gotoPage(n)    moves to page n, or remembers it until the document is there
//   viewerState()  JSON of what is shown, for the developer tools and the tests
(function () {
  "use strict";

  // Debian's pdf.js comes without its translations, and its text lookup says so for every
  // text of the page; those notes would drown the log.
  var warn = console.warn.bind(console);
  console.warn = function (message) {
    if (typeof message === "string" && /^#\S+ is undefined\.$/.test(message)) return;
    warn.apply(null, arguments);
  };

  var generation = 0;
  var state = "empty";
  var pendingPage = null;
  var inFlight = null;
  var served = null;  // the bytes loadPdf is opening

  // The viewer shows what the program serves it and nothing else: pdf.js would also open the
  // address given as "file=" in the page's address (any page may open this one so), or a file
  // dropped on it, by a request of this server's own origin.
  try {
    if (window.location.search) window.history.replaceState(null, "", window.location.pathname + window.location.hash);
  } catch (e) {
    console.error("viewer: " + e);
  }

  document.addEventListener("webviewerloaded", function () {
    var a = app();
    var open = a.open;
    a.open = function (source) {
      if (served === null || source !== served) return Promise.resolve();
      return open.apply(a, arguments);
    };
    var o = window.PDFViewerApplicationOptions;
    o.set("disablePreferences", true);
    o.set("disableHistory", true);
    o.set("defaultUrl", "");
    o.set("viewOnLoad", 1);  // the first page, not where the document was left last time
    o.set("enableScripting", false);
    o.set("workerSrc", "build/pdf.worker.js");
    o.set("sandboxBundleSrc", "build/pdf.sandbox.js");
    // poppler-data's CMaps are plain text, not pdf.js's packed ones.
    o.set("cMapUrl", "cmaps/");
    o.set("cMapPacked", false);
    o.set("standardFontDataUrl", "standard_fonts/");
  });

  function app() {
    return window.PDFViewerApplication;
  }

  function applyPendingPage() {
    var a = app();
    if (pendingPage === null || !a || !a.pdfDocument || state !== "shown") return;
    var n = pendingPage;
    pendingPage = null;
    if (n >= 1 && n <= a.pagesCount) a.page = n;
  }

  // A call while the document is still on its way gets that same document: the page fetches
  // it when it opens, and the program asks once more right after loading the page.
  window.loadPdf = function () {
    if (inFlight) return inFlight;
    var mine = ++generation;
    var a = app();
    state = "loading";
    inFlight = a.initializedPromise
      .then(function () {
        return fetch(window.location.pathname, { method: "POST", cache: "no-store" });
      })
      .then(function (reply) {
        return reply.arrayBuffer();
      })
      .then(function (bytes) {
        if (mine !== generation) return null;
        if (bytes.byteLength === 0) {
          state = "empty";
          return a.close();
        }
        // Shown once the viewer has set its first view; a page asked for meanwhile follows.
        a.eventBus.on(
          "documentinit",
          function () {
            if (mine !== generation) return;
            state = "shown";
            applyPendingPage();
          },
          { once: true }
        );
        // The worker would fetch packed CMaps only; the page reads the plain ones itself.
        served = new Uint8Array(bytes);
        return a.open(served, { useWorkerFetch: false }).then(function () {
          if (mine === generation && !a.pdfDocument) state = "failed";
        });
      })
      .catch(function (e) {
        if (mine === generation) state = "failed";
        console.error("loadPdf: " + e);
      })
      .then(function () {
        inFlight = null;
      });
    return inFlight;
  };

  window.gotoPage = function (n) {
    pendingPage = parseInt(n, 10);
    if (isNaN(pendingPage)) pendingPage = 0;
    applyPendingPage();
  };

  window.viewerState = function () {
    var a = app();
    var view = a && a.pdfViewer && a.pdfDocument ? a.pdfViewer.getPageView(a.page - 1) : null;
    return JSON.stringify({
      state: state,
      pages: a && a.pdfDocument ? a.pagesCount : 0,
      page: a && a.pdfDocument ? a.page : 0,
      rendered: !!(view && view.renderingState === 3),
    });
  };

  function start() {
    window.loadPdf("");
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", start);
  } else {
    start();
  }
})();
