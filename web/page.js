// The page around the show: loading with one progress bar, the "play" button
// (sound needs a gesture), full screen, the end screen, and fatal messages.
//
//   index.html             the show, with its music
//   index.html?at=SECONDS  a still: the frame at SECONDS of music, without sound;
//                          only the canvas, 640x480 at the top-left corner, and the
//                          title "plenivar still ready" once it is on the canvas
//
// Console lines starting "plenivar:" are for people and the browser tests.
"use strict";

(function () {
  const params = new URLSearchParams(location.search);
  const stillAt = params.has("at") ? Number(params.get("at")) : null;
  const still = stillAt !== null;
  const $ = (id) => document.getElementById(id);
  const canvas = $("canvas");
  const music = typeof PlenivarMusic !== "undefined" ? PlenivarMusic : null;
  let failed = false;

  function log(text) {
    console.log("plenivar: " + text);
  }

  // The system's own message in the page and the console; the canvas makes way.
  function showMessage(text) {
    failed = true;
    console.error(text);
    document.body.classList.remove("still");
    canvas.hidden = true;
    $("panel").hidden = false;
    $("progress").hidden = true;
    $("play").hidden = true;
    $("again").hidden = true;
    $("fullscreen").hidden = true;
    $("message").textContent = text;
    if (still) document.title = "plenivar still failed";
  }

  // ---- the canvas: the window's size in device pixels; Present fits 4:3 inside.
  function fitCanvas() {
    if (still) {
      canvas.width = 640;
      canvas.height = 480;
      return;
    }
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    canvas.height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  }
  window.addEventListener("resize", fitCanvas);
  if (still) document.body.classList.add("still");
  fitCanvas();

  // The pointer resting for a while hides the full-screen button and the cursor.
  let idleTimer = 0;
  function wake() {
    document.body.classList.remove("idle");
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => document.body.classList.add("idle"), 2500);
  }
  for (const event of ["mousemove", "pointerdown", "keydown", "touchstart"])
    window.addEventListener(event, wake, {passive: true});
  if (!still) wake();

  $("fullscreen").addEventListener("click", () => {
    const stage = $("stage");
    if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  });

  // ---- loading: data.dat (and data/ when a listing is published) and the engine.
  const progress = {data: [0, 0], engine: [0, 0]};
  function showProgress() {
    const loaded = progress.data[0] + progress.engine[0];
    const total = progress.data[1] + progress.engine[1];
    $("bar").style.width = total > 0 ? Math.min(100, (100 * loaded) / total) + "%" : "0";
  }

  async function fetchBytes(url, track) {
    const response = await fetch(url);
    if (!response.ok) return null;
    const total = Number(response.headers.get("Content-Length")) || 0;
    if (track) track[1] = total;
    if (!response.body || !track) return new Uint8Array(await response.arrayBuffer());
    const reader = response.body.getReader();
    const parts = [];
    let size = 0;
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      parts.push(value);
      size += value.length;
      track[0] = size;
      showProgress();
    }
    const bytes = new Uint8Array(size);
    let at = 0;
    for (const part of parts) {
      bytes.set(part, at);
      at += part.length;
    }
    return bytes;
  }

  // Missing files stay missing: the show then says what it lacks.
  async function fetchData() {
    const files = [];
    const archive = await fetchBytes("data.dat", progress.data).catch(() => null);
    if (archive) files.push(["data.dat", archive]);
    const listing = await fetch("data/files.txt").catch(() => null);
    if (listing && listing.ok) {
      for (const line of (await listing.text()).split("\n")) {
        const name = line.trim();
        // Only plain relative names below data/.
        if (!name || name.startsWith("/") || name.split("/").includes("..")) continue;
        const bytes = await fetchBytes("data/" + name, null).catch(() => null);
        if (bytes) files.push(["data/" + name, bytes]);
      }
    }
    return files;
  }

  function installFiles(files) {
    const FS = Module["FS"];
    for (const [name, bytes] of files) {
      const parts = name.split("/");
      for (let i = 1; i < parts.length; i++) {
        const dir = "/" + parts.slice(0, i).join("/");
        try {
          FS.mkdir(dir);
        } catch (e) {
          // already there
        }
      }
      FS.writeFile("/" + name, bytes);
    }
    FS.chdir("/");
  }

  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const script = document.createElement("script");
      script.src = src;
      script.onload = resolve;
      script.onerror = () => reject(new Error("cannot load " + src));
      document.body.appendChild(script);
    });
  }

  // ---- the show's frames, for the console and the tests.
  const stats = {frames: 0, last: -1, stepsBack: 0, part: -1, partFrames: {}, partTime: {}, lastTime: 0,
                 firstFrameAt: 0};
  let playClickedAt = 0;

  function onFrame(position, part) {
    const now = performance.now();
    if (stats.frames === 0) {
      stats.firstFrameAt = now;
      log("first frame " + (now - playClickedAt).toFixed(1) + " ms after play");
    } else {
      // The frame's time counts for the part it drew.
      stats.partFrames[stats.part] = (stats.partFrames[stats.part] || 0) + 1;
      stats.partTime[stats.part] = (stats.partTime[stats.part] || 0) + (now - stats.lastTime);
    }
    stats.lastTime = now;
    stats.frames++;
    if (position !== 0xFFFFFFFF) {
      // Order, then row and fraction: a later position is a larger key.
      const key = (position & 0xFFFF) * 65536 + (position >>> 16);
      if (key < stats.last) {
        stats.stepsBack++;
        log("clock stepped back at order " + (position & 0xFFFF) + " row " + ((position >>> 16) >> 8));
      }
      stats.last = key;
    }
    if (part !== stats.part) {
      if (position !== 0xFFFFFFFF)
        log("part " + part + " at order " + (position & 0xFFFF) + " row " + ((position >>> 16) >> 8));
      stats.part = part;
    }
  }

  function onShowEnd() {
    const parts = Object.keys(stats.partFrames).map((p) => p + ":" +
      (stats.partTime[p] / stats.partFrames[p]).toFixed(2));
    log("frame ms per part " + parts.join(" "));
    log("end after " + stats.frames + " frames, clock steps back " + stats.stepsBack);
    if (music && music.failure && music.failure()) log("music: " + music.failure());
    if (failed) return;
    $("panel").hidden = false;
    $("message").textContent = "";
    $("again").hidden = false;
    $("again").focus();
  }

  async function play() {
    $("play").hidden = true;
    $("again").hidden = true;
    $("panel").hidden = true;
    playClickedAt = performance.now();
    Object.assign(stats, {frames: 0, last: -1, stepsBack: 0, part: -1, partFrames: {}, partTime: {}});
    try {
      if (music && music.startAudio) await music.startAudio();
      await Module["ccall"]("web_play", null, [], [], {async: true});
    } catch (e) {
      if (!failed) showMessage(String(e && e.message ? e.message : e));
    }
  }

  // index.html?at=SECONDS&bench=N: the still drawn N times more, each waited
  // for to the end of the GPU's work (a pixel read back from the canvas, since
  // finish() does not wait in every browser); the median goes to the console.
  function benchStill(count) {
    const gl = canvas.getContext("webgl2");
    const pixel = new Uint8Array(4);
    const times = [];
    for (let i = 0; i < count; i++) {
      const begin = performance.now();
      Module["_web_redraw_still"]();
      gl.bindFramebuffer(gl.READ_FRAMEBUFFER, null);
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
      times.push(performance.now() - begin);
    }
    times.sort((a, b) => a - b);
    log("still frame ms median " + times[count >> 1].toFixed(2) + " p95 " +
        times[Math.min(count - 1, Math.floor(count * 0.95))].toFixed(2) + " over " + count);
  }

  async function drawStill() {
    try {
      await Module["ccall"]("web_still", null, ["number"], [stillAt], {async: true});
    } catch (e) {
      if (!failed) showMessage(String(e && e.message ? e.message : e));
    }
  }

  window.Module = {
    canvas: canvas,
    noInitialRun: true,
    showMessage: showMessage,
    onFrame: onFrame,
    onShowEnd: onShowEnd,
    onStillReady: () => {
      // The frame is drawn; once the browser has shown it, it is on the canvas.
      requestAnimationFrame(() => requestAnimationFrame(() => {
        if (params.has("bench")) benchStill(Number(params.get("bench")) || 30);
        document.title = "plenivar still ready";
        log("still ready at " + stillAt + " s");
      }));
    },
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onAbort: (what) => showMessage(String(what)),
  };

  async function start() {
    if (still && !(stillAt >= 0)) {
      showMessage("usage: index.html?at=SECONDS (a time from the start of the music)");
      return;
    }
    $("progress").hidden = still;
    const ready = new Promise((resolve) => {
      Module["onRuntimeInitialized"] = resolve;
    });
    const engine = music && music.loadEngine
      ? music.loadEngine((loaded, total) => {
        progress.engine = [loaded, total || 0];
        showProgress();
      })
      : Promise.resolve();
    const [files] = await Promise.all([fetchData(), engine, loadScript("plenivar.js").then(() => ready)]);
    installFiles(files);
    $("progress").hidden = true;
    if (still) {
      drawStill();
      return;
    }
    log("ready to play " + performance.now().toFixed(0) + " ms after opening");
    $("play").hidden = false;
    $("fullscreen").hidden = false;
    $("play").focus();
  }

  $("play").addEventListener("click", play);
  $("again").addEventListener("click", play);
  start().catch((e) => showMessage(String(e && e.message ? e.message : e)));
})();
