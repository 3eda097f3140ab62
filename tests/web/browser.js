// Headless Chromium driven over the DevTools protocol on a pipe (no packages
// needed): open a page, follow its console, wait for a condition, take a
// screenshot. Used by the browser tests and the web figures.
"use strict";

const {spawn} = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

// Flags for a machine without a GPU, display or network: WebGL 2 on SwiftShader,
// nothing fetched from outside, a fresh profile each time.
function chromiumArgs(profile, extra) {
  const args = [
    "--headless=new", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--ignore-gpu-blocklist",
    "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run",
    "--no-default-browser-check", "--disable-features=Translate,MediaRouter", "--mute-audio",
    "--window-size=640,480", "--force-device-scale-factor=1", "--remote-debugging-pipe",
    "--user-data-dir=" + profile,
  ];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  return args.concat(extra || []);
}

class Browser {
  static async launch(options = {}) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "plenivar-chromium-"));
    const exe = options.executable || process.env.PLENIVAR_CHROMIUM || "chromium";
    const child = spawn(exe, chromiumArgs(profile, options.args).concat(["about:blank"]),
                        {stdio: ["ignore", "ignore", options.verbose ? "inherit" : "ignore", "pipe", "pipe"]});
    const browser = new Browser(child, profile);
    await browser.attach();
    return browser;
  }

  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    this.buffer = "";
    this.console = [];
    child.stdio[4].on("data", (chunk) => this.receive(chunk));
    child.stdio[4].on("error", () => {});
    child.stdio[3].on("error", () => {});
    this.exited = new Promise((resolve) => child.on("exit", resolve));
  }

  receive(chunk) {
    this.buffer += chunk.toString("utf8");
    let end;
    while ((end = this.buffer.indexOf("\0")) >= 0) {
      const message = JSON.parse(this.buffer.slice(0, end));
      this.buffer = this.buffer.slice(end + 1);
      if (message.id && this.pending.has(message.id)) {
        const {resolve, reject} = this.pending.get(message.id);
        this.pending.delete(message.id);
        if (message.error) reject(new Error(message.error.message));
        else resolve(message.result);
      } else if (message.method) {
        for (const listener of this.listeners) listener(message);
      }
    }
  }

  send(method, params = {}, sessionId) {
    const id = this.nextId++;
    const message = {id, method, params};
    if (sessionId) message.sessionId = sessionId;
    this.child.stdio[3].write(JSON.stringify(message) + "\0");
    return new Promise((resolve, reject) => this.pending.set(id, {resolve, reject}));
  }

  page(method, params) {
    return this.send(method, params, this.session);
  }

  async attach() {
    const {targetInfos} = await this.send("Target.getTargets");
    const target = targetInfos.find((t) => t.type === "page");
    const {sessionId} = await this.send("Target.attachToTarget", {targetId: target.targetId, flatten: true});
    this.session = sessionId;
    this.listeners.push((message) => {
      if (message.sessionId !== this.session) return;
      if (message.method === "Runtime.consoleAPICalled") {
        const text = message.params.args.map((a) => (a.value !== undefined ? String(a.value) : a.description || ""))
          .join(" ");
        this.console.push({type: message.params.type, text, time: Date.now()});
        if (process.env.PLENIVAR_WEB_VERBOSE) console.error("[page] " + text);
      } else if (message.method === "Log.entryAdded") {
        const text = message.params.entry.text;
        this.console.push({type: message.params.entry.level, text, time: Date.now()});
        if (process.env.PLENIVAR_WEB_VERBOSE) console.error("[browser] " + text);
      } else if (message.method === "Runtime.exceptionThrown") {
        const d = message.params.exceptionDetails;
        const text = "exception: " + ((d.exception && d.exception.description) || d.text);
        this.console.push({type: "error", text, time: Date.now()});
        if (process.env.PLENIVAR_WEB_VERBOSE) console.error("[page] " + text);
      }
    });
    await this.page("Runtime.enable");
    await this.page("Log.enable");
    await this.page("Page.enable");
    await this.page("Emulation.setDeviceMetricsOverride",
                    {width: 640, height: 480, deviceScaleFactor: 1, mobile: false});
  }

  async open(url) {
    this.console = [];
    await this.page("Page.navigate", {url});
  }

  evaluate(expression) {
    return this.page("Runtime.evaluate", {expression, returnByValue: true, awaitPromise: true})
      .then((r) => (r.result ? r.result.value : undefined));
  }

  // Polls expression until it is truthy; the value, or throws after timeoutMs.
  async waitFor(expression, timeoutMs) {
    const until = Date.now() + timeoutMs;
    for (;;) {
      const value = await this.evaluate(expression).catch(() => undefined);
      if (value) return value;
      if (Date.now() > until) throw new Error("timed out waiting for " + expression);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  async screenshot(file) {
    const {data} = await this.page("Page.captureScreenshot",
                                   {format: "png", clip: {x: 0, y: 0, width: 640, height: 480, scale: 1}});
    fs.writeFileSync(file, Buffer.from(data, "base64"));
  }

  async close() {
    try {
      await Promise.race([this.send("Browser.close"), new Promise((r) => setTimeout(r, 2000))]);
    } catch (e) {
      // already gone
    }
    if (this.child.exitCode === null) this.child.kill("SIGKILL");
    await this.exited;
    // Chromium's helper processes may still be writing to the profile for a moment.
    try {
      fs.rmSync(this.profile, {recursive: true, force: true, maxRetries: 10, retryDelay: 200});
    } catch (e) {
      console.error(`could not remove the browser profile ${this.profile}: ${e.message}`);
    }
  }
}

module.exports = {Browser, chromiumArgs};
