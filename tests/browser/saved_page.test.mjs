// Saved pages in a real browser, Debian's Chromium, headless. A page our
// writer made (its picture fetched from a loopback server under a made-up
// host name) is rendered from the file alone, picture included, once the
// server is gone; and our reader turns Chromium's own saved page (DevTools
// "Page.captureSnapshot") into one HTML text with the picture inlined.
// Saves screenshots as artifacts.
//
// node saved_page.test.mjs --tool <mht_tool> --artifacts <dir>

import { execFile, execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import zlib from "node:zlib";
import assert from "node:assert/strict";
import puppeteer from "puppeteer-core";

const args = Object.fromEntries(
  process.argv.slice(2).reduce((acc, a, i, all) => (a.startsWith("--") ? [...acc, [a.slice(2), all[i + 1]]] : acc), []));
const TOOL = args.tool;
const ARTIFACTS = args.artifacts;

const cleanups = [];
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "ql-saved-page-"));
cleanups.push(() => fs.rmSync(tmp, { recursive: true, force: true }));

// A PNG of one colour, made here so the test needs no image files.
function solidPng(width, height, [r, g, b]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "latin1");
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) rows.set([r, g, b], y * (width * 3 + 1) + 1 + x * 3);
  }
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(rows)), chunk("IEND", Buffer.alloc(0))]);
}

const red = solidPng(40, 40, [220, 0, 0]);
const requests = [];
const page = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Заметка</title></head><body>
<h1 id="title">Сохранённая страница</h1><p>Text with = signs, ümlauts and a picture:</p>
<img id="pic" src="/pic.png" width="40" height="40"></body></html>`;

async function startServer() {
  const server = http.createServer((req, res) => {
    requests.push({ url: req.url, host: req.headers.host, referer: req.headers.referer });
    if (req.url === "/pic.png") {
      res.writeHead(200, { "Content-Type": "image/png" });
      res.end(red);
      return;
    }
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end(page);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return server;
}

async function main() {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const server = await startServer();
  const port = server.address().port;

  // Our writer, with the picture named under a made-up host (the tool
  // takes every host to be 127.0.0.1).
  const ours = path.join(tmp, "ours.mht");
  const htmlFile = path.join(tmp, "selection.html");
  fs.writeFileSync(htmlFile, page.replace('src="/pic.png"', `src="http://pics.test:${port}/pic.png"`));
  // Run without blocking: the server answering the tool lives in this process.
  await promisify(execFile)(TOOL, ["write", "--html", htmlFile, "--source", `http://page.test:${port}/article.html`, "--out", ours]);
  const fetched = requests.filter((r) => r.url === "/pic.png");
  assert.equal(fetched.length, 1, "the picture is fetched once");
  assert.equal(fetched[0].host, `pics.test:${port}`);
  assert.equal(fetched[0].referer, `http://page.test:${port}/article.html`);

  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "ql-chromium-"));
  cleanups.push(() => fs.rmSync(profile, { recursive: true, force: true }));
  const browser = await puppeteer.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`],
  });
  cleanups.push(() => browser.close());
  const tab = await browser.newPage();
  await tab.setViewport({ width: 480, height: 320 });

  // Chromium's own saved page, read back by our reader.
  await tab.goto(`http://127.0.0.1:${port}/page.html`, { waitUntil: "load" });
  const cdp = await tab.createCDPSession();
  const { data } = await cdp.send("Page.captureSnapshot", { format: "mhtml" });
  const theirs = path.join(tmp, "chromium.mht");
  fs.writeFileSync(theirs, data);
  const read = execFileSync(TOOL, ["read", theirs]).toString("utf8");
  assert.match(read, /Сохранённая страница/);
  assert.match(read, /id="pic" src="data:image\/png;base64,iVBORw0KGgo/);
  assert.doesNotMatch(read, /src="http:\/\/127\.0\.0\.1/);

  // Ours, from the file alone.
  server.close();
  server.closeAllConnections();
  const before = requests.length;
  await tab.goto("file://" + ours, { waitUntil: "load" });
  assert.equal(await tab.$eval("#title", (e) => e.textContent), "Сохранённая страница");
  const picture = await tab.$eval("#pic", (e) => ({ complete: e.complete, width: e.naturalWidth }));
  assert.deepEqual(picture, { complete: true, width: 40 });
  const shot = path.join(ARTIFACTS, "saved-page-in-chromium.png");
  await tab.screenshot({ path: shot });
  assert.equal(requests.length, before, "nothing fetched while showing the saved page");
  console.log("saved page: rendered by Chromium, Chromium's page read back; " + shot);
}

let failed = false;
try {
  await main();
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  for (const c of cleanups.reverse()) {
    try { await c(); } catch { /* best effort */ }
  }
}
process.exit(failed ? 1 : 0);
